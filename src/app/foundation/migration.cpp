// Configuration directory creation and legacy file migration.
#include "app/foundation/migration.h"

#include "app/foundation/path_text.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vx::foundation {
namespace fs = std::filesystem;

namespace {

// Creates the configuration directory if needed, then takes the legacy names one at a time and
// moves those found only at the old place. A name whose new path already exists is skipped, so a
// later run has nothing to do for files already moved. Existence checks do not throw: a path that
// cannot be examined counts as absent. Messages are printed only outside production.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A rename, or across file systems a copy that keeps times and permission bits followed by
// removal of the original. Throws std::filesystem::filesystem_error.
void move_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  // EXDEV, a target on another file system, is the one error that goes on to the copy below; the
  // rest are thrown.
  if (errno != EXDEV) throw fs::filesystem_error("cannot move", from, to, std::error_code(errno, std::generic_category()));
  if (fs::is_directory(from)) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(from);
    return;
  }
  fs::copy_file(from, to);
  fs::permissions(to, fs::status(from).permissions());
  // A copied file carries the time of copying, so the original's time is put back while the
  // original can still be read.
  fs::last_write_time(to, fs::last_write_time(from));
  // Removal comes last, so a throw in an earlier step leaves the original in place.
  fs::remove(from);
}

}  // namespace

void ensure_config_dir(const Directories& dirs, const PrintSink& print) {
  const bool debug = !dirs.IS_PRODUCTION;
  if (debug) print("DEBUG: Ensuring config dir: " + dirs.CONFIG_DIR);
  // An entry of another kind at this path, such as a plain file, also ends the work here.
  if (entry_exists(dirs.CONFIG_DIR)) return;
  std::error_code ec;
  bool created = fs::create_directories(dirs.CONFIG_DIR, ec);
  // Losing a creation race to another thread reports like any other failure; the directory
  // exists either way.
  if (!ec && !created) ec = std::make_error_code(std::errc::file_exists);
  if (!debug) return;
  if (ec)
    print("DEBUG: Error creating config directory: " + ec.message() + ": '" + dirs.CONFIG_DIR + "'");
  else
    print("DEBUG: Created config directory: " + dirs.CONFIG_DIR);
}

void ensure_config_dir() { ensure_config_dir(directories(), print_sink()); }

void migrate_configs(const Directories& dirs, const PrintSink& print) {
  const bool debug = !dirs.IS_PRODUCTION;
  if (debug) print("DEBUG: Starting migrate_configs");
  // Must come before the moves, since a rename into a missing directory fails.
  ensure_config_dir(dirs, print);
  for (std::string_view name : LEGACY_CONFIG_FILES) {
    const fs::path old_path = join_path(dirs.BASE_DIR, name);
    const fs::path new_path = join_path(dirs.CONFIG_DIR, name);
    if (!entry_exists(old_path) || entry_exists(new_path)) continue;
    const std::string file_name(name);
    // The try sits inside the loop, so one file's failure does not keep the later names from being
    // moved.
    try {
      if (debug) print("DEBUG: Migrating " + file_name + "...");
      move_entry(old_path, new_path);
      if (debug) print("DEBUG: Migrated " + file_name + " successfully.");
    } catch (const std::exception& e) {
      if (debug) print("DEBUG: Error migrating " + file_name + ": " + e.what());
    }
  }
  if (debug) print("DEBUG: Finished migrate_configs");
}

void migrate_configs() { migrate_configs(directories(), print_sink()); }

}  // namespace vx::foundation
