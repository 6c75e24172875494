// The guide pages, the changelog and the service worker.
#include "app/server/help_routes.h"

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/server/version.h"
#include "app/users/current_user.h"
#include "platform/markdown/markdown.h"
#include "platform/os/files.h"
#include "platform/web/context.h"
#include "platform/web/files.h"

#include <algorithm>

namespace vx::server {

namespace fs = std::filesystem;
using Json = vx::json::Json;

namespace {

// Serves the Markdown guides, the release list and the service worker script from the resource
// directory. The two guide handlers pick a file through guide_path, and guide_page puts its HTML
// into a template, with a missing file giving an empty guide, not an error. The session language
// becomes a directory name, so guide_path builds a path only from a code that plain_code accepts;
// "../x" fails on its dots and slash.
bool plain_code(const std::string& code) {
  return !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

fs::path resource_dir() { return fs::path(foundation::directories().RESOURCE_DIR); }

std::string session_lang() { return users::session_language().value_or("tr"); }

// The file's text, "" when it does not exist. An unreadable file is a failure of the request.
std::string guide_text(const fs::path& path) {
  std::error_code ec;
  // With the error_code overload a failed lookup counts as no file instead of throwing.
  if (path.empty() || !fs::is_regular_file(path, ec)) return "";
  return os::read_file(path);
}

web::Response guide_page(const char* template_name, const fs::path& path) {
  Json context = Json::object();
  context["content"] = markdown::to_html(guide_text(path), markdown::Mode::trusted);
  return web::html(web::render_template(template_name, context));
}

web::Response help_page(web::Request&) {
  const users::CurrentUser user = users::current_user();
  // There is no English fallback here, unlike in dsl_help: a language without this file shows an
  // empty guide.
  const char* file = (!user.view_as_user && user.is_admin()) ? "admin.md" : "user.md";
  return guide_page("help.html", guide_path(resource_dir(), session_lang(), file));
}

web::Response dsl_help(web::Request&) {
  fs::path path = guide_path(resource_dir(), session_lang(), "dsl.md");
  std::error_code ec;
  // A rejected language code arrives as an empty path and also ends at the English guide.
  if (path.empty() || !fs::exists(path, ec)) path = guide_path(resource_dir(), "en", "dsl.md");
  return guide_page("dsl_help_content.html", path);
}

// The release entries in the reader's language: an entry's "changes_<lang>" list in place of its
// "changes" where it has one, and its type by the language files' word for it.
web::Response changelog(web::Request&) {
  const Json version = load_version(resource_dir());
  Json history = version.contains("history") && version["history"].is_array() ? version["history"] : Json::array();
  const std::string lang = session_lang();
  const foundation::Translator t = foundation::get_translator(lang);
  for (Json& entry : history) {
    if (!entry.is_object()) continue;
    // A value that is not an array is ignored, and the entry keeps its stored "changes".
    if (const auto own = entry.find("changes_" + lang); own != entry.end() && own->is_array()) entry["changes"] = *own;
    if (const auto type = entry.find("type"); type != entry.end() && type->is_string()) {
      const std::string key = "help.release_type_" + type->get<std::string>();
      const Json word = t(key);
      // Getting the key itself back counts as untranslated: type "fix" stays "fix" when t returns
      // "help.release_type_fix".
      if (word.is_string() && word.get<std::string>() != key) entry["type"] = word;
    }
  }
  Json context = Json::object();
  context["changelog"] = std::move(history);
  return web::html(web::render_template("changelog.html", context));
}

web::Response service_worker(web::Request&) {
  web::SendFileOptions options;
  options.mimetype = "application/javascript";
  // Caches may store the script but must revalidate it before reuse, so a changed sw.js is
  // noticed.
  options.cache_control = "no-cache";
  web::Response answer = web::send_from_directory(resource_dir() / "static", "sw.js", options);
  // Lets the worker's scope reach the whole site, whatever directory the script's URL is in.
  answer.headers.set("Service-Worker-Allowed", "/");
  answer.headers.set("Cache-Control", "no-cache");
  return answer;
}

}  // namespace

// Only lang is checked; file is appended as given, and the handlers here pass fixed names.
fs::path guide_path(const fs::path& resource_dir, const std::string& lang, const std::string& file) {
  if (!plain_code(lang)) return {};
  return resource_dir / "guides" / lang / file;
}

// install_main_routes looks handlers up by these names, so a name that differs from the rule's
// endpoint leaves that route on the not_implemented stub.
void register_help_handlers(HandlerRegistry& handlers) {
  handlers.provide("help_page", users::signed_in_page(), help_page);
  handlers.provide("dsl_help", users::signed_in_page(), dsl_help);
  handlers.provide("changelog", users::signed_in_page(), changelog);
  handlers.provide("service_worker", users::anyone(), service_worker);
}

}  // namespace vx::server
