// The JSON configuration store: whole-file loads with a defaults fallback, atomic whole-file
// saves, and load-change-save cycles serialised per file.
#pragma once

#include "app/foundation/config_read_cache.h"
#include "app/foundation/directories.h"
#include "app/foundation/print_sink.h"
#include "platform/json/json.h"
#include "platform/os/named_mutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

namespace vx::foundation {

using json::Json;

// Works on the configuration and defaults directories of `dirs`, which must outlive the store,
// prints its messages to `print` and keeps parses in `cache` (the process-wide one unless a test
// gives its own). Cheap to make.
class ConfigStore {
 public:
  ConfigStore(const Directories& dirs, PrintSink print, ConfigReadCache& cache = config_read_cache())
      : dirs_(dirs), print_(std::move(print)), cache_(cache) {}

  // The configuration file's value; when no entry of that name exists, the defaults file's
  // value; else the fallback: `default_data` unless it is absent or null, then an empty object.
  // A configuration file that exists but cannot be read or parsed gives the fallback (the
  // defaults file is not consulted) and is remembered as damaged. Never throws for a file.
  // An unchanged file is not parsed again: the parse is kept by the file's identity
  // (config_read_cache.h) and every save here drops it.
  Json load_config_json(std::string_view file_name, std::optional<Json> default_data = std::nullopt) const;
  // The same value, shared and never changed: no copy of a kept parse, for callers that only read.
  std::shared_ptr<const Json> load_config_document(std::string_view file_name,
                                                   std::optional<Json> default_data = std::nullopt) const;

  // Writes `data` in the written form of configuration files through a temporary file renamed
  // over the target. Returns false with a printed reason when the file cannot be written, a
  // text is not valid UTF-8, or the existing file is damaged (never overwritten).
  bool save_config_json(std::string_view file_name, const Json& data) const;

  // Loads, applies `change` and saves while holding the file's mutex and the advisory lock
  // beside it (config_file_lock), so that concurrent updates of one file, from this process or
  // another one on the same folder, are never lost; the load reads the file itself, never a kept parse. An
  // exception from `change` saves nothing and propagates. Returns the result of the save.
  bool update_config_json(std::string_view file_name, const std::function<void(Json&)>& change,
                          std::optional<Json> default_data = std::nullopt) const;

  // Several files changed as one: each is locked (in path order, so that two such changes never
  // wait for each other) and read from the file itself (`default_data` when missing), `change`
  // gets the values in the order given, and the files whose value it altered are written all or
  // none, across crashes too (replace_files_as_one). False with a printed reason when one of the
  // files is damaged (`change` is not called) or the write fails: nothing is written then. An
  // exception from `change` saves nothing and propagates.
  struct FileAndDefault {
    std::string file_name;
    Json default_data;
  };
  bool update_config_files(const std::vector<FileAndDefault>& files,
                           const std::function<void(std::vector<Json>& values)>& change) const;

  // For a caller that already holds config_file_lock of the file (a change spanning several
  // files): the load reads the file itself, never a kept parse; the save is save_config_json's.
  Json load_config_json_held(std::string_view file_name, std::optional<Json> default_data = std::nullopt) const;
  bool save_config_json_held(std::string_view file_name, const Json& data) const;

 private:
  enum class Read { cached, fresh };
  std::shared_ptr<const Json> load(std::string_view file_name, std::optional<Json> default_data, Read how) const;
  bool save_locked(const std::string& path, std::string_view file_name, const Json& data) const;

  const Directories& dirs_;
  PrintSink print_;
  ConfigReadCache& cache_;
};

// The mutex that serialises every load-change-save cycle of the file at `path` in the process.
std::mutex& config_file_mutex(const std::string& path);
// The whole turn on the file at `path`: its mutex, then the lock file beside it that other
// processes on the same folder (the health-check suites among them) take as well.
std::unique_ptr<os::FileLock> config_file_lock(const std::string& path);

// The same on the process-wide directories and sink (after `init`).
Json load_config_json(std::string_view file_name, std::optional<Json> default_data = std::nullopt);
std::shared_ptr<const Json> load_config_document(std::string_view file_name,
                                                 std::optional<Json> default_data = std::nullopt);
bool save_config_json(std::string_view file_name, const Json& data);
bool update_config_json(std::string_view file_name, const std::function<void(Json&)>& change,
                        std::optional<Json> default_data = std::nullopt);
Json load_config_json_held(std::string_view file_name, std::optional<Json> default_data = std::nullopt);
bool save_config_json_held(std::string_view file_name, const Json& data);
bool update_config_files(const std::vector<ConfigStore::FileAndDefault>& files,
                         const std::function<void(std::vector<Json>& values)>& change);

}  // namespace vx::foundation
