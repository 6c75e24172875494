// Several store files changed as one.
#include "admin/erp_apps/store_commit.h"

#include "admin/erp_apps/keys.h"
#include "app/foundation/config_store.h"
#include "app/foundation/write_failure.h"
#include "app/foundation/write_journal.h"
#include "data/semantic/bundle_store.h"
#include "platform/os/files.h"

#include <filesystem>
#include <system_error>

namespace vx::erp_apps {
namespace fs = std::filesystem;

namespace {

// Prepares changes to several store files under lock and writes them together. The lock calls take
// each file's lock and refuse damaged files, the put calls queue documents by label, and commit
// turns the queue into file texts and hands them over as one replacement. Locking must come before
// putting, since a label is looked up among the locked entries. The locks are owned by the
// StoreCommit object and outlast commit.
void refuse_if_damaged(const std::string& label, const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as existing and is refused
  // below, not treated as an absent file.
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  if (!fs::is_regular_file(path, ec)) throw StoreWriteFailed(path + " is not a regular file");
  try {
    (void)json::loads(os::read_file(path));
  } catch (const std::exception&) {
    throw StoreWriteFailed(label + ": existing file is damaged and was not overwritten");
  }
}

}  // namespace

StoreCommit::Locked& StoreCommit::take(std::string label, std::string path, std::mutex& mutex) {
  auto entry = std::make_unique<Locked>();
  // The lock comes before the damage check, so the file is judged while it is held. If the check
  // throws, the entry and its guard are destroyed.
  entry->guard = std::make_unique<os::FileLock>(mutex, path);
  entry->label = std::move(label);
  entry->path = std::move(path);
  refuse_if_damaged(entry->label, entry->path);
  locked_.push_back(std::move(entry));
  return *locked_.back();
}

std::size_t StoreCommit::find(const std::string& label) const {
  for (std::size_t i = 0; i < locked_.size(); ++i)
    if (locked_[i]->label == label) return i;
  throw std::logic_error(label + " was not locked");
}

Json StoreCommit::lock_config(const std::string& file_name, Json default_data) {
  const std::string path = foundation::get_config_path(file_name);
  take(file_name, path, foundation::config_file_mutex(path));
  return foundation::load_config_json_held(file_name, std::move(default_data));
}

void StoreCommit::lock_semantic(const Json& etl_id) {
  const std::string path = charts::_semantic_model_path(etl_id);
  Locked& entry = take("semantic_models/" + fs::path(path).filename().string(), path, charts::semantic_model_file_mutex(path));
  entry.semantic = true;
  entry.etl_id = etl_id;
}

void StoreCommit::put_config(const std::string& file_name, Json document) {
  pending_.push_back({find(file_name), std::move(document)});
}

void StoreCommit::put_semantic(const Json& etl_id, Json bundle) {
  // Rebuilds the label exactly as lock_semantic formed it; any difference would make find throw.
  const std::string path = charts::_semantic_model_path(etl_id);
  pending_.push_back({find("semantic_models/" + fs::path(path).filename().string()), std::move(bundle)});
}

void StoreCommit::commit() {
  std::vector<foundation::FileReplacement> files;
  std::string failure;
  try {
    for (const Pending& p : pending_) {
      const Locked& file = *locked_[p.locked];
      // Tracks the file being worked on, so an exception while preparing its text is reported
      // under its label.
      failure = file.label;
      if (file.semantic) {
        charts::SemanticModelStore::BundleFile bundle = charts::semantic_model_bundle_file_held(file.etl_id, p.document);
        files.push_back({std::move(bundle.path), std::move(bundle.text), bundle.mode});
      } else {
        // Configuration files are the owner's alone.
        files.push_back({file.path, json::dumps_config(p.document), 0600});
      }
    }
    foundation::replace_files_as_one(foundation::directories().CONFIG_DIR, files, [this, &failure](foundation::ReplaceStep step, std::size_t i) {
      if (step != foundation::ReplaceStep::write) return;
      // Index i refers to the files list, which has one entry per pending document in the same
      // order.
      failure = locked_[pending_[i].locked]->label;
      if (hook_) hook_(failure);
    });
    // An empty text marks success for the final check.
    failure.clear();
  } catch (const std::exception& e) {
    // The current exception can be obtained only inside this handler.
    foundation::note_write_outcome(foundation::lacks_space(std::current_exception()));
    failure += std::string(": ") + e.what();
  }
  // Written past the configuration store: its kept parses and the requests' file identities
  // are dropped, whatever the outcome.
  for (const Pending& p : pending_)
    if (!locked_[p.locked]->semantic) foundation::config_read_cache().forget(locked_[p.locked]->path);
  // Thrown last, so the cached parses are dropped on failure too.
  if (!failure.empty()) throw StoreWriteFailed(failure);
}

}  // namespace vx::erp_apps
