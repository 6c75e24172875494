// Changes to the files of watched folders, as the kernel tells them (inotify): what lets a cache
// of file identities trust what it holds without looking at each file again.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vx::os {

// Watches folders for files written and closed, created, removed, renamed or given new
// attributes. A change to a file held open and written without being closed is not told. Where
// the kernel cannot watch (no inotify, no room for another watch), watch() answers false and the
// caller relies on looking at the file itself. Thread-safe.
class FolderChanges {
 public:
  FolderChanges();
  ~FolderChanges();
  FolderChanges(const FolderChanges&) = delete;
  FolderChanges& operator=(const FolderChanges&) = delete;

  // Whether `folder` (as given, without a trailing slash) is watched from now on; the first call
  // for a folder starts its watch.
  bool watch(const std::string& folder);

  // Calls `changed(path)` ("<folder>/<name>") for each change told since the last call, in
  // order, and answers false when the kernel dropped some (any watched file may have changed).
  // Never waits for a change.
  bool take(const std::function<void(const std::string& path)>& changed);

 private:
  int fd_ = -1;
  std::mutex mutex_;
  std::unordered_map<int, std::string> folder_of_;  // watch descriptor -> folder
  std::unordered_set<std::string> watched_;
  std::unordered_set<std::string> refused_;  // folders the kernel would not watch (missing ones are tried again)
};

}  // namespace vx::os
