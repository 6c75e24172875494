// The plain-text summary of a frame that a language model (and the person approving what goes
// to it) reads: structure, a few sample rows, numeric statistics, skewness notes, missing-value
// shares and the most frequent values of text columns, under "### " headings.
#pragma once

#include "platform/frame/frame.h"

#include "platform/json/json.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::etl {

std::string get_data_summary(const frame::Frame& df, std::int64_t max_rows = 5);

// What the summary says of one column of the whole data: its missing cells; for a number column
// count, mean, std, min, 25%, 50%, 75%, max (NaN where none) and the skewness; for a text column
// the number of distinct present values and the five most frequent with their counts (most
// frequent first, ties in order of first appearance).
struct ColumnFacts {
  std::int64_t missing = 0;
  std::array<double, 8> numbers{};
  double skew = 0;
  bool numbers_failed = false, skew_failed = false;
  std::int64_t unique = 0;
  std::vector<std::pair<json::Json, std::int64_t>> top;
};
struct SummaryFacts {
  std::int64_t rows = 0;
  std::vector<ColumnFacts> columns;  // in the frame's column order
};

// The same summary of data whose first rows are `head` (names and types as the whole data's)
// and whose figures are `facts`, measured elsewhere (in the store, for one).
std::string get_data_summary(const frame::Frame& head, const SummaryFacts& facts, std::int64_t max_rows = 5);

}  // namespace vx::etl
