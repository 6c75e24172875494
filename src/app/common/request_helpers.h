// Helpers every area's handlers share: translated texts, redirects to endpoints, the JSON answer
// {success, message}, and form fields read the way the pages post them.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <cstdint>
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

// Bad input ends the request: 400 {"success": false, "message": text, "error": text}, so that
// both answer shapes the endpoints use carry the text.
[[noreturn]] void refuse_bad_input(std::string text);

// The posted form of a form action. A body that is not form data (JSON, or anything else with a
// content type other than a form's) is refused with 400 ("limits.body_not_form"), so that a
// wrong-type body never reads as an empty form and changes nothing.
const web::MultiDict& posted_form(const web::Request& request);
// The body is form data, or there is none.
bool posted_as_form(const web::Request& request);

// The JSON body of a JSON action when it is an object; any other body (not JSON, an array, a
// text, a number, null) is refused with 400 ("limits.body_not_object").
const Json& posted_json_object(const web::Request& request);

// 400 naming `field` as one that must be a whole number ("limits.not_a_number").
[[noreturn]] void refuse_not_a_number(std::string_view field);
// 400 naming `field` as one that must be given ("limits.field_required").
[[noreturn]] void refuse_missing_field(std::string_view field);
// 400 naming `field` when `text` holds more than `max` characters ("limits.text_too_long").
void refuse_overlong_text(std::string_view field, std::string_view text, std::size_t max);

// A form field read as a whole number with Python's int() rules ("12", " 7 ", "-3"). Absent:
// none. Present but not a whole number ("abc", "1.5", "1e99", "", or beyond 64 bits): refused
// with 400 naming the field ("limits.not_a_number").
std::optional<std::int64_t> whole_number_field(const web::MultiDict& form, std::string_view key);
// The same for a field that must be there: absent is refused with 400 naming it
// ("limits.field_required").
std::int64_t required_whole_number_field(const web::MultiDict& form, std::string_view key);

// The form value when present and not empty.
std::optional<std::string> filled(const web::MultiDict& form, std::string_view key);
// The value, null when the field is absent.
Json field_or_null(const web::MultiDict& form, std::string_view key);

}  // namespace vx::common
