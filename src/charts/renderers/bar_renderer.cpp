// The bar chart builder: three shapes, two orientations, explicit category ticks.
#include "charts/renderers/bar_renderer.h"

#include "charts/renderers/trace_values.h"
#include "charts/style/presentation.h"
#include "charts/style/presentation_lookup.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/json/object_room.h"

#include <deque>
#include <unordered_set>

namespace vx::charts {

using detail::entry;
using detail::is_set;
using vx::figure::Figure;

namespace {

const Json kEmpty = Json::object();

// The value axis has a faint grid and no zero line, the category axis no grid and a faint
// line (and room for long labels when it is the y axis).
void set_axes(Json& layout, bool horizontal) {
  const Json category = {{"showgrid", false}, {"linecolor", "rgba(0,0,0,0.1)"}};
  const Json value = {{"gridcolor", "rgba(0,0,0,0.05)"}, {"zeroline", false}};
  if (horizontal) {
    layout["xaxis"] = value;
    layout["yaxis"] = category;
    layout["yaxis"]["automargin"] = true;
  } else {
    layout["xaxis"] = category;
    layout["yaxis"] = value;
  }
}

// One bar trace; categories and values go to the axes of the orientation.
Json bar_trace(Json categories, Json values, bool horizontal) {
  Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
  t["type"] = "bar";
  if (horizontal) t["orientation"] = "h";
  t["x"] = horizontal ? std::move(values) : categories;
  t["y"] = horizontal ? categories : std::move(values);
  t["customdata"] = std::move(categories);
  return t;
}

std::string hover(bool horizontal, std::string_view measure_name = {}) {
  std::string h = horizontal ? "%{y}<br>" : "%{x}<br>";
  if (!measure_name.empty()) {
    h += measure_name;
    h += ": ";
  }
  h += horizontal ? "%{x:,.2f}" : "%{y:,.2f}";
  h += "<extra></extra>";
  return h;
}

// The text of a value found on the category axis, as converting it to text gives it.
std::string axis_value_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "nan";  // a missing number in a plotted column
  return vx::py::str(v);
}

std::int64_t label_max_length(const Json& presentation) {
  const Json& v = entry(presentation, "axis_label_max_length");
  if (!is_set(v)) return 18;
  if (const auto n = detail::to_int(v)) return *n;
  throw vx::py::ValueError("invalid literal for int() with base 10: " + vx::py::repr(v));
}

// Explicit ticks on the category axis, after the presentation pass: every category once, in
// first-seen order over all traces, with shortened texts; when a text had to be shortened
// the hover boxes show the full category from the trace's customdata.
void rewrite_category_ticks(Figure& fig, bool horizontal, const Json& presentation) {
  const char axis = horizontal ? 'y' : 'x';
  const char axis_key[2] = {axis, 0};
  std::vector<std::string> cats;
  std::unordered_set<std::string_view> seen;
  std::deque<std::string> converted;  // texts of values that are not texts; a deque keeps them in place
  for (const Json& trace : fig.data()) {
    const Json& arr = entry(trace, axis_key);
    if (!arr.is_array()) continue;
    for (const Json& v : arr) {
      std::string_view t;
      if (v.is_string()) {
        t = v.get_ref<const std::string&>();
      } else {
        std::string text = axis_value_text(v);
        if (seen.count(text)) continue;
        t = converted.emplace_back(std::move(text));
      }
      if (seen.insert(t).second) cats.emplace_back(t);
    }
  }
  if (cats.empty()) return;
  std::vector<std::string> tick_text = _smart_shorten_labels(cats, label_max_length(presentation));
  bool shortened = false;
  for (std::size_t i = 0; i < cats.size() && !shortened; ++i) shortened = tick_text[i] != cats[i];
  Json update = {{"type", "category"}, {"tickmode", "array"}, {"automargin", true}};
  if (!horizontal && cats.size() > 8) update["tickangle"] = -30;
  if (horizontal) {
    fig.update_yaxes(update);
  } else {
    fig.update_xaxes(update);
  }
  // The long tick lists go straight into the axes rather than through a merge that copies them.
  Json tickvals(std::move(cats)), ticktext(std::move(tick_text));
  std::vector<Json*> axes;
  for (auto it = fig.layout().begin(); it != fig.layout().end(); ++it) {
    const std::string& key = it.key();
    if (key.size() >= 5 && key[0] == axis && key.compare(1, 4, "axis") == 0 && it->is_object()) axes.push_back(&*it);
  }
  for (std::size_t i = 0; i < axes.size(); ++i) {
    const bool last = i + 1 == axes.size();
    (*axes[i])["tickvals"] = last ? std::move(tickvals) : tickvals;
    (*axes[i])["ticktext"] = last ? std::move(ticktext) : ticktext;
  }
  if (!shortened) return;
  const std::string token = horizontal ? "%{y}" : "%{x}";
  for (Json& trace : fig.data()) {
    auto it = trace.find("hovertemplate");
    if (it == trace.end() || !it->is_string()) continue;
    std::string h = it->get<std::string>();
    if (h.empty() || h.find(token) == std::string::npos) continue;
    std::string out;
    for (std::size_t pos = 0;;) {
      const std::size_t hit = h.find(token, pos);
      if (hit == std::string::npos) {
        out.append(h, pos);
        break;
      }
      out.append(h, pos, hit - pos);
      out += "%{customdata}";
      pos = hit + token.size();
    }
    *it = std::move(out);
  }
}

}  // namespace

