// One process-wide mutex per name, and the cross-process lock beside a file.
#include "platform/os/named_mutex.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>

namespace vx::os {

std::mutex& named_mutex(const std::string& name) {
  static std::mutex registry_lock;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> registry;
  std::lock_guard<std::mutex> guard(registry_lock);
  auto& slot = registry[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::string lock_file_of(const std::string& path) { return path + ".lock"; }

FileLock::FileLock(std::mutex& mutex, const std::string& path) : guard_(mutex) {
  fd_ = ::open(lock_file_of(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vx::os
