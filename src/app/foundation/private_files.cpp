// Owner-only modes for the installation's files.
#include "app/foundation/private_files.h"

#include <sys/stat.h>

#include <system_error>

namespace vx::foundation {

// Restricts modes in two steps, because a umask acts only on entries created after it: existing
// ones need the walk over the three folders.
void create_private_files() { ::umask(077); }

void tighten_private_files(const std::filesystem::path& base_dir) {
  namespace fs = std::filesystem;
  for (const char* name : {"config", "DataSet", "uploads"}) {
    const fs::path root = base_dir / name;
    std::error_code ec;
    // The link itself is examined, so a root that is a link is skipped, as is a missing one.
    if (!fs::is_directory(fs::symlink_status(root, ec))) continue;
    ::chmod(root.c_str(), 0700);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      const fs::file_status st = it->symlink_status(ec);
      if (ec) break;
      // The mode is set before the iterator steps into the folder.
      if (fs::is_directory(st)) ::chmod(it->path().c_str(), 0700);
      else if (fs::is_regular_file(st)) ::chmod(it->path().c_str(), 0600);
    }
  }
}

}  // namespace vx::foundation
