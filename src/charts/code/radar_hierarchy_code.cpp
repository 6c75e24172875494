// Chart code text of the radar and treemap/sunburst families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"

namespace vx::charts::code {

std::string code_radar(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  // Both names are quoted here because they are written straight into the calls below, not through
  // Python variables.
  const std::string cat = q(pick_alt(profile, {"cat"}, pick(profile, "all")));
  const std::string metric = q(pick_alt(profile, {"num"}, pick(profile, "all")));
  // groupby sorts by key, so head(10) takes the first ten categories in key order, not the ten
  // largest sums.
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
  const std::string level1 = nth_or(cat, 0, pick(profile, "all"));
  const std::string level2 = nth_or(cat, 1, level1);
  const std::string measure = pick_alt(profile, {"num"}, pick(profile, "all"));
  // A substring test: a kind text that contains "sunburst" selects it, and other text, empty
  // included, gives treemap. The word becomes the name of the px function.
  const std::string kind = kind_text(spec).find("sunburst") != std::string::npos ? "sunburst" : "treemap";
  const std::string fallback = pick_alt(profile, {"dt", "cat", "all"});
  // runtime_x is a group key so that agg still has that column for customdata. The path names just
  // the two levels.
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
