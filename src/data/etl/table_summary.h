// The data summary of a whole store table measured in the store: what get_data_summary says of
// the table read whole (and masked as mask_identifier_values_for_ai masks it), from the table's
// first rows and one pass of aggregates per figure, never the rows themselves.
#pragma once

#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "platform/frame/frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::etl {

// The missing cells of each column of `table` (NULL, and NaN in floating columns), in table order.
std::vector<std::int64_t> table_missing_counts(const std::string& table);

// `head` (the table's first rows) typed as a read of the whole table types it: an integer column
// with a missing cell anywhere as float64, a boolean one as object values.
frame::Frame typed_as_whole(const frame::Frame& head, const std::vector<std::int64_t>& missing);

// The facts of the summary of `table` (of `rows` rows) whose first rows, typed as the whole,
// are `head`, masked by `plan` (none: empty). `missing` from table_missing_counts.
SummaryFacts table_summary_facts(const std::string& table, const frame::Frame& head, const std::vector<ColumnMask>& plan,
                                 const std::vector<std::int64_t>& missing, std::int64_t rows);

}  // namespace vx::etl
