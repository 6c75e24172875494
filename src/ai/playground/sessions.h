// The playground's session store: one folder per session under BASE_DIR/DataSet/playground,
// holding session.json (the session's metadata), the uploaded file and its data cache. A session
// id becomes part of a path only in its server-issued form (16 lower-case hexadecimal digits).
// session.json is rewritten whole through a temporary file and a rename, under a lock of its
// session, so a reader never sees half a file and two updates never lose each other's keys.
#pragma once

#include "platform/json/json.h"
#include "platform/py/datetime.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::playground {

using vx::json::Json;

inline constexpr int SESSION_TTL_HOURS = 2;
inline constexpr int kCleanupIntervalSeconds = 1800;

// BASE_DIR/DataSet/playground (not created here).
std::filesystem::path playground_dir();

bool is_valid_session_id(std::string_view value);
// A new id: the first 16 hex digits of a random UUID.
std::string new_session_id();

// std::invalid_argument for an id that fails is_valid_session_id; no path is built then.
std::filesystem::path get_session_dir(const std::string& session_id);

// Live sessions one owner may hold; a new one past it removes the owner's longest idle one.
inline constexpr std::size_t kSessionsPerOwner = 20;

// (the id in use, its metadata) for `owner` (the signed-in user's id as text). A session of the
// owner's whose session.json reads back gets a fresh last_active; any other id (missing, failing,
// unknown, expired, or another owner's) is answered with a new session under a new id, so ids are
// always the server's. A new session past kSessionsPerOwner removes the owner's oldest ones
// (folder and table) first.
std::pair<std::string, Json> create_or_refresh_session(const std::string& owner,
                                                       const std::optional<std::string>& session_id = std::nullopt);
// The parsed session.json when it is a non-empty object; none otherwise (never throws).
std::optional<Json> load_session_metadata(const std::string& session_id);
// The same, only when the session belongs to `owner`.
std::optional<Json> load_owned_session(const std::string& session_id, const std::string& owner);
// The ids of `owner`'s sessions, the longest idle first.
std::vector<std::string> sessions_of(const std::string& owner);
// Copies the top-level keys of `updates` in, then stamps last_active. False when the session has
// no readable metadata or the write fails.
bool update_session_metadata(const std::string& session_id, const Json& updates);
// Drops the session's own store table (never one of a bound dataset, source "etl") and removes
// the folder. Failures are printed, never thrown.
void delete_session(const std::string& session_id);

// The clock of the sweep (the local wall clock by default) and of folder ages.
using SweepClock = std::function<py::DateTime()>;
// One sweep: sessions whose last_active (else created_at) is strictly before now minus the TTL
// are deleted; a folder without readable metadata is removed once its own modification time is
// older than the TTL.
void cleanup_expired_sessions(const SweepClock& now = {});

// Starts the process's clean-up thread once (later calls do nothing): a sweep every 30 minutes,
// the first 30 minutes after the start. The thread ends with stop_cleanup_thread or at exit.
void start_cleanup_thread();
void stop_cleanup_thread();

// The local wall-clock time as session.json writes it ("2025-03-01T14:05:09[.123456]").
std::string now_stamp();

}  // namespace vx::playground
