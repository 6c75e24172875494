// Parsed configuration files kept by file identity.
#include "app/foundation/config_read_cache.h"

#include "app/foundation/json_file.h"
#include "platform/os/folder_changes.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace vx::foundation {

namespace {

std::int64_t ns_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Counts the changes this process made to configuration files; an identity kept for requests
// holds while the count stands where it stood when the identity was taken.
std::atomic<std::uint64_t> g_config_changes{0};

// How long a file's identity taken for a request serves the requests after it.
std::atomic<std::int64_t> g_identity_life_ns{1'000'000'000};

// A clock that costs no system call: its few milliseconds of resolution are nothing beside the
// second an identity is kept.
std::int64_t coarse_now_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return ns_of(t);
}

struct KeptIdentity {
  std::optional<FileIdentity> identity;
  std::int64_t taken_ns = 0;
  std::uint64_t changes = 0;
  bool fresh(std::int64_t now, std::uint64_t changes_now, std::int64_t life) const {
    return changes == changes_now && now - taken_ns < life;
  }
};

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using KeptIdentities = std::unordered_map<std::string, KeptIdentity, PathHash, std::equal_to<>>;
constexpr std::size_t kMaxKeptIdentities = 512;  // beyond, a table starts over

// The identities every request thread shares: each file is looked at at most once per life,
// whatever the number of threads. Each thread keeps a copy of those it used in front of it, so
// that a request's dozen look-ups take no lock.
struct SharedIdentities {
  std::mutex mutex;
  KeptIdentities kept;
};
SharedIdentities& shared_identities() {
  static SharedIdentities* s = new SharedIdentities;  // used by threads that outlive main()
  return *s;
}

// The folders of the kept files are watched: a change another process makes to one of them is
// seen by the next request, and the second's life is only what holds where nothing watches.
os::FolderChanges& folder_changes() {
  static os::FolderChanges* changes = new os::FolderChanges;  // used by threads that outlive main()
  return *changes;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

struct RequestFiles {
  bool active = false;
  KeptIdentities kept;
};
thread_local RequestFiles t_request_files;

void keep(KeptIdentities& table, const std::string& path, const KeptIdentity& kept) {
  if (table.size() >= kMaxKeptIdentities && table.find(path) == table.end()) table.clear();
  table.insert_or_assign(path, kept);
}

}  // namespace

void begin_request_file_memo() {
  t_request_files.active = true;
  // What other processes changed since the last request: a kept file among it, or changes the
  // kernel could not tell, make the identities be taken afresh.
  SharedIdentities& shared = shared_identities();
  bool kept_changed = false;
  const bool complete = folder_changes().take([&](const std::string& path) {
    if (kept_changed) return;
    std::lock_guard lock(shared.mutex);
    kept_changed = shared.kept.count(path) > 0;
  });
  if (kept_changed || !complete) note_config_files_changed();
}

void end_request_file_memo() { t_request_files.active = false; }

void note_config_files_changed() { g_config_changes.fetch_add(1, std::memory_order_acq_rel); }

void set_request_identity_life(std::chrono::nanoseconds life) {
  g_identity_life_ns.store(life.count(), std::memory_order_relaxed);
}

namespace {

std::optional<FileIdentity> request_identity(const std::string& path, bool afresh) {
  RequestFiles& r = t_request_files;
  if (!r.active) return file_identity(path);
  const std::int64_t now = coarse_now_ns();
  const std::int64_t life = g_identity_life_ns.load(std::memory_order_relaxed);
  SharedIdentities& shared = shared_identities();
  if (!afresh) {
    const std::uint64_t changes = g_config_changes.load(std::memory_order_acquire);
    if (auto it = r.kept.find(std::string_view(path)); it != r.kept.end() && it->second.fresh(now, changes, life))
      return it->second.identity;
    std::lock_guard lock(shared.mutex);
    if (auto it = shared.kept.find(std::string_view(path)); it != shared.kept.end() && it->second.fresh(now, changes, life)) {
      keep(r.kept, path, it->second);
      return it->second.identity;
    }
  }
  // The folder is watched before the file is looked at, so that no change falls between the two;
  // the count is read before the stat, so that a change noted after it makes what it gave stale.
  folder_changes().watch(folder_of(path));
  const std::uint64_t changes = g_config_changes.load(std::memory_order_acquire);
  const KeptIdentity taken{file_identity(path), now, changes};
  keep(r.kept, path, taken);
  std::lock_guard lock(shared.mutex);
  if (shared.kept.size() >= kMaxKeptIdentities && !shared.kept.count(path)) {
    // Starting over forgets files whose changes would no longer be noticed: every thread's
    // copies go with them.
    shared.kept.clear();
    note_config_files_changed();
  }
  shared.kept.insert_or_assign(path, taken);
  return taken.identity;
}

}  // namespace

std::optional<FileIdentity> request_file_identity(const std::string& path) { return request_identity(path, false); }

std::optional<FileIdentity> retake_request_file_identity(const std::string& path) {
  return request_identity(path, true);
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.mtime_ns = ns_of(st.st_mtim);
  id.ctime_ns = ns_of(st.st_ctim);
  return id;
}

std::optional<FilesKey> settled_files_key(const std::vector<std::string>& paths, std::chrono::nanoseconds recent_window) {
  FilesKey key;
  key.reserve(paths.size());
  const std::int64_t settled_before = now_ns() - recent_window.count();
  for (const std::string& path : paths) {
    std::optional<FileIdentity> id = request_file_identity(path);
    if (id && std::max(id->mtime_ns, id->ctime_ns) >= settled_before) return std::nullopt;
    key.push_back(id);
  }
  return key;
}

std::shared_ptr<const json::Json> ConfigReadCache::read(const std::string& path) {
  return read(path, file_identity(path));
}

std::shared_ptr<const json::Json> ConfigReadCache::read(const std::string& path, const FileIdentity& seen) {
  return read(path, std::optional<FileIdentity>(seen));
}

std::shared_ptr<const json::Json> ConfigReadCache::read(const std::string& path,
                                                        const std::optional<FileIdentity>& before) {
  if (before) {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.identity == *before) return it->second.document;
  }
  auto document = std::make_shared<const json::Json>(read_json_file(path));
  // Kept only when the file stood still while it was read and has not just been written.
  const std::optional<FileIdentity> after = file_identity(path);
  const bool settled = before && after && *before == *after &&
                       std::max(after->mtime_ns, after->ctime_ns) < now_ns() - recent_window_ns_;
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (settled) {
    if (entries_.size() >= kMaxFiles && !entries_.count(path)) entries_.clear();
    entries_[path] = Entry{*after, document};
  } else {
    entries_.erase(path);
  }
  return document;
}

void ConfigReadCache::forget(const std::string& path) {
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    entries_.erase(path);
  }
  note_config_files_changed();
}

void ConfigReadCache::keep_written(const std::string& path, std::string_view bytes) {
  std::shared_ptr<const json::Json> document;
  try {
    document = std::make_shared<const json::Json>(json::loads(bytes));
  } catch (const std::exception&) {
    document = nullptr;  // read from the file as any other
  }
  const std::optional<FileIdentity> written = file_identity(path);
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (document && written) {
      if (entries_.size() >= kMaxFiles && !entries_.count(path)) entries_.clear();
      entries_[path] = Entry{*written, std::move(document)};
    } else {
      entries_.erase(path);
    }
  }
  note_config_files_changed();
}

ConfigReadCache& config_read_cache() {
  static ConfigReadCache* cache = new ConfigReadCache();  // used by threads that outlive main()
  return *cache;
}

}  // namespace vx::foundation
