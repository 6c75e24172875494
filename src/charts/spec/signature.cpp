// Data signature of a metric spec.
#include "charts/spec/signature.h"

#include "charts/spec/metric_filters.h"
#include "charts/spec/metric_spec.h"
#include "charts/spec/value_order.h"
#include "charts/spec/vocabulary.h"

namespace vx::charts {

// Writes every key even when the record lacks it, so an absent "x_metric" and an empty one give
// the same signature.
Json normalized_metric_spec_signature(const Json& spec) {
  if (!spec.is_object()) return Json::object();
  // Names and labels keep their letter case, so "Sales" and "sales" are different data here;
  // vocabulary words go through lower and compare without case.
  auto text = [](const Json& rec, std::string_view key) { return _norm_text(field(rec, key)); };
  auto lower = [](const Json& rec, std::string_view key) { return norm_lower(field(rec, key)); };

  Json measures = Json::array();
  const Json& given = field(spec, "measures");
  if (given.is_array()) {
    for (const auto& m : given) {
      Json sig = Json::object();
      sig["label"] = text(m, "label");
      sig["column"] = text(m, "column");
      sig["aggregation"] = lower(m, "aggregation");
      sig["role"] = lower(m, "role");
      sig["axis"] = lower(m, "axis");
      sig["chart_type"] = lower(m, "chart_type");
      sig["filters"] = _normalize_filters(field(m, "filters"));
      // Copied as raw JSON, null when absent. values_equal compares numbers by value, so 10 and
      // 10.0 still match.
      sig["top_n"] = field(m, "top_n");
      sig["sort_direction"] = lower(m, "sort_direction");
      // Measures stay in the given order, so swapping two different measures changes the
      // signature.
      measures.push_back(std::move(sig));
    }
  }

  Json out = Json::object();
  out["chart_family"] = lower(spec, "chart_family");
  out["x_dimension"] = text(spec, "x_dimension");
  out["x_role"] = lower(spec, "x_role");
  out["x_metric"] = text(spec, "x_metric");
  out["x_aggregation"] = lower(spec, "x_aggregation");
  out["label_dimension"] = text(spec, "label_dimension");
  out["time_grain"] = lower(spec, "time_grain");
  out["breakout_dimension"] = text(spec, "breakout_dimension");
  out["group_mode"] = lower(spec, "group_mode");
  out["base_filters"] = _normalize_filters(field(spec, "base_filters"));
  out["measures"] = std::move(measures);
  return out;
}

Json metric_spec_signature(const Json& spec) { return normalized_metric_spec_signature(normalize_metric_spec(spec)); }

bool is_style_only_change(const Json& current_spec, const Json& new_spec) {
  // Two values that are not records both give the empty signature and so count as equal. A record,
  // even one without a usable measure, gives a signature with all its keys and never equals that.
  return values_equal(metric_spec_signature(current_spec), metric_spec_signature(new_spec));
}

}  // namespace vx::charts
