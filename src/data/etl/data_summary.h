// The plain-text summary of a frame that a language model (and the person approving what goes
// to it) reads: structure, a few sample rows, numeric statistics, skewness notes, missing-value
// shares and the most frequent values of text columns, under "### " headings.
#pragma once

#include "platform/frame/frame.h"

#include <cstdint>
#include <string>

namespace vx::etl {

std::string get_data_summary(const frame::Frame& df, std::int64_t max_rows = 5);

}  // namespace vx::etl
