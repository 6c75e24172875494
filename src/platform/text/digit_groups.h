// Whole numbers with their digits in groups of three, as progress texts show row counts.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace vx::text
