// The texts of a failure that ended a request.
#include "app/telemetry/failure_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vx::telemetry {

namespace {

// The readable name of the exception being handled.
std::string current_type_name() {
  // Names the exception whose handler is running, so it gives a real type only when called from
  // inside a catch block.
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown exception";
  int status = 0;
  // The demangled text is allocated with malloc, so the pointer's deleter has to be free.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

void append_trace(std::string& out, std::exception_ptr error, int depth) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (!out.empty()) out += '\n';
    out += current_type_name() + ": " + e.what();
    // The first failure has depth 0, so at most 17 failures are listed. The limit bounds the
    // recursion on a long chain.
    if (depth < 16) {
      try {
        std::rethrow_if_nested(e);
      } catch (...) {
        append_trace(out, std::current_exception(), depth + 1);
      }
    }
  } catch (...) {
    // A failure that is not a standard exception gives its type alone and ends the chain.
    if (!out.empty()) out += '\n';
    out += current_type_name();
  }
}

}  // namespace

std::string failure_message(std::exception_ptr error) {
  // Rethrowing a null pointer is undefined, so null is answered first.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

std::string failure_trace(std::exception_ptr error) {
  std::string out;
  if (error) append_trace(out, error, 0);
  return out;
}

}  // namespace vx::telemetry
