// The presentation and style lookups of a metric spec.
#include "charts/style/presentation_lookup.h"

#include "charts/style/style_context.h"
#include "platform/py/errors.h"

namespace vx::charts {

const Json& resolve_presentation(const Json& metric_spec) {
  // Static, so that the returned reference outlives the call. In the other case the reference
  // points into `metric_spec` and is valid only as long as that object is.
  static const Json kEmpty = Json::object();
  if (!metric_spec.is_object()) throw vx::py::TypeError("metric_spec must be a mapping");
  auto it = metric_spec.find("presentation");
  return it != metric_spec.end() && it->is_object() ? *it : kEmpty;
}

StyleTriple resolve_style(const Json& metric_spec) {
  Json ctx = resolve_style_context(metric_spec);
  // The context is a local value, so its palette can be moved out instead of copied.
  return StyleTriple{ctx["template"].get<std::string>(), ctx["opacity"].get<double>(), std::move(ctx["palette"])};
}

}  // namespace vx::charts
