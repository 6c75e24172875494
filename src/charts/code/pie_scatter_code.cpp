// Chart code text of the pie and scatter families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "platform/py/str.h"

namespace vx::charts::code {
namespace {

// A name as the content of a double-quoted literal, without the quotes.
std::string escaped(const std::string& name) {
  // Relies on q() putting one quote character at each end. The escapes in between stay, so the
  // name can sit inside a longer literal.
  const std::string quoted = q(name);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string code_pie(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const Json tmpl = template_of(style);
  const std::string first_all = pick(profile, "all");
  const std::string cat_col = pick_alt(profile, {"cat"}, first_all);
  const std::string metric_col = pick_alt(profile, {"num"}, first_all);
  // The drill-down column is looked for among dates first, then categories, then the full column
  // list.
  const std::string fallback_x = pick_alt(profile, {"dt", "cat", "all"});
  const std::string filters = as_stored::_filters_code(vx::py::truthy(spec) ? spec : Json::object(), "data");
  // Rows are grouped by category and runtime_x together, so the limit of 15 counts pairs, not
  // categories. The sort has to come before head(15) for the largest sums to be kept.
  return join_trimmed(after_block(filters, {
      "cat_col = " + q(cat_col),
      "metric_col = " + q(metric_col),
      runtime_x_line(fallback_x),
      "",
      "agg = (",
      "    data.groupby([cat_col, runtime_x], as_index=False)[metric_col]",
      "    .sum()",
      "    .sort_values(metric_col, ascending=False)",
      "    .head(15)",
      ")",
      "",
      "fig = px.pie(agg, names=cat_col, values=metric_col, hole=0.35)",
      "fig.update_traces(customdata=agg[runtime_x].astype(str))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  }));
}

std::string code_scatter(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const Json tmpl = template_of(style);
  const auto* num = profile.list("num");
  // The first two numeric columns become x and y. With one, y repeats x; with none, both use the
  // pick from "all".
  const std::string x_num = num && !num->empty() ? num->front() : pick(profile, "all");
  const std::string y_num = num && num->size() >= 2 ? (*num)[1] : x_num;
  const std::string fallback_x = pick_alt(profile, {"dt", "cat", "all"});
  // Above 1500 rows the generated code plots a sample, and the fixed random_state makes the same
  // data give the same points on each run.
  return join_trimmed({
      runtime_x_line(fallback_x),
      "x_num = " + q(x_num),
      "y_num = " + q(y_num),
      "",
      "plot_data = data",
      "if len(plot_data) > 1500:",
      "    plot_data = plot_data.sample(n=1500, random_state=42)",
      "",
      "fig.add_trace(go.Scatter(",
      "    x=plot_data[x_num],",
      "    y=plot_data[y_num],",
      "    mode='markers',",
      "    customdata=plot_data[runtime_x].astype(str),  # scalar drilldown key",
      "    marker=dict(size=7, opacity=0.7),",
      "    hovertemplate=\"" + escaped(x_num) + ": %{x}<br>" + escaped(y_num) + ": %{y}<extra></extra>\"",
      "))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  });
}

}  // namespace vx::charts::code
