// The chart data endpoint's own log lines (whether the SQL path was used, the timing line of
// each answer), made and written on a thread of their own in the order they were given, so
// that an answer does not wait for their formatting and the log's writes before it goes out.
#pragma once

#include <functional>
#include <string>

namespace vx::charts {

// Prints the line `make` returns (vx::log::print) on the writing thread, within about a tenth
// of a second; on the calling thread while many lines are waiting already (what waits stays
// small) or when no thread could be started. `make` must own what it reads.
void print_after_answer(std::function<std::string()> make);
void print_after_answer(std::string line);

// Returns once every line given before the call is printed.
void flush_lines_after_answer();

}  // namespace vx::charts
