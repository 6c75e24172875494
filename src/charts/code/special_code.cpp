// Chart code text of the map, heat-map, funnel, distribution, candlestick, waterfall, radar
// and hierarchy families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"
#include "platform/py/unicode.h"

namespace vx::charts::code {
namespace {

using vx::py::truthy;

// The two columns both map writers need. Both are plain column names, and the writers quote them
// with q() only when they splice them into the text.
struct MapColumns {
  std::string loc, metric;
};

// Each column is chosen on its own, and both choices share the "all" pick as fallback. Both map
// writers go through here, so a choropleth and a bubble map of the same profile always read the
// same columns.
MapColumns map_columns(const ColumnProfile& profile) {
  return {pick_alt(profile, {"cat"}, pick(profile, "all")), pick_alt(profile, {"num"}, pick(profile, "all"))};
}

// The chart type that chooses a variant: spec["chart_type"], else spec["type"] (each only
// when present and not empty), else ""; a spec that is no object is itself the type.
std::string kind_text(const Json& spec) {
  // Stays the empty string when neither key holds a usable value, so the result is "" and callers
  // fall through to their default variant.
  Json chosen = "";
  if (spec.is_object()) {
    auto ct = spec.find("chart_type");
    auto ty = spec.find("type");
    // An empty "chart_type" does not block "type": {"chart_type": "", "type": "Box"} gives "box".
    if (ct != spec.end() && truthy(*ct)) chosen = *ct;
    else if (ty != spec.end() && truthy(*ty)) chosen = *ty;
  } else if (truthy(spec)) {
    chosen = spec;
  }
  // Lowercased because callers search for lowercase fragments such as "box" or "sunburst";
  // "Violin_Plot" would otherwise miss.
  return vx::py::lower(vx::py::str(chosen));
}

// Bounds-checked access by zero-based index, whatever the name suggests. A null list and a list
// too short for `i` both give the fallback, so callers can pass the result of profile.list()
// unchecked.
std::string second_or(const std::vector<std::string>* l, std::size_t i, const std::string& fallback) {
  return l && l->size() > i ? (*l)[i] : fallback;
}

}  // namespace

// Rows are summed per location first, so each place is drawn once with its total. The 'country
// names' mode makes Plotly match the location values as names, not as ISO codes. The px call
// rebinds `fig` instead of adding a trace to it.
std::string code_map_choropleth(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const MapColumns c = map_columns(profile);
  return join_trimmed({
      "agg = data.groupby(" + q(c.loc) + ", as_index=False)[" + q(c.metric) + "].sum()",
      "fig = px.choropleth(agg, locations=" + q(c.loc) + ", color=" + q(c.metric) +
          ", locationmode='country names', template=" + q(template_of(style)) + ")",
  });
}

// Same aggregation and location matching as the choropleth, but the total sets the marker size,
// not the fill colour.
std::string code_map_scatter(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const MapColumns c = map_columns(profile);
  return join_trimmed({
      "agg = data.groupby(" + q(c.loc) + ", as_index=False)[" + q(c.metric) + "].sum()",
      "fig = px.scatter_geo(agg, locations=" + q(c.loc) + ", size=" + q(c.metric) +
          ", locationmode='country names', template=" + q(template_of(style)) + ")",
  });
}

// Of the writers here, only this one puts a filter section into its text. The section has to come
// before the aggregation, because `agg` reads whatever `data` is at that point.
std::string code_heatmap(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const auto* cat = profile.list("cat");
  const std::string cat1 = second_or(cat, 0, pick(profile, "all"));
  const std::string cat2 = second_or(cat, 1, cat1);
  const std::string metric_col = pick_alt(profile, {"num"}, pick(profile, "all"));
  const Json tmpl = template_of(style);
  // A null or otherwise empty spec is replaced by an empty object before it reaches the filter
  // writer.
  const std::string filters = as_stored::_filters_code(truthy(spec) ? spec : Json::object(), "data");
  // The grouped sum must precede the pivot: pandas' pivot raises an error when an index and column
  // pair occurs twice. Two rows for the same pair with 2 and 3 become one cell of 5, and a pair
  // with no rows stays NaN.
  return join_trimmed(after_block(filters, {
      runtime_x_line(cat1),
      "cat2 = " + q(cat2),
      "metric_col = " + q(metric_col),
      "",
      "agg = data.groupby([runtime_x, cat2], as_index=False)[metric_col].sum()",
      "pivot = agg.pivot(index=cat2, columns=runtime_x, values=metric_col)",
      "",
      "fig.add_trace(go.Heatmap(",
      "    z=pivot.values,",
      "    x=pivot.columns.astype(str),",
      "    y=pivot.index.astype(str),",
      "    colorscale='Viridis',",
      "    hovertemplate='X: %{x}<br>Y: %{y}<br>Value: %{z:,.2f}<extra></extra>'",
      "))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  }));
}

// Sorting before head(10) keeps the ten largest stages, in descending order; with 12 stages the
// two smallest are dropped. The other way round, the first ten in group order would be kept,
// whatever their size.
std::string code_funnel(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string stage = pick_alt(profile, {"cat"}, pick(profile, "all"));
  const std::string measure = pick_alt(profile, {"num"}, pick(profile, "all"));
  return join_trimmed({
      runtime_x_line(stage),
      "metric_col = " + q(measure),
      "",
      "agg = (",
      "    data.groupby(runtime_x, as_index=False)[metric_col]",
      "    .sum()",
      "    .sort_values(metric_col, ascending=False)",
      "    .head(10)",
      ")",
      "",
      "fig.add_trace(go.Funnel(",
      "    y=agg[runtime_x].astype(str),",
      "    x=agg[metric_col],",
      "    customdata=agg[runtime_x].astype(str),",
      "    hovertemplate='%{y}<br>%{x:,.2f}<extra></extra>'",
      "))",
      "fig.update_layout(template=" + q(template_of(style)) + ")",
  });
}

std::string code_distribution(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const Json tmpl = template_of(style);
  // Quoted here once, so the variants below splice it in as it is; another q() would put quotes
  // inside the column name.
  const std::string metric = q(pick_alt(profile, {"num"}, pick(profile, "all")));
  const std::string kind = kind_text(spec);
  const std::string fallback_x = pick_alt(profile, {"dt", "cat", "all"});
  std::string variant;
  // The first match wins: a type holding both "box" and "violin" gives a box plot, and anything
  // unrecognised, including "", gives a histogram.
  if (kind.find("box") != std::string::npos) variant = "fig = px.box(data, y=" + metric + ")";
  else if (kind.find("violin") != std::string::npos) variant = "fig = px.violin(data, y=" + metric + ", box=True)";
  else variant = "fig = px.histogram(data, x=" + metric + ", nbins=40)";
  // The chosen variant assigns a new `fig`, so the trace and layout updates must follow it.
  // runtime_x feeds only customdata and does not affect what is plotted.
  return join_trimmed({
      runtime_x_line(fallback_x),
      variant,
      "fig.update_traces(customdata=data[runtime_x].astype(str))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  });
}

// Draws one candle per row without aggregating. Rows are sorted on the original column and turned
// into text only inside the trace; sorted as text, "10" would come before "9".
std::string code_candlestick(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string first_all = pick(profile, "all");
  const std::string x = pick_alt(profile, {"dt", "time_pref", "cat"}, first_all);
  const std::string open = pick_alt(profile, {"num"}, first_all);
  // Roles go by position in the numeric list: index 1 is high, 2 low and 3 close. A missing
  // position repeats the open column, so with two numeric columns low and close both equal open.
  const auto* num = profile.list("num");
  return join_trimmed({
      runtime_x_line(x),
      "open_col = " + q(open),
      "high_col = " + q(second_or(num, 1, open)),
      "low_col = " + q(second_or(num, 2, open)),
      "close_col = " + q(second_or(num, 3, open)),
      "",
      "# Sort by date for proper candlestick flow",
      "work = data.sort_values(runtime_x)",
      "",
      "fig.add_trace(go.Candlestick(",
      "    x=work[runtime_x].astype(str),",
      "    open=work[open_col],",
      "    high=work[high_col],",
      "    low=work[low_col],",
      "    close=work[close_col]",
      "))",
      "fig.update_layout(template=" + q(template_of(style)) + ", xaxis_rangeslider_visible=False)",
  });
}

// Every bar is 'relative', so each starts where the last one ended: totals 5, 3 and 2 span 0 to 5,
// 5 to 8 and 8 to 10. No total bar is added, and the final level covers only the ten largest
// groups. The measure list is sized when the text runs, since the group count is unknown here.
std::string code_waterfall(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string first_all = pick(profile, "all");
  return join_trimmed({
      runtime_x_line(pick_alt(profile, {"cat"}, first_all)),
      "metric_col = " + q(pick_alt(profile, {"num"}, first_all)),
      "",
      "agg = (",
      "    data.groupby(runtime_x, as_index=False)[metric_col]",
      "    .sum()",
      "    .sort_values(metric_col, ascending=False)",
      "    .head(10)",
      ")",
      "",
      "x_vals = agg[runtime_x].astype(str).tolist()",
      "y_vals = agg[metric_col].tolist()",
      "measure = ['relative'] * len(x_vals)",
      "",
      "fig.add_trace(go.Waterfall(",
      "    x=x_vals,",
      "    y=y_vals,",
      "    measure=measure,",
      "    customdata=x_vals,",
      "    hovertemplate='%{x}<br>%{y:,.2f}<extra></extra>'",
      "))",
      "fig.update_layout(template=" + q(template_of(style)) + ")",
  });
}

// There is no sort by value, unlike in the funnel and waterfall: groupby orders by key, so
// head(10) keeps the first ten categories in key order, not the ten largest.
std::string code_radar(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string cat = q(pick_alt(profile, {"cat"}, pick(profile, "all")));
  const std::string metric = q(pick_alt(profile, {"num"}, pick(profile, "all")));
  return join_trimmed({
      "agg = data.groupby(" + cat + ", as_index=False)[" + metric + "].sum().head(10)",
      "fig.add_trace(go.Scatterpolar(",
      "    r=agg[" + metric + "],",
      "    theta=agg[" + cat + "].astype(str),",
      "    fill='toself'",
      "))",
      "fig.update_layout(template=" + q(template_of(style)) + ")",
  });
}

std::string code_treemap_sunburst(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const Json tmpl = template_of(style);
  const auto* cat = profile.list("cat");
  const std::string level1 = second_or(cat, 0, pick(profile, "all"));
  const std::string level2 = second_or(cat, 1, level1);
  const std::string measure = pick_alt(profile, {"num"}, pick(profile, "all"));
  // This text becomes the px function name, so it must stay one of these two words; any type
  // without "sunburst" in it gives a treemap.
  const std::string kind = kind_text(spec).find("sunburst") != std::string::npos ? "sunburst" : "treemap";
  const std::string fallback = pick_alt(profile, {"dt", "cat", "all"});
  return join_trimmed({
      "lvl1 = " + q(level1),
      "lvl2 = " + q(level2),
      "metric_col = " + q(measure),
      runtime_x_line(fallback),
      "",
      "agg = data.groupby([lvl1, lvl2, runtime_x], as_index=False)[metric_col].sum()",
      "fig = px." + kind + "(agg, path=[lvl1, lvl2], values=metric_col)",
      "fig.update_traces(customdata=agg[runtime_x].astype(str))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  });
}

}  // namespace vx::charts::code
