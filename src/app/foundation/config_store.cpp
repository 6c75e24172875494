// The JSON configuration store.
#include "app/foundation/config_store.h"

#include "app/foundation/config_read_cache.h"
#include "app/foundation/json_file.h"
#include "app/foundation/migration.h"
#include "app/foundation/path_text.h"
#include "app/foundation/write_failure.h"
#include "app/foundation/write_journal.h"
#include "platform/os/files.h"
#include "platform/os/named_mutex.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace vx::foundation {
namespace fs = std::filesystem;

namespace {

bool entry_exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::path(p), ec);
}

Json fallback_of(std::optional<Json>&& default_data) {
  if (!default_data || default_data->is_null()) return Json::object();
  return std::move(*default_data);
}

// Paths of configuration files that exist but did not parse at their last load. A save never
// replaces such a file: the fallback a caller got from it would overwrite every record in it.
class DamagedFiles {
 public:
  void mark(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    if (paths_.insert(path).second) count_.fetch_add(1, std::memory_order_release);
  }
  void clear(const std::string& path) {
    if (count_.load(std::memory_order_acquire) == 0) return;  // the usual case costs no lock
    std::lock_guard<std::mutex> g(lock_);
    if (paths_.erase(path)) count_.fetch_sub(1, std::memory_order_release);
  }
  bool marked(const std::string& path) {
    if (count_.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> g(lock_);
    return paths_.count(path) != 0;
  }

 private:
  std::mutex lock_;
  std::unordered_set<std::string> paths_;
  std::atomic<std::size_t> count_{0};
};

DamagedFiles& damaged_files() {
  static DamagedFiles d;
  return d;
}

// A marked file stays damaged until it parses again or is removed.
bool still_damaged(const std::string& path) {
  if (!damaged_files().marked(path)) return false;
  if (entry_exists(path)) {
    try {
      read_json_file(path);
    } catch (const std::exception&) {
      return true;
    }
  }
  damaged_files().clear(path);
  return false;
}

// Every configuration file is the owner's alone, whatever mode an older copy had.
std::optional<unsigned> write_mode(const std::string&, std::string_view) { return 0600; }

}  // namespace

std::mutex& config_file_mutex(const std::string& path) { return os::named_mutex("config-file:" + path); }

std::unique_ptr<os::FileLock> config_file_lock(const std::string& path) {
  return std::make_unique<os::FileLock>(config_file_mutex(path), path);
}

Json ConfigStore::load_config_json(std::string_view file_name, std::optional<Json> default_data) const {
  return *load(file_name, std::move(default_data), Read::cached);
}

std::shared_ptr<const Json> ConfigStore::load_config_document(std::string_view file_name,
                                                              std::optional<Json> default_data) const {
  return load(file_name, std::move(default_data), Read::cached);
}

std::shared_ptr<const Json> ConfigStore::load(std::string_view file_name, std::optional<Json> default_data,
                                              Read how) const {
  const std::string name(file_name);
  const std::string path = get_config_path(dirs_, file_name);
  const bool cached = how == Read::cached;
  // One stat per file tells whether it exists and, for a kept parse, whether it changed; a
  // cached read takes it once per request (request_file_identity).
  auto identity = [cached](const std::string& p) { return cached ? request_file_identity(p) : file_identity(p); };
  // The document of the file as `seen`; nullptr when the file has gone since. A request's
  // identity may be older than the file: a read that fails on it is done again on the file's
  // identity now, so that a file replaced or removed meanwhile is not taken for a damaged one.
  auto read = [this, cached](const std::string& p, std::optional<FileIdentity>& seen) -> std::shared_ptr<const Json> {
    if (!cached) return std::make_shared<const Json>(read_json_file(p));
    try {
      return cache_.read(p, *seen);
    } catch (const std::exception&) {
      std::optional<FileIdentity> now = retake_request_file_identity(p);
      if (now == seen) throw;
      seen = now;
      return seen ? cache_.read(p, *seen) : nullptr;
    }
  };
  auto fallback = [&] { return std::make_shared<const Json>(fallback_of(std::move(default_data))); };
  if (std::optional<FileIdentity> seen = identity(path)) {
    try {
      if (std::shared_ptr<const Json> value = read(path, seen)) {
        damaged_files().clear(path);
        return value;
      }
    } catch (const std::exception& e) {
      damaged_files().mark(path);
      print_("Error loading " + name + ": " + e.what());
      return fallback();
    }
  }
  const std::string default_path = join_path(dirs_.DEFAULTS_DIR, file_name);
  if (std::optional<FileIdentity> seen = identity(default_path)) {
    try {
      if (std::shared_ptr<const Json> value = read(default_path, seen)) return value;
    } catch (const std::exception& e) {
      print_("Error loading default " + name + ": " + e.what());
    }
  }
  return fallback();
}

