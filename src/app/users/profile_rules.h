// What the company profile accepts: texts of a sane length, and password-policy numbers that are
// whole numbers in a range that keeps sign-in working (a negative change period would expire
// every password at once, a zero minimum length would allow anything).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vx::users {

struct NumberRange {
  std::int64_t min, max;
};
inline constexpr NumberRange kMinLengthRange{1, 128};
inline constexpr NumberRange kChangePeriodRange{1, 3650};

// The most characters a profile text may have: name, address, email, phone, primary_color,
// footer_text, font_family.
std::size_t max_text_length(std::string_view field);

// The translated refusal for the first text longer than its field allows; nullopt when all fit.
std::optional<std::string> overlong_text(std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

// A policy number as the form sent it: `absent` when the field is missing, the whole number
// (white space around it and a sign allowed) when it lies in `range`, else the translated
// refusal naming the field.
std::variant<std::int64_t, std::string> policy_number(std::string_view field, const std::string* text,
                                                      std::int64_t absent, NumberRange range);

}  // namespace vx::users
