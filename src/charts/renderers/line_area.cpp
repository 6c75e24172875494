// The line and area builders: one set of shapes, two ways of drawing a trace.
#include "charts/common/point_budget.h"
#include "charts/renderers/area_renderer.h"
#include "charts/renderers/line_renderer.h"
#include "charts/renderers/trace_values.h"
#include "charts/style/presentation.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/py/str_methods.h"
#include "platform/json/object_room.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::charts {

using vx::figure::Figure;

namespace {

enum class Kind { line, area };

ChartResult build_lines(Kind kind, const Json& metric_spec, const Frame* df, std::string_view x_col,
                        const std::vector<std::string>& y_cols, const Json& style, const Json& presentation_in,
                        std::string_view series_col, std::optional<std::int64_t> top_n,
                        const PointBudget* within, bool hover_copies_apart = false) {
  if (!df || df->empty()) return std::nullopt;
  const bool area = kind == Kind::area;
  const Json ctx = area ? resolve_area_style(metric_spec, style) : resolve_line_style(metric_spec, style);
  const Json& palette = ctx["palette"];
  const double opacity = detail::trace_opacity(ctx);
  const Json& presentation = detail::presentation_or_specs(presentation_in, metric_spec);
  const Json& line_width = ctx.at("line_width");
  const Json marker_size = area ? Json() : ctx.at("marker_size");

  Figure fig;
  PointsBeforeSampling thinned;
  AxisTexts x_texts;  // gathered only while traces are thinned
  std::vector<std::string_view> whole_x_texts;  // the same, when all traces share the rows
  bool traces_share_rows = false;               // every trace's x list is of the rows of `work`
  const std::string measure = detail::first_measure(y_cols);
  // The frame the traces are drawn from: the caller's rows sorted, or only the kept series'
  // rows; built once from `df`, never as a whole copy first.
  Frame work;
  std::size_t position = 0;
  auto add = [&](Json x, Json y, Json customdata, std::string hovertemplate, const std::string* name) {
    Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
    t["type"] = "scatter";
    t["x"] = std::move(x);
    t["y"] = std::move(y);
    if (name) t["name"] = *name;
    t["mode"] = area ? "lines" : "lines+markers";
    t["line"] = {{"color", detail::palette_at(palette, position)}, {"width", line_width}};
    if (!area) t["marker"] = {{"size", marker_size}};
    if (area) t["fill"] = position == 0 ? "tozeroy" : "tonexty";
    t["opacity"] = opacity;
    t["customdata"] = std::move(customdata);
    t["hovertemplate"] = std::move(hovertemplate);
    fig.add_trace(std::move(t));
    ++position;
  };

  // The hover data of a trace drawn over its x texts: their copy, or an empty stand-in the
  // answer's writer writes with them.
  std::vector<std::size_t> hover_copies;
  auto hover_copy = [&](const Json& x) {
    if (!hover_copies_apart) return x;
    hover_copies.push_back(position);
    return Json::array();
  };

  Json layout = {{"template", ctx["template"]}};
  std::vector<std::string> overlay_measures{measure};
  if (y_cols.size() > 1 || series_col.empty() || !df->has_column(series_col)) {
    // One trace per measure over the rows sorted by x. Within the answer's point budget each is
    // drawn with the points the cap would keep of it: the x texts of the whole rows are
    // gathered for the presentation pass, which reads nothing else of the traces when every
    // value drawn is a number (else nothing is thinned).
    work = detail::sorted_by(*df, x_col);
    traces_share_rows = true;
    const bool several = y_cols.size() > 1;
    const std::vector<std::string> measures = several ? y_cols : std::vector<std::string>{measure};
    bool thin = within != nullptr && work.num_rows() > 0;
    for (const std::string& m : measures)
      thin = thin && work.has_column(m) && vx::frame::is_numeric(work.column(m).type());
    PointBudget budget = within != nullptr ? *within : PointBudget();
    const auto points = static_cast<std::int64_t>(work.num_rows());
    std::optional<Json> whole_x;  // the x texts of every row, made once for the traces kept whole
    for (const std::string& m : measures) {
      std::string hover = several ? "%{x}<br>" + m + ": %{y:,.2f}<extra></extra>" : "%{x}<br>%{y:,.2f}<extra></extra>";
      const std::string* name = several ? &m : nullptr;
      if (thin) {
        if (const auto indices = budget.claim(points)) {
          if (thinned.empty()) detail::gather_texts(work, x_col, true, whole_x_texts, x_texts);
          thinned[position] = points;
          const Frame kept = work.take(*indices);
          Json x = detail::texts(kept, x_col);
          Json customdata = hover_copy(x);
          add(std::move(x), detail::values(kept, m), std::move(customdata), std::move(hover), name);
          continue;
        }
      }
      if (!whole_x) whole_x = detail::texts(work, x_col);
      Json x = several ? *whole_x : std::move(*whole_x);
      Json customdata = hover_copy(x);
      add(std::move(x), detail::values(work, m), std::move(customdata), std::move(hover), name);
    }
    if (several) {
      overlay_measures = y_cols;
      layout["legend"] = detail::top_legend();
      if (!area) layout["hovermode"] = "x unified";
    }
  } else {
    const std::vector<std::string> kept = detail::top_series(*df, series_col, measure, top_n);
    // Each row's series as its place in `kept` (-1: not kept), from the row texts taken a block
    // of rows at a time, so that no text per row is held while the traces are built.
    std::vector<std::int32_t> series_of_row(df->num_rows(), -1);
    {
      std::unordered_map<std::string_view, std::int32_t> place;
      for (std::size_t k = 0; k < kept.size(); ++k) place.emplace(kept[k], static_cast<std::int32_t>(k));
      constexpr std::size_t kBlock = 65536;
      for (std::size_t begin = 0; begin < series_of_row.size(); begin += kBlock) {
        const std::size_t end = std::min(series_of_row.size(), begin + kBlock);
        const Json row_texts = detail::texts(df->slice(begin, end), series_col);
        for (std::size_t i = 0; i < row_texts.size(); ++i)
          if (auto it = place.find(row_texts[i].get_ref<const std::string&>()); it != place.end())
            series_of_row[begin + i] = it->second;
      }
    }
    if (std::find(series_of_row.begin(), series_of_row.end(), -1) == series_of_row.end()) {
      work = *df;  // every row is drawn: the caller's columns are shared, not copied
    } else {
      std::vector<std::uint8_t> mask(series_of_row.size());
      for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = series_of_row[i] >= 0;
      work = df->filter(mask);
      std::erase(series_of_row, -1);
    }
    // Each trace is drawn thinned to the answer's point budget, the points the answer's cap
    // would keep of it, rather than made whole and cut afterwards. The presentation pass reads
    // the traces' points only for the labels it shortens: the x texts are gathered from the
    // whole traces for it, and the values are numbers it never reads (else nothing is thinned).
    const bool thin =
        within != nullptr && work.has_column(measure) && vx::frame::is_numeric(work.column(measure).type());
    PointBudget budget = within != nullptr ? *within : PointBudget();
    std::vector<std::uint8_t> mask;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const std::string& s = kept[k];
      mask.assign(series_of_row.size(), 0);
      for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = series_of_row[i] == static_cast<std::int32_t>(k);
      Frame slice = detail::sorted_by(work.filter(mask), x_col);
      const auto points = static_cast<std::int64_t>(slice.num_rows());
      if (thin && points > 0) {
        if (!vx::frame::is_numeric(slice.column(x_col).type())) {
          constexpr std::size_t kBlock = 65536;
          for (std::size_t begin = 0; begin < slice.num_rows(); begin += kBlock)
            x_texts.add(detail::values(slice.slice(begin, std::min(slice.num_rows(), begin + kBlock)), x_col));
        }
        if (const auto indices = budget.claim(points)) {
          slice = slice.take(*indices);
          thinned[position] = points;
        }
      }
      const std::string name = vx::py::truncate(s, 28);
      add(detail::values(slice, x_col), detail::values(slice, measure), detail::texts(slice, x_col),
          "%{x}<br>%{y:,.2f}<extra></extra>", &name);
    }
    layout["legend"] = detail::top_legend();
    if (!area) layout["hovermode"] = "x unified";
  }
  fig.update_layout(layout);

