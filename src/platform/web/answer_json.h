// The answers' JSON form (web::json_text) with one member written from text made beforehand.
#pragma once

#include "platform/json/splice.h"

#include <string>
#include <vector>

namespace vx::web {

// json_text(value) with the member of `splice` added; its text must be that form (without the
// line feed) of the value it stands for.
std::string json_text(const json::Json& value, const json::Splice& splice);
// The same with the arrays of each pair in `same` written once, into a buffer of
// `expected_size` bytes at first (json::dumps with SameText).
std::string json_text(const json::Json& value, const json::Splice& splice, const std::vector<json::SameText>& same,
                      std::size_t expected_size = 0);

}  // namespace vx::web
