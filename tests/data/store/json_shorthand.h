// Short spellings of JSON objects and lists for the store tests' filter and query specs.
#pragma once

#include "platform/json/json.h"

#include <utility>

namespace vx::store::testing {

inline json::Json O(json::Json::initializer_list_t pairs) { return json::Json::object(pairs); }
template <class... T>
json::Json L(T&&... items) {
  json::Json out = json::Json::array();
  (out.push_back(json::Json(std::forward<T>(items))), ...);
  return out;
}

}  // namespace vx::store::testing
