// The texts of a caught failure.
#include "app/foundation/failure_text.h"

#include "platform/os/exception_text.h"

namespace vx::foundation {

namespace {

// Rethrows the failure to regain its type, appends its line and calls itself for the nested one.
// Depths 0 to 16 each add a line, so a trace has at most 17.
void append_trace(std::string& out, std::exception_ptr error, int depth) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (!out.empty()) out += '\n';
    out += os::exception_type_name(std::current_exception()) + ": " + e.what();
    if (depth < 16) {
      try {
        // Does nothing when `e` carries no nested failure, which ends the recursion.
        std::rethrow_if_nested(e);
      } catch (...) {
        append_trace(out, std::current_exception(), depth + 1);
      }
    }
  } catch (...) {
    if (!out.empty()) out += '\n';
    out += os::exception_type_name(std::current_exception());
  }
}

}  // namespace

std::string failure_message(std::exception_ptr error, std::string_view fallback) {
  return os::exception_message(error, fallback);
}

std::string failure_trace(std::exception_ptr error) {
  std::string out;
  // Rethrowing a null pointer is undefined, so no failure gives an empty text.
  if (error) append_trace(out, error, 0);
  return out;
}

}  // namespace vx::foundation
