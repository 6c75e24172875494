// Single-measure projection of a metric spec.
#include "charts/spec/projection.h"

#include "charts/spec/metric_filters.h"
#include "charts/spec/metric_spec.h"
#include "charts/spec/vocabulary.h"

#include <algorithm>
#include <string>

namespace vx::charts {

namespace {

// The text under `key` of a canonical record (where every such value is a text), or the
// fallback when the key is absent.
std::string text_or(const Json& record, std::string_view key, std::string_view fallback) {
  // Presence is tested before the value, so a key that holds "" or null gives "" rather than the
  // fallback.
  if (!record.is_object() || !record.contains(key)) return std::string(fallback);
  const Json& v = field(record, key);
  return v.is_string() ? v.get<std::string>() : _norm_text(v);
}

// Narrower than is_empty: 0 and false count as values here, so a target of 0 is not mistaken for a
// missing one.
bool is_null_or_empty_text(const Json& v) noexcept {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

}  // namespace

// Reads the record as it stands and does not normalise it. The two early returns also cover the
// empty record that normalize_metric_spec gives when no measure is usable.
LegacyChartSpec project_normalized_measure_to_legacy(const Json& spec, std::int64_t measure_index) {
  if (!spec.is_object()) return Json::object();
  const Json& measures_raw = field(spec, "measures");
  if (!measures_raw.is_array() || measures_raw.empty()) return Json::object();
  const auto last = static_cast<std::int64_t>(measures_raw.size()) - 1;
  // The list is known to be non-empty here, so last is at least 0 and the clamp always lands on an
  // element. With three measures, index -1 reads measure 0 and index 7 reads measure 2.
  const Json& measure = measures_raw[static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(measure_index, last)))];

  const std::string x_role = text_or(spec, "x_role", "");
  const std::string x_dimension = text_or(spec, "x_dimension", "");
  const std::string breakout = text_or(spec, "breakout_dimension", "");
  const std::string family = norm_lower(field(spec, "chart_family"));

  std::string time_dim, series_dim;
  // The flat form has no x field of its own: an x with the role "time" goes to time_dim, any other
  // x to series_dim.
  if (x_role == "time" && !x_dimension.empty()) {
    time_dim = x_dimension;
  } else if (!x_dimension.empty()) {
    series_dim = x_dimension;
  }
  // A heatmap needs both of its dimensions, so x takes time_dim whatever its role and the breakout
  // takes series_dim. With x "region" of role "category" and breakout "product", the result is
  // time_dim "region" and series_dim "product". This branch must stay first, because "heatmap" is
  // also in _BREAKOUT_SUPPORTED and the next branch would overwrite the x held in series_dim.
  if (family == "heatmap" && !x_dimension.empty() && !breakout.empty()) {
    time_dim = x_dimension;
    series_dim = breakout;
  } else if (!breakout.empty() && contains(_BREAKOUT_SUPPORTED, family)) {
    series_dim = breakout;
  }

  auto copy_record = [&](std::string_view key) -> Json {
    const Json& v = field(spec, key);
    return is_empty(v) ? Json::object() : v;
  };
  // Emptiness follows is_empty, so 0 and "" give way to the fallback just as null does: a top_n of
  // 0 comes out as 15. The declared return type Json makes the result a copy, independent of the
  // measure.
  auto non_empty_or = [&](std::string_view key, Json fallback) -> Json {
    const Json& v = field(measure, key);
    return is_empty(v) ? std::move(fallback) : v;
  };

  LegacyChartSpec out = Json::object();
  out["title"] = text_or(spec, "title", "");
  out["description"] = text_or(spec, "description", "");
  out["edit_mode"] = text_or(spec, "edit_mode", "rebuild");
  out["chart_family"] = text_or(spec, "chart_family", "line");
  out["time_dim"] = std::move(time_dim);
  out["series_dim"] = std::move(series_dim);
  out["metric_col"] = text_or(measure, "column", "*");
  out["agg"] = text_or(measure, "aggregation", "sum");
  out["top_n"] = non_empty_or("top_n", 15);
  out["sort_direction"] = non_empty_or("sort_direction", "desc");
  out["filters"] = merge_measure_filters(spec, measure);
  out["style"] = copy_record("style");
  out["presentation"] = copy_record("presentation");

  if (field(spec, "chart_family") == "scatter") {
    for (const char* key : {"x_metric", "x_aggregation", "label_dimension"}) {
      const Json& v = field(spec, key);
      if (!is_empty(v)) out[key] = v;
    }
  }
  const Json& grain = field(spec, "time_grain");
  // The grain alone decides whether the hints exist. Without one, a breakout leaves no
  // split_expected behind.
  if (!is_empty(grain)) {
    Json hints = Json::object();
    hints["time_grain"] = grain;
    hints["split_expected"] = !breakout.empty();
    out["_compiler_hints"] = std::move(hints);
  }
  for (const char* key : {"target_value", "max_value"}) {
    // Uses the narrow test, not is_empty, so that a target_value or max_value of 0 reaches the
    // output.
    const Json& v = field(measure, key);
    if (!is_null_or_empty_text(v)) out[key] = v;
  }
  return out;
}

LegacyChartSpec project_measure_to_legacy(const Json& spec, std::int64_t measure_index) {
  return project_normalized_measure_to_legacy(normalize_metric_spec(spec), measure_index);
}

}  // namespace vx::charts
