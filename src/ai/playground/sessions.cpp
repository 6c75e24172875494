/*
 * Keeps each playground session as a folder named by its id, with a session.json inside that
 * records owner, table and activity stamps. Requests create or refresh a session, load it through
 * an owner check, merge updates into it and delete it with its store table. Writers of existing
 * metadata take the session's lock around read and write, while plain loads go without one. A
 * background thread sweeps the folder at intervals and removes what has been idle past the limit;
 * start_cleanup_thread begins it and stop_cleanup_thread ends and joins it.
 */
#include "ai/playground/sessions.h"

#include "app/foundation/directories.h"
#include "data/store/store.h"
#include "platform/os/files.h"
#include "platform/os/named_mutex.h"
#include "platform/os/random.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace vx::playground {
namespace fs = std::filesystem;

namespace {

void print(const std::string& line) { foundation::print_sink()(line); }

// One lock per session id, kept while the process runs (ids are short texts).
std::mutex& session_lock(const std::string& id) { return os::named_mutex("playground-session:" + id); }

// Throws for an invalid id, through get_session_dir, so callers check the id first.
fs::path meta_path(const std::string& id) { return get_session_dir(id) / "session.json"; }

std::string meta_text(const Json& meta) {
  json::DumpOptions o;
  o.item_separator = ", ";
  o.key_separator = ": ";
  o.ensure_ascii = false;
  o.non_finite_as_null = true;  // a stored file is strict JSON
  return json::dumps(meta, o);
}

// The object in the file, or none when it is missing, unreadable, not JSON or not an object.
std::optional<Json> read_meta(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  try {
    Json meta = json::loads(buffer.str());
    if (!meta.is_object()) return std::nullopt;
    return meta;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Loads read without the session lock, so the file has to be replaced in one step; otherwise a
// reader could meet half a document and take the session for missing. Mode 0600 leaves it to the
// server's account.
void write_meta(const fs::path& path, const Json& meta) { os::atomic_write_file(path, meta_text(meta), 0600); }

// The table starts as null, which delete_session's string check passes over, so a session without
// a table drops nothing.
Json fresh_meta(const std::string& id, const std::string& owner) {
  return Json{{"session_id", id},          {"created_at", now_stamp()}, {"last_active", now_stamp()},
              {"file_path", nullptr},      {"file_name", nullptr},      {"parquet_path", nullptr},
              {"duckdb_table", nullptr},   {"etl_id", nullptr},         {"row_count", 0},
              {"columns", Json::array()},  {"owner_id", owner}};
}

bool owned_by(const Json& meta, const std::string& owner) {
  const auto it = meta.find("owner_id");
  return it != meta.end() && it->is_string() && it->get<std::string>() == owner;
}

// The stamp a session's idleness is judged by: last_active, else created_at, else "".
std::string activity_stamp(const Json& meta) {
  for (const char* key : {"last_active", "created_at"}) {
    // A missing key gives null here, and null or an empty text moves on to the next key.
    const Json value = meta.value(key, Json());
    if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  }
  return "";
}

void make_private_dirs(const fs::path& dir) {
  fs::create_directories(dir);
  std::error_code ec;
  // A failure to narrow the permissions is ignored, whereas a failure to create the folder throws.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// An ISO local time without offset; none for anything else.
std::optional<py::DateTime> parse_local(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    const py::IsoDateTime parsed = py::datetime_fromisoformat(text);
    // A time with an offset cannot be compared with the local times used here, so it counts as
    // unreadable.
    if (parsed.utc_offset_us) return std::nullopt;
    return parsed.value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

py::DateTime cutoff_of(const py::DateTime& now) { return py::add_seconds(now, -3600.0 * SESSION_TTL_HOURS); }

// Seconds since the folder was last modified.
std::optional<double> folder_age(const fs::path& dir) {
  std::error_code ec;
  const auto stamp = fs::last_write_time(dir, ec);
  if (ec) return std::nullopt;
  // The file clock may have its own epoch, so only the difference of two of its readings is used,
  // never a stamp by itself.
  return std::chrono::duration<double>(fs::file_time_type::clock::now() - stamp).count();
}

}  // namespace

fs::path playground_dir() { return fs::path(foundation::directories().BASE_DIR) / "DataSet" / "playground"; }

// Exactly 16 lowercase hex digits. With no dots or separators possible, an id joined to
// playground_dir always names a direct child of it.
bool is_valid_session_id(std::string_view value) {
  if (value.size() != 16) return false;
  for (char c : value)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The first half of a UUID's 32 hex digits; create_or_refresh_session draws again if a folder of
// that name exists.
std::string new_session_id() { return os::uuid4_hex().substr(0, 16); }

std::string now_stamp() { return py::isoformat(py::now_local()); }

fs::path get_session_dir(const std::string& session_id) {
  if (!is_valid_session_id(session_id)) throw std::invalid_argument("Invalid session id");
  return playground_dir() / session_id;
}

// Refreshes the given session only if it exists, is readable and belongs to the owner. Everything
// else, a failed write included, falls through to a new session, so callers must go on with the
// returned id. The session lock of the refresh is released before the owner lock is taken.
std::pair<std::string, Json> create_or_refresh_session(const std::string& owner,
                                                       const std::optional<std::string>& session_id) {
  if (session_id && is_valid_session_id(*session_id)) {
    const std::string& id = *session_id;
    std::error_code ec;
    if (fs::is_directory(get_session_dir(id), ec)) {
      os::FileLock lock(session_lock(id), meta_path(id).string());
      std::optional<Json> meta = read_meta(meta_path(id));
      if (meta && owned_by(*meta, owner)) {
        try {
          (*meta)["last_active"] = now_stamp();
          write_meta(meta_path(id), *meta);
          return {id, *meta};
        } catch (const std::exception&) {
        }
      }
    }
  }
  // A new session: the owner's count is checked and the folder made as one step, so sessions
  // opened at once never pass the bound together.
  std::lock_guard<std::mutex> owner_lock(os::named_mutex("playground-owner:" + owner));
  std::vector<std::string> held = sessions_of(owner);
  // Removes the longest idle first until there is room for one more. With a bound of 3 and 4 held,
  // i = 0 (4 left) and i = 1 (3 left) each delete one, and the loop ends at 2, so the new session
  // makes 3.
  for (std::size_t i = 0; held.size() - i >= kSessionsPerOwner; ++i) delete_session(held[i]);
  std::string id = new_session_id();
  std::error_code ec;
  while (fs::exists(get_session_dir(id), ec)) id = new_session_id();
  make_private_dirs(get_session_dir(id));
  os::FileLock lock(session_lock(id), meta_path(id).string());
  Json meta = fresh_meta(id, owner);
  write_meta(meta_path(id), meta);
  return {id, meta};
}

std::optional<Json> load_session_metadata(const std::string& session_id) {
  if (!is_valid_session_id(session_id)) return std::nullopt;
  std::optional<Json> meta = read_meta(meta_path(session_id));
  if (!meta || meta->empty()) return std::nullopt;
  return meta;
}

// A foreign session and a missing one give the same empty result, so a caller cannot tell them
// apart.
std::optional<Json> load_owned_session(const std::string& session_id, const std::string& owner) {
  std::optional<Json> meta = load_session_metadata(session_id);
  if (!meta || !owned_by(*meta, owner)) return std::nullopt;
  return meta;
}

std::vector<std::string> sessions_of(const std::string& owner) {
  std::vector<std::pair<std::string, std::string>> found;  // (activity stamp, id)
  std::error_code ec;
  // A missing root sets ec and yields an empty list; names that are not session ids are dropped by
  // the load.
  for (fs::directory_iterator it(playground_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const std::optional<Json> meta = load_owned_session(name, owner)) found.emplace_back(activity_stamp(*meta), name);
  }
  // ISO stamps of one form sort as text in time order, so the longest idle comes first, and a
  // session without a stamp before all others. Equal stamps fall back to the id.
  std::sort(found.begin(), found.end());
  std::vector<std::string> ids;
  ids.reserve(found.size());
  for (auto& [stamp, id] : found) ids.push_back(std::move(id));
  return ids;
}

bool update_session_metadata(const std::string& session_id, const Json& updates) {
  if (!is_valid_session_id(session_id) || !updates.is_object()) return false;
  os::FileLock lock(session_lock(session_id), meta_path(session_id).string());
  const fs::path path = meta_path(session_id);
  std::optional<Json> meta = read_meta(path);
  if (!meta) return false;
  try {
    // Top-level keys are replaced whole, not merged deeper. last_active is set afterwards, so a
    // value for it in the updates has no effect.
    for (const auto& [key, value] : updates.items()) (*meta)[key] = value;
    (*meta)["last_active"] = now_stamp();
    write_meta(path, *meta);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void delete_session(const std::string& session_id) {
  if (!is_valid_session_id(session_id)) return;
  const std::optional<Json> meta = load_session_metadata(session_id);
  if (meta) {
    const Json table = meta->value("duckdb_table", Json());
    // A table whose session has the source "etl" is left in the store; only the folder goes.
    const bool bound = meta->value("source", Json()) == Json("etl");
    if (table.is_string() && !table.get<std::string>().empty() && !bound) {
      try {
        store::drop_table(table.get<std::string>());
      } catch (const std::exception& e) {
        // A failed drop is only logged, and the folder is still removed.
        print("[Playground] Could not drop DuckDB table " + table.get<std::string>() + ": " + e.what());
      }
    }
  }
  os::FileLock lock(session_lock(session_id), meta_path(session_id).string());
  const fs::path dir = get_session_dir(session_id);
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    fs::remove_all(dir, ec);
    if (ec) print("[Playground] Could not delete session dir: " + ec.message());
  }
}

void cleanup_expired_sessions(const SweepClock& now) {
  const fs::path root = playground_dir();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  const py::DateTime current = now ? now() : py::now_local();
  const py::DateTime cutoff = cutoff_of(current);
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      std::error_code entry_ec;
      if (!entry.is_directory(entry_ec)) continue;
      const std::string name = entry.path().filename().string();
      const std::optional<Json> meta = load_session_metadata(name);
      if (meta) {
        const std::optional<py::DateTime> at = parse_local(activity_stamp(*meta));
        // An unreadable stamp keeps the session, and so does one exactly at the cutoff.
        if (!at || !(*at < cutoff)) continue;
        print("[Playground] Cleaning up expired session " + name);
        try {
          delete_session(name);
        } catch (const std::exception&) {
        }
        continue;
      }
      // No readable metadata: a folder being set up or rewritten is young; only an old one goes.
      const std::optional<double> age = folder_age(entry.path());
      // The age is turned into a time on the sweep's own clock. With a two-hour limit, a folder
      // changed 8000 seconds ago lies before the cutoff at 7200 seconds and goes; one changed 60
      // seconds ago stays.
      if (!age || !(py::add_seconds(current, -*age) < cutoff)) continue;
      std::error_code remove_ec;
      // Removed directly because delete_session ignores names that are not session ids, and such
      // folders are swept too.
      fs::remove_all(entry.path(), remove_ec);
    }
  } catch (const std::exception& e) {
    print(std::string("[Playground] Cleanup scan error: ") + e.what());
  }
}

namespace {

struct CleanupThread {
  std::mutex lock;
  std::condition_variable wake;
  bool started = false;
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
      // True means a stop was asked for, false that the interval passed. The first sweep therefore
      // comes one full interval after the start.
      if (wake.wait_for(guard, std::chrono::seconds(kCleanupIntervalSeconds), [this] { return stopping; })) break;
      // The sweep runs unlocked so that stop can set its flag meanwhile; stop then waits in join
      // until the sweep ends.
      guard.unlock();
      try {
        cleanup_expired_sessions();
      } catch (const std::exception& e) {
        print(std::string("[Playground] Background cleanup error: ") + e.what());
      }
      guard.lock();
    }
  }
  void stop() {
    {
      std::lock_guard<std::mutex> guard(lock);
      // Set under the lock, so the change cannot fall between the thread's check of the flag and
      // its wait, where the wake-up would be lost.
      stopping = true;
    }
    wake.notify_all();
    // The check lets stop run twice, or without a thread ever started.
    if (thread.joinable()) thread.join();
  }
  // Destroying a std::thread that is still joinable ends the process, so the holder joins it at
  // exit even if nobody called stop.
  ~CleanupThread() { stop(); }
};

CleanupThread& cleanup_thread() {
  static CleanupThread holder;
  return holder;
}

}  // namespace

// Starts at most one thread per process: neither started nor stopping is ever reset, so a start
// after a stop brings no further sweeps.
void start_cleanup_thread() {
  CleanupThread& holder = cleanup_thread();
  {
    std::lock_guard<std::mutex> guard(holder.lock);
    if (holder.started) return;
    holder.started = true;
  }
  holder.thread = std::thread([&holder] { holder.run(); });
  print("[Playground] Cleanup thread started (TTL=2h, interval=30m)");
}

void stop_cleanup_thread() { cleanup_thread().stop(); }

}  // namespace vx::playground
