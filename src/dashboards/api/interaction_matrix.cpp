// The widget interaction matrix.
#include "dashboards/api/interaction_matrix.h"

#include "dashboards/api/layout_sanitiser.h"
#include "dashboards/api/widget_values.h"

#include <set>
#include <string>

namespace vx::dashboards {

// Walks the matrix source by source and target by target and copies only the pairs that pass into
// a new object. The widget ids are first gathered as text, because the matrix's own keys are
// strings.
Json _normalize_interaction_matrix(const Json& matrix, const Json& widget_ids) {
  Json result = Json::object();
  std::set<std::string> valid;
  if (widget_ids.is_array())
    for (const Json& id : widget_ids)
      if (!is_empty(id)) valid.insert(text_form(id));
  if (!matrix.is_object()) return result;
  for (auto source = matrix.begin(); source != matrix.end(); ++source) {
    const std::string& source_id = source.key();
    if (!valid.count(source_id) || !source->is_object()) continue;
    Json targets = Json::object();
    for (auto target = source->begin(); target != source->end(); ++target) {
      const std::string& target_id = target.key();
      if (!valid.count(target_id) || target_id == source_id) continue;
      // Passing no fallback makes an unknown mode come back as nullopt, so the pair is dropped
      // rather than turned into "highlight", the parameter's default.
      std::optional<std::string> mode = _normalize_mode(&*target, std::nullopt);
      if (!mode) continue;
      targets[target_id] = *mode;
    }
    if (!targets.empty()) result[source_id] = std::move(targets);
  }
  return result;
}

Json _normalize_interaction_matrix(const Json* matrix, const Json& widget_ids) {
  return matrix ? _normalize_interaction_matrix(*matrix, widget_ids) : Json::object();
}

}  // namespace vx::dashboards
