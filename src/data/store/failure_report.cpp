// Printed failure lines, log records and traces.
#include "data/store/internal/failure_report.h"

#include "app/foundation/failure_text.h"
#include "platform/log/logger.h"
#include "platform/log/setup.h"
#include "platform/os/exception_text.h"

namespace vx::store {
namespace {
std::string message_of(std::exception_ptr e) { return foundation::failure_message(e, "unknown error"); }
}  // namespace

// Goes to the printed output; warn_failure sends the same prefix and message to the root logger
// instead.
void print_failure(std::string_view prefix, std::exception_ptr e) { log::print(std::string(prefix) + message_of(e)); }

void warn_failure(std::string_view prefix, std::exception_ptr e) {
  log::root_logger().warning(std::string(prefix) + message_of(e));
}

// One error record holds both parts, so the message appears twice: after the prefix and again on
// the last line of the trace.
void log_failure_with_trace(std::string_view prefix, std::string_view operation, std::exception_ptr e) {
  log::root_logger().error(std::string(prefix) + message_of(e) + "\n" + format_trace(operation, e));
}

// The style picks the sink: the two printed styles write through log::print, error_record through
// the root logger. The operation is used just by the styles that carry a trace.
void report_failure(std::string_view prefix, std::string_view operation, ReportStyle style, std::exception_ptr e) {
  switch (style) {
    case ReportStyle::printed_line:
      print_failure(prefix, e);
      break;
    case ReportStyle::printed_line_and_trace:
      print_failure(prefix, e);
      print_trace(operation, e);
      break;
    case ReportStyle::error_record:
      log_failure_with_trace(prefix, operation, e);
      break;
  }
}

// The operation is a bare name, since the namespace is put in front here: "upsert" gives "in
// vx::store::upsert".
std::string format_trace(std::string_view operation, std::exception_ptr e) {
  const std::string type = os::exception_type_name(e);
  return "Traceback (most recent call last):\n  in vx::store::" + std::string(operation) + "\n" + type + ": " +
         message_of(e);
}

void print_trace(std::string_view operation, std::exception_ptr e) { log::print(format_trace(operation, e)); }

}  // namespace vx::store
