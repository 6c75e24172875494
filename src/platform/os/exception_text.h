// The texts of a caught failure: its message and the readable name of its type.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vx::os {

// what() of a standard exception; `fallback` for anything else or for no failure at all.
std::string exception_message(const std::exception_ptr& error, std::string_view fallback = {});

// The demangled type name of the thrown object ("std::runtime_error"); "unknown exception" when
// there is none.
std::string exception_type_name(const std::exception_ptr& error);

}  // namespace vx::os
