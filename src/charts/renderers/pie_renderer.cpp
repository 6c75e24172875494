// The pie chart builder.
#include "charts/renderers/pie_renderer.h"

#include "charts/renderers/trace_values.h"
#include "charts/style/style_context.h"
#include "platform/frame/stats.h"
#include "platform/json/object_room.h"

namespace vx::charts {

ChartResult build_pie_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                            const std::vector<std::string>& y_cols, const Json& style, const Json& /*presentation*/,
                            std::optional<std::int64_t> top_n) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json ctx = resolve_pie_style(metric_spec, style);
  vx::figure::Figure fig;
  Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
  t["type"] = "pie";
  if (y_cols.size() > 1) {
    Json values = Json::array();
    // Totals are taken over all rows of the frame; top_n has no effect in this shape.
    for (const std::string& m : y_cols) values.push_back(vx::frame::sum(df->column(m)).to_json());
    // Labels and values pair up by position, so both must follow the order of y_cols.
    t["labels"] = y_cols;
    t["values"] = std::move(values);
    t["hole"] = ctx["hole_size"];
  } else {
    const std::string measure = detail::first_measure(y_cols);
    // The descending sort must come before the cut, or the first rows would be kept instead of the
    // largest: 10, 40, 20, 30 with a top_n of 3 keeps 40, 30, 20.
    const Frame kept = detail::head(detail::sorted_by(*df, measure, false), top_n);
    const Json labels = detail::texts(kept, x_col);
    t["labels"] = labels;
    t["values"] = detail::values(kept, measure);
    t["hole"] = ctx["hole_size"];
    t["customdata"] = labels;
  }
  t["hovertemplate"] = "%{label}<br>%{value:,.2f}<extra></extra>";
  fig.add_trace(std::move(t));
  fig.update_layout({{"template", ctx["template"]}});
  // The frame still holds rows that top_n left out of the slices, and the first measure is named
  // even when there is a slice for each measure.
  return ChartRenderResult{std::move(fig), *df, std::string(x_col), detail::first_measure(y_cols)};
}

}  // namespace vx::charts
