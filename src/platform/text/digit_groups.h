// Numbers as people read them: digits in groups of three with the reader's marks (row counts in
// progress texts, counts placed into a text's "{name}" fields, amounts with their decimals).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/replace.h"

namespace vx::text {

// 6500 -> "6,500"; -1234567 -> "-1,234,567".
inline std::string group_thousands(std::int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  const std::size_t len = digits.size();
  for (std::size_t i = 0; i < len; ++i) {
    if (i && (len - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

// The same with `mark` between the groups: 1234567 with "." -> "1.234.567".
inline std::string group_thousands(std::int64_t n, std::string_view mark) { return replace_all(group_thousands(n), ",", mark); }

// `text` with every "{name}" replaced by its count, grouped with `mark`.
inline std::string with_counts(std::string text, std::string_view mark,
                               std::initializer_list<std::pair<std::string_view, std::int64_t>> counts) {
  for (const auto& [name, n] : counts)
    text = replace_all(std::move(text), "{" + std::string(name) + "}", group_thousands(n, mark));
  return text;
}

// The two marks of a language: between digit groups and before the decimals ("," and "." in
// English, "." and "," in Turkish).
struct NumberMarks {
  std::string group = ",";
  std::string decimal = ".";
};

// `x` correctly rounded to `decimals` places (an exact tie to the even digit), its whole part in
// groups of three: 1234567.891 with 2 and {".", ","} -> "1.234.567,89". A value that rounds to zero
// has no minus sign; infinities and NaN give "inf", "-inf", "nan".
inline std::string format_decimal(double x, int decimals, const NumberMarks& marks) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (decimals < 0) decimals = 0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(x));
  const std::string digits(buf);
  const std::size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i && (whole.size() - i) % 3 == 0) out += marks.group;
    out.push_back(whole[i]);
  }
  if (point != std::string::npos) out += marks.decimal + digits.substr(point + 1);
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return x < 0 && !zero ? "-" + out : out;
}

// An amount: two decimals.
inline std::string format_amount(double x, const NumberMarks& marks) { return format_decimal(x, 2, marks); }

// A count: no decimals.
inline std::string format_count(std::int64_t n, const NumberMarks& marks) { return group_thousands(n, marks.group); }

// A measured value of unknown kind (a statistic, an alarm's value): within 0.005 of a whole number
// that number without decimals, else an amount.
inline std::string format_measure(double x, const NumberMarks& marks) {
  const double n = std::nearbyint(x);
  return std::isfinite(x) && std::fabs(x - n) < 0.005 ? format_decimal(n, 0, marks) : format_amount(x, marks);
}

// A percentage (12.5 for 12.5 %): one decimal, without the sign, whose place the language's text gives.
inline std::string format_percent(double x, const NumberMarks& marks) { return format_decimal(x, 1, marks); }

}  // namespace vx::text
