// The texts of a failure that ended a request, as the operations log stores them.
#pragma once

#include <exception>
#include <string>

namespace vx::telemetry {

// The failure's message (what() of a standard exception); empty when it has none.
std::string failure_message(std::exception_ptr error);

// A multi-line account of the failure: one "<type>: <message>" line for it and one for each
// failure nested in it, outermost first. C++ keeps no stack of a thrown exception, so this is as
// much of a trace as is left when the request ends.
std::string failure_trace(std::exception_ptr error);

}  // namespace vx::telemetry
