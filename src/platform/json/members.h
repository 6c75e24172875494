// One member of a JSON value that need not be an object: records read from configuration
// files and requests may hold anything. Neither reader inserts into the value.
#pragma once

#include "platform/json/json.h"

#include <string_view>

namespace vx::json {

// The member `key` of `value`, or nullptr when `value` is no object or has no such member.
inline const Json* member(const Json& value, std::string_view key) noexcept {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The member `key` of `value`, or a shared null value in the same cases.
inline const Json& member_or_null(const Json& value, std::string_view key) noexcept {
  static const Json null_value;
  const Json* found = member(value, key);
  return found ? *found : null_value;
}

}  // namespace vx::json
