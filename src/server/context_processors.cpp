// The shared template context.
#include "server/context_processors.h"

#include "app/common/request_helpers.h"
#include "app/foundation/languages.h"
#include "app/server/chart_type_options.h"
#include "server/charts_menu.h"
#include "app/server/version.h"
#include "app/users/current_user.h"
#include "dashboards/pages/favorites.h"
#include "platform/web/context.h"

namespace vx::server {

// Gathers the values that templates share. Constant values are built once and handed out as shared
// pointers, while lock state, language and favourites are asked for again on each call. The
// language that inject_language_support puts under "lang" is what bind_translator reads back from
// the context, so it has to be there before the translator is bound.
Json inject_version(const std::filesystem::path& resource_dir) {
  return Json{{"version_info", load_version(resource_dir)}};
}

std::shared_ptr<const Json> chart_type_options_value() {
  // Built on the first call; later calls return the same pointer.
  static const auto value = std::make_shared<const Json>(chart_type_options_json());
  return value;
}

std::shared_ptr<const Json> text_bounds_value() {
  static const auto value =
      std::make_shared<const Json>(Json{{"name", common::kNameChars}, {"description", common::kDescriptionChars}});
  return value;
}

Json inject_lock_status() {
  const users::CurrentUser user = users::current_user();
  return Json{{"is_locked", user.locked}, {"locked_user", user.locked_user_name.value_or("")}};
}

Json inject_language_support() { return Json{{"lang", users::session_language_value(web::current_session())}}; }

Json inject_favorites() { return dashboards::inject_favorites(); }

std::shared_ptr<const Json> inject_charts_config() { return charts_menu(); }

std::optional<std::string> session_lang() { return users::session_language(); }

templates::LookupFunction bind_translator(const Json& context) {
  auto lang = context.find("lang");
  // A missing or non-string "lang" falls back to "tr" and does not fail.
  std::string code = lang != context.end() && lang->is_string() ? lang->get<std::string>() : "tr";
  // Both lambdas share ownership, so a pointer that find returns into the tree stays valid while
  // either of them lives.
  auto translator = std::make_shared<const foundation::Translator>(foundation::get_translator(code));
  templates::LookupFunction t;
  // A key of its tree, unless the translator answers it otherwise (Translator::operator()).
  t.find = [translator](std::string_view key) -> const Json* {
    // Null here means the key has to go through t.function, whose call operator may answer
    // differently from the tree.
    return foundation::Translator::answers_as_found(key) ? translator->find(key) : nullptr;
  };
  t.function = [translator](const templates::CallArgs& args) -> templates::CallResult {
    const Json* key = args.get(0, "key");
    if (!key) throw templates::TemplateError("t() needs a text key");
    // A key that is not text comes back unchanged: t(5) gives 5.
    if (!key->is_string()) return *key;
    return (*translator)(key->get_ref<const std::string&>());
  };
  t.generation = translator->generation();
  return t;
}

}  // namespace vx::server
