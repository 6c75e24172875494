// One process-wide mutex per name, for guarding load-change-save cycles of one file, and the
// lock that also makes other processes on the same folder take their turn.
#pragma once

#include <mutex>
#include <string>

namespace vx::os {

// The mutex of `name`; the same object for the life of the process.
std::mutex& named_mutex(const std::string& name);

// Holds `mutex`, then an advisory lock (flock) on the sibling file `<path>.lock`, for as long as
// it lives: the threads of this process and every other process that works on the same folder
// (a health-check child, a second server) take turns on `path`. When the lock file cannot be
// opened (no folder yet, a read-only folder) only the mutex is held; the write that follows
// reports its own failure.
class FileLock {
 public:
  FileLock(std::mutex& mutex, const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::unique_lock<std::mutex> guard_;
  int fd_ = -1;
};

// The name of the lock file FileLock uses beside `path`.
std::string lock_file_of(const std::string& path);

}  // namespace vx::os
