// How the store's writers and readers report a caught failure: a printed line, a warning or
// error record of the application log, and for the rebuilds and upserts a formatted trace. The
// message of a failure without one reads "unknown error".
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vx::store {

// Prints `prefix` + message.
void print_failure(std::string_view prefix, std::exception_ptr e);
// How a failed write is reported: a printed line, the line and its trace, or one ERROR record
// holding both.
enum class ReportStyle { printed_line, printed_line_and_trace, error_record };
void report_failure(std::string_view prefix, std::string_view operation, ReportStyle style, std::exception_ptr e);

// A WARNING record `prefix` + message.
void warn_failure(std::string_view prefix, std::exception_ptr e);
// An ERROR record: `prefix` + message, a line break and the trace of `operation`.
void log_failure_with_trace(std::string_view prefix, std::string_view operation, std::exception_ptr e);
// The trace lines printed after the message: the operation and the failure's type and message.
std::string format_trace(std::string_view operation, std::exception_ptr e);
void print_trace(std::string_view operation, std::exception_ptr e);

}  // namespace vx::store
