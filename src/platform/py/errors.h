// Exceptions named after the Python ones whose messages this module reproduces.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::py {

// Base of every error raised here; what() is Python's message text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ValueError : public Error {
 public:
  using Error::Error;
};

class TypeError : public Error {
 public:
  using Error::Error;
};

// Python has unbounded ints; an int64 result that does not fit raises this instead.
class OverflowError : public Error {
 public:
  using Error::Error;
};

// A C library call failed (what() is Python's "[Errno N] text"), e.g. a timestamp whose year
// the platform's calendar functions cannot represent.
class OSError : public Error {
 public:
  using Error::Error;
};

// Python's text of a failed system call: "[Errno 2] No such file or directory", and with the
// file it was about "[Errno 2] No such file or directory: 'sales.csv'".
std::string errno_message(int code);
std::string errno_message(int code, std::string_view filename);

}  // namespace vx::py
