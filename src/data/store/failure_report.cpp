// Printed failure lines and traces.
#include "data/store/failure_report.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/log/setup.h"

namespace vx::store {
namespace {

std::string demangled(const std::type_info& t) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : t.name();
}

}  // namespace

std::string failure_message(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

void print_failure(std::string_view prefix, std::exception_ptr e) {
  log::print(std::string(prefix) + failure_message(e));
}

std::string format_trace(std::string_view operation, std::exception_ptr e) {
  std::string type = "unknown";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    type = demangled(typeid(ex));
  } catch (...) {
  }
  return "Traceback (most recent call last):\n  in vx::store::" + std::string(operation) + "\n" + type + ": " +
         failure_message(e);
}

void print_trace(std::string_view operation, std::exception_ptr e) { log::print(format_trace(operation, e)); }

}  // namespace vx::store
