// Dotted-key lookup in a translation tree.
#include "app/foundation/translator.h"

#include "app/foundation/memory_budget.h"
#include "app/foundation/write_failure.h"
#include "platform/text/replace.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>

namespace vx::foundation {

namespace {

// The walk: one step per dot, through objects only.
const json::Json* walk(const json::Json& tree, std::string_view key) {
  const json::Json* cur = &tree;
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

}  // namespace

// Each member under `prefix` (its own key and, for an object, its members in turn). A member
// whose name holds a dot is reached by no key: the walk splits at every dot.
void TranslationIndex::add_members(Values& values, const json::Json& object, const std::string* prefix) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    if (name.find('.') != std::string::npos) continue;
    std::string key = prefix ? *prefix + "." + name : name;
    if (it->is_object()) add_members(values, *it, &key);
    values.emplace(std::move(key), &*it);
  }
}

namespace {
std::atomic<std::uint64_t> g_index_serials{0};
}  // namespace

TranslationIndex::TranslationIndex(const json::Json& tree) : serial_(g_index_serials.fetch_add(1) + 1) {
  if (tree.is_object()) add_members(values_, tree, nullptr);
}

const json::Json* TranslationIndex::find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : it->second;
}

Translator::Translator(std::shared_ptr<const json::Json> tree, std::shared_ptr<const TranslationIndex> index)
    : tree_(std::move(tree)), index_(std::move(index)) {}

const json::Json* Translator::find(std::string_view key) const {
  return index_ ? index_->find(key) : walk(*tree_, key);
}

namespace {

// The texts that answer a failed save or dataset write.
bool tells_of_a_failed_write(std::string_view key) {
  return key == "common.save_failed" || key == "progress_modal.db_write_error" || key == "progress_modal.upsert_failed";
}

}  // namespace

bool Translator::answers_as_found(std::string_view key) { return !tells_of_a_failed_write(key); }

json::Json Translator::operator()(std::string_view key) const {
  // A write that failed for want of disk space or of the store's memory is answered with that
  // cause, whichever of the failure texts the caller asks for.
  if (tells_of_a_failed_write(key))
    if (std::optional<std::string> cause = failed_write_cause(*this)) return json::Json(std::move(*cause));
  if (const json::Json* v = find(key)) return *v;
  return json::Json(std::string(key));
}

std::optional<std::string> failed_write_cause(const Translator& t) {
  const char* key = last_write_lacked_space()            ? "limits.save_no_space"
                    : last_write_short_of_store_memory() ? "limits.store_out_of_memory"
                                                         : nullptr;
  if (!key) return std::nullopt;
  const json::Json* v = t.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  std::string out = v->get<std::string>();
  text::replace_all_in(out, "{limit}", std::to_string(store_memory_limit_mib()));
  return out;
}

}  // namespace vx::foundation
