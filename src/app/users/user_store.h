// The user store: users.json of the configuration store, a JSON object from user code to user
// record, with the built-in accounts while no readable file exists, and the only password
// maker and password check of the system.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::users {

using vx::json::Json;

inline constexpr std::string_view kUsersFile = "users.json";
// The users area's own bookkeeping: ended sessions and the highest user id ever given.
inline constexpr std::string_view kUsersStateFile = "users_state.json";

// The store as the file holds it (the built-in accounts when neither the configuration nor the
// defaults directory holds a readable object). Read afresh on every call; no cryptographic work
// while a file exists.
Json load_users();
// The same store shared and never changed: the configuration store's kept parse of users.json
// while the file is unchanged, so that the per-request check of the signed-in user copies nothing.
std::shared_ptr<const Json> load_users_document();

// Writes a copy of `users` whose plain-text passwords are hashed; the caller's value is not
// changed. Returns the configuration store's result. Prefer update_users for load-change-save.
bool save_users(const Json& users);

// Loads the store, applies `change` and saves it, all under the file's lock, so concurrent
// changes are never lost. An exception from `change` saves nothing and propagates.
bool update_users(const std::function<void(Json& users)>& change);

// Keeps `lang` as the language the user under `code` chose (the record's `lang`, which alarms and
// mails to the user are written in). Writes nothing when the record holds it already or there is
// no such record; false only when a needed save failed.
bool set_user_language(const std::string& code, const std::string& lang);

// The two built-in accounts, made afresh.
Json builtin_accounts();

// The stored form of a new password: a salted scrypt hash.
std::string hash_user_password(std::string_view password);

// Whether `candidate` is the record's password. Accepts salted hashes (scrypt, PBKDF2), older
// reversible tokens ("gAAAA...") and hand-written plain texts. Never throws.
bool verify_user_password(const Json& record, const Json& candidate);

// verify_user_password for the record under a typed user code, or, when there is none (nullptr),
// a check against a fixed hash of the same cost that never matches: an unknown user code takes
// as long as a known one, so the answer's time does not tell which codes exist. The checks of
// every unknown code take their turns on the hashing slots as one account, so a flood of made-up
// codes holds up no account that exists.
bool verify_user_or_dummy(const Json* record, const Json& candidate);

// The store with every record's `password` removed, for pages and answers.
Json without_passwords(const Json& users);

// The first record, in store order, whose `id` equals `id` (compared as JSON values, so 1 and
// 1.0 match); nullptr when none. `code` receives its user code.
const Json* find_user_by_id(const Json& users, const Json& id, std::string* code = nullptr);
Json* find_user_by_id(Json& users, const Json& id, std::string* code = nullptr);

// The number of administrators (records whose `role` is "admin").
std::size_t count_admins(const Json& users);

// The record's `session_epoch`: sessions made before its latest change have ended (0 when absent).
std::int64_t session_epoch_of(const Json& record);

// Start-up: users.json and users_state.json are readable by the server's account alone, now
// and at every later save.
void protect_user_files();

// Moves the record to the next session epoch (inside a store change), which ends every session
// made before; returns the new epoch.
std::int64_t advance_session_epoch(Json& record);

// CONFIG_DIR/initial_admin_password.txt
std::filesystem::path initial_admin_password_path();

// Start-up: while no readable users.json exists and VEXORANT_INITIAL_ADMIN_PASSWORD is unset,
// makes sure the generated initial administrator password exists and prints where its file is
// (never the password). Returns that path, or nullopt when no file is in use.
std::optional<std::filesystem::path> announce_initial_admin_password();

}  // namespace vx::users
