// How the store's writers and readers report a caught failure: a printed line, and for the
// rebuilds and upserts a formatted trace.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vx::store {

// The failure's message text ("unknown error" for a non-standard exception).
std::string failure_message(std::exception_ptr e);
// Prints `prefix` + message.
void print_failure(std::string_view prefix, std::exception_ptr e);
// The trace lines printed after the message: the operation and the failure's type and message.
std::string format_trace(std::string_view operation, std::exception_ptr e);
void print_trace(std::string_view operation, std::exception_ptr e);

}  // namespace vx::store
