// The widget interaction matrix: for ordered pairs of a dashboard's widgets, how a selection in
// the source acts on the target ("none", "highlight" or "filter"). The browser applies it; the
// server keeps it to widgets of the layout and known modes.
#pragma once

#include "platform/json/json.h"

namespace vx::dashboards {

using Json = vx::json::Json;

// A new matrix holding, for each source id among `widget_ids` whose value is an object, each
// target id among `widget_ids` other than the source with a mode that normalises (an empty mode
// reads as "none"); sources left without targets do not appear. Ids compare by text form; the
// input order is kept. Anything that is not an object gives {}.
Json _normalize_interaction_matrix(const Json& matrix, const Json& widget_ids);
Json _normalize_interaction_matrix(const Json* matrix, const Json& widget_ids);

}  // namespace vx::dashboards
