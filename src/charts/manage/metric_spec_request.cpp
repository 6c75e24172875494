// Posted metric specs and charts prepared for editing.
#include "charts/manage/metric_spec_request.h"

#include "charts/spec/metric_spec.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

namespace vx::charts {
namespace {

// A member holding null or "" counts as not set, the same as a missing one.
bool is_set(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && py::truthy(*it);
}

}  // namespace

Json _parse_metric_spec_from_request(const std::optional<std::string>& raw_value, const Json& fallback) {
  // An absent field and one of blanks alone both become "" and take the fallback.
  const std::string text = py::strip(raw_value.value_or(""));
  if (text.empty()) return normalize_metric_spec(fallback);
  Json parsed;
  try {
    parsed = json::loads(text);
  } catch (const std::exception&) {
    return normalize_metric_spec(fallback);
  }
  // Normalising stands outside the try, so its failures reach the caller instead of turning into
  // the fallback.
  if (parsed.is_object()) return normalize_metric_spec(parsed);
  return fallback;
}

Json _prepare_chart_for_wizard_edit(const Json& chart) {
  if (!chart.is_object()) return chart;
  Json prepared = chart;
  auto spec = prepared.find("metric_spec");
  if (spec == prepared.end() || !spec->is_object()) return prepared;
  Json normalized = normalize_metric_spec(*spec);
  // An empty result would wipe the stored spec, so the copy keeps the spec it had.
  if (!normalized.is_object() || normalized.empty()) return prepared;
  for (const char* key : {"title", "description"})
    if (is_set(prepared, key) && !is_set(normalized, key)) normalized[key] = prepared[key];
  prepared["metric_spec"] = std::move(normalized);
  // Runs after the spec is replaced, so the type taken over is the canonical family and not the
  // stored word.
  if (!is_set(prepared, "chart_type") && is_set(prepared["metric_spec"], "chart_family"))
    prepared["chart_type"] = prepared["metric_spec"]["chart_family"];
  return prepared;
}

}  // namespace vx::charts
