// Helpers every area's handlers share: translated texts, redirects to endpoints, the JSON answer
// {success, message}, and form fields read the way the pages post them.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/response.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::common {

using vx::json::Json;

// The text of a translation key in the session's language.
std::string tr(std::string_view key);

// A redirect to the URL of `endpoint`.
web::Response redirect_to(std::string_view endpoint);
// {"success": success, "message": message} with `status`.
web::Response answer(bool success, std::string message, int status = 200);

// The form value when present and not empty.
std::optional<std::string> filled(const web::MultiDict& form, std::string_view key);
// The value, null when the field is absent.
Json field_or_null(const web::MultiDict& form, std::string_view key);

}  // namespace vx::common
