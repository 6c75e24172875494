// Floats in Python's repr form: shortest round-trip digits, positional between 1e-4 and 1e16.
#include "platform/json/float_format.h"
#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vx::json {
namespace detail {

char* write_float_repr(char* out, double value) {
  // The shortest digits that read back as the same value, in d.ddde±XX form.
  char sci[kFloatReprMax];
  const char* s = sci;
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  if (*s == '-') {
    *out++ = '-';
    ++s;
  }
  char digits[24];
  int count = 0;
  digits[count++] = *s++;
  if (*s == '.') {
    for (++s; *s != 'e'; ++s) digits[count++] = *s;
  }
  ++s;  // 'e'
  const bool negative_exponent = *s == '-';
  int exponent = 0;
  for (++s; s < end; ++s) exponent = exponent * 10 + (*s - '0');
  if (negative_exponent) exponent = -exponent;

  // Python prints positionally while the decimal point lies within -4 < point <= 16.
  const int point = exponent + 1;
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -point; ++i) *out++ = '0';
      std::memcpy(out, digits, count);
      out += count;
    } else if (point >= count) {
      std::memcpy(out, digits, count);
      out += count;
      for (int i = count; i < point; ++i) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    } else {
      std::memcpy(out, digits, point);
      out += point;
      *out++ = '.';
      std::memcpy(out, digits + point, count - point);
      out += count - point;
    }
    return out;
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, count - 1);
    out += count - 1;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) {
    *out++ = char('0' + magnitude / 100);
    magnitude %= 100;
  }
  *out++ = char('0' + magnitude / 10);
  *out++ = char('0' + magnitude % 10);
  return out;
}

}  // namespace detail

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[detail::kFloatReprMax];
  return std::string(buf, detail::write_float_repr(buf, value));
}

}  // namespace vx::json
