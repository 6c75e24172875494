// Helpers every area's handlers share: translated texts, redirects to endpoints, the JSON answer
// {success, message}, and form fields read the way the pages post them.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <cstdint>
#include <initializer_list>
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

// The bounds of stored texts: names and titles; descriptions and introductions.
inline constexpr std::size_t kNameChars = 200;
inline constexpr std::size_t kDescriptionChars = 10'000;

// What a request field must hold when it is given. Absent and null always pass: whether a field
// is required is the endpoint's own rule.
struct FieldRule {
  enum class Kind { text, number, id };
  std::string_view field;
  Kind kind = Kind::text;
  std::size_t max_chars = 0;  // a text's bound; 0 sets none
};
// A name or title, at most kNameChars characters.
constexpr FieldRule name_field(std::string_view field) { return {field, FieldRule::Kind::text, kNameChars}; }
// A description or introduction, at most kDescriptionChars characters.
constexpr FieldRule description_field(std::string_view field) { return {field, FieldRule::Kind::text, kDescriptionChars}; }
// A text of no bound of its own (the body's limit bounds it).
constexpr FieldRule text_field(std::string_view field) { return {field, FieldRule::Kind::text, 0}; }
// A finite number.
constexpr FieldRule number_field(std::string_view field) { return {field, FieldRule::Kind::number, 0}; }
// An id: a text or a whole number.
constexpr FieldRule id_field(std::string_view field) { return {field, FieldRule::Kind::id, 0}; }

// The translated refusal, naming the field, of the first member of `object` that breaks its rule:
// a value of another JSON type ("limits.not_text", "limits.not_a_json_number", "limits.not_an_id"),
// a number that does not fit (infinite or not a number: "limits.number_out_of_range"), a text past
// its bound ("limits.text_too_long"). None when every member keeps its rule, or `object` is no
// object.
std::optional<std::string> field_refusal(const Json& object, std::initializer_list<FieldRule> rules);
// The same for a form: its values are texts, so only the bounds of texts apply.
std::optional<std::string> field_refusal(const web::MultiDict& form, std::initializer_list<FieldRule> rules);
// The refusal above ends the request with 400 (refuse_bad_input).
void check_fields(const Json& object, std::initializer_list<FieldRule> rules);
void check_fields(const web::MultiDict& form, std::initializer_list<FieldRule> rules);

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
