// Chart code text of the candlestick and waterfall families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"

namespace vx::charts::code {

// The high, low and close columns are taken by position, entries 1, 2 and 3 of the profile's "num"
// list, with the open column as the alternative. The order of that list therefore decides which
// column plays which role. The written text sorts into `work` first, and the trace then reads only
// from `work`, so dates and prices stay in step.
std::string code_candlestick(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string first_all = pick(profile, "all");
  const std::string x = pick_alt(profile, {"dt", "time_pref", "cat"}, first_all);
  const std::string open = pick_alt(profile, {"num"}, first_all);
  const auto* num = profile.list("num");
  return join_trimmed({
      runtime_x_line(x),
      "open_col = " + q(open),
      "high_col = " + q(nth_or(num, 1, open)),
      "low_col = " + q(nth_or(num, 2, open)),
      "close_col = " + q(nth_or(num, 3, open)),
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

// The text of top_sums_block has to stand after the runtime_x and metric_col lines and before
// x_vals, which reads `agg`. Each bar is 'relative', so it starts where the previous one ended:
// sums of 5, 3 and -2 end at 5, 8 and 6.
std::string code_waterfall(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string first_all = pick(profile, "all");
  return join_trimmed({
      runtime_x_line(pick_alt(profile, {"cat"}, first_all)),
      "metric_col = " + q(pick_alt(profile, {"num"}, first_all)),
      "",
      top_sums_block(10),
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

}  // namespace vx::charts::code
