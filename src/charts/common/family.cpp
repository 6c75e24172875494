// Chart family rules: keyword tests over the lower-cased type text, first match wins.
#include "charts/common/family.h"

#include "platform/py/str.h"
#include "platform/py/unicode.h"

namespace vx::charts {

// Sorts a free-form chart type into a family by looking for keywords anywhere in its lower-cased
// text. The rules overlap, so their order is part of the result.
std::string family(const Json& chart_type) {
  const std::string t = vx::py::truthy(chart_type) ? vx::py::lower(vx::py::str(chart_type)) : std::string();
  auto has = [&](const char* word) { return t.find(word) != std::string::npos; };
  if (has("candlestick")) return "candlestick";
  if (has("waterfall")) return "waterfall";
  if (has("funnel")) return "funnel";
  if (has("radar") || has("polar")) return "radar";
  if (has("bubble")) return "bubble";
  if (has("area")) return "area";
  if (has("pie") || has("donut")) return "pie";
  // Must stay ahead of the map rules, as must the tree rule below: "heatmap" and "treemap" both
  // contain "map".
  if (has("heat")) return "heatmap";
  if (has("tree") || has("sunburst")) return "treemap_sunburst";
  if (has("choro") || (has("map") && !has("scatter"))) return "map_choropleth";
  // Has to precede the plain scatter rule, which "scatter_geo" would also satisfy.
  if (has("scatter_geo") || (has("map") && has("scatter"))) return "map_scatter";
  if (has("hist") || has("box") || has("violin")) return "distribution";
  if (has("line")) return "line";
  if (has("scatter")) return "scatter";
  if (has("bar")) return "bar";
  if (has("gauge") || has("indicator")) return "gauge";
  // Reached only when no earlier word occurs: "combo bar" is already "bar".
  if (has("combo") || has("mixed")) return "combo";
  return "line";
}

}  // namespace vx::charts
