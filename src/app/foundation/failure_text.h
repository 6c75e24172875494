// The texts of a caught failure as the application reports them: its message for log lines and
// answers, and a multi-line account for the operations log.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vx::foundation {

// The failure's message (what() of a standard exception); `fallback` when it has none or there
// is no failure.
std::string failure_message(std::exception_ptr error, std::string_view fallback = {});

// A multi-line account of the failure: one "<type>: <message>" line for it and one for each
// failure nested in it, outermost first. C++ keeps no stack of a thrown exception, so this is as
// much of a trace as is left when the request ends.
std::string failure_trace(std::exception_ptr error);

}  // namespace vx::foundation
