// Console sink of the foundation's lines.
#include "app/foundation/print_sink.h"

#include "platform/log/escape.h"

#include <cstdio>

namespace vx::foundation {

PrintSink stdout_sink() {
  // One line is one record of the console capture, whatever the values in it hold.
  return [](const std::string& raw) {
    const std::string line = log::escape_controls(raw);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

}  // namespace vx::foundation
