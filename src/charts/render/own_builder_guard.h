// The error guard of the engine's own builders: one line on standard output, no figure.
#pragma once

#include "charts/renderers/chart_result.h"

#include <cstdio>
#include <exception>
#include <string>

namespace vx::charts::detail {

// Runs `draw`; an error it raises is printed as "<tag> error: <text>" and gives nullopt.
template <class Draw>
ChartResult guarded(const char* tag, Draw&& draw) {
  try {
    return draw();
  } catch (const std::exception& e) {
    const std::string line = std::string(tag) + " error: " + e.what() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return std::nullopt;
  }
}

}  // namespace vx::charts::detail
