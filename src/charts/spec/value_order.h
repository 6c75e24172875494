// One total order over JSON values, for filter keys whose payloads may be of any kind:
// null < booleans < numbers < texts < lists < records, then by value. Numbers compare exactly
// by numeric value whatever their storage (2 equals 2.0; NaN equals NaN and follows every other
// number), texts by code point, lists element by element (a prefix first), records by their
// entries taken in key order (so two records with the same entries are equal in any order).
#pragma once

#include "platform/json/json.h"

namespace vx::charts {

// Negative, zero or positive as a orders before, with or after b. Never throws.
int compare_values(const vx::json::Json& a, const vx::json::Json& b) noexcept;

inline bool values_equal(const vx::json::Json& a, const vx::json::Json& b) noexcept {
  return compare_values(a, b) == 0;
}

}  // namespace vx::charts
