// The recorded row counts of the datasets set from their tables (a kill between a rebuild's swap
// and its record leaves the two apart).
#pragma once

#include <cstddef>

namespace vx::subjects {

// Each dataset whose table exists and whose recorded `row_count` differs from the table's gets
// the table's count, with one log line "[Startup] Dataset <id> row_count <old> -> <new>"; one
// write of subjects.json when anything changed. The number of datasets changed.
std::size_t reconcile_dataset_row_counts();

}  // namespace vx::subjects
