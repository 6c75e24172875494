// The bubble chart builder: x, y and a bubble diameter from up to three measures.
#include "charts/renderers/scatter_renderer.h"

#include "charts/renderers/trace_values.h"
#include "charts/style/style_context.h"
#include "platform/frame/convert.h"
#include "platform/frame/factorize.h"
#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"

#include <cmath>

namespace vx::charts {

namespace frame = vx::frame;
using vx::figure::Figure;

namespace {

// Helper column holding the scaled diameters; it stays in the frame that the builder returns.
constexpr std::string_view kSizeColumn = "__bubble_size__";

// The absolute sizes, scaled so that the largest is 60 pixels and none is drawn below 4;
// left unscaled when no size is above 0. Missing sizes stay missing.
frame::Column bubble_sizes(const frame::Column& size_measure) {
  // A bubble shows magnitude only, so -50 and 50 get the same size.
  frame::Column sizes = frame::abs(size_measure);
  const double max_size = frame::max(sizes).to_double();
  // Written as a negation so that a NaN maximum also leaves here; it also keeps a maximum of 0 out
  // of the division below.
  if (!(max_size > 0)) return sizes;
  std::vector<double> out(sizes.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double v = sizes.at(i).to_double();
    // With a maximum of 200, a size of 200 gives 60, 50 gives 15, and 5 gives 1.5, which is raised
    // to 4. A size of 0 is also drawn at 4.
    out[i] = std::isnan(v) ? v : std::max(v / max_size * 60.0, 4.0);
  }
  return frame::Column::float64(std::move(out));
}

}  // namespace

// Takes x from the first measure, y from the second and the size from the third, or from the
// second again when there are only two. With fewer than two measures there is no chart.
ChartResult build_bubble_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                               const std::vector<std::string>& y_cols, const Json& style, const Json& /*presentation*/,
                               std::string_view series_col) {
  if (!df || df->num_rows() == 0 || y_cols.size() < 2) return std::nullopt;
  const Json ctx = resolve_scatter_style(metric_spec, style);
  // This refers into `ctx`, which must therefore live as long as the palette is used.
  const Json& palette = ctx["palette"];
  const double opacity = detail::trace_opacity(ctx);

  Frame work = *df;
  const std::string& x_measure = y_cols[0];
  const std::string& y_measure = y_cols[1];
  const std::string& size_measure = y_cols.size() > 2 ? y_cols[2] : y_cols[1];
  // Sizes are scaled over the whole frame before it is split, so diameters compare across traces.
  // Keeping them as a column lets the row filter below carry them along with x and y.
  work.set_column(kSizeColumn, bubble_sizes(work.column(size_measure)));

  // Without a usable series column the x column sets the colours; if that is empty or not in the
  // frame either, the single-trace branch below runs.
  const std::string color_col(!series_col.empty() && work.has_column(series_col) ? series_col : x_col);
  const bool has_x = !x_col.empty() && work.has_column(x_col);
  Figure fig;
  // Reads the sizes from the same rows as the trace's x and y, which keeps the three arrays
  // aligned. "diameter" makes the scaled numbers pixel widths rather than areas.
  auto marker = [&](const Frame& rows, const Json& color) {
    return Json{
        {"size", detail::values(rows, kSizeColumn)}, {"sizemode", "diameter"}, {"color", color}, {"opacity", opacity}};
  };
  const std::string xy_hover = x_measure + ": %{x:,.2f}<br>" + y_measure + ": %{y:,.2f}<extra></extra>";
  if (!color_col.empty() && work.has_column(color_col)) {
    // Every distinct colour value, a missing one included, is one trace of exactly its rows.
    const frame::Column& colors = work.column(color_col);
    const frame::Factorized groups = frame::factorize(colors, true);
    const frame::CellText text_of(colors);
    for (std::size_t g = 0; g < groups.n_codes; ++g) {
      std::vector<std::uint8_t> mask(groups.codes.size());
      // Each group scans all the row codes again, so the work grows with rows times groups.
      for (std::size_t r = 0; r < mask.size(); ++r) mask[r] = groups.codes[r] == static_cast<frame::Code>(g);
      const Frame rows = work.filter(mask);
      // Any row of the group would give the same text, so its first is used; that index counts
      // rows of the unfiltered frame, as `text_of` does.
      const std::string name = text_of(static_cast<std::size_t>(groups.first_rows[g]));
      fig.add_trace({{"type", "scatter"},
                     {"x", detail::values(rows, x_measure)},
                     {"y", detail::values(rows, y_measure)},
                     {"mode", "markers"},
                     {"name", name},
                     {"marker", marker(rows, detail::palette_at(palette, g))},
                     {"customdata", detail::texts(rows, has_x ? x_col : std::string_view(color_col))},
                     {"hovertemplate", color_col + ": " + name + "<br>" + xy_hover}});
    }
  } else {
    Json t = {{"type", "scatter"},
              {"x", detail::values(work, x_measure)},
              {"y", detail::values(work, y_measure)},
              {"mode", "markers"},
              {"marker", marker(work, detail::palette_at(palette, 0))}};
    // The hover template here does not use customdata, so it is attached only when there is an x
    // column to read.
    if (has_x) t["customdata"] = detail::texts(work, x_col);
    t["hovertemplate"] = xy_hover;
    fig.add_trace(std::move(t));
  }
  fig.update_layout({{"template", ctx["template"]},
                     {"xaxis", {{"title", {{"text", x_measure}}}}},
                     {"yaxis", {{"title", {{"text", y_measure}}}}},
                     {"legend", detail::top_legend()}});
  // Returns the working copy, helper column included, and names the second measure as the y
  // column, since the first one lies along x.
  return ChartRenderResult{std::move(fig), std::move(work), std::string(x_col), y_measure};
}

}  // namespace vx::charts
