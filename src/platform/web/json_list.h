// A JSON answer of a list of values that live elsewhere (the records of a shared document),
// written item by item instead of copied into one list first.
#pragma once

#include "platform/web/response.h"

#include <vector>

namespace vx::web {

// jsonify of the list of `items`, in their order.
Response jsonify_list(const std::vector<const Json*>& items, int status = 200);

}  // namespace vx::web
