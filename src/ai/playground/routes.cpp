/*
 * Wires the playground's URLs to their handlers and holds what those handlers share: the borrowed
 * services, the session and owner lookups, and the shaping of errors and metadata. A request
 * passes its access guard first; its handler then takes the session id from the cookie and the
 * owner from the signed-in user, and metadata counts only when the two belong together.
 * playground_bp must run before a handler uses deps(), since the services stay empty until then.
 * Texts and records that could name server folders go through without_server_paths or
 * answered_meta before they are answered.
 */
#include "ai/playground/routes.h"

#include "ai/gateway/provider_resolution.h"
#include "ai/playground/handlers.h"
#include "ai/playground/sessions.h"
#include "app/common/request_helpers.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "data/tasks/task_registry.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

#include <cctype>
#include <filesystem>
#include <string_view>

namespace vx::playground {

namespace fs = std::filesystem;

namespace {

// A function-local static, so it exists from its first use whatever the order of start-up.
// playground_bp writes it; handlers get it read-only through deps().
PlaygroundDeps& deps_slot() {
  static PlaygroundDeps held;
  return held;
}

web::Response playground_app(web::Request&);

// Opened on its own, the page comes inside the application's shell (menu and navigation bar);
// the shell's frame asks for the bare page with embedded=1.
web::Response playground(web::Request& request) {
  const bool embedded = request.args().get("embedded") == "1";
  if (!embedded) return playground_app(request);
  bool ai_configured = false;
  // The page must still open when the provider lookup throws, so that case is shown as not
  // configured.
  try {
    ai_configured = ai::_get_provider_config_and_url().has_value();
  } catch (const std::exception&) {
  }
  return web::html(web::render_template(
      "playground.html", Json{{"embedded", embedded}, {"lang", session_lang()}, {"ai_configured", ai_configured}}));
}

web::Response playground_app(web::Request&) {
  return web::html(web::render_template("playground_app.html", Json{{"lang", session_lang()}}));
}

web::Response api_session(web::Request& request) {
  const Json body = body_object(request);
  std::optional<std::string> wanted;
  // A session_id that is not text is treated as if none was sent.
  if (const auto it = body.find("session_id"); it != body.end() && it->is_string()) wanted = it->get<std::string>();
  // The id that comes back goes into the cookie and the answer, as it need not be the one the
  // browser asked for.
  auto [id, meta] = create_or_refresh_session(current_owner(), wanted);
  set_current_session_id(id);
  return web::jsonify(Json{{"success", true}, {"session_id", id}, {"meta", answered_meta(std::move(meta))}});
}

// A build's progress is its starter's alone: a task that none of the user's sessions started is
// answered as an unknown one.
web::Response api_etl_status(web::Request& request) {
  const Json& raw = request.view_args["task_id"];
  const std::string task_id = raw.is_string() ? raw.get<std::string>() : "";
  bool own = false;
  // The task id comes from the URL, so ownership is proved by finding it in the metadata of one of
  // the user's sessions. A session without metadata is passed over, and one without etl_task_id
  // yields null, which never equals a text id.
  for (const std::string& session_id : sessions_of(current_owner())) {
    const std::optional<Json> meta = load_session_metadata(session_id);
    if (meta && meta->value("etl_task_id", Json()) == Json(task_id)) {
      own = true;
      break;
    }
  }
  // The registry is asked only once ownership is proved; a foreign task and an unknown one thus
  // end in the same 404.
  std::optional<Json> record = own ? tasks::get_task_status(task_id) : std::nullopt;
  if (!record) return error_answer(tr_in(session_lang(), "playground.task_not_found"), 404);
  // These two texts can quote a file path from the build, so they are cut like any error answer.
  // Values that are not text stay as they are.
  for (const char* key : {"error", "message"})
    if (const auto it = record->find(key); it != record->end() && it->is_string())
      *it = without_server_paths(it->get<std::string>());
  return web::jsonify(*record);
}

// Succeeds without a session too, so repeating the request does no harm.
web::Response api_delete_session(web::Request&) {
  const std::string id = current_session_id();
  if (!id.empty()) {
    // Only one's own session is deleted; the cookie lets go of any other.
    if (load_owned_session(id, current_owner())) delete_session(id);
    web::current_session().erase("pg_session_id");
  }
  return web::jsonify(Json{{"success", true}});
}

}  // namespace

const PlaygroundDeps& deps() { return deps_slot(); }

web::Response error_answer(const std::string& text, int status) {
  return web::jsonify(Json{{"error", without_server_paths(text)}}, status);
}

// With the base "/srv/app", "cannot read '/srv/app/up/data.csv'" becomes "cannot read 'data.csv'".
// A path runs from the base folder to the next blank, quote, bracket, comma or semicolon, so a
// folder name with a blank in it ends the match early.
std::string without_server_paths(std::string text) {
  const std::string base = foundation::directories().BASE_DIR;
  std::error_code ec;
  const std::string resolved = fs::weakly_canonical(base, ec).string();
  // The folder is looked for both as configured and with its links resolved, because a message may
  // carry either form. When resolving fails, the second is empty and is skipped below.
  for (const std::string& root : {base, ec ? std::string() : resolved}) {
    if (root.size() < 2) continue;  // "/" or nothing: no folder of its own to hide
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
      std::size_t end = at + root.size();
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
             std::string_view("'\"`()[]{}<>,;").find(text[end]) == std::string_view::npos)
        ++end;
      // Trailing slashes go first, otherwise "/srv/app/up/" would have an empty last part instead
      // of "up".
      std::string path = text.substr(at, end - at);
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      const std::string last = path.substr(path.rfind('/') + 1);
      text.replace(at, end - at, last);
      // The search goes on behind the inserted name, so replaced text is not scanned again.
      at += last.size();
    }
  }
  return text;
}

