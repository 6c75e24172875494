// The chart data endpoint's own log lines (whether the SQL path was used, the timing line of
// each answer), written on a thread of their own in the order they were given, so that an
// answer does not wait for the log's formatting and writes before it goes out.
#pragma once

#include <string>

namespace vx::charts {

// Prints `line` (vx::log::print) on the writing thread; at once on the calling thread while
// many lines are waiting already (what waits stays small) or when no thread could be started.
void print_after_answer(std::string line);

// Returns once every line given before the call is printed.
void flush_lines_after_answer();

}  // namespace vx::charts
