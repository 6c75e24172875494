// Favourite charts: each user's `favorites` list in users.json ("system_<id>", "user_<id>", or a
// bare system chart id from older versions), published to every page by a context processor
// together with the menu of the user's personal charts, and changed by one toggle endpoint.
#pragma once

#include "platform/json/json.h"
#include "platform/web/handlers.h"

#include <string>

namespace vx::dashboards {

using Json = vx::json::Json;

// Tags ("<" up to the next ">") removed and white space trimmed; an empty value gives "".
std::string strip_menu_html(const Json& value);

// The keys a favourites list stands for: each entry's text form, and "system_" + it for a bare id.
Json favorite_chart_keys(const Json& favorites);

// The user's enabled personal charts grouped by subject label (the chart's own subject name,
// else its subject's, else "Konu Yok"): groups by label, items by lower-cased title.
// `subjects`: the subjects the user may see.
Json my_charts_menu(const Json& user_charts, const Json& subjects);

// The context processor: {} without a signed-in user; else favorite_charts,
// favorite_chart_keys and my_charts_menu (empty for an administrator outside the user view).
Json inject_favorites();

// POST /api/toggle_favorite: adds `chart_id` to the signed-in user's favourites or takes it out.
web::Response toggle_favorite(web::Request& request);

}  // namespace vx::dashboards
