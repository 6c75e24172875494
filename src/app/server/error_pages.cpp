// Error pages in the application's layout, and error answers in the reader's language.
#include "app/server/error_pages.h"

#include "app/common/request_helpers.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/templates/escape.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

#include <string>
#include <string_view>

namespace vx::server {

bool wants_html(const web::Request& request) {
  return request.header("Accept").find("text/html") != std::string::npos;
}

namespace {

// The first language of an Accept-Language header that has a language file; nullopt for none.
std::optional<std::string> accepted_language(std::string_view header) {
  const auto& languages = foundation::language_store().languages();
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    item = item.substr(0, item.find(';'));
    std::string code = py::lower(py::strip(std::string(item)));
    code = code.substr(0, code.find('-'));
    if (!code.empty() && languages && languages->is_object() && languages->contains(code)) return code;
  }
  return std::nullopt;
}

// The language of an error answer: the session's choice, else what the client accepts, else
// the default.
std::string error_language() {
  std::optional<std::string> lang = users::chosen_session_language();
  if (!lang && web::has_request_context()) lang = accepted_language(web::current_request().header("Accept-Language"));
  return lang ? *lang : std::string("tr");
}

std::string text_of(const foundation::Translator& t, const std::string& key) {
  const json::Json v = t(key);
  return v.is_string() ? v.get<std::string>() : key;
}

// The statuses with a text of their own; any other is told by the general text.
bool has_own_text(int status) {
  switch (status) {
    case 400: case 401: case 403: case 405: case 408: case 413: case 414: case 415: case 416: case 429:
    case 431: case 503:
      return true;
    default:
      return false;
  }
}

// `text` in the language `lang`: a page in the layout for a browser asking for one, else the JSON
// answer the application's scripts read ({"success": false, "message", "error"}).
web::Response answer_in(const std::string& lang, int status, const std::string& text) {
  if (web::has_request_context() && wants_html(web::current_request())) {
    const foundation::Translator t = foundation::get_translator(lang);
    const std::string title =
        status == 404 ? text_of(t, "home.not_found_title")
                      : status >= 500 && status != 503 && status != 507 ? text_of(t, "home.server_error_title")
                                                                          : text_of(t, "home.error_title");
    if (!web::refusal_only()) {
      try {
        return web::Response(web::render_template("error.html", {{"status_code", status},
                                                                  {"error_title", title},
                                                                  {"error_text", text}}),
                             status);
      } catch (...) {
        // A page that cannot be rendered falls back to the plain one below.
      }
    }
    // The same words without the layout.
    return web::Response("<!doctype html>\n<html lang=" + templates::escape_html(lang) + ">\n<title>" +
                             templates::escape_html(title) + "</title>\n<h1>" + templates::escape_html(title) +
                             "</h1>\n<p>" + templates::escape_html(text) + "</p>\n",
                         status);
  }
  return web::jsonify(json::Json{{"success", false}, {"message", text}, {"error", text}}, status);
}

// The error in the reader's language.
web::Response translated_error(const web::HttpError& error) {
  const int status = error.status();
  const std::string lang = error_language();
  const foundation::Translator t = foundation::get_translator(lang);
  std::string text;
  if (status == 507) {
    text = text_of(t, "limits.save_no_space");
  } else if (status == 404) {
    text = text_of(t, "home.not_found_text");
  } else if (status == 500) {
    text = text_of(t, "home.server_error_text");
  } else if (has_own_text(status)) {
    text = text_of(t, "home.error_text_" + std::to_string(status));
  } else {
    text = text_of(t, "home.error_text_other");
    const std::string placeholder = "{status}";
    if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), std::to_string(status));
  }
  return answer_in(lang, status, text);
}

}  // namespace

web::Response refusal_answer(int status, const std::string& key) {
  const std::string lang = error_language();
  return answer_in(lang, status, text_of(foundation::get_translator(lang), key));
}

void register_error_pages(web::App& app) {
  app.default_error_handler(translated_error);
  // An upload the disk could not hold (the transport logged the cause): the JSON answer both
  // upload answer shapes read, in the user's language, whatever the client accepts.
  app.error_handler(507, [](const web::HttpError&) {
    const std::string text = common::tr("limits.upload_no_space");
    return web::jsonify(json::Json{{"success", false}, {"message", text}, {"error", text}}, 507);
  });
}

}  // namespace vx::server
