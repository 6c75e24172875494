// Dotted-key lookup in a translation tree.
#include "app/foundation/translator.h"

#include "app/foundation/write_failure.h"

#include <string>
#include <utility>

namespace vx::foundation {

Translator::Translator(std::shared_ptr<const json::Json> tree) : tree_(std::move(tree)) {}

const json::Json* Translator::find(std::string_view key) const {
  const json::Json* cur = tree_.get();
  std::size_t start = 0;
  for (;;) {
    // Nothing is trimmed and empty steps stay steps: "a..b" has an empty middle step.
    const std::size_t dot = key.find('.', start);
    const std::string_view step = key.substr(start, dot == std::string_view::npos ? key.size() - start : dot - start);
    if (!cur->is_object()) return nullptr;  // lists are never indexed
    auto it = cur->find(step);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    if (dot == std::string_view::npos) return cur;
    start = dot + 1;
  }
}

namespace {

// The texts that answer a failed save or dataset write.
bool tells_of_a_failed_write(std::string_view key) {
  return key == "common.save_failed" || key == "progress_modal.db_write_error" || key == "progress_modal.upsert_failed";
}

}  // namespace

json::Json Translator::operator()(std::string_view key) const {
  // A write that failed for want of disk space is answered with that cause, whichever of the
  // failure texts the caller asks for.
  if (tells_of_a_failed_write(key) && last_write_lacked_space())
    if (const json::Json* v = find("limits.save_no_space")) return *v;
  if (const json::Json* v = find(key)) return *v;
  return json::Json(std::string(key));
}

}  // namespace vx::foundation