ChartResult build_bar_chart(const Json& metric_spec_in, const Frame* df, std::string_view x_col,
                            const std::vector<std::string>& y_cols, const Json& style_in, const Json& /*presentation*/,
                            std::string_view series_col, std::optional<std::int64_t> top_n) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  const Json& metric_spec = is_set(metric_spec_in) ? metric_spec_in : kEmpty;
  const Json& style = is_set(style_in) ? style_in : kEmpty;

  const Json ctx = resolve_bar_style(metric_spec, style);
  const Json& palette = ctx["palette"];
  const double opacity = detail::trace_opacity(ctx);
  // The metric spec's own presentation; the argument plays no part.
  const Json& presentation = metric_spec.empty() ? kEmpty : resolve_presentation(metric_spec);

  std::string orientation = detail::lowered_setting(entry(metric_spec, "orientation"));
  if (orientation.empty()) orientation = detail::lowered_setting(entry(presentation, "orientation"));
  const bool horizontal = orientation == "horizontal";

  const bool time_axis = detail::lowered_setting(entry(metric_spec, "x_role")) == "time";

  Figure fig;
  const std::string measure = detail::first_measure(y_cols);
  Frame drawn = *df;  // the frame the presentation overlays read
  std::vector<std::string> drawn_measures{measure};

  Json layout = Json::object();
  layout["template"] = ctx["template"];
  if (y_cols.size() > 1) {
    const Json categories = detail::texts(*df, x_col);
    for (std::size_t i = 0; i < y_cols.size(); ++i) {
      Json t = bar_trace(categories, detail::values(*df, y_cols[i]), horizontal);
      t["name"] = y_cols[i];
      t["marker"] = {{"color", detail::palette_at(palette, i)}};
      t["opacity"] = opacity;
      t["hovertemplate"] = hover(horizontal, y_cols[i]);
      fig.add_trace(std::move(t));
    }
    drawn_measures = y_cols;
    layout["legend"] = detail::top_legend();
    layout["bargap"] = ctx["bargap"];
  } else if (!series_col.empty() && df->has_column(series_col)) {
    const std::vector<std::string> kept = detail::top_series(*df, series_col, measure, top_n);
    const Json row_texts = detail::texts(*df, series_col);
    drawn = df->filter(detail::rows_with_any_text(row_texts, kept));
    const Json work_texts = detail::texts(drawn, series_col);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const Frame slice = detail::sorted_by(drawn.filter(detail::rows_with_text(work_texts, kept[k])), x_col);
      Json t = bar_trace(detail::texts(slice, x_col), detail::values(slice, measure), horizontal);
      t["name"] = vx::py::truncate(kept[k], 28);
      t["marker"] = {{"color", detail::palette_at(palette, k)}};
      t["opacity"] = opacity;
      t["hovertemplate"] = hover(horizontal);
      fig.add_trace(std::move(t));
    }
    layout["legend"] = detail::top_legend();
    layout["bargap"] = ctx["bargap"];
    const std::string group_mode = detail::lowered_setting(entry(metric_spec, "group_mode"));
    if (group_mode == "stacked") layout["barmode"] = "stack";
    else if (group_mode == "overlay") layout["barmode"] = "overlay";
    else layout["barmode"] = "group";
  } else {
    const bool ascending = detail::lowered_setting(entry(metric_spec, "sort_direction")) == "asc";
    // Time buckets stay in the time order they come in, all of them. Other categories are cut
    // in the requested direction; a horizontal chart then draws the kept rows in reverse, since
    // its first category sits at the bottom.
    drawn = time_axis ? *df : detail::head(detail::sorted_by(*df, measure, ascending), top_n);
    if (horizontal) {
      std::vector<std::int64_t> reversed(drawn.num_rows());
      for (std::size_t i = 0; i < reversed.size(); ++i)
        reversed[i] = static_cast<std::int64_t>(reversed.size() - 1 - i);
      drawn = drawn.take(reversed);
    }
    Json colors = Json::array();
    for (std::size_t i = 0; i < drawn.num_rows(); ++i) colors.push_back(detail::palette_at(palette, i));
    Json t = bar_trace(detail::texts(drawn, x_col), detail::values(drawn, measure), horizontal);
    t["marker"] = {{"color", std::move(colors)}, {"opacity", opacity}};
    t["hovertemplate"] = hover(horizontal);
    fig.add_trace(std::move(t));
    layout["bargap"] = ctx["bargap"];
  }
  set_axes(layout, horizontal);
  layout["plot_bgcolor"] = "rgba(0,0,0,0)";
  fig.update_layout(layout);

  apply_presentation(fig, &drawn, x_col, drawn_measures, presentation, palette);
  rewrite_category_ticks(fig, horizontal, presentation);
  if (time_axis) {
    // Time buckets in time order whichever trace holds them ("2024-01" < "2024-02").
    const Json order = {{"categoryorder", "category ascending"}};
    if (horizontal) {
      fig.update_yaxes(order);
    } else {
      fig.update_xaxes(order);
    }
  }
  return ChartRenderResult{std::move(fig), *df, std::string(x_col), measure};
}

ChartResult build_multi_measure_bar_chart(const Json& metric_spec, const Frame* df, std::string_view x_col,
                                          const Json& measure_configs, const Json& style, const Json& presentation) {
  if (!df || df->num_rows() == 0) return std::nullopt;
  std::vector<std::string> labels;
  if (measure_configs.is_array()) {
    for (const Json& m : measure_configs) {
      const Json& label = entry(m, "label");
      if (is_set(label)) labels.push_back(detail::text_of(label));
    }
  }
  return build_bar_chart(metric_spec, df, x_col, labels, style, presentation, {}, 15);
}

}  // namespace vx::charts
