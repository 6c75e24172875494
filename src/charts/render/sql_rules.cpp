// SQL-first measure and dimension rules.
#include "charts/render/sql_rules.h"

#include "charts/style/style_values.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vx::charts {

using detail::entry;
using detail::is_set;

namespace {

// The two lists share no name. A family in neither, such as "bubble" or "radar", gets false from
// both supports_multi_measure and requires_single_measure.
constexpr std::array<std::string_view, 7> kMulti = {"bar", "line", "area", "pie", "scatter", "funnel", "combo"};
constexpr std::array<std::string_view, 4> kSingle = {"gauge", "heatmap", "distribution", "map_choropleth"};

// The field's text (or `fallback` when unset), trimmed: a text of blanks gives "".
std::string field(const Json& record, std::string_view key, std::string_view fallback) {
  const Json& v = entry(record, key);
  return vx::py::strip(is_set(v) ? detail::text_of(v) : std::string(fallback));
}

// Expects lower-case, trimmed text. "distinct" becomes "nunique" and "mean" becomes "avg"; unknown
// names pass through unchanged.
std::string mapped_agg(std::string agg) {
  if (agg == "count_distinct" || agg == "distinct") return "nunique";
  if (agg == "mean") return "avg";
  return agg;
}

std::string label_of(const Json& measure, const std::string& column, std::size_t position) {
  const Json& v = entry(measure, "label");
  if (is_set(v)) return vx::py::strip(detail::text_of(v));
  // `position` is the index in the list as given, skipped entries included: the third entry with a
  // blank column and no label is "Measure3".
  return column.empty() ? "Measure" + std::to_string(position + 1) : column;
}

// The text of a dimension field when it holds a text, trimmed.
std::optional<std::string> text_field(const Json& record, std::string_view key) {
  // nullopt means "no text here" and "" means "a blank text"; resolve_dimension treats the two
  // differently.
  const Json& v = entry(record, key);
  if (!v.is_string()) return std::nullopt;
  return vx::py::strip(v.get_ref<const std::string&>());
}

}  // namespace

std::set<std::string> get_supported_families() {
  std::set<std::string> out(kMulti.begin(), kMulti.end());
  out.insert(kSingle.begin(), kSingle.end());
  return out;
}

bool supports_multi_measure(std::string_view family) {
  return std::find(kMulti.begin(), kMulti.end(), family) != kMulti.end();
}

bool requires_single_measure(std::string_view family) {
  return std::find(kSingle.begin(), kSingle.end(), family) != kSingle.end();
}

bool is_valid_measure(const Json& measure, const std::vector<std::string>& available_columns) {
  if (!measure.is_object()) return false;
  const std::string column = field(measure, "column", "*");
  // A measure that names no column counts as "*" and is valid whatever the frame holds, as for a
  // plain row count.
  if (column == "*") return true;
  return std::find(available_columns.begin(), available_columns.end(), column) != available_columns.end();
}

Json resolve_measure_columns(const Json& metric_spec) {
  if (!metric_spec.is_object()) throw vx::py::TypeError("metric_spec must be a mapping");
  Json out = Json::array();
  const Json& measures = entry(metric_spec, "measures");
  // A missing or malformed list gives an empty result; only a metric spec that is no object raises
  // an error.
  if (!measures.is_array()) return out;
  for (std::size_t i = 0; i < measures.size(); ++i) {
    const Json& m = measures[i];
    if (!m.is_object()) continue;
    Json rec = Json::object();
    const std::string column = field(m, "column", "*");
    rec["column"] = column;
    // Lower-cased but not mapped: "Mean" stays "mean" here, whereas build_measure_config_list
    // turns it into "avg".
    rec["agg"] = vx::py::lower(field(m, "aggregation", "sum"));
    rec["label"] = label_of(m, column, i);
    rec["role"] = field(m, "role", "value");
    rec["axis"] = field(m, "axis", "primary");
    out.push_back(std::move(rec));
  }
  return out;
}

Json resolve_dimension(const Json& metric_spec, const Json& chart_config, std::string_view /*chart_family*/) {
  if (!metric_spec.is_object()) throw vx::py::TypeError("metric_spec must be a mapping");
  std::optional<std::string> dim = text_field(metric_spec, "x_dimension");
  // "time_dim" is read only when "x_dimension" holds no text at all. A blank "x_dimension" skips
  // it and goes on to the chart configuration.
  if (!dim) dim = text_field(metric_spec, "time_dim");
  if (!dim || dim->empty()) {
    // Checked only once the metric spec has given no dimension, so a null configuration is
    // accepted when it did.
    if (!chart_config.is_object()) throw vx::py::TypeError("the chart configuration must be a mapping");
    if (auto x = text_field(chart_config, "x_column")) dim = x;
  }
  if (!dim || dim->empty()) return nullptr;
  const std::string grain = vx::py::lower(field(metric_spec, "time_grain", ""));
  // The alias repeats the column. A grain of "Month" gives op "month"; without a grain op is null.
  return {{"column", *dim}, {"alias", *dim}, {"op", grain.empty() ? Json() : Json(grain)}};
}

Json build_measure_config_list(const Json& measures, std::string_view default_agg) {
  if (!measures.is_array()) throw vx::py::TypeError("the measures must be a list");
  // Normalised once, like the measures' own aggregations: " Mean " becomes "avg".
  const std::string fallback_agg = mapped_agg(vx::py::lower(vx::py::strip(default_agg)));
  Json out = Json::array();
  for (std::size_t i = 0; i < measures.size(); ++i) {
    const Json& m = measures[i];
    // Entries that are no objects are skipped, so the result can be shorter than the input and its
    // indexes need not match.
    if (!m.is_object()) continue;
    Json rec = Json::object();
    const std::string column = field(m, "column", "*");
    rec["column"] = column;
    const Json& agg = entry(m, "aggregation");
    // The default applies only to an unset aggregation; a text of blanks gives "" instead.
    rec["agg"] = is_set(agg) ? mapped_agg(vx::py::lower(vx::py::strip(detail::text_of(agg)))) : fallback_agg;
    rec["label"] = label_of(m, column, i);
    rec["type"] = vx::py::lower(field(m, "chart_type", "bar"));
    rec["axis"] = field(m, "axis", "primary");
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vx::charts
