// The company profile's limits.
#include "app/users/profile_rules.h"

#include "app/common/request_helpers.h"
#include "platform/py/numbers.h"
#include "platform/py/str_methods.h"
#include "platform/text/replace.h"

namespace vx::users {

namespace {

// Checks profile texts and policy numbers against their limits and words the refusals. Both checks
// build the message by passing a translated template through fill once per placeholder, with the
// field's translated label as one of the values.
std::string fill(std::string text, std::string_view name, const std::string& value) {
  return vx::text::replace_all(std::move(text), "{" + std::string(name) + "}", value);
}

std::string label(std::string_view field) { return common::tr("company_profile." + std::string(field)); }

}  // namespace

std::size_t max_text_length(std::string_view field) {
  if (field == "address") return 500;
  if (field == "email") return 254;
  if (field == "phone") return 50;
  if (field == "primary_color") return 50;
  if (field == "footer_text") return 1000;
  if (field == "font_family") return 100;
  return 200;  // name
}

// Stops at the first misfit, in the order given. Lengths are code points, not bytes, so 200
// two-byte letters still fit a limit of 200.
std::optional<std::string> overlong_text(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  for (const auto& [field, value] : fields) {
    const std::size_t max = max_text_length(field);
    if (py::len_code_points(value) > max)
      return fill(fill(common::tr("company_profile.error_too_long"), "field", label(field)), "max", std::to_string(max));
  }
  return std::nullopt;
}

std::variant<std::int64_t, std::string> policy_number(std::string_view field, const std::string* text,
                                                      std::int64_t absent, NumberRange range) {
  // `absent` is returned as it is, without the range test.
  if (!text) return absent;
  try {
    const std::int64_t n = py::parse_int(*text);
    // Both ends count: with 1 to 128, "128" is accepted and "0" falls through to the same refusal
    // as text that does not parse.
    if (n >= range.min && n <= range.max) return n;
  } catch (const std::exception&) {
  }
  std::string message = fill(common::tr("company_profile.error_number"), "field", label(field));
  message = fill(std::move(message), "min", std::to_string(range.min));
  return fill(std::move(message), "max", std::to_string(range.max));
}

}  // namespace vx::users
