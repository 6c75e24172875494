// Several store files changed as one.
#include "admin/erp_apps/store_commit.h"

#include "admin/erp_apps/keys.h"
#include "app/foundation/config_store.h"
#include "charts/semantic/bundle_store.h"
#include "platform/os/files.h"

#include <filesystem>
#include <system_error>

namespace vx::erp_apps {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> bytes_of(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  if (!fs::is_regular_file(path, ec)) throw StoreWriteFailed(path + " is not a regular file");
  return os::read_file(path);
}

void refuse_if_damaged(const std::string& label, const std::optional<std::string>& bytes) {
  if (!bytes) return;
  try {
    (void)json::loads(*bytes);
  } catch (const std::exception&) {
    throw StoreWriteFailed(label + ": existing file is damaged and was not overwritten");
  }
}

}  // namespace

StoreCommit::Locked& StoreCommit::take(std::string label, std::string path, std::mutex& mutex) {
  auto entry = std::make_unique<Locked>();
  entry->guard = std::make_unique<os::FileLock>(mutex, path);
  entry->label = std::move(label);
  entry->path = std::move(path);
  entry->before = bytes_of(entry->path);
  refuse_if_damaged(entry->label, entry->before);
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
  const std::string path = charts::_semantic_model_path(etl_id);
  pending_.push_back({find("semantic_models/" + fs::path(path).filename().string()), std::move(bundle)});
}

void StoreCommit::commit() {
  std::vector<std::size_t> written;
  std::string failure;
  for (const Pending& p : pending_) {
    Locked& file = *locked_[p.locked];
    try {
      if (hook_) hook_(file.label);
      if (file.semantic) {
        charts::save_semantic_model_bundle_held(file.etl_id, p.document);
      } else if (!foundation::save_config_json_held(file.label, p.document)) {
        throw StoreWriteFailed(file.label + " was not written");
      }
      written.push_back(p.locked);
    } catch (const std::exception& e) {
      failure = file.label + ": " + e.what();
      // This write itself may have left the file replaced: it is put back too.
      written.push_back(p.locked);
      break;
    }
  }
  if (failure.empty()) return;
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    const Locked& file = *locked_[*it];
    try {
      if (file.before) {
        os::atomic_write_file(file.path, *file.before, 0600);
      } else {
        std::error_code ec;
        fs::remove(file.path, ec);
      }
    } catch (const std::exception&) {
      // The next file is still put back; the failure is reported below.
    }
    // Written past the configuration store: its kept parse and the requests' file identities
    // are dropped here.
    if (!file.semantic) foundation::config_read_cache().forget(file.path);
  }
  throw StoreWriteFailed(failure);
}

}  // namespace vx::erp_apps
