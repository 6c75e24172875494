// Reading one member of a JSON record without inserting into it.
#pragma once

#include "platform/json/json.h"

#include <string_view>

namespace vx::json {

// record[key], or a shared null when `record` is no object or lacks the key.
inline const Json& member_or_null(const Json& record, std::string_view key) noexcept {
  static const Json null_value;
  if (!record.is_object()) return null_value;
  auto it = record.find(key);
  return it == record.end() ? null_value : *it;
}

}  // namespace vx::json
