// Texts of failed system calls.
#include "platform/py/errors.h"

#include <cstring>

namespace vx::py {

// Joins the errno number and strerror's wording into Python's message; the overload with a
// filename appends it in single quotes, unescaped.
std::string errno_message(int code) { return "[Errno " + std::to_string(code) + "] " + std::strerror(code); }

std::string errno_message(int code, std::string_view filename) {
  std::string out = errno_message(code);
  out += ": '";
  out += filename;
  out += '\'';
  return out;
}

}  // namespace vx::py
