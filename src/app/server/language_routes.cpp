// The language switch and the translation endpoint.
#include "app/server/language_routes.h"

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/web/response.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace vx::server {

namespace {

using Json = vx::json::Json;

// Session codes are only ever codes of the language table, but the file name is built from the
// session's text, so anything that is not a plain name never reaches the file system.
bool plain_code(const std::string& code) {
  return !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

web::Response set_language(web::Request& request, const OriginPolicy& origins) {
  const std::string code = request.view_args.value("lang_code", std::string());
  const foundation::Directories& dirs = foundation::directories();
  if (!dirs.IS_PRODUCTION) foundation::print_sink()("DEBUG: Setting language to: " + code);
  const auto languages = foundation::language_store().languages();
  if (languages && languages->is_object() && languages->contains(code)) {
    users::set_session_language(code);
    // A signed-in user's choice is kept on the account: the next sign-in, and the alarms and
    // mails the user gets, are in it.
    if (const std::optional<std::string> user_code = users::current_user().code_text(); user_code && users::signed_in())
      users::set_user_language(*user_code, code);
  }
  // Back to the page the switch was pressed on, but only a page of this site.
  const std::string referrer = request.referrer();
  if (!referrer.empty() && same_origin(referrer, request, origins)) return web::redirect(referrer);
  return web::redirect("/");
}

web::Response get_translations(web::Request& request) {
  const std::string section = request.view_args.value("section", std::string());
  const std::string lang = users::session_language().value_or("tr");
  if (!plain_code(lang)) return web::jsonify(Json::object());
  const std::filesystem::path file =
      std::filesystem::path(foundation::directories().RESOURCE_DIR) / "languages" / (lang + ".json");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return web::jsonify(Json::object());
  // An unreadable or damaged file is the framework's internal error, as for any other failure.
  const Json tree = vx::json::loads(os::read_file(file));
  if (tree.is_object()) {
    auto it = tree.find(section);
    if (it != tree.end()) return web::jsonify(*it);
  }
  return web::jsonify(Json::object());
}

void register_language_handlers(HandlerRegistry& handlers, OriginPolicy origins) {
  handlers.provide("set_language", users::anyone(),
                   [origins = std::move(origins)](web::Request& r) { return set_language(r, origins); });
  handlers.provide("get_translations", users::anyone(), get_translations);
}

}  // namespace vx::server
