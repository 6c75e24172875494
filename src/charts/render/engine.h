// The render engine: a metric spec and an aggregated frame become a figure, drawn by
// the builder of the chart's family and then recoloured by the global style pass.
//
// The special families of a later module (funnel, combination, heat-map, distribution and the
// two maps) are drawn by builders registered here at start-up; until one is registered its
// family draws nothing. Candlestick charts have no builder.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/json/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;
using vx::frame::Frame;

// Everything past the first five arguments; all optional.
struct RenderOptions {
  Json measure_configs;    // combination charts: a list of MeasureConfig
  Json style;              // style options; unset: an empty object
  Json presentation;       // presentation options; unset: an empty object
  std::string series_col;  // series or breakout column ("" for none)
  std::string y_col;       // heat-maps: the second dimension
  Json current_value;      // gauge: the value (unset: 0.0), the target, the top, the title
  Json target_value;
  Json max_value;
  Json title_text;
  // Categories or series kept by the bar, line, area, pie and funnel builders; nullopt stands
  // for a caller that passed null (nothing is cut). Passed on unconverted and unbounded.
  std::optional<std::int64_t> top_n = 15;
  std::string label_col;  // scatter: the point-label column
  std::string lat_col;    // map scatter: latitude and longitude columns ("" for none)
  std::string lon_col;
  // A figure that goes out through the answer's payload cap: the budget the line and area
  // builders draw their series within (nullopt: drawn whole).
  std::optional<PointBudget> point_budget;
  // With a point budget: the figure goes only to the chart answer's writer, which writes the
  // line and area traces' hover copies of their x texts (ChartRenderResult::hover_copies_of_x).
  bool hover_copies_apart = false;
};

// nullopt at once when `df` is null or empty (no rows or no columns), for every family. The
// family name is lower-cased and trimmed and matched exactly: "bar", "line", "area", "pie",
// "scatter", "bubble" (one measure is plotted against itself), "gauge" (the frame is not read),
// "treemap"/"treemap_sunburst" (a sunburst when the metric spec's "chart_family" contains
// "sunburst"), "sunburst", "waterfall", "radar", and the registered special families
// ("combo" needs measure_configs, "heatmap" a y_col; "violin", "box" and "histogram" are
// distribution charts of x_col, else of the first measure). Any other name, "candlestick"
// included, gives nullopt. A drawn figure then gets apply_global_style(figure, metric_spec,
// style). Builders' errors reach the caller. Safe to call from any number of threads.
ChartResult render_chart_from_metric_spec(const Json& metric_spec, const Frame* df, std::string_view family_name,
                                          std::string_view x_col, const std::vector<std::string>& y_cols,
                                          const RenderOptions& options = {});

// The families whose builders are registered by the module that draws them.
enum class SpecialFamily { funnel, combo, heatmap, distribution, map_choropleth, map_scatter };

// What the engine hands a registered builder: the arguments of that family's call, the others
// left empty.
//   funnel:         metric_spec, df, x_col, y_cols, style, presentation, top_n
//   combo:          metric_spec, df, x_col, measure_configs (a non-empty list), style, presentation
//   heatmap:        metric_spec, df, x_col, y_col (the second dimension), value_col, style, presentation
//   distribution:   metric_spec, df, x_col (the column to draw), style, presentation
//   map_choropleth: metric_spec, df, x_col, value_col, style, presentation
//   map_scatter:    metric_spec, df, x_col, y_col (the value column), lat_col, lon_col, style,
//                   presentation
// value_col is the first measure, or "metric_value" without measures.
struct SpecialChartCall {
  const Json& metric_spec;
  const Frame& df;
  std::string_view x_col;
  const std::vector<std::string>& y_cols;
  const Json& measure_configs;
  const Json& style;
  const Json& presentation;
  std::string_view y_col;
  std::string_view value_col;
  std::optional<std::int64_t> top_n;
  std::string_view lat_col;
  std::string_view lon_col;
};

using SpecialChartBuilder = std::function<ChartResult(const SpecialChartCall&)>;

// Registers (or, with an empty function, removes) the builder of a special family. Meant for
// start-up; calls racing with renders are safe, a render sees the builder before or after.
void register_special_chart_builder(SpecialFamily family, SpecialChartBuilder builder);

}  // namespace vx::charts
