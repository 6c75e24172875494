// Combination charts: bars, lines and areas over one category axis, with a secondary axis.
#include "charts/renderers/trace_values.h"
#include "charts/special/special_renderers.h"
#include "charts/style/presentation.h"
#include "charts/style/presentation_lookup.h"
#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/json/object_room.h"

#include <string>

namespace vx::charts {

namespace {

// Builds one Plotly figure from a data frame and a list of measure configs, one trace for each
// object config whose label is a column. Style and palette are resolved first, then traces are
// added, then layout, and only then does apply_presentation work on the filled figure. With more
// than eight x values the ticks are shortened last and the hover templates switched to the full
// text. An empty frame or config list yields no result.
bool is_secondary(const Json& item) {
  // The match is exact and case-sensitive: "Secondary" or a non-text axis value leaves the item on
  // the primary axis.
  return item.is_object() && item.contains("axis") && item["axis"].is_string() && item["axis"] == "secondary";
}

// The item's "label" as text, when it has one.
std::optional<std::string> own_label(const Json& item) {
  if (!item.is_object() || !item.contains("label")) return std::nullopt;
  const Json& v = item["label"];
  return v.is_string() ? v.get<std::string>() : vx::py::str(v);
}

}  // namespace

ChartResult build_combo_chart(const Json& metric_spec_in, const Frame* df, std::string_view x_col,
                              const Json& measure_configs, const Json& style_in, const Json& /*presentation*/) {
  if (!df || df->empty()) return std::nullopt;
  if (!measure_configs.is_array() || measure_configs.empty()) return std::nullopt;
  const Json metric_spec = detail::is_set(metric_spec_in) ? metric_spec_in : Json::object();
  const Json style = detail::is_set(style_in) ? style_in : Json::object();
  const Json ctx = resolve_combo_style(metric_spec, style);
  // Refers into ctx, so ctx has to outlive the trace loop and the apply_presentation call.
  const Json& palette = ctx["palette"];
  static const Json kEmpty = Json::object();
  const Json& presentation = metric_spec.empty() ? kEmpty : resolve_presentation(metric_spec);

  vx::figure::Figure fig;
  bool secondary = false;
  for (const Json& item : measure_configs) secondary = secondary || is_secondary(item);

  const Json x_texts = detail::texts(*df, x_col);
  for (std::size_t i = 0; i < measure_configs.size(); ++i) {
    const Json& item = measure_configs[i];
    if (!item.is_object()) continue;
    // The fallback name counts from one, so an unlabelled second item becomes "Measure2" and is
    // drawn only if the frame has that column.
    const std::string label = own_label(item).value_or("Measure" + std::to_string(i + 1));
    // Trimming and lower-casing let " Line " select the line branch; an unset or unknown type ends
    // up as a bar.
    const std::string kind =
        vx::py::lower(vx::py::strip(item.contains("type") && detail::is_set(item["type"]) ? detail::text_of(item["type"]) : "bar"));
    // Indexed by config position, not by traces drawn: if item 1 has no column, items 0 and 2
    // still use palette positions 0 and 2.
    const Json& colour = detail::palette_at(palette, i);
    if (!df->has_column(label)) continue;
    Json t = vx::json::object_with_room(16);  // no copy of its arrays as it grows
    if (kind == "line") {
      t["type"] = "scatter";
      t["mode"] = "lines+markers";
      t["line"] = {{"color", colour}, {"width", ctx["line_width"]}};
      t["marker"] = {{"size", ctx["marker_size"]}};
    } else if (kind == "area") {
      t["type"] = "scatter";
      t["fill"] = "tozeroy";
      t["line"] = {{"color", colour}, {"width", ctx["line_width"]}};
    } else {
      t["type"] = "bar";
      t["marker"] = {{"color", colour}};
    }
    t["x"] = x_texts;
    t["y"] = detail::values(*df, label);
    t["name"] = label;
    t["yaxis"] = is_secondary(item) ? "y2" : "y";
    // Keeps the full category text with each point, because the hover rewrite below needs it once
    // the tick labels are shortened.
    t["customdata"] = x_texts;
    t["hovertemplate"] = "%{x}<br>" + label + ": %{y:,.2f}<extra></extra>";
    fig.add_trace(std::move(t));
  }

  Json layout = {{"template", ctx["template"]},
                 {"hovermode", "x unified"},
                 {"legend", {{"orientation", "h"}, {"yanchor", "bottom"}, {"y", 1.02}, {"xanchor", "right"}, {"x", 1}}}};
  if (secondary) {
    // The second axis is titled by the measures it carries.
    std::string title;
    for (const Json& item : measure_configs) {
      const auto label = own_label(item);
      if (!is_secondary(item) || !label || !df->has_column(*label)) continue;
      title += (title.empty() ? "" : ", ") + *label;
    }
    layout["yaxis2"] = {{"title", {{"text", title}}}, {"overlaying", "y"}, {"side", "right"}, {"showgrid", false}};
  }
  fig.update_layout(layout);

  // The primary measure: the first primary-axis item present, else the first present item;
  // only items with their own label count.
  std::optional<std::string> primary, first_present;
  for (const Json& item : measure_configs) {
    const auto label = own_label(item);
    if (!label || !df->has_column(*label)) continue;
    // For a secondary "Margin" followed by a primary "Sales", both present, first_present is
    // "Margin" and primary is "Sales".
    if (!first_present) first_present = label;
    if (!primary && !is_secondary(item)) primary = label;
  }
  if (!primary) primary = first_present;
  std::vector<std::string> y_cols;
  if (primary) y_cols.push_back(*primary);
  apply_presentation(fig, df, x_col, y_cols, presentation, palette);

  // Counts rows, not distinct categories: eight keep the default ticks, nine get the shortened
  // ones.
  if (x_texts.size() > 8) {
    // An unusable setting falls back to the default, as the other presentation settings do.
    const std::int64_t max_length = detail::to_int(detail::entry(presentation, "axis_label_max_length")).value_or(18);
    std::vector<std::string> labels;
    labels.reserve(x_texts.size());
    for (const Json& x : x_texts) labels.push_back(x.is_string() ? x.get<std::string>() : vx::py::str(x));
    // Full texts stay as tickvals so they still match the x data, while only ticktext is
    // shortened. The category type stops Plotly reading date-like or numeric texts as a continuous
    // axis.
    fig.update_xaxes({{"type", "category"},
                      {"tickmode", "array"},
                      {"tickvals", x_texts},
                      {"ticktext", _smart_shorten_labels(labels, max_length)},
                      {"tickangle", -30},
                      {"automargin", true}});
    for (Json& t : fig.data()) {
      if (!t.is_object() || !t.contains("hovertemplate") || !t["hovertemplate"].is_string()) continue;
      std::string h = t["hovertemplate"].get<std::string>();
      bool changed = false;
      // The search resumes where the replacement begins; this ends because "%{customdata}" does
      // not itself contain "%{x}".
      for (std::size_t at = h.find("%{x}"); at != std::string::npos; at = h.find("%{x}", at)) {
        h.replace(at, 4, "%{customdata}");
        changed = true;
      }
      if (changed) t["hovertemplate"] = h;
    }
  }
  // Reports the first present labelled measure whatever its axis, so it can differ from the
  // primary one given to apply_presentation.
  const std::string y_column = first_present.value_or(std::string(detail::kMetricValue));
  return ChartRenderResult{std::move(fig), *df, std::string(x_col), y_column};
}

}  // namespace vx::charts
