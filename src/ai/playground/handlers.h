// The playground's handlers and what they share (routes.cpp wires them).
#pragma once

#include "ai/playground/routes.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <optional>
#include <string>

namespace vx::playground {

using vx::json::Json;

// The borrowed services (set once by playground_bp).
const PlaygroundDeps& deps();

// {"error": text} with `status`, the text without server paths.
web::Response error_answer(const std::string& text, int status = 400);
// `text` with every path under the base folder written as its last part ("data.csv"): an answer
// never tells where the server keeps its files.
std::string without_server_paths(std::string text);
// The session's metadata as an answer shows it: without the folders its files lie in.
Json answered_meta(Json meta);
// The cookie session's pg_session_id as text ("" when absent or not text).
std::string current_session_id();
void set_current_session_id(const std::string& id);
// The signed-in user's id as text: the owner of the sessions this request may use.
std::string current_owner();
// The metadata of the cookie session's playground session when it is the signed-in user's own;
// none otherwise (no id, an unknown one, another user's).
std::optional<Json> current_session_meta();
// Whether the user may still read what the session reads: a session that names the store table
// of a stored dataset passes only while a subject the user now sees holds that dataset (a right
// withdrawn since the binding ends it); the session's own upload always passes.
bool session_table_readable(const Json& meta);
// The cookie session's lang, "tr" when absent.
std::string session_lang();
// The text of a translation key in `lang`.
std::string tr_in(const std::string& lang, const std::string& key);
// The JSON body as an object: a false value (null, {}, [], "", 0, false) counts as {}; a body
// of another kind of JSON value is refused with 400.
Json body_object(web::Request& request);

// Upload and build (upload.cpp).
web::Response api_upload(web::Request& request);
web::Response api_start_etl(web::Request& request);
// The reader of an uploaded file by its lower-case extension; none when no CSV attempt worked.
// `skipped`, when given, receives the CSV lines left out for holding more fields than the header.
std::optional<frame::Frame> _read_file(const std::string& file_path, const std::string& ext,
                                       frame::SkippedLines* skipped = nullptr);
void _etl_bg(const std::string& task_id, const std::string& session_id, const std::string& parquet_path,
             const std::string& lang = "tr");

// Binding (binding.cpp).
web::Response api_list_etls(web::Request& request);
web::Response api_select_etl(web::Request& request);

// Chat (chat.cpp).
web::Response api_chat_stream(web::Request& request);
web::Response api_chat_text(web::Request& request);

// Charts (charts.cpp).
web::Response api_render_chart(web::Request& request);
web::Response api_export_pdf(web::Request& request);

}  // namespace vx::playground
