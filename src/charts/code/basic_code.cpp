// Chart code text of the bar, line, area and bubble families.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "charts/common/palette.h"
#include "platform/py/str.h"

namespace vx::charts::code {
namespace {

// Treats a missing list as an empty one. The static keeps the returned reference valid after the
// call.
const std::vector<std::string>& list_of(const ColumnProfile& p, std::string_view key) {
  static const std::vector<std::string> none;
  const auto* l = p.list(key);
  return l ? *l : none;
}

}  // namespace

// Builds Python text rather than a chart: `data` and `fig` have to exist where it runs. The order
// of the blocks matters, because the trace reads runtime_x and agg, which the blocks before it
// prepare.
std::string code_bar(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string first_all = pick(profile, "all");
  // Each role falls back to the first column of all when the profile has none of its kind, so a
  // table without categories still gets an x column.
  const std::string cat_col = pick(profile, "cat", first_all);
  const std::string metric_col = pick(profile, "num", first_all);
  const std::string fallback_x = !cat_col.empty() ? cat_col : first_all;
  const Json tmpl = template_of(style);
  // A null or empty style becomes an empty object before the palette is resolved. repr writes the
  // result as a Python literal, which the generated lines index as palette[0] and palette[1]; with
  // a single colour the scale uses it at both ends.
  const std::string palette = vx::py::repr(_resolve_palette(vx::py::truthy(style) ? style : Json::object()));
  return join_trimmed({
      runtime_x_line(fallback_x),
      "metric_col = " + q(metric_col),
      "palette = " + palette,
      "",
      top_sums_block(20),
      "",
      "fig.add_trace(go.Bar(",
      "    x=agg[runtime_x].astype(str),",
      "    y=agg[metric_col],",
      "    marker=dict(",
      "        color=agg[metric_col],",
      "        colorscale=[[0, palette[0]], [1, palette[1] if len(palette)>1 else palette[0]]],",
      "        line=dict(width=0)",
      "    ),",
      "    marker_color=palette[0],",
      "    customdata=agg[runtime_x].astype(str),",
      "    hovertemplate='%{x}<br>%{y:,.2f}<extra></extra>',",
      "    text=agg[metric_col],",
      "    textposition='auto',",
      "    texttemplate='%{y:,.2s}',",
      "    cliponaxis=False",
      "))",
      "fig.update_traces(marker_line_width=0)",
      "fig.update_layout(",
      "    template=" + q(tmpl) + ",",
      "    bargap=0.3,",
      "    uniformtext=dict(minsize=8, mode='hide'),",
      "    xaxis=dict(showgrid=False, linecolor='rgba(0,0,0,0.1)'),",
      "    yaxis=dict(gridcolor='rgba(0,0,0,0.05)', zeroline=False),",
      "    plot_bgcolor='rgba(0,0,0,0)'",
      ")",
      "fig.update_traces(marker_line_width=0, selector=dict(type='bar'))",
  });
}

// Draws one line per series. The generated text keeps the 15 series with the most rows, not those
// with the largest values, and shows the mean of the metric for each series and period. Rows
// lacking a series, time or metric are dropped before that count, so they cannot earn a series its
// place.
std::string code_line(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::string first_all = pick(profile, "all");
  const std::string series_col = pick_alt(profile, {"series_pref", "cat"}, first_all);
  const std::string metric_col = pick_alt(profile, {"metric_pref", "num"}, first_all);
  // Joins the preferred time columns into one text that the generated code splits again: "year"
  // and "month" become "year,month".
  std::string time_text;
  for (const std::string& c : list_of(profile, "time_pref")) {
    if (!time_text.empty()) time_text += ',';
    time_text += c;
  }
  const std::string fallback_x = pick_alt(profile, {"time_pref", "dt", "cat", "all"});
  // Appears twice in the generated line. In Python ''.split(',') gives a list with one empty text,
  // so the condition on the same text is what makes an empty list of candidates.
  const std::string times = q(time_text);
  // At run time x_column wins if the data has it, then the first candidate present, then
  // fallback_x. Columns starting with std_ or drill_ stay text. A numeric column named year turns
  // 2023 into 2023-01-01. Other columns are parsed as dates and cut to the month, so 2024-03-17
  // joins 2024-03-01; going through UTC first brings differing offsets onto one clock. If no value
  // parses, the column is used as text.
  return join_trimmed({
      "series_dim = " + q(series_col),
      "metric_col = " + q(metric_col),
      "candidate_time_cols = [c for c in (" + times + ".split(',') if " + times + " else []) if c in data.columns]",
      "runtime_x = x_column if (x_column and x_column in data.columns) else (candidate_time_cols[0] if "
      "candidate_time_cols else " + q(fallback_x) + ")",
      "work = data.copy()",
      "is_managed_col = str(runtime_x).startswith('std_') or str(runtime_x).startswith('drill_')",
      "if is_managed_col:",
      "    work[runtime_x] = work[runtime_x].astype(str)",
      "elif pd.api.types.is_numeric_dtype(work[runtime_x]) and str(runtime_x).lower() == 'year':",
      "    work[runtime_x] = pd.to_datetime(work[runtime_x].astype(int).astype(str) + '-01-01', errors='coerce')",
      "else:",
      "    parsed_utc = pd.to_datetime(work[runtime_x], errors='coerce', utc=True)",
      "    if parsed_utc.notna().any():",
      "        work[runtime_x] = parsed_utc.dt.tz_localize(None).dt.to_period('M').dt.to_timestamp()",
      "    else:",
      "        work[runtime_x] = work[runtime_x].astype(str)",
      "",
      "work = work.dropna(subset=[series_dim, runtime_x, metric_col])",
      "top_series = work[series_dim].value_counts(dropna=False).nlargest(15).index.tolist()",
      "agg = (",
      "    work[work[series_dim].isin(top_series)]",
      "    .groupby([series_dim, runtime_x], as_index=False)[metric_col]",
      "    .mean()",
      ")",
      "",
      "for s in top_series:",
      "    d = agg[agg[series_dim] == s].sort_values(runtime_x)",
      "    fig.add_trace(go.Scatter(",
      "        x=d[runtime_x],",
      "        y=d[metric_col],",
      "        mode='lines+markers',",
      "        name=str(s)[:28],",
      "        customdata=d[runtime_x].astype(str),",
      "        hovertemplate=str(series_dim) + ': ' + str(s) + '<br>Dönem: %{x}<br>Değer: %{y:,.2f}<extra></extra>'",
      "    ))",
      "fig.update_layout(hovermode='x unified', template=" + q(template_of(style)) + ")",
  });
}

// Unlike the other writers here it uses the spec, for its filters. The generated text sums the
// metric per x value and sorts before x is turned into text, so dates and numbers follow their own
// order and not that of their spelling.
std::string code_area(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const std::string first_all = pick(profile, "all");
  const std::string dt_col = pick_alt(profile, {"dt", "time_pref", "cat"}, first_all);
  const std::string metric_col = pick(profile, "num", first_all);
  const Json tmpl = template_of(style);
  // The filters work on the variable `data`, the one the grouping below reads, so they have to run
  // before it for the sums to leave out the filtered rows.
  const std::string filters = as_stored::_filters_code(vx::py::truthy(spec) ? spec : Json::object(), "data");
  return join_trimmed(after_block(filters, {
      runtime_x_line(dt_col),
      "metric_col = " + q(metric_col),
      "",
      "agg = data.groupby(runtime_x, as_index=False)[metric_col].sum()",
      "agg = agg.sort_values(runtime_x)",
      "",
      "fig.add_trace(go.Scatter(",
      "    x=agg[runtime_x].astype(str),",
      "    y=agg[metric_col],",
      "    fill='tozeroy',",
      "    mode='lines',",
      "    customdata=agg[runtime_x].astype(str),",
      "    hovertemplate='%{x}<br>%{y:,.2f}<extra></extra>'",
      "))",
      "fig.update_layout(template=" + q(tmpl) + ")",
  }));
}

// Looks for three different numeric columns for x, y and size, and repeats one when there are too
// few. Numeric columns a, b, c give x=a, y=b, size=c; a and b give size=b; a alone serves all
// three; with none, the first column of all does.
std::string code_bubble(const ColumnProfile& profile, const Json& /*spec*/, const Json& style) {
  const std::vector<std::string>& num = list_of(profile, "num");
  const std::string first_all = pick(profile, "all");
  const std::string x_num = !num.empty() ? num[0] : first_all;
  std::string y_num = num.size() >= 2 ? num[1] : x_num;
  // True with fewer than two numeric columns or when the list repeats its first one. For a, a, b
  // the loop moves y on to b.
  if (y_num == x_num) {
    for (const std::string& c : num)
      if (c != x_num) {
        y_num = c;
        break;
      }
  }
  std::string size_num = num.size() >= 3 ? num[2] : y_num;
  if (size_num == x_num || size_num == y_num) {
    // Starts from y_num, so when no third column exists the size repeats y instead of staying
    // empty.
    std::string other = y_num;
    for (const std::string& c : num)
      if (c != x_num && c != y_num) {
        other = c;
        break;
      }
    size_num = other;
  }
  const std::string key_col = pick(profile, "cat", first_all);
  const std::string fallback_x = pick_alt(profile, {"dt", "cat", "all"});
  // plot_cols takes each column once, because selecting a name twice would make
  // plot_data[size_num] a table instead of a column. Sizes are made absolute since a marker size
  // cannot be negative. Above 1200 rows a sample with a fixed seed picks the same points on every
  // run over the same data. px.scatter makes a new fig in place of the existing one, and
  // customdata is read from plot_data after the sampling, so that it lines up with the points
  // drawn.
  return join_trimmed({
      "x_num = " + q(x_num),
      "y_num = " + q(y_num),
      "size_num = " + q(size_num),
      "key_col = " + q(key_col),
      runtime_x_line(fallback_x),
      "",
      "plot_cols = []",
      "for _c in [x_num, y_num, size_num, key_col, runtime_x]:",
      "    if _c and _c not in plot_cols:",
      "        plot_cols.append(_c)",
      "plot_data = data[plot_cols].copy()",
      "plot_data[size_num] = plot_data[size_num].abs()",
      "if len(plot_data) > 1200:",
      "    plot_data = plot_data.sample(n=1200, random_state=42)",
      "",
      "fig = px.scatter(",
      "    plot_data,",
      "    x=x_num,",
      "    y=y_num,",
      "    size=size_num,",
      "    hover_name=key_col",
      ")",
      "fig.update_traces(customdata=plot_data[runtime_x].astype(str))",
      "fig.update_layout(template=" + q(template_of(style)) + ")",
  });
}

}  // namespace vx::charts::code
