// Console sink of the foundation's lines.
#include "app/foundation/print_sink.h"

#include <cstdio>

namespace vx::foundation {

PrintSink stdout_sink() {
  return [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

}  // namespace vx::foundation
