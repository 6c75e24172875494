// users_state.json through the configuration store, with an in-memory copy of the ended sessions
// that is read again only when the file changes (the check runs on every signed-in request).
#include "app/users/session_registry.h"

#include "app/foundation/config_read_cache.h"
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/users/user_store.h"
#include "platform/os/random.h"

#include <mutex>
#include <unordered_set>

namespace vx::users {

using vx::json::Json;

namespace {

constexpr const char* kEnded = "ended_sessions";
constexpr const char* kLastUserId = "last_user_id";

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string state_path() {
  return (std::filesystem::path(foundation::directories().CONFIG_DIR) / kUsersStateFile).string();
}

struct EndedCache {
  std::mutex mutex;
  bool loaded = false;
  std::string path;
  std::optional<foundation::FileIdentity> identity;  // of the file read; nullopt: there was none
  std::unordered_set<std::string> ended;
};

EndedCache& cache() {
  static EndedCache* c = new EndedCache;
  return *c;
}

bool update_state(const std::function<void(Json&)>& change) {
  return foundation::update_config_json(
      kUsersStateFile,
      [&](Json& state) {
        if (!state.is_object()) state = Json::object();
        change(state);
      },
      Json::object());
}

}  // namespace

bool session_ended(std::string_view session_id) {
  if (session_id.empty()) return false;
  EndedCache& c = cache();
  const std::string path = state_path();
  // Taken at most once a second (a logout of this process is seen at once).
  const std::optional<foundation::FileIdentity> identity = foundation::request_file_identity(path);
  std::lock_guard lock(c.mutex);
  if (!c.loaded || c.path != path || c.identity != identity) {
    c.ended.clear();
    if (identity) {
      Json state = foundation::load_config_json(kUsersStateFile, Json::object());
      const std::int64_t now = unix_now();
      if (state.is_object() && state.contains(kEnded) && state[kEnded].is_object())
        for (const auto& [id, until] : state[kEnded].items())
          if (!until.is_number() || until.get<double>() > static_cast<double>(now)) c.ended.insert(id);
    }
    c.loaded = true;
    c.path = path;
    c.identity = identity;
  }
  return c.ended.count(std::string(session_id)) > 0;
}

bool end_session(std::string_view session_id, std::chrono::seconds keep_for) {
  if (session_id.empty()) return true;
  const std::int64_t now = unix_now();
  bool saved = update_state([&](Json& state) {
    Json ended = state.contains(kEnded) && state[kEnded].is_object() ? state[kEnded] : Json::object();
    // Entries whose cookies have expired anyway are dropped, so the file stays small.
    Json kept = Json::object();
    for (const auto& [id, until] : ended.items())
      if (until.is_number() && until.get<double>() > static_cast<double>(now)) kept[id] = until;
    kept[std::string(session_id)] = now + keep_for.count();
    state[kEnded] = std::move(kept);
  });
  std::lock_guard lock(cache().mutex);
  cache().loaded = false;
  return saved;
}

std::int64_t last_user_id() {
  Json state = foundation::load_config_json(kUsersStateFile, Json::object());
  if (!state.is_object()) return 0;
  auto it = state.find(kLastUserId);
  return it != state.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

bool note_user_id(std::int64_t id) {
  return update_state([&](Json& state) {
    auto it = state.find(kLastUserId);
    const std::int64_t current = it != state.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    if (id > current) state[kLastUserId] = id;
  });
}

std::string new_session_id() { return os::random_hex(16); }

}  // namespace vx::users
