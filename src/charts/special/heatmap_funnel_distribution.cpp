// Heat maps, funnels and distribution charts.
#include "charts/renderers/trace_values.h"
#include "charts/special/special_renderers.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/frame/column.h"
#include "platform/frame/convert.h"
#include "platform/frame/reshape.h"
#include "platform/frame/sort.h"
#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"
#include "platform/json/object_room.h"

#include <cmath>

namespace vx::charts {

namespace {

using vx::frame::Column;

// Goes through astype_str first, so keys of another type also become string labels. The order is
// kept: entry i labels row i.
Json column_texts(const Column& col) {
  const Column s = vx::frame::astype_str(col);
  Json out = Json::array();
  for (std::size_t i = 0; i < s.size(); ++i) out.push_back(std::string(s.str(i)));
  return out;
}

// The histogram's bin count: a number truncated toward zero (a boolean counts 1 or 0), 20 for
// anything else. A number without an integer value is ValueError.
std::int64_t bin_count(const Json& metric_spec) {
  const Json& presentation = detail::entry(metric_spec, "presentation");
  const Json& bins = detail::entry(presentation, "bins");
  if (bins.is_boolean()) return bins.get<bool>() ? 1 : 0;
  if (bins.is_number_integer()) return bins.get<std::int64_t>();
  if (bins.is_number_float()) {
    const double d = bins.get<double>();
    // The bound lies just under 2^63 (about 9.22e18). Casting NaN, an infinity or a double outside
    // the int64 range is undefined behaviour, so such values must leave before the cast below.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 20;  // no usable count: the default
    // 12.9 gives 12 and -3.7 gives -3. A negative count passes through here and is raised to 0 by
    // build_distribution_chart.
    return static_cast<std::int64_t>(std::trunc(d));
  }
  return 20;
}

}  // namespace

ChartResult build_heatmap_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                std::string_view y_col, std::string_view value_col, const Json& style,
                                const Json& /*presentation*/) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json ctx = resolve_heatmap_style(metric_spec, style);
  // The y column becomes the pivot's index and the x column its column names, so z[r][c] below is
  // the value for the r-th y key and the c-th x key.
  const Frame pivot = vx::frame::pivot(*df, std::string(y_col), std::string(x_col), std::string(value_col));
  Json z = Json::array();
  for (std::size_t r = 0; r < pivot.num_rows(); ++r) {
    Json row = Json::array();
    for (std::size_t c = 0; c < pivot.num_columns(); ++c) {
      const Column& col = pivot.column_at(c);
      // A null cell becomes a JSON null, which is not a number, so the next line writes 0 for it.
      // Text and boolean cells end as 0 the same way, which keeps every row of z equally long.
      const Json v = col.is_null(r) ? Json() : col.json_at(r);
      row.push_back(v.is_number() ? v : Json(0));
    }
    z.push_back(std::move(row));
  }
  vx::figure::Figure fig;
  Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
  t["type"] = "heatmap";
  t["z"] = std::move(z);
  // Both label lists come straight from the pivot and must stay in its order, because z was filled
  // by position. Sorting either one here would put labels on the wrong cells.
  t["x"] = pivot.columns();
  t["y"] = column_texts(pivot.index());
  t["colorscale"] = ctx["colorscale"];
  t["hovertemplate"] = "%{y}<br>%{x}<br>%{z:,.2f}<extra></extra>";
  fig.add_trace(std::move(t));
  fig.update_layout({{"template", ctx["template"]}});
  // The result carries the frame as it was passed in, not the pivot.
  return ChartRenderResult{std::move(fig), *df, std::string(x_col), std::string(y_col)};
}

