// Named colour scales of the figure format. A figure carries a named scale as its list of
// [position, colour] stops, so that it looks the same wherever it is drawn; the few names that
// plotly.js draws itself the same way stay names.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string_view>

namespace vx::figure {

using Json = vx::json::Json;

// The written form of a scale name (letter case ignored, "_r" reverses): a list of stops, or
// the name itself for a scale drawn by name; nullopt for a name the figure format does not know.
std::optional<Json> named_colorscale(std::string_view name);

// A colour-scale value: a known name, or a list of at least two [position, colour] pairs.
bool is_colorscale(const Json& value);

// Replaces every named "colorscale" inside the objects of `node` (arrays are not entered) by
// its written form.
void expand_colorscales(Json& node);

}  // namespace vx::figure
