// A data frame's column names grouped by kind and role, and the pickers that choose a column
// out of it for chart code.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// Each list keeps the frame's column order.
struct ColumnProfile {
  std::vector<std::string> all;          // every column
  std::vector<std::string> num;          // numeric columns
  std::vector<std::string> dt;           // date-time columns, then texts that look like dates
  std::vector<std::string> cat;          // the other columns
  std::vector<std::string> time_pref;    // columns preferred for a time axis
  std::vector<std::string> metric_pref;  // columns preferred as the measure
  std::vector<std::string> series_pref;  // columns preferred as the series

  // The list of a role key ("all", "num", ...); null for a key the profile does not have.
  const std::vector<std::string>* list(std::string_view key) const noexcept;
};

// The first column listed under `key`, else `fallback` (also for an unknown key).
std::string pick(const ColumnProfile& profile, std::string_view key, std::string_view fallback = "");

// The first column of the first non-empty list among `keys`, in their order, else `fallback`.
std::string pick_alt(const ColumnProfile& profile, const std::vector<std::string>& keys,
                     std::string_view fallback = "");

// `col_name` when it is present (not null, not "") and exactly one of the frame's column names
// (no trimming, case kept); otherwise the text form of `fallback` when that is present, else "".
// The fallback is not checked against the frame.
std::string safe_col(const vx::frame::Frame& df, const Json& col_name, const Json& fallback = "");

// `value` as an integer (integers as they are, fractions truncated toward zero, true/false as
// 1/0, texts holding a whole decimal number with blanks around it), clamped to
// [min_val, max_val] with the lower bound tested first; `default_val` unclamped when the value
// does not convert (null, "7.5", lists, NaN, infinities).
std::int64_t safe_int(const Json& value, std::int64_t default_val = 15, std::int64_t min_val = 1,
                      std::int64_t max_val = 200);

}  // namespace vx::charts
