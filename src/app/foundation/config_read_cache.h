// Parsed configuration files kept by the identity of the file they came from, so that the many
// reads of an unchanged file per request cost a stat instead of a read and a parse.
#pragma once

#include "platform/json/json.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::foundation {

// What tells one version of a file from another without reading it: a rename puts another inode
// in place, a write changes the size or the times. The change time is kept beside the
// modification time because no program can set it back: a file rewritten in place with the same
// size and its old modification time restored is still told apart.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (following links); nullopt when there is none to stat.
std::optional<FileIdentity> file_identity(const std::string& path);

// Every request reads the same few configuration files, several times each (the session check,
// the page, the context of its template). While a request is being answered on this thread, a
// file's identity is taken at most once a second for all request threads together, and handed
// to every look-up of that time; any change this process makes to a configuration file (a save
// through the configuration store, ConfigReadCache::forget) makes the identities be taken
// afresh, so a request sees its own writes and those of the other threads at once. The folders
// of those files are watched: a file that another process writes and closes, replaces, removes
// or creates shows at the next request (within the second where its folder cannot be watched,
// or for a write to a file held open). Outside a request (background runs, start-up) every
// look-up stats the file.
void begin_request_file_memo();
void end_request_file_memo();
// file_identity(path), as taken for requests within the last second.
std::optional<FileIdentity> request_file_identity(const std::string& path);
// file_identity(path) now, kept for the requests after it (for a reader that found the file no
// longer as its kept identity says).
std::optional<FileIdentity> retake_request_file_identity(const std::string& path);
// Makes the identities kept for requests be taken afresh (after a change to a file).
void note_config_files_changed();
// How long an identity taken for a request serves (one second; tests shorten it).
void set_request_identity_life(std::chrono::nanoseconds life);

// The identities of the files at `paths` (nullopt where there is none), in their order, as
// request_file_identity gives them: what a value derived from those files is kept by. Nothing
// (no key) while one of them was written within the last `recent_window`: its identity may not
// tell that write from the next one yet.
using FilesKey = std::vector<std::optional<FileIdentity>>;
std::optional<FilesKey> settled_files_key(const std::vector<std::string>& paths,
                                          std::chrono::nanoseconds recent_window = std::chrono::seconds(2));

class ConfigReadCache {
 public:
  // File times move in steps of the file system's time-stamp granularity (milliseconds on
  // Linux, two seconds on some), so two writes within one step can leave the same identity. A
  // file whose modification or change time lies within `recent_window` of now is therefore read
  // every time and not kept.
  explicit ConfigReadCache(std::chrono::nanoseconds recent_window = std::chrono::seconds(2))
      : recent_window_ns_(recent_window.count()) {}

  // The document of the file at `path`, shared and never changed: the kept one while the file's
  // identity is the one it was read at, else read and parsed afresh. Throws as read_json_file
  // does when the file cannot be read or parsed; nothing is kept then.
  std::shared_ptr<const json::Json> read(const std::string& path);
  // The same for a caller that has just taken the file's identity (`seen`, by file_identity).
  std::shared_ptr<const json::Json> read(const std::string& path, const FileIdentity& seen);

  // Drops what is kept for `path` (a failed write through the configuration store does) and what
  // requests remember of any file (note_config_files_changed).
  void forget(const std::string& path);
  // Keeps `bytes`, just written to `path` by this process under the file's lock, as the file's
  // document by the identity the file has now, and drops what requests remember of any file.
  // Every reader then shares that one parse rather than each parsing the file anew while the
  // write is recent (a store written every second was never kept otherwise); the new file's
  // inode and times tell the next write, this process's or another's, from it.
  void keep_written(const std::string& path, std::string_view bytes);

  // At most this many files are kept; beyond, the cache starts over.
  static constexpr std::size_t kMaxFiles = 256;

 private:
  std::shared_ptr<const json::Json> read(const std::string& path, const std::optional<FileIdentity>& before);

  const std::int64_t recent_window_ns_;
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const json::Json> document;
  };
  std::shared_mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The process-wide cache the configuration store reads through.
ConfigReadCache& config_read_cache();

}  // namespace vx::foundation
