// The values every rendered page receives: version, chart types, the bounds of saved texts, lock
// state, language, the favourites and the chart menu. Each processor reads the session and the files afresh on
// every rendering.
#pragma once

#include "app/server/template_bridge.h"
#include "platform/json/json.h"

#include <filesystem>
#include <memory>

namespace vx::server {

using vx::json::Json;

// {"version_info": load_version(resource_dir)}
Json inject_version(const std::filesystem::path& resource_dir);
// CHART_TYPE_OPTIONS, the value of "chart_type_options" (an application constant: the same
// list for every rendering, never copied into one).
std::shared_ptr<const Json> chart_type_options_value();
// The value of "text_bounds" (an application constant): {"name", "description"}, the most
// characters the saves take of a name or title and of a description or introduction, which the
// forms' inputs carry as their maxlength.
std::shared_ptr<const Json> text_bounds_value();
// {"is_locked": session `locked` (false), "locked_user": session `locked_user_name` ("")}
Json inject_lock_status();
// {"lang": session `lang` ("tr")}; the translator `t` of that language is bound per rendering by
// bind_translator, since a processor can only hand over values.
Json inject_language_support();
// {"favorite_charts", "favorite_chart_keys", "my_charts_menu"} of the signed-in user
// (dashboards/pages); nothing without one.
Json inject_favorites();
// The value of "charts_config_menu": charts_menu(), shared with every rendering that has the
// same chart store and rights.
std::shared_ptr<const Json> inject_charts_config();

// The session's language code as found, "tr" when the session has none; nullopt outside a request.
std::optional<std::string> session_lang();

// `t(key)` for the context's `lang`: the translator of foundation::get_translator. A text found
// under the key is printed from the translator's tree, not copied.
templates::LookupFunction bind_translator(const Json& context);

}  // namespace vx::server
