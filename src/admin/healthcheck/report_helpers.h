// The timing summary every health-check suite merges into its run summary: total, average,
// number of units and the slowest unit of one run.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::admin {

// {"total_elapsed_ms", "avg_elapsed_ms", "measured_units", "slowest_unit"} over the objects of
// `items` (other elements are skipped). A missing, empty or unreadable time counts as 0 and a
// negative one as 0; texts that spell a whole number count as that number, fractions are cut.
// The slowest unit is the last one with the greatest time; null when its id is empty.
vx::json::Json build_timing_summary(const vx::json::Json& items, const std::string& elapsed_key = "elapsed_ms",
                                    const std::string& id_key = "id");

}  // namespace vx::admin
