// Objects given their room up front.
#pragma once

#include "platform/json/json.h"

#include <cstddef>

namespace vx::json {

// An empty object with room for `members` members. The ordered map keeps its members in a
// vector whose entries (a const key beside the value) are copied, values and all, each time it
// grows; an object that will hold large arrays (a trace, an answer) is given its room up front.
inline Json object_with_room(std::size_t members) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(members);
  return out;
}

}  // namespace vx::json
