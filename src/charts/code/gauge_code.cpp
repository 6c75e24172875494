// Chart code text of the gauge family: filters, one aggregate value and an indicator trace
// with two bands and an optional target mark.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "charts/renderers/gauge_renderer.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace vx::charts::code {
namespace {

using vx::py::truthy;

// A configured number as a Python literal: numbers in Python's form, decimal texts as
// written (trimmed), anything else None.
std::string number_literal(const Json* v) {
  // A boolean is not taken for a number: true gives None, not 1.
  if (!v || v->is_boolean()) return "None";
  if (v->is_number_integer()) return vx::py::str(*v);
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Infinity and NaN have no literal form in Python, where their repr would read as an undefined
    // name, so they become None.
    return std::isfinite(d) ? vx::py::repr(d) : "None";
  }
  if (v->is_string()) {
    // The text goes into the script unquoted, so the whole of it must match. "1e6" and "-3." are
    // kept as written; "1,000", "50%" and ".5" give None. Being static, the pattern is compiled
    // once.
    static const std::regex decimal(R"([+-]?[0-9]+(\.[0-9]*)?([eE][+-]?[0-9]+)?)");
    const std::string t = vx::py::strip(v->get_ref<const std::string&>());
    if (std::regex_match(t, decimal)) return t;
  }
  return "None";
}

const Json* entry(const Json& spec, const char* key) {
  auto it = spec.find(key);
  return it == spec.end() ? nullptr : &*it;
}

// A list the profile does not have counts as not containing the name.
bool listed(const ColumnProfile& p, std::string_view key, const std::string& name) {
  const auto* l = p.list(key);
  return l && std::find(l->begin(), l->end(), name) != l->end();
}

}  // namespace

std::string code_gauge(const ColumnProfile& profile, const Json& spec_in, const Json& style_in) {
  const Json& spec = truthy(spec_in) ? spec_object(spec_in) : spec_object(nullptr);
  const Json style = truthy(style_in) ? style_in : Json::object();
  const Json* agg_v = entry(spec, "agg");
  // The default is the mean, and the script's last branch computes the mean too, so an aggregate
  // name it does not know ends there as well.
  const std::string agg = vx::py::lower(vx::py::strip(agg_v ? vx::py::str(*agg_v) : std::string("mean")));
  const Json* req_v = entry(spec, "metric_col");
  const std::string requested = req_v ? vx::py::strip(vx::py::str(*req_v)) : std::string();
  const std::string first_all = pick(profile, "all");
  std::string metric_col;
  // Counting works on any kind of column, so a requested text column is accepted here, while the
  // other aggregates need numbers. With "city" a category, "nunique" keeps it but "sum" replaces
  // it with a number column, or with the pick from all columns when there is none. These names
  // must match the counting branches of the script below.
  if (agg == "count" || agg == "nunique" || agg == "distinct" || agg == "distinct_count") {
    metric_col = !requested.empty() && listed(profile, "all", requested) ? requested : first_all;
  } else {
    metric_col = !requested.empty() && listed(profile, "num", requested) ? requested
                                                                         : pick_alt(profile, {"num"}, first_all);
  }
  const Json tmpl = template_of(style);
  std::string gauge_color = "darkblue";
  // Only the first configured colour is used; it paints the bar, and the two band colours are
  // derived from it, so all three change together.
  if (const Json* colors = entry(style, "colors"); colors && colors->is_array() && !colors->empty())
    gauge_color = vx::py::strip(vx::py::str(colors->front()));
  const auto [step_low, step_mid] = gauge::_gauge_step_colors(Json(gauge_color));
  const Json* title_v = entry(spec, "title");
  // Falls from the title to the column name and then to "Gauge". A title of blanks is truthy and
  // trims to "", in which case the script's `configured_title or metric_col` shows the column
  // name.
  const std::string title = vx::py::strip(
      title_v && truthy(*title_v) ? vx::py::str(*title_v) : (!metric_col.empty() ? metric_col : std::string("Gauge")));
  const Json* filters_v = entry(spec, "filters");
  // Uses the cleaning variant, which accepts the null passed when the specification has no filters
  // and then returns "".
  const std::string filters = _filters_code(filters_v ? *filters_v : Json(nullptr), "data");
  // The filter block goes first so that `data` is already narrowed when the series is taken from
  // it. Without a configured maximum the axis ends at 1.2 times the largest of value, target and
  // 0: value 50 and target 80 give 96, with bands 0 to 48 and 48 to 81.6. When value and target
  // are both 0, or the result is not positive, as for a value of -5 with no target, the maximum is
  // 100, which keeps the range and its bands from collapsing.
  return join_trimmed(after_block(filters, {
      "metric_col = " + q(metric_col),
      "agg_mode = " + q(agg),
      "configured_max_val = " + number_literal(entry(spec, "max_value")),
      "configured_target_val = " + number_literal(entry(spec, "target_value")),
      "configured_title = " + q(title),
      "series = data[metric_col] if (metric_col and metric_col in data.columns) else None",
      "numeric_series = pd.to_numeric(series, errors='coerce').dropna() if series is not None else "
      "pd.Series(dtype='float64')",
      "",
      "if agg_mode == \"count\":",
      "    current_val = int(len(data)) if data is not None else 0",
      "elif agg_mode in (\"nunique\", \"distinct\", \"distinct_count\"):",
      "    current_val = int(series.dropna().nunique()) if series is not None else 0",
      "elif numeric_series.empty:",
      "    current_val = 0",
      "elif agg_mode in (\"sum\", \"total\"):",
      "    current_val = float(numeric_series.sum())",
      "elif agg_mode in (\"min\",):",
      "    current_val = float(numeric_series.min())",
      "elif agg_mode in (\"max\",):",
      "    current_val = float(numeric_series.max())",
      "else:",
      "    current_val = float(numeric_series.mean())",
      "",
      "max_val = configured_max_val if configured_max_val is not None else (max(current_val, configured_target_val "
      "if configured_target_val is not None else 0, 0) * 1.2 if current_val or (configured_target_val if "
      "configured_target_val is not None else 0) else 100)",
      "if not max_val or max_val <= 0:",
      "    max_val = 100",
      "target_val = configured_target_val if configured_target_val is not None else None",
      "",
      "fig.add_trace(go.Indicator(",
      "    mode = \"gauge+number\" + (\"+delta\" if target_val is not None else \"\"),",
      "    value = current_val,",
      "    domain = {'x': [0, 1], 'y': [0, 1]},",
      "    title = {'text': configured_title or metric_col, 'font': {'size': 18}},",
      "    delta = {'reference': target_val} if target_val is not None else None,",
      "    gauge = {",
      "        'axis': {'range': [None, max_val]},",
      "        'bar': {'color': " + q(gauge_color) + "},",
      "        'steps' : [",
      "            {'range': [0, max_val * 0.5], 'color': " + q(step_low) + "},",
      "            {'range': [max_val * 0.5, max_val * 0.85], 'color': " + q(step_mid) + "}",
      "        ],",
      "        'threshold' : {",
      "            'line': {'color': \"red\", 'width': 4},",
      "            'thickness': 0.75,",
      "            'value': target_val",
      "        } if target_val is not None else None",
      "    }",
      "))",
      "",
      "fig.update_layout(template=" + q(tmpl) + ")",
  }));
}

}  // namespace vx::charts::code
