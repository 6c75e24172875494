// Start-up housekeeping of the files under the base directory: the data studio's temporary
// files go, and so does every uploaded data file that no file connection refers to any more.
#pragma once

#include <string>

namespace vx::sources {

// Runs once at start-up, before the scheduler and the server. Empties BASE_DIR/DataSet/temp of
// its files, then deletes the uploads (BASE_DIR/DataSet/uploads, else the older BASE_DIR/uploads)
// that no connection of a file provider names, keeping each named file and its ".cache.db".
// A registry that cannot be read, or that does not exist, deletes no upload. Reports through
// the printed lines; a single file that cannot be deleted is reported and passed over. A folder
// that cannot be listed throws.
void cleanup_system_files(const std::string& base_dir);

}  // namespace vx::sources
