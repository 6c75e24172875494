// The base folder's lock.
#include "app/foundation/base_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace vx::foundation {

std::string base_folder_lock_path(const std::string& base_dir) {
  return (std::filesystem::path(base_dir) / ".vexorant.lock").string();
}

void hold_base_folder_lock(const std::string& base_dir) {
  std::error_code ec;
  std::filesystem::create_directories(base_dir, ec);
  const std::string path = base_folder_lock_path(base_dir);
  // Close-on-exec: the children the server starts neither hold nor keep it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return;  // held until the process ends: the descriptor is never closed
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK)
    throw BaseFolderInUse("another server is already running on the base folder " + base_dir + " (it holds " + path +
                          "); this one stops without changing anything there");
}

}  // namespace vx::foundation
