// Legacy form of a metric spec for the store chart builder's readers.
#include "charts/sql/legacy_form.h"

#include "charts/spec/metric_spec.h"
#include "charts/spec/projection.h"

#include <array>
#include <string_view>

namespace vx::charts {

namespace {
// Keys whose presence marks the single-measure form. "filters" alone does not: the one-key
// record of a measure's filters must be projected.
constexpr std::array<std::string_view, 5> kLegacyKeys = {"time_dim", "series_dim", "metric_col", "agg", "layers"};
}  // namespace

LegacySpecView _coerce_metric_spec_legacy(const Json& metric_spec) {
  if (!metric_spec.is_object()) return LegacySpecView::owning(Json::object());
  for (std::string_view key : kLegacyKeys) {
    if (metric_spec.contains(key)) return LegacySpecView::same(metric_spec);
  }
  const Json canonical = normalize_metric_spec(metric_spec);
  if (!canonical.is_object()) return LegacySpecView::owning(Json::object());
  return LegacySpecView::owning(project_measure_to_legacy(canonical));
}

}  // namespace vx::charts