bool ConfigStore::save_locked(const std::string& path, std::string_view file_name, const Json& data) const {
  const std::string name(file_name);
  note_write_outcome(false);
  if (still_damaged(path)) {
    print_("Error saving " + name + ": existing file is damaged and was not overwritten");
    return false;
  }
  try {
    // A string that is not UTF-8 has no JSON form: the writer refuses it.
    const std::string text = json::dumps_config(data);
    os::atomic_write_file(path, text, write_mode(path, file_name));
    cache_.keep_written(path, text);
    return true;
  } catch (const std::exception& e) {
    cache_.forget(path);
    note_write_outcome(lacks_space(std::current_exception()));
    print_("Error saving " + name + ": " + e.what());
    return false;
  }
}

bool ConfigStore::save_config_json(std::string_view file_name, const Json& data) const {
  ensure_config_dir(dirs_, print_);
  const std::string path = get_config_path(dirs_, file_name);
  os::FileLock turn(config_file_mutex(path), path);
  return save_locked(path, file_name, data);
}

bool ConfigStore::update_config_json(std::string_view file_name, const std::function<void(Json&)>& change,
                                     std::optional<Json> default_data) const {
  const std::string path = get_config_path(dirs_, file_name);
  // The folder first, so that the lock file beside the target can be made.
  ensure_config_dir(dirs_, print_);
  os::FileLock turn(config_file_mutex(path), path);
  note_write_outcome(false);  // a change that throws saves nothing, for its own reason
  // Read from the file itself under the lock, never from a kept copy, so that the change applies
  // to what is on disk now.
  Json value = *load(file_name, std::move(default_data), Read::fresh);
  change(value);
  return save_locked(path, file_name, value);
}

bool ConfigStore::update_config_files(const std::vector<FileAndDefault>& files,
                                      const std::function<void(std::vector<Json>& values)>& change) const {
  std::vector<std::string> paths;
  for (const FileAndDefault& f : files) paths.push_back(get_config_path(dirs_, f.file_name));
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
  // Each file's lock as every other update takes it: its mutex and the lock file beside it.
  std::vector<std::unique_ptr<os::FileLock>> locks;
  for (std::size_t k = 0; k < order.size(); ++k)
    if (k == 0 || paths[order[k]] != paths[order[k - 1]]) locks.push_back(config_file_lock(paths[order[k]]));
  note_write_outcome(false);  // a change that throws saves nothing, for its own reason
  std::vector<Json> values;
  for (const FileAndDefault& f : files) values.push_back(*load(f.file_name, f.default_data, Read::fresh));
  // A change spanning the files reads every one of them: one that is damaged (its value the
  // fallback) lets none be written.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (still_damaged(paths[i])) {
      print_("Error saving " + files[i].file_name + ": existing file is damaged and was not overwritten");
      return false;
    }
  const std::vector<Json> before = values;
  change(values);
  ensure_config_dir(dirs_, print_);
  std::vector<FileReplacement> writes;
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (values[i] == before[i]) continue;
    names += (names.empty() ? "" : ", ") + files[i].file_name;
    try {
      writes.push_back({paths[i], json::dumps_config(values[i]), write_mode(paths[i], files[i].file_name)});
    } catch (const std::exception& e) {
      print_("Error saving " + files[i].file_name + ": " + e.what());
      return false;
    }
  }
  if (writes.empty()) return true;
  bool written = true;
  try {
    replace_files_as_one(dirs_.CONFIG_DIR, writes);
  } catch (const std::exception& e) {
    note_write_outcome(lacks_space(std::current_exception()));
    print_("Error saving " + names + ": " + e.what());
    written = false;
  }
  for (const FileReplacement& w : writes) {
    if (written) cache_.keep_written(w.path, w.bytes);
    else cache_.forget(w.path);
  }
  return written;
}

Json ConfigStore::load_config_json_held(std::string_view file_name, std::optional<Json> default_data) const {
  return *load(file_name, std::move(default_data), Read::fresh);
}

bool ConfigStore::save_config_json_held(std::string_view file_name, const Json& data) const {
  ensure_config_dir(dirs_, print_);
  return save_locked(get_config_path(dirs_, file_name), file_name, data);
}

Json load_config_json(std::string_view file_name, std::optional<Json> default_data) {
  return ConfigStore(directories(), print_sink()).load_config_json(file_name, std::move(default_data));
}

std::shared_ptr<const Json> load_config_document(std::string_view file_name, std::optional<Json> default_data) {
  return ConfigStore(directories(), print_sink()).load_config_document(file_name, std::move(default_data));
}

bool save_config_json(std::string_view file_name, const Json& data) {
  return ConfigStore(directories(), print_sink()).save_config_json(file_name, data);
}

bool update_config_json(std::string_view file_name, const std::function<void(Json&)>& change,
                        std::optional<Json> default_data) {
  return ConfigStore(directories(), print_sink()).update_config_json(file_name, change, std::move(default_data));
}

Json load_config_json_held(std::string_view file_name, std::optional<Json> default_data) {
  return ConfigStore(directories(), print_sink()).load_config_json_held(file_name, std::move(default_data));
}

bool save_config_json_held(std::string_view file_name, const Json& data) {
  return ConfigStore(directories(), print_sink()).save_config_json_held(file_name, data);
}

bool update_config_files(const std::vector<ConfigStore::FileAndDefault>& files,
                         const std::function<void(std::vector<Json>& values)>& change) {
  return ConfigStore(directories(), print_sink()).update_config_files(files, change);
}

}  // namespace vx::foundation
