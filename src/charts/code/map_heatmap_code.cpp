// Chart code text of the map and heat-map families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"

namespace vx::charts::code {
namespace {

struct MapColumns {
  std::string loc, metric;
};

// The location comes from the profile's "cat" list and the metric from "num"; a pick from "all"
// stands in for either one.
MapColumns map_columns(const ColumnProfile& profile) {
  return {pick_alt(profile, {"cat"}, pick(profile, "all")), pick_alt(profile, {"num"}, pick(profile, "all"))};
}

}  // namespace

using vx::py::truthy;

// The generated code sums the metric per location first, so each location gives one row. With
// locationmode='country names', plotly matches the location values as country names.
std::string code_map_choropleth(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const MapColumns c = map_columns(profile);
  return join_trimmed({
      "agg = data.groupby(" + q(c.loc) + ", as_index=False)[" + q(c.metric) + "].sum()",
      "fig = px.choropleth(agg, locations=" + q(c.loc) + ", color=" + q(c.metric) +
          ", locationmode='country names', template=" + q(template_of(style)) + ")",
  });
}

// Same aggregation as the choropleth, but the sum sets the marker size instead of the fill color.
std::string code_map_scatter(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const MapColumns c = map_columns(profile);
  return join_trimmed({
      "agg = data.groupby(" + q(c.loc) + ", as_index=False)[" + q(c.metric) + "].sum()",
      "fig = px.scatter_geo(agg, locations=" + q(c.loc) + ", size=" + q(c.metric) +
          ", locationmode='country names', template=" + q(template_of(style)) + ")",
  });
}

std::string code_heatmap(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const auto* cat = profile.list("cat");
  const std::string cat1 = nth_or(cat, 0, pick(profile, "all"));
  const std::string cat2 = nth_or(cat, 1, cat1);
  const std::string metric_col = pick_alt(profile, {"num"}, pick(profile, "all"));
  const Json tmpl = template_of(style);
  // The filter block narrows the frame variable data, the name the aggregation reads, so it has to
  // run before the groupby.
  const std::string filters = as_stored::_filters_code(truthy(spec) ? spec : Json::object(), "data");
  // go.Heatmap takes z as a matrix, hence the pivot: cat2 gives the rows and runtime_x the
  // columns. pivot rejects duplicate pairs, which the groupby before it has already merged. A pair
  // without rows becomes NaN and shows as a gap.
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

}  // namespace vx::charts::code
