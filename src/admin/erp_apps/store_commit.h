// A change of several store files made as one: every file is locked (in the order the caller
// names them) and read before anything is written, the new documents are prepared in memory,
// then written as one through a journal in the configuration folder (write_journal.h): a failed
// write leaves every file as it was, and a crash leaves them all old or all new once the next
// start-up has settled the journal. A file that exists but does not parse is never overwritten:
// nothing is written.
#pragma once

#include "platform/json/json.h"
#include "platform/os/named_mutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::erp_apps {

using vx::json::Json;

// The stores could not be written; the files are as they were.
class StoreWriteFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StoreCommit {
 public:
  // Called with each file's label ("subjects.json", "semantic_models/<id>.json", ...) before it
  // is written; a throw fails the whole write (tests).
  using WriteHook = std::function<void(const std::string& label)>;
  explicit StoreCommit(WriteHook hook = {}) : hook_(std::move(hook)) {}
  StoreCommit(const StoreCommit&) = delete;
  StoreCommit& operator=(const StoreCommit&) = delete;

  // Locks a configuration file and returns its content read afresh (`default_data` when absent).
  Json lock_config(const std::string& file_name, Json default_data);
  // Locks the semantic model file of a dataset.
  void lock_semantic(const Json& etl_id);

  // Documents to write, in this order, on commit; only files locked above.
  void put_config(const std::string& file_name, Json document);
  void put_semantic(const Json& etl_id, Json bundle);

  // Writes everything or, throwing StoreWriteFailed, nothing.
  void commit();

 private:
  struct Locked {
    std::string label;
    std::string path;
    bool semantic = false;
    Json etl_id;
    std::unique_ptr<os::FileLock> guard;  // the file's mutex and the lock file beside it
  };
  struct Pending {
    std::size_t locked;
    Json document;
  };
  Locked& take(std::string label, std::string path, std::mutex& mutex);
  std::size_t find(const std::string& label) const;

  WriteHook hook_;
  std::vector<std::unique_ptr<Locked>> locked_;
  std::vector<Pending> pending_;
};

}  // namespace vx::erp_apps
