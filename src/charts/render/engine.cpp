// The render engine's dispatch of a chart to its family's builder.
#include "charts/render/engine.h"

#include "charts/render/own_builders.h"
#include "charts/renderers/area_renderer.h"
#include "charts/renderers/bar_renderer.h"
#include "charts/renderers/gauge_renderer.h"
#include "charts/renderers/line_renderer.h"
#include "charts/renderers/pie_renderer.h"
#include "charts/renderers/scatter_renderer.h"
#include "charts/renderers/trace_values.h"
#include "charts/style/global_style.h"
#include "charts/style/style_values.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <array>
#include <mutex>
#include <shared_mutex>

namespace vx::charts {

using detail::entry;
using detail::is_set;

namespace {

// The registered builders of the special families, one slot each.
struct SpecialRegistry {
  // Lookups take this lock shared and register_special_chart_builder takes it exclusively, so
  // renders don't block one another and no lookup copies a half-written slot.
  std::shared_mutex mutex;
  // Indexed by the numeric value of SpecialFamily, funnel = 0 to map_scatter = 5. The size must
  // grow with the enum, since neither access checks the index.
  std::array<SpecialChartBuilder, 6> builders;
};

// The function-local static is built on first use, and C++ makes that initialisation thread-safe,
// so a builder can be registered even while other static objects are still being constructed.
SpecialRegistry& registry() {
  static SpecialRegistry r;
  return r;
}

// Returns a copy of the std::function, so the shared lock ends here and not after the drawing. A
// slow builder therefore never holds up a registration, and a render in progress keeps its own
// builder if the slot is replaced meanwhile.
SpecialChartBuilder registered(SpecialFamily family) {
  SpecialRegistry& r = registry();
  std::shared_lock lock(r.mutex);
  return r.builders[static_cast<std::size_t>(family)];
}

// The registered builder's answer, or nullopt while none is registered.
ChartResult call_special(SpecialFamily family, const SpecialChartCall& call) {
  const SpecialChartBuilder builder = registered(family);
  // An empty std::function throws std::bad_function_call when called, so an empty slot is answered
  // here as "nothing drawn".
  if (!builder) return std::nullopt;
  return builder(call);
}

// The metric spec's "chart_family" as lower-case text, untrimmed; "" when there is none.
std::string raw_type(const Json& metric_spec) {
  const Json& v = entry(metric_spec, "chart_family");
  // Only an absent key gives "". A key that is present with a null value goes on to text_of like
  // any other value.
  if (v.is_null() && !(metric_spec.is_object() && metric_spec.contains("chart_family"))) return "";
  return vx::py::lower(detail::text_of(v));
}

// Expects `family` already lower-cased and trimmed, and compares it exactly. Errors of the
// builders are not caught here.
ChartResult dispatch(const std::string& family, const Json& metric_spec, const Frame& df, std::string_view x_col,
                     const std::vector<std::string>& y_cols, const RenderOptions& o, const Json& style,
                     const Json& presentation) {
  const std::string_view series_col = o.series_col;
  const auto top_n = o.top_n;
  // Held as a local string because SpecialChartCall keeps only a view of it; it has to live until
  // the builder returns.
  const std::string value_col = y_cols.empty() ? "metric_value" : y_cols.front();
  // SpecialChartCall stores measure_configs as a reference, so the families without one need a
  // null object that outlives the call.
  static const Json kNull;
  // Common starting point for the special families: null measure_configs, empty y_col, value_col,
  // lat_col and lon_col, and the caller's top_n. The initialisers are positional and must follow
  // the member order of SpecialChartCall. Branches that don't cut categories reset top_n
  // afterwards, or the default of 15 would reach their builder.
  auto call = [&](std::string_view column) {
    return SpecialChartCall{metric_spec, df, column, y_cols, kNull, style, presentation, {}, {}, top_n, {}, {}};
  };

  if (family == "bar") return build_bar_chart(metric_spec, &df, x_col, y_cols, style, presentation, series_col, top_n);
  if (family == "line") {
    // Without a budget the shorter overload is called and hover_copies_apart has no effect.
    if (o.point_budget)
      return build_line_chart(metric_spec, &df, x_col, y_cols, style, presentation, series_col, top_n, *o.point_budget,
                              o.hover_copies_apart);
    return build_line_chart(metric_spec, &df, x_col, y_cols, style, presentation, series_col, top_n);
  }
  if (family == "area") {
    if (o.point_budget)
      return build_area_chart(metric_spec, &df, x_col, y_cols, style, presentation, series_col, top_n, *o.point_budget,
                              o.hover_copies_apart);
    return build_area_chart(metric_spec, &df, x_col, y_cols, style, presentation, series_col, top_n);
  }
  if (family == "pie") return build_pie_chart(metric_spec, &df, x_col, y_cols, style, presentation, top_n);
  if (family == "scatter") {
    return build_scatter_chart(metric_spec, &df, x_col, y_cols, style, presentation, series_col, o.label_col);
  }
  if (family == "bubble") {
    // A single measure is plotted against itself.
    const std::vector<std::string> bubble_y = y_cols.size() == 1 ? std::vector{y_cols[0], y_cols[0]} : y_cols;
    return build_bubble_chart(metric_spec, &df, x_col, bubble_y, style, presentation, series_col);
  }
  if (family == "funnel") return call_special(SpecialFamily::funnel, call(x_col));
  if (family == "combo") {
    if (!is_set(o.measure_configs)) return std::nullopt;
    // Spelled out instead of using call(), because a reference member can't be pointed at
    // measure_configs once the struct exists.
    const SpecialChartCall c{metric_spec, df,           x_col, y_cols, o.measure_configs, style, presentation, {},
                             {},          std::nullopt, {},    {}};
    return call_special(SpecialFamily::combo, c);
  }
  if (family == "gauge") {
    // The frame is not handed to the gauge builder, yet render_chart_from_metric_spec has already
    // returned nullopt for an empty one, so a gauge also needs a non-empty frame.
    const Json current = is_set(o.current_value) ? o.current_value : Json(0.0);
    return build_gauge_chart(metric_spec, current, o.target_value, o.max_value, o.title_text, style);
  }
  if (family == "heatmap") {
    if (o.y_col.empty()) return std::nullopt;
    SpecialChartCall c = call(x_col);
    c.y_col = o.y_col;
    c.value_col = value_col;
    c.top_n = std::nullopt;
    return call_special(SpecialFamily::heatmap, c);
  }
  if (family == "distribution") {
    SpecialChartCall c = call(x_col);
    c.top_n = std::nullopt;
    return call_special(SpecialFamily::distribution, c);
  }
  if (family == "map_choropleth") {
    SpecialChartCall c = call(x_col);
    c.value_col = value_col;
    c.top_n = std::nullopt;
    return call_special(SpecialFamily::map_choropleth, c);
  }
  if (family == "map_scatter") {
    SpecialChartCall c = call(x_col);
    // Here the measure travels in y_col, and value_col stays empty, unlike the heat-map and
    // choropleth calls.
    c.y_col = value_col;
    c.lat_col = o.lat_col;
    c.lon_col = o.lon_col;
    c.top_n = std::nullopt;
    return call_special(SpecialFamily::map_scatter, c);
  }
  if (family == "treemap" || family == "treemap_sunburst") {
    // The choice rests on the metric spec's text, not on `family`: family "treemap_sunburst" with
    // a spec saying "treemap" draws a treemap, while "Treemap_Sunburst" in the spec draws a
    // sunburst.
    if (raw_type(metric_spec).find("sunburst") != std::string::npos) {
      return _build_sunburst_chart(metric_spec, &df, x_col, y_cols, style, series_col);
    }
    return _build_treemap_chart(metric_spec, &df, x_col, y_cols, style, series_col);
  }
  if (family == "sunburst") return _build_sunburst_chart(metric_spec, &df, x_col, y_cols, style, series_col);
  if (family == "waterfall") return _build_waterfall_chart(metric_spec, &df, x_col, y_cols, style);
  if (family == "radar") return _build_radar_chart(metric_spec, &df, x_col, y_cols, style);
  if (family == "violin" || family == "box" || family == "histogram") {
    // With x_col "" and measures {"amount"} the column is "amount"; with neither it is "". The
    // string is a named local because the call keeps a view of it. The plain "distribution" family
    // above has no such fallback.
    const std::string column = !x_col.empty() ? std::string(x_col) : y_cols.empty() ? std::string() : y_cols.front();
    SpecialChartCall c = call(column);
    c.top_n = std::nullopt;
    return call_special(SpecialFamily::distribution, c);
  }
  return std::nullopt;  // candlestick and any unknown name: no builder
}

}  // namespace

// An empty `builder` clears the slot. Renders that already copied the former builder finish with
// it.
void register_special_chart_builder(SpecialFamily family, SpecialChartBuilder builder) {
  SpecialRegistry& r = registry();
  std::unique_lock lock(r.mutex);
  r.builders[static_cast<std::size_t>(family)] = std::move(builder);
}

ChartResult render_chart_from_metric_spec(const Json& metric_spec, const Frame* df, std::string_view family_name,
                                          std::string_view x_col, const std::vector<std::string>& y_cols,
                                          const RenderOptions& options) {
  if (!df || df->empty()) return std::nullopt;
  const std::string family = vx::py::strip(vx::py::lower(family_name));
  // Named locals, since `style` and `presentation` below are references that may bind to them for
  // the whole render.
  const Json empty_style = Json::object(), empty_presentation = Json::object();
  const Json& style = is_set(options.style) ? options.style : empty_style;
  const Json& presentation = is_set(options.presentation) ? options.presentation : empty_presentation;

  ChartResult result = dispatch(family, metric_spec, *df, x_col, y_cols, options, style, presentation);
  if (!result) return result;
  // Runs only on a drawn figure and before the naming below, so the style pass sees the figure
  // without those fallback names.
  apply_global_style(result->figure, metric_spec, style);
  // A trace without a name shows as "trace 0" in a legend and a hover box: it is named after
  // the chart's measure.
  const std::string name = detail::measure_name(metric_spec, detail::first_measure(y_cols));
  // Only a missing "name" key is filled in; a trace that carries an empty or null name keeps it.
  for (Json& trace : result->figure.data())
    if (trace.is_object() && !trace.contains("name")) trace["name"] = name;
  return result;
}

}  // namespace vx::charts
