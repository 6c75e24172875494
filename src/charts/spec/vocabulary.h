// The closed vocabularies of a metric spec, the alias tables that map loose words onto
// them, and the small readers through which the metric-spec guard reads every loose value.
//
// Lower-casing is the Unicode default mapping (vx::py::lower), never a locale's, so the tables
// carry dotted and dotless forms of Turkish words side by side. Everything here is read-only
// and pure: any thread may use it.
#pragma once

#include "platform/json/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// A set of words (membership only) and a table of (alias, target) pairs.
template <std::size_t N>
using WordSet = std::array<std::string_view, N>;
template <std::size_t N>
using AliasTable = std::array<std::pair<std::string_view, std::string_view>, N>;

inline constexpr WordSet<20> VALID_CHART_FAMILIES = {
    "line",    "bar",     "area",      "pie",      "scatter", "bubble",      "combo",
    "histogram", "box",   "violin",    "heatmap",  "funnel",  "waterfall",   "treemap",
    "sunburst", "radar",  "gauge",     "candlestick", "map_choropleth", "map_scatter"};
inline constexpr WordSet<8> VALID_TIME_GRAINS = {"", "auto", "day", "week", "month", "quarter", "year", "raw"};
inline constexpr WordSet<3> VALID_X_ROLES = {"time", "numeric", "category"};
inline constexpr WordSet<4> VALID_GROUP_MODES = {"single", "grouped", "stacked", "overlay"};
inline constexpr WordSet<6> VALID_AGGREGATIONS = {"count", "count_distinct", "sum", "avg", "min", "max"};
inline constexpr WordSet<8> VALID_FILTER_OPERATORS = {"=", "!=", "<", "<=", ">", ">=", "in", "not_in"};
// Keys that mark the older single-measure form of a metric spec.
inline constexpr WordSet<6> legacy_fields = {"metric_col", "filters", "time_dim", "layers", "series_dim", "agg"};
// Families in which a breakout dimension becomes the series dimension of the flat form.
inline constexpr WordSet<8> _BREAKOUT_SUPPORTED = {"line",    "bar",   "area",    "scatter",
                                                   "heatmap", "radar", "treemap", "sunburst"};

inline constexpr AliasTable<22> CHART_FAMILY_ALIASES = {{
    {"column", "bar"},           {"barchart", "bar"},          {"bar_chart", "bar"},
    {"linechart", "line"},       {"line_chart", "line"},       {"spline", "line"},
    {"areachart", "area"},       {"area_chart", "area"},       {"donut", "pie"},
    {"doughnut", "pie"},         {"scatterplot", "scatter"},   {"scatter_plot", "scatter"},
    {"bubblechart", "bubble"},   {"bubble_chart", "bubble"},   {"hist", "histogram"},
    {"boxplot", "box"},          {"box_plot", "box"},          {"heatmap_chart", "heatmap"},
    {"funnelchart", "funnel"},   {"waterfall_chart", "waterfall"}, {"treemap_chart", "treemap"},
    {"sunburst_chart", "sunburst"},
}};

// Time grain words.
inline constexpr AliasTable<14> aliases = {{
    {"date", "day"},          {"daily", "day"},        {"gün", "day"},        {"gun", "day"},
    {"weekly", "week"},       {"hafta", "week"},       {"monthly", "month"},  {"ay", "month"},
    {"quarterly", "quarter"}, {"çeyrek", "quarter"},   {"ceyrek", "quarter"}, {"yearly", "year"},
    {"yıl", "year"},          {"yil", "year"},
}};

// The measure roles a measure may name (the keys are the accepted words).
inline constexpr AliasTable<11> ROLE_ALIASES = {{
    {"", "value"},   {"metric", "value"}, {"value", "value"}, {"y", "y"},       {"x", "x"},
    {"size", "size"}, {"color", "color"}, {"open", "open"},   {"high", "high"}, {"low", "low"},
    {"close", "close"},
}};

inline constexpr AliasTable<7> agg_aliases = {{
    {"mean", "avg"},
    {"average", "avg"},
    {"count_distinct", "count_distinct"},
    {"distinct", "count_distinct"},
    {"distinct_count", "count_distinct"},
    {"nunique", "count_distinct"},
    {"total", "sum"},
}};

inline constexpr AliasTable<10> sort_aliases = {{
    {"ascending", "asc"},   {"asc", "asc"},   {"lowest", "asc"},  {"bottom", "asc"}, {"bottom_n", "asc"},
    {"descending", "desc"}, {"desc", "desc"}, {"highest", "desc"}, {"top", "desc"},  {"top_n", "desc"},
}};

template <std::size_t N>
constexpr bool contains(const WordSet<N>& set, std::string_view word) noexcept {
  for (std::string_view w : set) {
    if (w == word) return true;
  }
  return false;
}

// The target of `word`, or nullopt when it is not a key of the table.
template <std::size_t N>
constexpr std::optional<std::string_view> lookup(const AliasTable<N>& table, std::string_view word) noexcept {
  for (const auto& [key, target] : table) {
    if (key == word) return target;
  }
  return std::nullopt;
}

// The empty value of these readers: null, false, 0, 0.0, "", [] and {}.
bool is_empty(const Json& value) noexcept;

// The value under `key` of a record; a shared null for a missing key or a value that is not a
// record, so readers never insert into what they read.
const Json& field(const Json& record, std::string_view key) noexcept;

// The first of the values under `keys` that is not empty (tested on the raw value), else null.
const Json& first_non_empty(const Json& record, std::initializer_list<std::string_view> keys) noexcept;

// The trimmed text form of a value: "" for an empty value, the text itself, "7", "-3", "2.0",
// "True", or the printed form of a list or record.
std::string _norm_text(const Json& value);

// _norm_text lower-cased.
std::string norm_lower(const Json& value);

// A yes/no flag: a boolean as it is; "1", "true", "yes", "y", "evet" are true; "0", "false",
// "no", "n", "hayir", "hayır" are false; any other word is undecided (nullopt).
std::optional<bool> _norm_bool(const Json& value);

// A member of VALID_TIME_GRAINS ("" for an unknown word).
std::string _norm_time_grain(const Json& value);

// The word tokens of a column name: lower-cased, "-", "/" and spaces read as "_", split at "_",
// empty pieces dropped.
std::set<std::string> _tokenize_dimension_name(const Json& value);

// `name` as the dataset writes it: an exact match first, then the first column equal to it
// ignoring case; `name` unchanged when nothing matches or either side is empty.
std::string _resolve_column(std::string_view name, const std::vector<std::string>& available_cols);

// True for a record holding any key of `legacy_fields`, whatever its value.
bool _has_legacy_metric_spec_fields(const Json& spec) noexcept;

}  // namespace vx::charts
