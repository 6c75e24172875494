// The chart data endpoint's log lines, written after the answer with the log's other late writes.
#include "charts/serving/chart_log.h"

#include "platform/log/later.h"
#include "platform/log/setup.h"

namespace vx::charts {

void print_after_answer(std::function<std::string()> make) {
  vx::log::write_later([make = std::move(make)] { vx::log::print(make()); });
}

void print_after_answer(std::string line) {
  vx::log::write_later([line = std::move(line)] { vx::log::print(line); });
}

void flush_lines_after_answer() { vx::log::flush_later(); }

}  // namespace vx::charts
