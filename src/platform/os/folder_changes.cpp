// Changes to the files of watched folders, read from one non-blocking inotify descriptor.
#include "platform/os/folder_changes.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vx::os {

namespace {

// What changes a file as its readers see it. A plain write without a close is left out: every
// write of the telemetry database would be told, and a file rewritten is closed afterwards.
constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderChanges::FolderChanges() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderChanges::~FolderChanges() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderChanges::watch(const std::string& folder) {
  std::lock_guard lock(mutex_);
  if (watched_.count(folder)) return true;
  if (fd_ < 0 || refused_.count(folder)) return false;
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), kChanges | IN_ONLYDIR);
  if (wd < 0) {
    // A folder not there yet may be made later; one the kernel has no room for stays refused.
    if (errno != ENOENT && errno != ENOTDIR) refused_.insert(folder);
    return false;
  }
  folder_of_[wd] = folder;
  watched_.insert(folder);
  return true;
}

bool FolderChanges::take(const std::function<void(const std::string& path)>& changed) {
  if (fd_ < 0) return true;
  std::lock_guard lock(mutex_);
  bool complete = true;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: nothing more
    for (std::size_t at = 0; at + sizeof(struct inotify_event) <= static_cast<std::size_t>(n);) {
      struct inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += sizeof event + event.len;
      if (event.mask & IN_Q_OVERFLOW) {
        complete = false;
        continue;
      }
      auto folder = folder_of_.find(event.wd);
      if (folder == folder_of_.end()) continue;
      if (event.mask & IN_IGNORED) {
        // The folder itself went: its files may be anything now, and a new one is watched anew.
        watched_.erase(folder->second);
        folder_of_.erase(folder);
        complete = false;
        continue;
      }
      if (event.mask & IN_MOVE_SELF) {
        // Its watch would follow it under another name: dropped, and the folder watched anew.
        ::inotify_rm_watch(fd_, event.wd);
        watched_.erase(folder->second);
        folder_of_.erase(folder);
        complete = false;
        continue;
      }
      if (event.mask & IN_DELETE_SELF) {
        complete = false;
        continue;
      }
      const std::size_t length = event.len ? ::strnlen(name, event.len) : 0;
      changed(folder->second + "/" + std::string(name, length));
    }
  }
  return complete;
}

}  // namespace vx::os
