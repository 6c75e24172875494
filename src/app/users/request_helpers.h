// Small helpers the users handlers share: translated texts, the session's sign-in state,
// redirects to endpoints and the JSON answer shape {success, message}.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/response.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::users {

using vx::json::Json;

// The text of a translation key in the session's language.
std::string tr(std::string_view key);

// The session holds `user_id`.
bool signed_in();
// The session's `role` is exactly "admin".
bool session_is_admin();

// The form value when present and not empty.
std::optional<std::string> filled(const web::MultiDict& form, std::string_view key);
// The value, null when the field is absent.
Json field_or_null(const web::MultiDict& form, std::string_view key);

web::Response redirect_to(std::string_view endpoint);
web::Response answer(bool success, std::string message, int status = 200);

// Prints one diagnostic line through the foundation's sink (the log once start-up captured it).
void print_line(const std::string& line);

}  // namespace vx::users
