// The semantic model files.
#include "data/semantic/bundle_store.h"

#include "app/foundation/directories.h"
#include "platform/os/files.h"
#include "platform/os/named_mutex.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace vx::charts {

namespace fs = std::filesystem;

namespace {

// Maps a dataset id to one JSON file and loads, saves or deletes the bundle in it. A save
// normalises its input, derives the path, takes the lock of that path, refuses a damaged file,
// stamps the time and then replaces the file. Loads take no lock and answer the default bundle
// when nothing usable is stored. The free functions at the end run the same operations on the
// application's directory. Stores share no memory of their own, so calls are kept apart by the
// mutex named after the path.
std::string sanitized_file_stem(const Json& etl_id) {
  const std::string text = _safe_text(etl_id);
  std::string out;
  bool in_run = false;
  for (char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-';
    if (kept) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      // A run gives one "_" however many bytes it has, so "q1 / sales" becomes "q1_sales", and
      // "Satış" becomes "Sat_" because the two last letters are four UTF-8 bytes in a row.
      out.push_back('_');
      in_run = true;
    }
  }
  return out;
}

// The parsed file, or nullopt when it cannot be read as one UTF-8 JSON document.
std::optional<Json> read_bundle_file(const std::string& path) {
  try {
    // A read error and a parse error end alike in nullopt, so a file that exists but cannot be
    // opened also counts as damaged and blocks saves.
    return json::loads(os::read_file(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_damaged(const std::string& path) {
  std::error_code ec;
  // An absent file is not damaged; otherwise the first save of a dataset would be refused.
  if (!fs::is_regular_file(path, ec)) return false;
  return !read_bundle_file(path).has_value();
}

void refuse_if_damaged(const std::string& path) {
  if (is_damaged(path)) {
    throw SemanticModelFileDamaged("Error saving " + fs::path(path).filename().string() +
                                   ": existing file is damaged and was not overwritten");
  }
}

// A replaced file keeps the permission bits the operator gave it.
std::optional<unsigned> existing_mode(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // For a new file there are no bits to keep, and nullopt is passed on to the writer.
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  return static_cast<unsigned>(st.permissions() & fs::perms::mask);
}

std::mutex& file_mutex(const std::string& path) { return semantic_model_file_mutex(path); }

// Absent and unreadable files look the same to the caller here. Code that writes back what it
// loaded must therefore call refuse_if_damaged first.
SemanticModelBundle load_from(const std::string& path, const Json& etl_id, const Json& available_columns) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return _default_bundle(etl_id);
  std::optional<Json> parsed = read_bundle_file(path);
  if (!parsed) return _default_bundle(etl_id);
  return normalize_semantic_bundle(*parsed, etl_id, available_columns);
}

}  // namespace

std::string semantic_bundle_text(const Json& bundle) {
  json::DumpOptions o;
  o.indent = 2;
  o.ensure_ascii = false;
  o.non_finite_as_null = true;  // a stored file is strict JSON
  return json::dumps(bundle, o);
}

SemanticModelStore::SemanticModelStore(std::string models_dir, Clock now)
    : dir_(std::move(models_dir)), now_(std::move(now)) {}

std::string SemanticModelStore::ensure_semantic_models_dir() const {
  fs::create_directories(dir_);  // an existing directory is no error
  return dir_;
}

std::string SemanticModelStore::_semantic_model_path(const Json& etl_id) const {
  const std::string stem = sanitized_file_stem(etl_id);
  // The stem is empty only for a blank id, since other text leaves at least one "_". The test
  // comes before the directory is created, so a rejected id leaves no trace on disk.
  if (stem.empty()) throw std::invalid_argument("etl_id is required");
  ensure_semantic_models_dir();
  return (fs::path(dir_) / (stem + ".json")).string();
}

SemanticModelBundle SemanticModelStore::load_semantic_model_bundle(const Json& etl_id,
                                                                   const Json& available_columns) const {
  // Reading without the lock works because saves rename a finished file into place: a reader meets
  // the old text or the new one, not a mixture.
  return load_from(_semantic_model_path(etl_id), etl_id, available_columns);
}

SemanticModel SemanticModelStore::load_semantic_model(const Json& etl_id, const Json& available_columns) const {
  return get_active_semantic_profile(load_semantic_model_bundle(etl_id, available_columns), etl_id, available_columns);
}

// The clock is read once, so the bundle and its profiles carry the same text, including profiles
// this save did not change. Needs a normalised bundle, where "profiles" is a list of records.
void SemanticModelStore::stamp(SemanticModelBundle& normalized) const {
  const std::string stamp = py::isoformat(now_());
  normalized["updated_at"] = stamp;
  for (auto& p : normalized["profiles"]) p["updated_at"] = stamp;
}

SemanticModelBundle SemanticModelStore::save_locked(const std::string& path, SemanticModelBundle normalized) const {
  // Checked under the caller's lock and before anything is written, so a refusal leaves the file
  // as it was.
  refuse_if_damaged(path);
  stamp(normalized);
  // The mode is read from the old file before the write replaces it.
  os::atomic_write_file(path, semantic_bundle_text(normalized), existing_mode(path));
  return normalized;
}

SemanticModelBundle SemanticModelStore::save_semantic_model_bundle(const Json& etl_id, const Json& bundle,
                                                                   const Json& available_columns) const {
  SemanticModelBundle normalized = normalize_semantic_bundle(bundle, etl_id, available_columns);
  const std::string path = _semantic_model_path(etl_id);
  // The lock is chosen by the path, so the path is worked out first. The input does not depend on
  // the stored file, which is why normalising can stay outside the lock.
  os::FileLock lock(file_mutex(path), path);
  return save_locked(path, std::move(normalized));
}

// Takes no lock: the caller already holds the file's std::mutex, and locking that again on the
// same thread is undefined behaviour. The caller must keep holding it until the returned text is
// written, or another save could come between.
SemanticModelStore::BundleFile SemanticModelStore::semantic_model_bundle_file_held(const Json& etl_id,
                                                                                 const Json& bundle) const {
  const std::string path = _semantic_model_path(etl_id);
  refuse_if_damaged(path);
  SemanticModelBundle normalized = normalize_semantic_bundle(bundle, etl_id);
  stamp(normalized);
  return {path, semantic_bundle_text(normalized), existing_mode(path)};
}

SemanticModel SemanticModelStore::save_semantic_model(const Json& etl_id, const Json& model,
                                                      const Json& available_columns) const {
  SemanticModel m = normalize_semantic_model(model, etl_id, available_columns);
  const std::string path = _semantic_model_path(etl_id);
  // Held from the load to the write, so two saves of different profiles cannot each start from the
  // same old list and lose the other's change.
  os::FileLock lock(file_mutex(path), path);

  // The model takes the place of the stored profile of its id; the dataset's other profiles
  // stay. Without a file there are no other profiles (the default one was never saved).
  Json profiles = Json::array();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    // load_from would answer a damaged file with the default bundle, and the merge would then go
    // on without the stored profiles.
    refuse_if_damaged(path);
    profiles = load_from(path, etl_id, nullptr)["profiles"];
  }
  // A reference into m, used until the record is built; m is therefore copied into the list below
  // and not moved.
  const std::string& id = m["profile_id"].get_ref<const std::string&>();
  bool replaced = false;
  for (auto& p : profiles) {
    if (p["profile_id"] == id) {
      p = m;
      replaced = true;
      break;
    }
  }
  if (!replaced) profiles.push_back(m);

  Json record = Json::object();
  record["etl_id"] = etl_id;
  record["active_profile_id"] = id;
  record["profiles"] = std::move(profiles);
  // Normalising the merged record settles the active id and brings the stored profiles and the new
  // one to the same form before the write.
  SemanticModelBundle saved = save_locked(path, normalize_semantic_bundle(record, etl_id, available_columns));
  return get_active_semantic_profile(saved, etl_id, available_columns);
}

bool SemanticModelStore::delete_semantic_model(const Json& etl_id) const {
  const std::string path = _semantic_model_path(etl_id);
  os::FileLock lock(file_mutex(path), path);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // present and is removed; the removal takes the link, not its target.
  if (!fs::exists(fs::symlink_status(path, ec))) return false;
  fs::remove(path);  // throws std::filesystem::error with the system's reason
  return true;
}

const std::string& SEMANTIC_MODELS_DIR() {
  // Worked out on the first call and kept for the life of the process, so the directories must be
  // settled before then.
  static const std::string dir = (fs::path(foundation::directories().CONFIG_DIR) / "semantic_models").string();
  return dir;
}

namespace {
// A store holds just a directory and a clock, so building one for each call is cheap and loses no
// state.
SemanticModelStore app_store() { return SemanticModelStore(SEMANTIC_MODELS_DIR()); }
}  // namespace

std::string ensure_semantic_models_dir() { return app_store().ensure_semantic_models_dir(); }
std::string _semantic_model_path(const Json& etl_id) { return app_store()._semantic_model_path(etl_id); }
SemanticModelBundle load_semantic_model_bundle(const Json& etl_id, const Json& available_columns) {
  return app_store().load_semantic_model_bundle(etl_id, available_columns);
}
SemanticModel load_semantic_model(const Json& etl_id, const Json& available_columns) {
  return app_store().load_semantic_model(etl_id, available_columns);
}
SemanticModelBundle save_semantic_model_bundle(const Json& etl_id, const Json& bundle, const Json& available_columns) {
  return app_store().save_semantic_model_bundle(etl_id, bundle, available_columns);
}
SemanticModel save_semantic_model(const Json& etl_id, const Json& model, const Json& available_columns) {
  return app_store().save_semantic_model(etl_id, model, available_columns);
}
bool delete_semantic_model(const Json& etl_id) { return app_store().delete_semantic_model(etl_id); }
SemanticModelStore::BundleFile semantic_model_bundle_file_held(const Json& etl_id, const Json& bundle) {
  return app_store().semantic_model_bundle_file_held(etl_id, bundle);
}

// The name is built from the path's text. Callers should pass the string _semantic_model_path
// returns, because another spelling of the same file gives another name.
std::mutex& semantic_model_file_mutex(const std::string& path) { return os::named_mutex("semantic-model-file:" + path); }

}  // namespace vx::charts
