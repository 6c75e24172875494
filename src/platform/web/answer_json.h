// The answers' JSON form (web::json_text) with one member written from text made beforehand.
#pragma once

#include "platform/json/splice.h"

#include <string>

namespace vx::web {

// json_text(value) with the member of `splice` added; its text must be that form (without the
// line feed) of the value it stands for.
std::string json_text(const json::Json& value, const json::Splice& splice);

}  // namespace vx::web
