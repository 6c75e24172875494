// Parsed configuration files kept by file identity.
#include "app/foundation/config_read_cache.h"

#include "app/foundation/json_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vx::foundation {

namespace {

std::int64_t ns_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Counts the changes this process made to configuration files; a request's remembered
// identities hold while it stands where it stood when they were taken.
std::atomic<std::uint64_t> g_config_changes{0};

struct RequestFiles {
  bool active = false;
  std::uint64_t changes = 0;
  struct Entry {
    std::string path;
    std::optional<FileIdentity> identity;
  };
  std::vector<Entry> entries;  // a page reads a dozen files: a list beats a hash here
  static constexpr std::size_t kMaxEntries = 64;
};
thread_local RequestFiles t_request_files;

}  // namespace

void begin_request_file_memo() {
  RequestFiles& r = t_request_files;
  r.entries.clear();
  r.changes = g_config_changes.load(std::memory_order_acquire);
  r.active = true;
}

void end_request_file_memo() {
  RequestFiles& r = t_request_files;
  r.active = false;
  r.entries.clear();
}

void note_config_files_changed() { g_config_changes.fetch_add(1, std::memory_order_acq_rel); }

namespace {

std::optional<FileIdentity> request_identity(const std::string& path, bool afresh) {
  RequestFiles& r = t_request_files;
  if (!r.active) return file_identity(path);
  // Read before the stat: a change noted after it is seen at the next look-up.
  const std::uint64_t changes = g_config_changes.load(std::memory_order_acquire);
  if (changes != r.changes) {
    r.entries.clear();
    r.changes = changes;
  }
  auto it = std::find_if(r.entries.begin(), r.entries.end(),
                         [&](const RequestFiles::Entry& e) { return e.path == path; });
  if (it != r.entries.end() && !afresh) return it->identity;
  std::optional<FileIdentity> id = file_identity(path);
  if (it != r.entries.end()) it->identity = id;
  else if (r.entries.size() < RequestFiles::kMaxEntries) r.entries.push_back({path, id});
  return id;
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
    std::optional<FileIdentity> id = file_identity(path);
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

ConfigReadCache& config_read_cache() {
  static ConfigReadCache* cache = new ConfigReadCache();  // used by threads that outlive main()
  return *cache;
}

}  // namespace vx::foundation