ChartResult build_funnel_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                               const std::vector<std::string>& y_cols, const Json& style, const Json& /*presentation*/,
                               std::optional<std::int64_t> top_n) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json ctx = resolve_style_context(metric_spec, style);
  vx::figure::Figure fig;
  // With several measures each one becomes its own trace holding a single stage: the measure name
  // on y and its column total on x. The x column plays no part in the drawing, and the colour
  // follows the measure's position in y_cols.
  if (y_cols.size() > 1) {
    for (std::size_t i = 0; i < y_cols.size(); ++i) {
      Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
      t["type"] = "funnel";
      t["y"] = Json::array({y_cols[i]});
      t["x"] = Json::array({vx::frame::sum(df->column(y_cols[i])).to_json()});
      t["name"] = y_cols[i];
      t["marker"] = {{"color", detail::palette_at(ctx["palette"], i)}};
      fig.add_trace(std::move(t));
    }
  } else {
    const std::string measure = detail::first_measure(y_cols);
    // Sorting descending has to come before the cut, or the first rows would be kept instead of
    // the largest. With values 5, 9, 7 and a top_n of 2, the stages are 9 and 7.
    const Frame kept = detail::head(detail::sorted_by(*df, measure, false), top_n);
    const Json labels = detail::texts(kept, x_col);
    Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
    t["type"] = "funnel";
    t["y"] = labels;
    t["x"] = detail::values(kept, measure);
    // The stage labels go into the trace twice, as y and as customdata, so labels is copied and
    // not moved.
    t["customdata"] = labels;
    t["hovertemplate"] = "%{y}<br>%{x:,.2f}<extra></extra>";
    fig.add_trace(std::move(t));
  }
  fig.update_layout({{"template", ctx["template"]}});
  // Only the first measure is named as the result's y, even when several were drawn.
  return ChartRenderResult{std::move(fig), *df, std::string(x_col), detail::first_measure(y_cols)};
}

ChartResult build_distribution_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                     const Json& style, const Json& /*presentation*/) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json ctx = resolve_style_context(metric_spec, style);
  const Json& colour = detail::palette_at(ctx["palette"], 0);
  const double opacity = detail::trace_opacity(ctx);
  const std::int64_t bins = bin_count(metric_spec);
  const Column& col = df->column(x_col);
  std::vector<std::uint8_t> present(col.size());
  std::size_t count = 0;
  // The inner assignment stores 1 or 0 in the mask and the same value is added to the count. A
  // column of 3, null, 5 gives the mask 1, 0, 1 and a count of 2.
  for (std::size_t i = 0; i < col.size(); ++i) count += present[i] = !col.is_null(i);
  // A column holding nothing but nulls is answered like an empty frame.
  if (count == 0) return std::nullopt;
  const Column values = col.filter(present);
  const std::string name(x_col);
  const std::string hover = name + ": %{x}<br>Count: %{y}<extra></extra>";

  vx::figure::Figure fig;
  Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
  // Numeric values are sent unbinned, and the plotting library forms the bins when it draws. Other
  // types cannot be binned, so they are counted here and drawn as bars.
  if (vx::frame::is_numeric(values.type())) {
    Json xs = Json::array();
    for (std::size_t i = 0; i < values.size(); ++i) xs.push_back(values.json_at(i));
    t["type"] = "histogram";
    t["x"] = std::move(xs);
    // The plotting library reads nbinsx as a maximum, not an exact count. It takes no negative
    // number, so -3 becomes 0, which leaves the choice of bins to the library.
    t["nbinsx"] = std::max<std::int64_t>(bins, 0);
    t["marker"] = {{"color", colour}};
    t["opacity"] = opacity;
    t["name"] = name;
    t["hovertemplate"] = hover;
    fig.add_trace(std::move(t));
    fig.update_layout({{"xaxis", {{"title", {{"text", name}}}}}, {"yaxis", {{"title", {{"text", "Count"}}}}}, {"bargap", 0.05}});
  } else {
    vx::frame::ValueCountsOptions options;
    // Ordering by frequency is switched off because the counts are sorted by value, ascending,
    // right after.
    options.sort = false;
    const Frame counts = vx::frame::sort_values(vx::frame::value_counts(values, name, options), {{name, true}});
    t["type"] = "bar";
    t["x"] = detail::texts(counts, name);
    t["y"] = detail::values(counts, "count");
    t["marker"] = {{"color", colour}};
    t["opacity"] = opacity;
    t["name"] = name;
    t["hovertemplate"] = hover;
    fig.add_trace(std::move(t));
    fig.update_layout({{"xaxis", {{"title", {{"text", name}}}}}, {"yaxis", {{"title", {{"text", "Count"}}}}}});
  }
  fig.update_layout({{"template", ctx["template"]}});
  // The frame returned is the raw one with its nulls, not the filtered values or the counts.
  return ChartRenderResult{std::move(fig), *df, name, "count"};
}

}  // namespace vx::charts
