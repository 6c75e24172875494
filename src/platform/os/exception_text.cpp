// The texts of a caught failure: its message and the readable name of its type.
#include "platform/os/exception_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vx::os {

// Rethrows the stored exception to look at it, since an exception_ptr gives no direct access to
// its object; the handlers then take the message or the type name from the exception in flight.
std::string exception_message(const std::exception_ptr& error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(fallback);
  }
}

std::string exception_type_name(const std::exception_ptr& error) {
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (...) {
    // This also names thrown types outside std::exception, such as an int.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown exception";
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
  }
}

}  // namespace vx::os
