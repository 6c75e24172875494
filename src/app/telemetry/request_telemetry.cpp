// The request hooks' part of the operations log.
#include "app/telemetry/request_telemetry.h"

#include "app/foundation/failure_text.h"
#include "app/telemetry/session_key.h"
#include "app/users/current_user.h"
#include "app/telemetry/telemetry.h"
#include "platform/json/object_room.h"
#include "platform/log/later.h"
#include "platform/log/logger.h"
#include "platform/py/datetime.h"
#include "platform/py/utf8.h"
#include "platform/web/app.h"
#include "platform/web/context.h"
#include "platform/web/url.h"

#include <cxxabi.h>

#include <cstdio>

namespace vx::telemetry {

namespace {

// A value missing from the signed-in user leaves the empty text that SessionUser starts with, so
// the records hold "" rather than null.
SessionUser session_user(const users::CurrentUser& signed_in) {
  SessionUser user;
  if (signed_in.id) user.user_id = *signed_in.id;
  if (signed_in.code) user.user_code = *signed_in.code;
  if (signed_in.role) user.role = *signed_in.role;
  return user;
}

}  // namespace

void start_request_clock() { web::set_request_clock(py::monotonic_seconds()); }

std::string format_request_timing(std::string_view method, std::string_view path, int status, double duration_ms) {
  char ms[64];
  // Cut to the buffer's size if longer. A GET of /a answered 200 after 12.34 ms gives
  // "[RequestTiming] GET /a -> 200 in 12.3ms".
  std::snprintf(ms, sizeof ms, "%.1f", duration_ms);
  std::string line = "[RequestTiming] ";
  line.append(method).append(" ").append(path).append(" -> ").append(std::to_string(status));
  line.append(" in ").append(ms).append("ms");
  return line;
}

std::string client_address(const web::Request& request) {
  if (const std::string* forwarded = request.headers.find("X-Forwarded-For")) return *forwarded;
  return request.remote_addr;
}

std::string query_string_text(std::string_view raw) {
  // Text that is already valid is copied whole; only ill-formed text pays for the walk below.
  if (py::is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t start = i;
    // The decoder moves i past what it read, which is why the loop has no step of its own. The
    // bytes from start to i are then the source of this one character: "a", the byte FF, "b" comes
    // out as "ab".
    const char32_t cp = py::decode_utf8(raw, i);
    // A replacement character read from ill-formed bytes is dropped; one that was sent is kept.
    if (cp == py::replacement_char && raw.substr(start, i - start) != "\xEF\xBF\xBD") continue;
    out.append(raw.substr(start, i - start));
  }
  return out;
}

namespace {
// Takes the name by value because it lowers the ASCII letters in place. A word counts when it is
// the whole name or follows '_', '-' or '.': "API_KEY" matches through "_key", while "monkey" does
// not, as the character before "key" is 'n'.
bool secret_name(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  for (std::string_view word : {"password", "token", "key", "secret"}) {
    if (name == word) return true;
    // The name must be strictly longer than the word, or the index of the character before it
    // would wrap below zero.
    if (name.size() > word.size() && name.ends_with(word)) {
      const char before = name[name.size() - word.size() - 1];
      if (before == '_' || before == '-' || before == '.') return true;
    }
  }
  return false;
}
}  // namespace

// Splits at '&' and copies item by item, so order, empty items and a trailing '&' are kept:
// "a=1&api_key=xyz&b" becomes "a=1&api_key=***&b".
std::string masked_query_string(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  std::string_view rest = query;
  for (bool first = true; ; first = false) {
    std::size_t amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    if (!first) out.push_back('&');
    std::size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    // The name is decoded only for the test and written out as it was sent, so "api%5Fkey=1" is
    // recognised and becomes "api%5Fkey=***". An item without '=' has no value to hide and is
    // copied as it is.
    if (eq != std::string_view::npos && secret_name(web::percent_decode(name, true)))
      out.append(name).append("=***");
    else
      out.append(item);
    // Tested after the item is written, so the piece behind the last '&' is handled too, even when
    // it is empty.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

Json make_request_telemetry_record(const web::Request& request, int status_code, double duration_ms,
                                   const SessionUser& user, std::string created_at) {
  // The room matches the eleven keys set below; keep the two in step when adding a field.
  Json record = json::object_with_room(11);
  record["created_at"] = std::move(created_at);
  record["method"] = request.method;
  record["path"] = request.path();
  record["endpoint"] = request.endpoint();
  record["user_id"] = user.user_id;
  record["user_code"] = user.user_code;
  record["role"] = user.role;
  record["ip_address"] = client_address(request);
  record["status_code"] = status_code;
  record["duration_ms"] = duration_ms;
  // Ill-formed bytes go first and the masking runs on the result, so names are tested in the form
  // in which they are stored.
  record["query_string"] = masked_query_string(query_string_text(request.query_string()));
  return record;
}

Json make_active_session_record(std::string session_key, const web::Request& request, double duration_ms,
                                const SessionUser& user, std::string last_seen_at) {
  // Room for the eight keys below. The path, time and duration are those of this one request, as
  // the session's latest.
  Json record = json::object_with_room(8);
  record["session_key"] = std::move(session_key);
  record["user_id"] = user.user_id;
  record["user_code"] = user.user_code;
  record["role"] = user.role;
  record["ip_address"] = client_address(request);
  record["last_path"] = request.path();
  record["last_seen_at"] = std::move(last_seen_at);
  record["last_duration_ms"] = duration_ms;
  return record;
}

namespace {
// The timing line of one answer, and the records of the request and its browser session.
void log_answer(const web::Request& request, int status, double duration_ms) {
  // The timing line and the records have separate try blocks, so a failure in the first does not
  // cost the second.
  try {
    // Written after the answer, stamped now.
    log::write_later([line = format_request_timing(request.method, request.path(), status, duration_ms),
                      made = std::chrono::system_clock::now()] { log::root_logger().log(log::Level::INFO, line, made); });
  } catch (abi::__forced_unwind&) {
    // Thread cancellation arrives as this exception and must go on unwinding; a catch-all that
    // swallowed it would end the process.
    throw;
  } catch (...) {
  }
  try {
    const users::CurrentUser signed_in = users::current_user();
    const SessionUser user = session_user(signed_in);
    // One time stamp for the request and its session's last sight of it.
    std::string now = utcnow_iso();
    // This call gets a copy of the time stamp, as it is moved away only in the session record
    // below.
    record_request(make_request_telemetry_record(request, status, duration_ms, user, now));
    // A missing cookie becomes an empty view, which makes the key fall back to the user id and
    // peer address.
    const std::string* cookie = request.cookies().find(web::current_app().config().session_cookie_name);
    std::string key = browser_session_key(cookie ? std::string_view(*cookie) : std::string_view(),
                                          signed_in.id.value_or(nullptr), request.remote_addr);
    upsert_active_session(make_active_session_record(std::move(key), request, duration_ms, user, std::move(now)));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}
}  // namespace

void after_request_timing(web::Response& response) {
  const std::optional<double> clock = web::request_clock();
  // Without a start time the request is neither committed nor logged here.
  if (!clock) return;
  const double started = *clock;
  // The clock stops here, once the answer is ready and before any body is sent.
  const double duration_ms = (py::monotonic_seconds() - started) * 1000.0;
  // The commit below decides who logs the request: when it returns false, this hook leaves without
  // writing anything, which keeps the request from being logged twice.
  const web::Request& request = web::current_request();
  // From here the answer goes out even if the server stops; a request the stop answered
  // meanwhile was logged with its 503 by the stop, once.
  if (!request.commit_answer()) return;
  log_answer(request, response.status, duration_ms);
}

void log_refused_request(const web::Request& request, const web::Response& answer) {
  log_answer(request, answer.status, 0.0);
}

void teardown_request_telemetry(std::exception_ptr error) {
  if (!error) return;
  // record_error guards only its own work. The request, the user and the texts are read before it
  // is entered, so their failures have to be caught here.
  try {
    const web::Request& request = web::current_request();
    // Without a signed-in user the entry carries the empty text as its user id.
    Json user_id = users::current_user().id.value_or("");
    record_error("request", foundation::failure_message(error),
                 {.source_name = request.endpoint(),
                  .user_id = std::move(user_id),
                  .path = request.path(),
                  .traceback_text = foundation::failure_trace(error)});
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace vx::telemetry
