// Where the foundation's console lines go: standard output by default, a capture in tests.
#pragma once

#include <functional>
#include <string>

namespace vx::foundation {

// Receives one printed line, without its line break.
using PrintSink = std::function<void(const std::string& line)>;

// Writes each line to standard output with a line break and flushes at once, so that lines
// printed before logging is set up are not lost in a buffer.
PrintSink stdout_sink();

}  // namespace vx::foundation
