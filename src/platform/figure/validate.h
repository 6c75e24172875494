// Checks of attribute values that the figure format refuses: colours, angles and opacities.
//
// The figure layer applies them where a refused value has to fail the assignment (trace colour
// attributes, axis tick angles, trace opacity); layout decorations (shapes, annotations) take
// what they are given, as plotly.js falls back to its own default for a value it cannot read.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::figure {

using Json = vx::json::Json;

// A value the figure format does not accept for an attribute. what() names the attribute and
// the value: "Invalid value 'notacolor' received for the 'marker.color' property of bar".
class ValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One colour text: "#rgb", "#rrggbb", rgb()/rgba()/hsl()/hsla()/hsv()/hsva() with three or
// four numbers (percentages allowed, blanks ignored), or a CSS colour name (any letter case,
// blanks ignored), "transparent" included.
bool is_color_text(std::string_view text);

// An angle in degrees: a number (true and false count as 1 and 0), finite. The figure format
// keeps angles in [-180, 180): `normalize_angle` maps 270 to -90 and 180 to -180.
bool is_angle(const Json& value);
double normalize_angle(double degrees);

// An opacity: a finite number (booleans count) in [0, 1].
bool is_opacity(const Json& value);

// Checks `value` for the attribute at `path` (dotted, e.g. "marker.color", "line.color",
// "opacity") of a trace; `trace_type` only words the message. A colour attribute under
// "marker" also takes numbers (mapped through the colour scale) and arrays of colours or
// numbers (one per point); other colour attributes take one colour text; a "colorscale" takes
// a name the figure format knows or a list of [position, colour] stops. Null always passes
// (it unsets the attribute). Attributes the layer does not check pass unchanged.
// Throws ValueError.
void check_trace_value(std::string_view path, const Json& value, std::string_view trace_type);

// The same for an axis attribute ("tickangle"); returns the value as written (angles
// normalised). Throws ValueError.
Json checked_axis_value(std::string_view key, const Json& value, std::string_view axis_name);

}  // namespace vx::figure