// Works on its own copy, so the caller's metadata keeps the paths. The build's task id is left out
// as well; keys that are absent are no error.
Json answered_meta(Json meta) {
  if (meta.is_object())
    for (const char* key : {"file_path", "parquet_path", "etl_task_id"}) meta.erase(key);
  return meta;
}

std::string current_session_id() {
  const Json value = web::current_session().get("pg_session_id");
  return value.is_string() ? value.get<std::string>() : "";
}

void set_current_session_id(const std::string& id) { web::current_session().set("pg_session_id", id); }

// A numeric id 7 and a text id "7" both give "7", so owners compare equal whichever way the id is
// held. Without a user id the owner is "".
std::string current_owner() {
  const std::optional<Json> id = users::current_user().id;
  if (!id || id->is_null()) return "";
  return id->is_string() ? id->get<std::string>() : id->dump();
}

// The cookie's id alone is not enough: load_owned_session also gets the current owner, so handlers
// should come through here rather than load metadata by the bare id.
std::optional<Json> current_session_meta() {
  const std::string id = current_session_id();
  if (id.empty()) return std::nullopt;
  return load_owned_session(id, current_owner());
}

std::string session_lang() {
  const Json value = web::current_session().get("lang");
  return value.is_string() && !value.get<std::string>().empty() ? value.get<std::string>() : "tr";
}

// A translation that is not text, such as a list, comes back as its JSON.
std::string tr_in(const std::string& lang, const std::string& key) {
  const Json text = foundation::get_translator(lang)(key);
  return text.is_string() ? text.get<std::string>() : text.dump();
}

// Handlers can call find on the result without checking its kind first.
Json body_object(web::Request& request) {
  const Json& body = request.get_json();
  if (!py::truthy(body)) return Json::object();
  if (!body.is_object()) common::refuse_bad_input(common::tr("limits.body_not_object"));
  return body;
}

// Stores the services before building the group; another call would replace them for handlers
// already wired.
web::RouteGroup playground_bp(PlaygroundDeps given) {
  deps_slot() = std::move(given);
  web::RouteGroup bp("playground", "/playground");
  bp.after_request([](web::Response& response) {
    response.headers.set("X-Frame-Options", "ALLOWALL");
    response.headers.set("Content-Security-Policy", "frame-ancestors *");
  });
  const users::Access page = users::signed_in_page();
  // The refusal is built when a request is turned away, not here, so it is in that visitor's
  // session language.
  const users::Access api = users::signed_in_api([] { return error_answer(tr_in(session_lang(), "playground.sign_in_required"), 401); });
  // Each route is added through this helper, which wraps its handler in the guard; a route put on
  // bp directly would skip the sign-in check.
  auto add = [&bp](const char* rule, const char* method, const char* endpoint, const users::Access& access,
                   web::Handler handler) {
    bp.route(rule, {method}, endpoint, users::guarded(access, std::move(handler)));
  };
  add("/", "GET", "playground", page, playground);
  add("/app", "GET", "playground_app", page, playground_app);
  add("/api/session", "POST", "api_session", api, api_session);
  add("/api/upload", "POST", "api_upload", users::reading_data(api), api_upload);
  add("/api/start_etl", "POST", "api_start_etl", api, api_start_etl);
  add("/api/etl_status/<task_id>", "GET", "api_etl_status", api, api_etl_status);
  add("/api/list_etls", "GET", "api_list_etls", api, api_list_etls);
  add("/api/select_etl", "POST", "api_select_etl", api, api_select_etl);
  add("/api/chat_stream", "POST", "api_chat_stream", users::reading_data(api), api_chat_stream);
  add("/api/render_chart", "POST", "api_render_chart", users::reading_data(api), api_render_chart);
  add("/api/chat_text", "POST", "api_chat_text", users::reading_data(api), api_chat_text);
  add("/api/export_pdf", "POST", "api_export_pdf", users::reading_data(api), api_export_pdf);
  add("/api/session", "DELETE", "api_delete_session", api, api_delete_session);
  return bp;
}

}  // namespace vx::playground
