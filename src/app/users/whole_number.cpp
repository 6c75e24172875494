// Conversion of stored and posted numbers to whole numbers.
#include "app/users/whole_number.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vx::users {

std::int64_t to_whole_number(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // `text` keeps the sign for the error message while `digits` loses it: " -12 " is trimmed to
  // "-12", read as 12 and negated.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::int64_t value = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts a minus of its own, so without the look at the front "--5" would pass as 5.
  // The end check refuses leftovers, as in "12a" or "1.5".
  if (digits.empty() || digits.front() == '-' || ec != std::errc() || p != digits.data() + digits.size())
    throw std::invalid_argument("invalid literal for int() with base 10: '" + std::string(text) + "'");
  return negative ? -value : value;
}

std::int64_t to_whole_number(const vx::json::Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    double d = value.get<double>();
    // NaN and infinity have no whole number and must be refused before the cast.
    if (!std::isfinite(d)) throw std::invalid_argument("cannot convert float to integer");
    // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(std::trunc(d));
  }
  // Texts follow the stricter rule of the other overload, so the text "2.9" throws where the
  // number 2.9 gives 2.
  if (value.is_string()) return to_whole_number(std::string_view(value.get_ref<const std::string&>()));
  throw std::invalid_argument("int() argument must be a string or a number");
}

}  // namespace vx::users
