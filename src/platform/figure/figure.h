// A chart figure in the Plotly figure format: a list of traces and a layout, held as JSON, with
// the updates chart code makes on it (layout and trace updates, axes, shapes, annotations,
// spanning lines) and its JSON text.
//
// The template is kept beside the layout and embedded when the figure is written: setting
// "template" to a name picks a registered template (an unknown name picks the default one),
// an object is merged into the current template. Numbers that are not finite are written as
// null. Trace colours, colour scales and opacities and axis tick angles are checked when set
// through the update operations (ValueError when refused); a named colour scale is written as
// its stops; other attributes are taken as given.
#pragma once

#include "platform/figure/templates.h"
#include "platform/figure/validate.h"
#include "platform/json/json.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::figure {

using Json = vx::json::Json;

// Where the caption of a spanning line goes: "top right" (the default), "top left",
// "bottom right", "bottom left", "top", "bottom", "left", "right". Anything else is
// ValueError.
struct SpanningLine {
  Json line = Json::object();               // the shape's "line": color, dash, width
  std::optional<std::string> annotation_text;  // no caption when absent
  std::string annotation_position = "top right";
  Json annotation = Json::object();         // further caption attributes (font, bgcolor, ...)
};

struct JsonTextOptions {
  bool html_safe = false;  // <, >, & and U+2028/U+2029 as \u escapes, for text put into a page
  bool indent = false;     // two spaces per level, for reading
};

class Figure {
 public:
  // No traces, an empty layout, the default template.
  Figure();
  // A figure from its JSON form ({"data": [...], "layout": {...}}); a "template" object in the
  // layout becomes the figure's template, a template name is looked up. ValueError when `data`
  // is not a list of objects or `layout` not an object.
  static Figure from_dict(const Json& fig);

  // The traces, each an object with a "type".
  Json& data() noexcept { return data_; }
  const Json& data() const noexcept { return data_; }
  std::size_t trace_count() const noexcept { return data_.size(); }
  Json& trace(std::size_t i) { return data_.at(i); }
  const Json& trace(std::size_t i) const { return data_.at(i); }
  // The layout without its template.
  Json& layout() noexcept { return layout_; }
  const Json& layout() const noexcept { return layout_; }

  // Appends a trace; "type" becomes "scatter" when absent. Checked as update_traces checks.
  Figure& add_trace(Json trace);

  // Deep merge into the layout: objects merge key by key, a null removes the key, anything
  // else (lists included) replaces. "template" is handled as said above. Axis tick angles are
  // checked and normalised to [-180, 180).
  Figure& update_layout(const Json& patch);

  // Deep merge into every trace that matches `selector` (null or empty: every trace); a trace
  // matches when each selector key is present with an equal value (objects compared key by
  // key). The patch is checked before any trace is changed.
  Figure& update_traces(const Json& patch, const Json& selector = Json());

  // One attribute of one trace by dotted path ("marker.color"), checked; missing objects on
  // the way are created. Throws ValueError (the trace is then unchanged).
  void set_trace_property(std::size_t i, std::string_view path, Json value);

  // Deep merge into every x (y) axis of the layout ("xaxis", "xaxis2", ...); "xaxis" is
  // created when the layout has none.
  Figure& update_xaxes(const Json& patch);
  Figure& update_yaxes(const Json& patch);

  // Appends to layout "shapes" / "annotations".
  Figure& add_shape(Json shape);
  Figure& add_annotation(Json annotation);

  // A line across the whole plotting area: horizontal at data value y (x from 0 to 1 of the x
  // domain), vertical at data value x (y over the y domain); the caption, when given, is an
  // annotation placed at `annotation_position`.
  Figure& add_hline(double y, const SpanningLine& options = {});
  Figure& add_vline(double x, const SpanningLine& options = {});

  // The registered template's name; empty for a custom template or none.
  const std::string& template_name() const noexcept { return template_name_; }
  // The template object embedded when written (null when the figure has none).
  const Json& template_value() const;

  // The JSON form: {"data": [...], "layout": {..., "template": {...}}}, non-finite numbers as
  // null, so that it equals what reading to_json() back gives.
  Json to_dict() const;
  // The JSON text of to_dict(), compact (",", ":") with UTF-8 kept, written by vx::json::dumps.
  std::string to_json(const JsonTextOptions& options = {}) const;

 private:
  void set_template(const Json& value);

  Json data_ = Json::array();
  Json layout_ = Json::object();
  std::string template_name_;
  const Template* registered_ = nullptr;  // when the figure uses a registered template as is
  std::shared_ptr<const Json> custom_;   // otherwise its own template object, or none
};

// Deep merge used by the update operations: objects merge, null removes, the rest replaces.
void deep_update(Json& target, const Json& patch);

// Whether `trace` holds every key of `selector` with an equal value (objects recursively).
bool matches_selector(const Json& trace, const Json& selector);

// A copy of `value` with every NaN and infinity replaced by null (the value itself is returned
// when it holds none).
Json finite_or_null(const Json& value);
bool has_non_finite(const Json& value) noexcept;

}  // namespace vx::figure
