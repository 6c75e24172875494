// Whole numbers with their digits in groups of three, as progress texts show row counts, and
// counts placed into a text's "{name}" fields.
#pragma once

#include <cstdint>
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

}  // namespace vx::text
