// Printed failure lines and traces.
#include "data/store/failure_report.h"

#include "platform/log/setup.h"
#include "platform/os/exception_text.h"

namespace vx::store {

std::string failure_message(std::exception_ptr e) { return os::exception_message(e, "unknown error"); }

void print_failure(std::string_view prefix, std::exception_ptr e) {
  log::print(std::string(prefix) + failure_message(e));
}

std::string format_trace(std::string_view operation, std::exception_ptr e) {
  const std::string type = os::exception_type_name(e);
  return "Traceback (most recent call last):\n  in vx::store::" + std::string(operation) + "\n" + type + ": " +
         failure_message(e);
}

void print_trace(std::string_view operation, std::exception_ptr e) { log::print(format_trace(operation, e)); }

}  // namespace vx::store
