// The signed-in user as the web session holds it, and the session's language: the one place
// that names the keys of the web session. Whatever reads or writes `user_id`, `user_code`,
// `customer_name`, `display_name`, `user_name`, `role`, `view_as_user`, `lang`,
// `lang_from_sign_out`, `locked`, `locked_user_name`, `password_expired`, `session_id` or
// `session_epoch` goes through here;
// areas include this header, never the session keys.
#pragma once

#include "platform/json/json.h"
#include "platform/web/session.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::users {

using vx::json::Json;

// A typed view of one session, read when it is made. Values stand as the session stores them;
// an absent key is nullopt.
struct CurrentUser {
  std::optional<Json> id;             // `user_id`: present exactly while a user is signed in
  std::optional<Json> code;           // `user_code`: the key of the record in users.json
  std::optional<Json> customer_name;  // `customer_name`
  std::optional<Json> display_name;   // `display_name`
  std::optional<Json> role;           // `role`: "admin" or "user"; absent reads as not administrator
  bool view_as_user = false;          // an administrator looks at the application as a user
  bool locked = false;                // the session's lock screen is up
  std::optional<Json> locked_user_name;
  // `session_id`: the random id a sign-in gives the session, so the server can end it; absent
  // in sessions made before it existed.
  std::optional<std::string> session_id;
  // `session_epoch`: the user's session epoch when the session was made (0 when absent).
  std::int64_t session_epoch = 0;

  bool signed_in() const { return id.has_value(); }
  // `role` is exactly the text "admin" (whatever the view mode).
  bool is_admin() const;
  // `user_code` when it is a text.
  std::optional<std::string> code_text() const;
};

CurrentUser current_user(const web::Session& session);
// The current request's session.
CurrentUser current_user();

// Shortcuts on the current request's session.
bool signed_in();
bool is_admin();

// What a sign-in writes into the session.
struct SignedInUser {
  Json id;
  std::string code;
  Json customer_name;
  Json role;
  Json display_name;               // the company's name, as the pages and the lock screen show it
  Json user_name;                  // the user's own name, as the user menu shows it (user_name_of)
  std::int64_t session_epoch = 0;  // the record's session epoch
};

// The name the user menu shows for a user: the record's `display_name`, else the user code.
Json user_name_of(const Json& record, const std::string& user_code);
// The user's name as the user store now holds it; written only when it differs.
void set_session_user_name(web::Session& session, Json name);

// Writes the sign-in keys and a fresh session id; a view-as-user mode left from before is
// dropped.
void start_user_session(web::Session& session, const SignedInUser& user);
void start_user_session(const SignedInUser& user);
// A session that stands for a user by id and role alone, without a sign-in's other keys: how
// an in-process run (the health-check suites) drives the application as a given user.
void set_session_user(web::Session& session, Json id, Json role);
// Sign-out, and the end of a session ended on the server (a password change, a sign-out, an
// account gone) met by any request that still carries it: every key is removed but the language
// the session chose, so that the sign-in page that follows, and its answers, stay in it. That
// language is no pick of the next account to sign in here (language_from_sign_out), until the
// visitor picks one.
void end_user_session(web::Session& session);
void end_user_session();

// The role the user store now holds for the session's user; written only when it differs.
void set_session_role(web::Session& session, Json role);
// The session goes on under the user's new epoch (the session that changed the password).
void set_session_epoch(std::int64_t epoch);

// On: `view_as_user` true; off: the key removed.
void set_view_as_user(bool on);

// The lock screen: up with the name it shows, or down (`locked` false, the name removed).
void set_session_locked(Json locked_user_name);
void clear_session_lock();

// The advisory mark of a password older than the policy allows.
void mark_password_expired();
void clear_password_expired();

// The language the visitor picked (a code of the language table).
void set_session_language(std::string lang_code);
void set_session_language(web::Session& session, std::string lang_code);
// The session's language is the one a sign-out left (end_user_session), not the visitor's pick.
bool language_from_sign_out();

// The session's `lang` as stored, "tr" when absent.
Json session_language_value(const web::Session& session);
// Its text form for choosing a language file: "tr" when absent or not a text (no file has such
// a code, so the Turkish tree serves it); nullopt outside a request.
std::optional<std::string> session_language();
// The language the session chose (its `lang`), nullopt when it chose none or outside a request.
std::optional<std::string> chosen_session_language();
std::optional<std::string> chosen_session_language(const web::Session& session);

}  // namespace vx::users