  // Every trace over the sorted rows of texts without gaps: the axis's texts are the rows'
  // distinct ones, told by comparing neighbours, rather than gathered again from the traces.
  if (traces_share_rows && whole_x_texts.empty() && thinned.empty() && work.num_rows() > 0 &&
      work.has_column(x_col) && work.column(x_col).type() == vx::frame::Type::string &&
      work.column(x_col).null_count() == 0)
    detail::gather_texts(work, x_col, true, whole_x_texts, x_texts);
  const std::vector<std::string_view>* given_x_texts = !whole_x_texts.empty() ? &whole_x_texts
                                                      : thinned.empty()       ? nullptr
                                                                              : &x_texts.values();
  apply_presentation(fig, &work, x_col, overlay_measures, presentation, palette, given_x_texts);
  ChartRenderResult result{std::move(fig), std::move(work), std::string(x_col), measure};
  result.thinned_traces = std::move(thinned);
  result.hover_copies_of_x = std::move(hover_copies);
  return result;
}

}  // namespace

ChartResult build_line_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style, const Json& presentation,
                             std::string_view series_col, std::optional<std::int64_t> top_n) {
  return build_lines(Kind::line, metric_spec, df, x_col, y_cols, style, presentation, series_col, top_n, nullptr);
}

ChartResult build_line_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style, const Json& presentation,
                             std::string_view series_col, std::optional<std::int64_t> top_n,
                             const PointBudget& budget, bool hover_copies_apart) {
  return build_lines(Kind::line, metric_spec, df, x_col, y_cols, style, presentation, series_col, top_n, &budget,
                     hover_copies_apart);
}

ChartResult build_area_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style, const Json& presentation,
                             std::string_view series_col, std::optional<std::int64_t> top_n) {
  return build_lines(Kind::area, metric_spec, df, x_col, y_cols, style, presentation, series_col, top_n, nullptr);
}

ChartResult build_area_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                             const std::vector<std::string>& y_cols, const Json& style, const Json& presentation,
                             std::string_view series_col, std::optional<std::int64_t> top_n,
                             const PointBudget& budget, bool hover_copies_apart) {
  return build_lines(Kind::area, metric_spec, df, x_col, y_cols, style, presentation, series_col, top_n, &budget,
                     hover_copies_apart);
}

}  // namespace vx::charts
