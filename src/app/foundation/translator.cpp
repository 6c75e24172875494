// Dotted-key lookup in a translation tree.
#include "app/foundation/translator.h"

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

json::Json Translator::operator()(std::string_view key) const {
  if (const json::Json* v = find(key)) return *v;
  return json::Json(std::string(key));
}

}  // namespace vx::foundation
