// The semantic model files: one bundle per dataset in CONFIG_DIR/semantic_models/<id>.json.
//
// Files are written whole through a temporary file renamed over the old one, each
// load-change-save cycle of one file holds that file's mutex, and a file that exists but does
// not parse is never overwritten (saves fail until it parses again or is removed), so a crash or
// a damaged file never turns a dataset's profiles into the empty default.
//
// Written form: the bundle as JSON, two blanks of indent per level, key ": " value, "," at line
// ends, characters outside ASCII as themselves, no line break after the last brace.
#pragma once

#include "data/semantic/bundle.h"
#include "platform/py/datetime.h"

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vx::charts {

// A save met a file that exists but does not parse; nothing was written.
class SemanticModelFileDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The written text of a bundle.
std::string semantic_bundle_text(const Json& bundle);

// The store on one directory (CONFIG_DIR/semantic_models in the application, any directory in
// tests), with the clock that stamps saves.
class SemanticModelStore {
 public:
  using Clock = std::function<py::DateTime()>;
  explicit SemanticModelStore(std::string models_dir, Clock now = &py::now_local);

  const std::string& dir() const noexcept { return dir_; }

  // The directory, created with its parents when absent.
  std::string ensure_semantic_models_dir() const;

  // The file of a dataset: the id's text, trimmed, each run of characters other than
  // A-Z a-z 0-9 _ . - replaced by one "_", then ".json". Creates the directory.
  // Throws std::invalid_argument "etl_id is required" for an id that is empty after trimming.
  std::string _semantic_model_path(const Json& etl_id) const;

  // The stored bundle, or the default bundle when there is no file or it cannot be read or
  // parsed (the file is left as it is). Never writes.
  SemanticModelBundle load_semantic_model_bundle(const Json& etl_id, const Json& available_columns = nullptr) const;

  // The active profile of the stored bundle.
  SemanticModel load_semantic_model(const Json& etl_id, const Json& available_columns = nullptr) const;

  // Writes the normalised bundle, every profile and the bundle stamped with the local time
  // (ISO 8601, microseconds unless zero), and returns it. Every failure reaches the caller
  // (SemanticModelFileDamaged, std::invalid_argument, std::system_error, ...).
  SemanticModelBundle save_semantic_model_bundle(const Json& etl_id, const Json& bundle,
                                                 const Json& available_columns = nullptr) const;

  // Saves one model as the active profile: it replaces the stored profile of its id (or is
  // appended), the other profiles stay. Returns the model as it now stands in the file.
  SemanticModel save_semantic_model(const Json& etl_id, const Json& model, const Json& available_columns = nullptr) const;

  // True when a file was removed, false when there was none.
  bool delete_semantic_model(const Json& etl_id) const;

  // What save_semantic_model_bundle would write, for a caller that already holds
  // semantic_model_file_mutex of the dataset's file and writes it with others as one. Throws
  // SemanticModelFileDamaged as the save does.
  struct BundleFile {
    std::string path;
    std::string text;
    std::optional<unsigned> mode;
  };
  BundleFile semantic_model_bundle_file_held(const Json& etl_id, const Json& bundle) const;

 private:
  // Stamps and writes a normalised bundle; the caller holds the file's mutex.
  SemanticModelBundle save_locked(const std::string& path, SemanticModelBundle normalized) const;
  void stamp(SemanticModelBundle& normalized) const;

  std::string dir_;
  Clock now_;
};

// The mutex every load-change-save cycle of the semantic model file at `path` holds.
std::mutex& semantic_model_file_mutex(const std::string& path);

// CONFIG_DIR joined with "semantic_models" (needs the foundation's directories).
const std::string& SEMANTIC_MODELS_DIR();

// The operations above on the application's directory.
std::string ensure_semantic_models_dir();
std::string _semantic_model_path(const Json& etl_id);
SemanticModelBundle load_semantic_model_bundle(const Json& etl_id, const Json& available_columns = nullptr);
SemanticModel load_semantic_model(const Json& etl_id, const Json& available_columns = nullptr);
SemanticModelBundle save_semantic_model_bundle(const Json& etl_id, const Json& bundle,
                                               const Json& available_columns = nullptr);
SemanticModel save_semantic_model(const Json& etl_id, const Json& model, const Json& available_columns = nullptr);
bool delete_semantic_model(const Json& etl_id);
SemanticModelStore::BundleFile semantic_model_bundle_file_held(const Json& etl_id, const Json& bundle);

}  // namespace vx::charts
