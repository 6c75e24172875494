// One serving process per base folder: the server holds an advisory lock on
// <BASE_DIR>/.vexorant.lock for as long as it runs, taken before start-up changes or removes
// anything there. A second server started on the same folder finds it held and stops without
// having touched the folder, so that its start-up clean-up never takes the live server's
// temporary and journal files for leftovers. The health-check suites, which the live server
// runs as child processes on its own folder, take no such lock.
#pragma once

#include <stdexcept>
#include <string>

namespace vx::foundation {

// Thrown when another process holds the lock; what() says so, naming the folder.
class BaseFolderInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lock file of `base_dir`.
std::string base_folder_lock_path(const std::string& base_dir);

// Takes the lock of `base_dir` for the rest of the process (the folder is made when missing).
// Throws BaseFolderInUse when another process holds it. When the lock file cannot be made at
// all (a read-only folder) start-up goes on: the writes that follow report their own failure.
void hold_base_folder_lock(const std::string& base_dir);

}  // namespace vx::foundation
