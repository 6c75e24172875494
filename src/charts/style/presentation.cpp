// The presentation pass and its value overlays: trend line, value labels, last-point note.
#include "charts/style/presentation.h"

#include "charts/style/style_values.h"
#include "platform/figure/columns.h"
#include "platform/py/format.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>

namespace vx::charts {

using detail::entry;
using detail::is_set;

void apply_presentation(Figure& fig, const Frame* df, std::string_view x_col, const std::vector<std::string>& y_cols,
                        const Json& presentation, const Json& palette, const std::vector<std::string_view>* x_texts) {
  if (!presentation.is_object()) return;
  apply_axis_label_compaction(fig, presentation, x_texts);
  apply_reference_line(fig, presentation);
  const std::string_view y_col = y_cols.empty() ? std::string_view() : std::string_view(y_cols.front());
  apply_overlay_line(fig, df, x_col, y_col, presentation, palette);
  apply_show_labels(fig, df, y_col, presentation);
  apply_annotate_last_point(fig, df, x_col, y_col, presentation);
}

void apply_overlay_line(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                        const Json& presentation, const Json& palette) {
  if (!presentation.is_object() || !is_set(entry(presentation, "overlay_line")) || !df || df->empty() ||
      x_col.empty() || y_col.empty()) {
    return;
  }
  // The plotted measure itself, row by row: nothing is fitted.
  Json x = vx::figure::column_texts(df->column(x_col));
  Json y = vx::figure::column_values(df->column(y_col));
  const Json color = palette.is_array() && !palette.empty() ? palette[0] : Json("#1F2937");
  Json trace = Json::object();
  trace["type"] = "scatter";
  trace["x"] = x;
  trace["y"] = std::move(y);
  trace["mode"] = "lines+markers";
  trace["name"] = "Trend";
  trace["line"] = {{"color", color}, {"width", 2}};
  trace["marker"] = {{"size", 7}};
  trace["customdata"] = std::move(x);
  trace["hovertemplate"] = "%{x}<br>%{y:,.2f}<extra></extra>";
  fig.add_trace(std::move(trace));
}

namespace {

// The finite numbers of a trace's value list.
std::vector<double> finite_values(const Json& values) {
  std::vector<double> out;
  if (!values.is_array()) return out;
  for (const Json& v : values)
    if (v.is_number() && std::isfinite(v.get<double>())) out.push_back(v.get<double>());
  return out;
}

// The label format of a trace's values: whole numbers without decimals, large magnitudes in
// short form (2.91M), others with two decimals.
std::string label_format(const std::vector<double>& values) {
  bool whole = true;
  double largest = 0.0;
  for (double v : values) {
    whole = whole && v == std::floor(v);
    largest = std::max(largest, std::fabs(v));
  }
  if (largest >= 1e5) return ".3~s";
  return whole ? ",.0f" : ",.2f";
}

}  // namespace

void apply_show_labels(Figure& fig, const Frame* df, std::string_view y_col, const Json& presentation) {
  if (!presentation.is_object()) return;
  const Json& setting = entry(presentation, "show_labels");
  const std::string mode = is_set(setting) ? vx::py::lower(vx::py::strip(detail::text_of(setting))) : std::string();
  if (mode != "end" && mode != "inside" && mode != "all") return;
  if (!df || df->empty() || y_col.empty()) return;
  // Inside the bars or beyond their ends, as asked; never clipped at the plot's edge.
  const char* position = mode == "inside" ? "inside" : "outside";
  const bool stacked = entry(fig.layout(), "barmode") == "stack";
  bool horizontal_axis = false;
  double low = 0.0, high = 0.0;
  bool any = false;
  // Each bar trace shows its own values: its value axis is y, or x on a horizontal chart.
  for (std::size_t i = 0; i < fig.trace_count(); ++i) {
    Json& trace = fig.trace(i);
    if (entry(trace, "type") != "bar") continue;
    const bool horizontal = entry(trace, "orientation") == "h";
    const std::vector<double> values = finite_values(entry(trace, horizontal ? "x" : "y"));
    const std::string token = horizontal ? "x" : "y";
    trace["texttemplate"] = "%{" + token + ":" + label_format(values) + "}";
    trace["textposition"] = position;
    trace["cliponaxis"] = false;
    for (double v : values) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    any = any || !values.empty();
    horizontal_axis = horizontal;
  }
  if (!any || stacked || high <= low) return;
  // Room beyond the longest bar for its outside label.
  const double pad = (high - low) * (horizontal_axis ? 0.18 : 0.12);
  const Json range = Json::array({low < 0 ? low - pad : 0.0, high > 0 ? high + pad : 0.0});
  if (horizontal_axis) {
    fig.update_xaxes({{"range", range}});
  } else {
    fig.update_yaxes({{"range", range}});
  }
}

void apply_annotate_last_point(Figure& fig, const Frame* df, std::string_view x_col, std::string_view y_col,
                               const Json& presentation) {
  if (!presentation.is_object() || !is_set(entry(presentation, "annotate_last_point")) || !df ||
      df->num_rows() == 0 || x_col.empty() || y_col.empty()) {
    return;
  }
  // A row that cannot be used is skipped without a word.
  try {
    if (!df->has_column(x_col) || !df->has_column(y_col)) return;
    const std::size_t last = df->num_rows() - 1;
    const std::optional<double> y = detail::cell_float(df->column(y_col), last);
    if (!y || !std::isfinite(*y)) return;
    fig.add_annotation({{"x", vx::figure::cell_text(df->column(x_col), last)},
                        {"y", *y},
                        {"text", vx::py::format_number(*y, ",.2f")},
                        {"showarrow", true},
                        {"arrowhead", 2},
                        {"ay", -24}});
  } catch (const std::exception&) {
  }
}

}  // namespace vx::charts
