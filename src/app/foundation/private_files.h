// The installation's data is the owner's alone: the process creates files 0600 and folders 0700
// (umask 077), and at start-up the configuration folder, the data folder (the store file and
// its WAL, uploads, spill files) and the older uploads folder are tightened to those modes.
#pragma once

#include <filesystem>

namespace vx::foundation {

// umask 077 for the process.
void create_private_files();

// Every folder under `base_dir`/config, `base_dir`/DataSet and `base_dir`/uploads (those
// folders included) 0700, every regular file in them 0600. Links are not followed. Failures
// are skipped (a file owned by someone else stays as it is).
void tighten_private_files(const std::filesystem::path& base_dir);

}  // namespace vx::foundation
