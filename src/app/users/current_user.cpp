// The web session's keys.
#include "app/users/current_user.h"

#include "app/users/session_registry.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/web/context.h"

namespace vx::users {
namespace {

// Translates between the web session's keys and typed values. Reading builds a CurrentUser, a copy
// that does not follow later changes to the session. Writing goes through small setters, several
// of which have one form taking a session and one that applies it to the current request's. A
// sign-in fills the user keys, later calls refresh role, name or epoch, and the end of the session
// clears everything but the language.
constexpr const char* kUserId = "user_id";
constexpr const char* kUserCode = "user_code";
constexpr const char* kCustomerName = "customer_name";
constexpr const char* kDisplayName = "display_name";
constexpr const char* kUserName = "user_name";
constexpr const char* kRole = "role";
constexpr const char* kViewAsUser = "view_as_user";
constexpr const char* kLang = "lang";
constexpr const char* kLangFromSignOut = "lang_from_sign_out";
constexpr const char* kLocked = "locked";
constexpr const char* kLockedUserName = "locked_user_name";
constexpr const char* kPasswordExpired = "password_expired";
constexpr const char* kSessionId = "session_id";
constexpr const char* kSessionEpoch = "session_epoch";

// Copies the value, so the result stays valid after the session changes. Presence is what counts:
// a stored JSON null gives a filled optional holding null, not nullopt.
std::optional<Json> stored(const web::Session& session, const char* key) {
  const Json* value = session.find(key);
  return value ? std::optional<Json>(*value) : std::nullopt;
}

bool stored_truthy(const web::Session& session, const char* key) {
  const Json* value = session.find(key);
  return value && py::truthy(*value);
}

}  // namespace

// The type is tested first because get_ref on a value that is not a string throws.
bool CurrentUser::is_admin() const { return role && role->is_string() && role->get_ref<const std::string&>() == "admin"; }

std::optional<std::string> CurrentUser::code_text() const {
  if (code && code->is_string()) return code->get<std::string>();
  return std::nullopt;
}

CurrentUser current_user(const web::Session& session) {
  CurrentUser user;
  user.id = stored(session, kUserId);
  user.code = stored(session, kUserCode);
  user.customer_name = stored(session, kCustomerName);
  user.display_name = stored(session, kDisplayName);
  user.role = stored(session, kRole);
  user.view_as_user = stored_truthy(session, kViewAsUser);
  user.locked = stored_truthy(session, kLocked);
  user.locked_user_name = stored(session, kLockedUserName);
  if (const Json* sid = session.find(kSessionId); sid && sid->is_string()) user.session_id = sid->get<std::string>();
  // An epoch of another type is ignored and the field keeps 0: a stored "3" reads as 0, a stored 3
  // as 3.
  if (const Json* epoch = session.find(kSessionEpoch); epoch && epoch->is_number_integer())
    user.session_epoch = epoch->get<std::int64_t>();
  return user;
}

CurrentUser current_user() { return current_user(web::current_session()); }

bool signed_in() { return web::current_session().contains(kUserId); }

bool is_admin() { return current_user().is_admin(); }

// The session is not cleared first, so a language chosen on the sign-in page carries over. The
// mark left by a sign-out carries over with it until set_session_language removes it.
void start_user_session(web::Session& session, const SignedInUser& user) {
  session.set(kUserId, user.id);
  session.set(kUserCode, user.code);
  session.set(kCustomerName, user.customer_name);
  session.set(kRole, user.role);
  session.set(kDisplayName, user.display_name);
  session.set(kUserName, user.user_name);
  // Made anew on each call, so signing in again within the same session replaces the earlier id.
  session.set(kSessionId, new_session_id());
  session.set(kSessionEpoch, user.session_epoch);
  session.erase(kViewAsUser);
}

void start_user_session(const SignedInUser& user) { start_user_session(web::current_session(), user); }

void end_user_session(web::Session& session) {
  // Must be read before clear, which removes the key; the text is a copy and survives it.
  const std::optional<std::string> lang = chosen_session_language(session);
  session.clear();
  if (lang) {
    session.set(kLang, *lang);
    // Set only together with a language. For example, {"user_id": 7, "lang": "de"} becomes
    // {"lang": "de", "lang_from_sign_out": true}, while a session without a text lang ends up
    // empty.
    session.set(kLangFromSignOut, true);
  }
}

void end_user_session() { end_user_session(web::current_session()); }

void set_session_user(web::Session& session, Json id, Json role) {
  session.set(kUserId, std::move(id));
  session.set(kRole, std::move(role));
}

void set_session_user_name(web::Session& session, Json name) {
  const Json* current = session.find(kUserName);
  // An absent key counts as different and is written; an equal name leaves the session untouched.
  if (!current || *current != name) session.set(kUserName, std::move(name));
}

Json user_name_of(const Json& record, const std::string& user_code) {
  // The const lookup needs the key to exist, so contains has to come first.
  const Json* name = record.is_object() && record.contains("display_name") ? &record["display_name"] : nullptr;
  // Stripping serves only the test: a name of blanks falls back to the user code, while " Ada " is
  // returned with its spaces.
  if (name && name->is_string() && !py::strip(name->get<std::string>()).empty()) return *name;
  return Json(user_code);
}

void set_session_role(web::Session& session, Json role) {
  const Json* current = session.find(kRole);
  // An unchanged session is not re-sent.
  if (!current || *current != role) session.set(kRole, std::move(role));
}

void set_session_epoch(std::int64_t epoch) { web::current_session().set(kSessionEpoch, epoch); }

void set_view_as_user(bool on) {
  web::Session& session = web::current_session();
  if (on)
    session.set(kViewAsUser, true);
  else
    session.erase(kViewAsUser);
}

void set_session_locked(Json locked_user_name) {
  web::Session& session = web::current_session();
  session.set(kLocked, true);
  session.set(kLockedUserName, std::move(locked_user_name));
}

void clear_session_lock() {
  web::Session& session = web::current_session();
  // Stored as false rather than erased; current_user reads both as not locked.
  session.set(kLocked, false);
  session.erase(kLockedUserName);
}

void mark_password_expired() { web::current_session().set(kPasswordExpired, true); }

void clear_password_expired() { web::current_session().erase(kPasswordExpired); }

void set_session_language(std::string lang_code) { set_session_language(web::current_session(), std::move(lang_code)); }

void set_session_language(web::Session& session, std::string lang_code) {
  session.set(kLang, std::move(lang_code));
  // Picking a language, even the same one again, makes it the visitor's own, so
  // language_from_sign_out turns false.
  session.erase(kLangFromSignOut);
}

// The context test comes first, so outside a request the answer is false and current_session is
// not called.
bool language_from_sign_out() { return web::has_request_context() && web::current_session().contains(kLangFromSignOut); }

Json session_language_value(const web::Session& session) { return session.get(kLang, "tr"); }

std::optional<std::string> session_language() {
  if (!web::has_request_context()) return std::nullopt;
  Json lang = session_language_value(web::current_session());
  // A lang that is not text, such as 5, becomes "tr" here, while session_language_value returns it
  // unchanged and chosen_session_language treats it as no choice.
  return lang.is_string() ? lang.get<std::string>() : std::string("tr");
}

// Unlike session_language, this applies no default, so callers can tell a session that chose "tr"
// from one that chose nothing. end_user_session relies on that to avoid storing a language nobody
// picked.
std::optional<std::string> chosen_session_language(const web::Session& session) {
  const Json* lang = session.find(kLang);
  return lang && lang->is_string() ? std::optional<std::string>(lang->get<std::string>()) : std::nullopt;
}

std::optional<std::string> chosen_session_language() {
  if (!web::has_request_context()) return std::nullopt;
  return chosen_session_language(web::current_session());
}

}  // namespace vx::users
