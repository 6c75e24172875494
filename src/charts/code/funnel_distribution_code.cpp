// Chart code text of the funnel and distribution families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"

namespace vx::charts::code {

// Stage and measure share the same last fallback, the pick from all columns, so without a number
// column both can name the same column. runtime_x and metric_col are written ahead of the sums
// block because the trace looks up agg by these two names.
std::string code_funnel(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string stage = pick_alt(profile, {"cat"}, pick(profile, "all"));
  const std::string measure = pick_alt(profile, {"num"}, pick(profile, "all"));
  return join_trimmed({
      runtime_x_line(stage),
      "metric_col = " + q(measure),
      "",
      top_sums_block(10),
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
  // Already quoted by q, so the variants below paste it in as a finished Python literal.
  const std::string metric = q(pick_alt(profile, {"num"}, pick(profile, "all")));
  const std::string kind = kind_text(spec);
  const std::string fallback_x = pick_alt(profile, {"dt", "cat", "all"});
  std::string variant;
  // Substring tests in order: a kind holding both "box" and "violin" gives a box plot, and any
  // other kind, an empty one included, gives a histogram.
  if (kind.find("box") != std::string::npos) variant = "fig = px.box(data, y=" + metric + ")";
  else if (kind.find("violin") != std::string::npos) variant = "fig = px.violin(data, y=" + metric + ", box=True)";
  else variant = "fig = px.histogram(data, x=" + metric + ", nbins=40)";
  // The variant line creates fig, so it has to precede the two update calls.
  return join_trimmed({
      runtime_x_line(fallback_x),
      variant,
      "fig.update_traces(customdata=data[runtime_x].astype(str))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  });
}

}  // namespace vx::charts::code
