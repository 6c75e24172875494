// A text sink that logs every line written to it.
#include "platform/log/stream_to_logger.h"

#include "platform/py/str_methods.h"

namespace vx::log {

void StreamToLogger::write(std::string_view chunk) noexcept {
  try {
    for (const std::string& line : vx::py::splitlines(vx::py::rstrip(chunk))) logger.log(level, vx::py::rstrip(line));
  } catch (...) {
    // The rest of the chunk is dropped; the writer never sees a failure.
  }
}

}  // namespace vx::log
