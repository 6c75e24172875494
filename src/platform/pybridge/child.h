// One python3 child process: started with the driver program, fed one request on its standard
// input, its answer read from descriptor 3, its printed output (standard output and error)
// kept as a tail for messages. Internal to the bridge.
#pragma once

#include "platform/pybridge/bridge.h"

#include <string>

namespace vx::pybridge::detail {

struct ChildOutcome {
  std::string answer;    // everything written to descriptor 3
  std::string log_tail;  // the last few kilobytes the child printed
  bool timed_out = false;
  int exit_code = 0;     // exit status, or 128 + signal
};

// Runs the interpreter on `program` (passed with -I -c) under `limits`, writes `request` to its
// standard input and collects the answer. Throws PythonError when the child cannot be started.
ChildOutcome run_child(const std::string& program, const std::string& request, const Limits& limits);

}  // namespace vx::pybridge::detail
