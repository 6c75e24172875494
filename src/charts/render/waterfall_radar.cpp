// Waterfall and radar charts.
#include "charts/render/own_builder_guard.h"
#include "charts/render/own_builders.h"
#include "charts/style/style_context.h"
#include "platform/figure/columns.h"
#include "platform/frame/convert.h"
#include "platform/frame/sort.h"
#include "platform/py/errors.h"

namespace vx::charts {

namespace frame = vx::frame;
using vx::figure::Figure;

namespace {

// Numbers of a column for drawing: texts read, anything else 0.
frame::Column numbers_or_zero(const frame::Column& col) {
  // Coercing turns a text that can't be read as a number into a missing value instead of an error,
  // and the fill then turns every missing value into 0, so the result keeps one number per row and
  // stays aligned with the labels.
  return frame::to_numeric(col, frame::Errors::coerce).fillna(frame::Scalar::of_float(0.0));
}

}  // namespace

// Draws the first of `y_cols` as one step per row, in frame order; further measures are ignored
// and no total bar is added. Empty input or a missing column gives nullopt. The style is resolved
// outside the guarded block, so an error from it does not pass through the guard.
ChartResult _build_waterfall_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                   const std::vector<std::string>& y_cols, const Json& style) {
  if (!df || df->num_rows() == 0 || x_col.empty() || y_cols.empty()) return std::nullopt;
  const Json ctx = resolve_style_context(metric_spec, style);
  const Json template_name = ctx["template"];
  const std::string value_col = y_cols.front();
  if (!df->has_column(value_col) || !df->has_column(x_col)) return std::nullopt;
  return detail::guarded("[waterfall_renderer]", [&]() -> ChartResult {
    const Json x = vx::figure::column_texts(df->column(x_col));
    const Json y = vx::figure::column_values(numbers_or_zero(df->column(value_col)));
    Json measure = Json::array();
    // "relative" makes each value a change to the running total: 10, -4, 3 draws bars from 0 to
    // 10, 10 to 6 and 6 to 9. The list needs one entry per label.
    for (std::size_t i = 0; i < x.size(); ++i) measure.push_back("relative");
    Figure fig;
    fig.add_trace({{"type", "waterfall"},
                   {"x", x},
                   {"y", y},
                   {"measure", std::move(measure)},
                   {"increasing", {{"marker", {{"color", "#2ecc71"}}}}},
                   {"decreasing", {{"marker", {{"color", "#e74c3c"}}}}},
                   {"connector", {{"line", {{"color", "#888"}, {"width", 1}}}}},
                   {"hovertemplate", "%{x}<br>%{y:,.2f}<extra></extra>"}});
    fig.update_layout({{"template", template_name}, {"showlegend", false}});
    // The frame goes back as received: values that were read from text or set to 0 exist only in
    // the figure.
    return ChartRenderResult{std::move(fig), *df, std::string(x_col), value_col};
  });
}

// Draws one closed, filled outline per measure over a shared list of categories. Unlike the
// waterfall, a missing measure is skipped rather than ending the chart; nullopt follows only when
// none is left, or when the x column is missing.
ChartResult _build_radar_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                               const std::vector<std::string>& y_cols, const Json& style) {
  if (!df || df->num_rows() == 0 || x_col.empty() || y_cols.empty()) return std::nullopt;
  const Json ctx = resolve_style_context(metric_spec, style);
  const Json template_name = ctx["template"];
  const Json palette = ctx["palette"];
  if (!df->has_column(x_col)) return std::nullopt;
  std::vector<std::string> valid_y;
  for (const std::string& c : y_cols) {
    if (df->has_column(c)) valid_y.push_back(c);
  }
  if (valid_y.empty()) return std::nullopt;
  return detail::guarded("[radar_renderer]", [&]() -> ChartResult {
    constexpr std::size_t kCategoryCap = 15;
    Frame work = *df;
    // Up to 15 rows keep their frame order and skip the type check below. From 16 rows on, the
    // first measure found in the frame picks and orders the categories for all the measures.
    if (work.num_rows() > kCategoryCap) {
      // The largest values of the first measure as stored, ties to the earlier rows, missing
      // values after all others; only numbers can be ranked.
      const frame::Column& sort_col = work.column(valid_y.front());
      if (sort_col.type() != frame::Type::int64 && sort_col.type() != frame::Type::float64) {
        throw vx::py::TypeError("Cannot use method 'nlargest' with dtype " + std::string(sort_col.dtype()));
      }
      work = frame::sort_values(work, {frame::SortKey{valid_y.front(), false}}).head(kCategoryCap);
    }
    Json theta = vx::figure::column_texts(work.column(x_col));
    // Repeating the first category, and below the first value of each measure, closes the outline:
    // A, B, C becomes A, B, C, A. The row check at the top ensures there is a first element.
    theta.push_back(Json(theta.front()));
    Figure fig;
    for (std::size_t i = 0; i < valid_y.size(); ++i) {
      Json r = vx::figure::column_values(numbers_or_zero(work.column(valid_y[i])));
      r.push_back(Json(r.front()));
      // Colours wrap around the palette, so with three colours the fourth measure takes the first
      // one again.
      fig.add_trace({{"type", "scatterpolar"},
                     {"r", std::move(r)},
                     {"theta", theta},
                     {"fill", "toself"},
                     {"name", valid_y[i]},
                     {"line", {{"color", palette[i % palette.size()]}}},
                     {"hovertemplate", valid_y[i] + ": %{r:,.2f}<extra></extra>"}});
    }
    fig.update_layout({{"template", template_name}, {"polar", {{"radialaxis", {{"visible", true}}}}}});
    // The whole frame is returned even when only 15 of its rows were drawn.
    return ChartRenderResult{std::move(fig), *df, std::string(x_col), valid_y.front()};
  });
}

}  // namespace vx::charts
