// users_state.json through the configuration store, with an in-memory copy of the ended sessions
// that is read again only when the file changes (the check runs on every signed-in request).
#include "app/users/session_registry.h"

#include "app/foundation/config_read_cache.h"
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/users/user_store.h"
#include "platform/os/random.h"

#include <atomic>
#include <memory>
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

// What the file held: shared read-only by the request threads, each of which keeps the one it
// saw last, so that the check takes no lock while the file and the process's own sign-outs
// leave it standing.
struct EndedSessions {
  std::string path;
  std::optional<foundation::FileIdentity> identity;  // of the file read; nullopt: there was none
  std::uint64_t version = 0;                          // EndedCache::version when read
  std::unordered_set<std::string> ended;
};

struct EndedCache {
  std::mutex mutex;  // for reading the file again
  std::atomic<std::uint64_t> version{0};  // moves with every sign-out of this process
  std::shared_ptr<const EndedSessions> current;
};

EndedCache& cache() {
  static EndedCache* c = new EndedCache;
  return *c;
}

bool holds(const std::shared_ptr<const EndedSessions>& kept, const std::string& path,
           const std::optional<foundation::FileIdentity>& identity, std::uint64_t version) {
  return kept && kept->version == version && kept->path == path && kept->identity == identity;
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
  const std::uint64_t version = c.version.load(std::memory_order_acquire);
  thread_local std::shared_ptr<const EndedSessions> seen;
  if (!holds(seen, path, identity, version)) {
    std::lock_guard lock(c.mutex);
    if (!holds(c.current, path, identity, version)) {
      auto read = std::make_shared<EndedSessions>();
      read->path = path;
      read->identity = identity;
      read->version = version;  // taken before the file is read: a sign-out meanwhile reads it again
      if (identity) {
        Json state = foundation::load_config_json(kUsersStateFile, Json::object());
        const std::int64_t now = unix_now();
        if (state.is_object() && state.contains(kEnded) && state[kEnded].is_object())
          for (const auto& [id, until] : state[kEnded].items())
            if (!until.is_number() || until.get<double>() > static_cast<double>(now)) read->ended.insert(id);
      }
      c.current = std::move(read);
    }
    seen = c.current;
  }
  return seen->ended.count(std::string(session_id)) > 0;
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
  cache().version.fetch_add(1, std::memory_order_acq_rel);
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
