// The scatter chart builder.
#include "charts/renderers/scatter_renderer.h"

#include "charts/renderers/trace_values.h"
#include "charts/style/presentation.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/frame/factorize.h"
#include "platform/frame/text_form.h"

namespace vx::charts {

using detail::entry;
using vx::figure::Figure;

namespace {

Json marker(const Json& size, const Json& color) { return {{"size", size}, {"color", color}}; }

}  // namespace

// The rows are drawn in one of three exclusive layouts: several measures, one trace per series
// value, or a single trace. Each works on `work`, and the lines after the branches read that same
// frame, so the overlays and the returned dataframe have the row order that was plotted.
ChartResult build_scatter_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                const std::vector<std::string>& y_cols, const Json& style, const Json& presentation_in,
                                std::string_view series_col, std::string_view label_col) {
  if (!df || df->empty()) return std::nullopt;
  const Json ctx = resolve_scatter_style(metric_spec, style);
  // `palette` and `marker_size` refer into `ctx`, and `presentation` may refer to an argument, so
  // `ctx` and both arguments have to outlive the last use below.
  const Json& palette = ctx["palette"];
  const double opacity = detail::trace_opacity(ctx);
  const Json& marker_size = ctx.at("marker_size");
  const Json& presentation = detail::presentation_or_specs(presentation_in, metric_spec);

  Figure fig;
  Frame work = *df;
  const std::string measure = detail::first_measure(y_cols);
  if (y_cols.size() > 1) {
    // Sort before reading any column: x is taken once and shared by every trace, so each y must
    // come from the same sorted rows or its points would pair with the wrong x.
    work = detail::sorted_by(work, x_col);
    const Json x = detail::values(work, x_col);
    for (std::size_t i = 0; i < y_cols.size(); ++i) {
      fig.add_trace({{"type", "scatter"},
                     {"x", x},
                     {"y", detail::values(work, y_cols[i])},
                     {"name", y_cols[i]},
                     {"mode", "markers"},
                     {"marker", marker(marker_size, detail::palette_at(palette, i))},
                     {"opacity", opacity},
                     {"customdata", x},
                     {"hovertemplate", "%{x}<br>" + y_cols[i] + ": %{y:,.2f}<extra></extra>"}});
    }
    fig.update_layout({{"template", ctx["template"]}, {"legend", detail::top_legend()}});
  } else if (!series_col.empty() && work.has_column(series_col) && series_col != x_col) {
    // One trace per distinct series value in order of first appearance; rows without a series
    // value are kept together in a trace of their own rather than dropped.
    const vx::frame::Column& series = work.column(series_col);
    // For series values A, B, A the codes are 0, 1, 0 and the first rows 0 and 1, so group 0 gets
    // the mask 1, 0, 1 and takes its name from row 0. `series` refers into `work`, so `work` must
    // not be reassigned in this branch.
    const vx::frame::Factorized groups = vx::frame::factorize(series, true);
    const vx::frame::CellText name_of(series);
    for (std::size_t g = 0; g < groups.n_codes; ++g) {
      std::vector<std::uint8_t> mask(groups.codes.size());
      // Every group scans all the rows again, so the cost grows with groups times rows.
      for (std::size_t r = 0; r < mask.size(); ++r) mask[r] = groups.codes[r] == static_cast<vx::frame::Code>(g);
      const Frame rows = work.filter(mask);
      fig.add_trace({{"type", "scatter"},
                     {"x", detail::values(rows, x_col)},
                     {"y", detail::values(rows, measure)},
                     {"name", name_of(static_cast<std::size_t>(groups.first_rows[g]))},
                     {"mode", "markers"},
                     {"marker", marker(marker_size, detail::palette_at(palette, g))},
                     {"opacity", opacity}});
    }
    fig.update_layout({{"template", ctx["template"]}, {"legend", detail::top_legend()}});
  } else {
    work = detail::sorted_by(work, x_col);
    Json hovertemplate = "%{x}<br>%{y:,.2f}<extra></extra>";
    // `customdata` and `hovertemplate` change together: the labelled template prints %{customdata}
    // as its first line and needs the label texts there, while the default template does not read
    // it.
    Json customdata = detail::values(work, x_col);
    std::string mode = "markers";
    // Null texts mean that no point is labelled. Both the mode and the text keys of the trace
    // depend on that test.
    ScatterLabelLayout labels{Json(), Json()};
    if (!label_col.empty() && work.has_column(label_col)) {
      customdata = detail::texts(work, label_col);
      hovertemplate = "%{customdata}<br>%{x:,.2f}<br>%{y:,.2f}<extra></extra>";
      const std::string show_labels = detail::lowered_setting(entry(presentation, "show_labels"));
      if (show_labels == "end" || show_labels == "all" || show_labels == "inside") {
        // The layout is computed from the sorted frame, so its list of texts lines up row by row
        // with the x and y read below.
        labels = _resolve_scatter_label_layout(work, x_col, measure, label_col, show_labels);
        if (!labels.texts.is_null()) mode = "markers+text";
      }
    }
    Json t = {{"type", "scatter"},
              {"x", detail::values(work, x_col)},
              {"y", detail::values(work, measure)},
              {"mode", mode},
              {"marker", marker(marker_size, detail::palette_at(palette, 0))},
              {"opacity", opacity},
              {"customdata", std::move(customdata)},
              {"hovertemplate", std::move(hovertemplate)}};
    if (!labels.texts.is_null()) {
      t["text"] = std::move(labels.texts);
      t["textposition"] = std::move(labels.positions);
      t["textfont"] = {{"size", 10}, {"color", "#334155"}};
    }
    fig.add_trace(std::move(t));
    fig.update_layout({{"template", ctx["template"]}});
  }

  // The overlays need a finished figure and a live `work`, so they come before the return, which
  // moves both away.
  apply_reference_line(fig, presentation);
  apply_quadrants(fig, &work, x_col, measure, presentation);
  apply_identity_line(fig, &work, x_col, measure, presentation);
  return ChartRenderResult{std::move(fig), std::move(work), std::string(x_col), measure};
}

}  // namespace vx::charts
