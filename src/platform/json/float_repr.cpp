// Floats in Python's repr form: shortest round-trip digits, positional between 1e-4 and 1e16.
#include "platform/json/float_format.h"
#include "platform/json/json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vx::json {
namespace detail {
namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPow10[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};

// Number of decimal digits of n (> 0).
inline int digit_count(std::uint64_t n) {
  const int guess = ((64 - __builtin_clzll(n | 1)) * 1233) >> 12;
  return guess + (n >= kPow10[guess] ? 1 : 0);
}

// The eight digits of v (< 10^8), leading zeros included, at p.
inline void put_eight(char* p, std::uint32_t v) {
  const std::uint32_t high = v / 10000, low = v % 10000;
  std::memcpy(p, kPairs + 2 * (high / 100), 2);
  std::memcpy(p + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(p + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(p + 6, kPairs + 2 * (low % 100), 2);
}

}  // namespace

// The shortest digits come from the Dragonbox algorithm as {fmt} ships it; the layout is Python's.
// Every copy below is of a fixed size (no calls into memcpy), so some bytes past the returned end
// are overwritten: kFloatReprMax leaves room for them.
char* write_float_repr(char* out, double value) {
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  if (value == 0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  const auto decimal = fmt::detail::dragonbox::to_decimal(value);
  const std::uint64_t n = decimal.significand;  // at most 17 digits, no trailing zeros

  // The digits right-aligned in the first 24 bytes; the 24 after them pad the fixed-size copies.
  char buffer[48];
  std::memset(buffer + 24, '0', 24);
  const std::uint64_t upper = n / 100000000;
  put_eight(buffer + 16, std::uint32_t(n % 100000000));
  put_eight(buffer + 8, std::uint32_t(upper % 100000000));
  buffer[7] = char('0' + upper / 100000000);
  const int count = digit_count(n);
  const char* digits = buffer + 24 - count;

  // Python prints positionally while the decimal point lies within -4 < point <= 16.
  const int point = decimal.exponent + count;
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      std::memcpy(out, "0.000000", 8);
      out += 2 - point;
      std::memcpy(out, digits, 24);
      return out + count;
    }
    if (point >= count) {
      std::memcpy(out, digits, 24);
      std::memcpy(out + count, "0000000000000000", 16);
      out += point;
      std::memcpy(out, ".0", 2);
      return out + 2;
    }
    std::memcpy(out, digits, 16);
    out[point] = '.';
    std::memcpy(out + point + 1, digits + point, 16);
    return out + count + 1;
  }
  out[0] = digits[0];
  if (count > 1) {
    out[1] = '.';
    std::memcpy(out + 2, digits + 1, 16);
    out += count + 1;
  } else {
    out += 1;
  }
  int exponent = point - 1;
  out[0] = 'e';
  out[1] = exponent < 0 ? '-' : '+';
  if (exponent < 0) exponent = -exponent;
  if (exponent >= 100) {
    out[2] = char('0' + exponent / 100);
    std::memcpy(out + 3, kPairs + 2 * (exponent % 100), 2);
    return out + 5;
  }
  std::memcpy(out + 2, kPairs + 2 * exponent, 2);
  return out + 4;
}

}  // namespace detail

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[detail::kFloatReprMax];
  return std::string(buf, detail::write_float_repr(buf, value));
}

}  // namespace vx::json
