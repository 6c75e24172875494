// What a killed run leaves behind, cleared when the serving process starts, before any writer
// runs: interrupted multi-file writes are finished or undone, temporary files of every writer go
// from the configuration, upload and temporary folders, so do what the store's engine and the
// playground's engines spilled or copied into DataSet/temp, store tables no record names are
// dropped with the rebuilds' shadow tables, and report pictures of earlier runs are removed. One
// log line for each thing cleared.
#pragma once

#include "app/foundation/directories.h"

#include <set>
#include <string>

namespace vx::server {

void clean_up_after_earlier_runs(const foundation::Directories& dirs);

// The lower-case names of the store tables that a record claims: every dataset's table (and the
// "etl_<id>" its readers fall back on) in subjects.json, every playground session's table, and
// the "pg_<session>_" prefix of a session whose record cannot be read. None when subjects.json is
// missing or cannot be read: then nothing of the datasets' naming may be dropped.
struct RecordedTables {
  bool datasets_known = false;
  std::set<std::string> names;
  std::set<std::string> prefixes;
  bool claims(const std::string& lower_name) const;
};
RecordedTables recorded_tables(const foundation::Directories& dirs);

}  // namespace vx::server
