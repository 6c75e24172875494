// How the area's handlers read what the page posts.
#pragma once

#include "platform/json/json.h"
#include "platform/web/request.h"

#include <optional>
#include <string>

namespace vx::sources::admin {

using Json = vx::json::Json;

// Every posted field by name with its first value, in posted order; a body that is not form
// data is refused with 400 (common::posted_form).
Json posted_fields(const web::Request& request);

// A URL part of the rule as text.
std::string view_arg(const web::Request& request, const char* name);

// The text of `key` in the session's language.
std::string t(std::string_view key);

}  // namespace vx::sources::admin
