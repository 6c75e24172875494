// Digit generation and CPython's digit layout for float text.
#include "platform/py/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vx::py::detail {

namespace {

// Reads "[-]d[.ddd]e[+-]xx" into digits and decpt, dropping trailing zeros.
Digits from_scientific(std::string_view text) {
  Digits d;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  d.digits.reserve(text.size());
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') d.digits.push_back(text[i]);
  }
  int exp = 0;
  // from_chars rejects a leading '+', so "e+05" is read from the '0', while "e-05" is read from
  // its minus sign.
  if (i < text.size()) std::from_chars(text.data() + i + 1 + (text[i + 1] == '+'), text.data() + text.size(), exp);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits == "0") {
    d.decpt = 1;
  } else {
    // Scientific text has one digit before the point, but Digits puts the point before the first
    // digit, hence the extra one: 1.25e+02 becomes "125" with decpt 3.
    d.decpt = exp + 1;
  }
  return d;
}

}  // namespace

Digits shortest_digits(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  return from_scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string to_chars_text(double x, bool scientific, int precision) {
  const auto fmt = scientific ? std::chars_format::scientific : std::chars_format::fixed;
  char small[128];
  auto r = std::to_chars(small, small + sizeof small, x, fmt, precision);
  // A large value in fixed notation or a long precision can exceed the stack buffer; to_chars then
  // reports an error and the heap buffer below takes over.
  if (r.ec == std::errc()) return std::string(small, r.ptr);
  // At most 309 integer digits, the point, the sign and an exponent besides the precision.
  std::string big(static_cast<std::size_t>(precision) + 340, '\0');
  r = std::to_chars(big.data(), big.data() + big.size(), x, fmt, precision);
  big.resize(static_cast<std::size_t>(r.ptr - big.data()));
  return big;
}

Digits rounded_digits(double x, int significant) {
  if (significant < 1) significant = 1;
  // Scientific precision counts digits after the first, hence the minus one. A carry shows up in
  // the exponent: 9.99 to 2 digits prints as 1.0e+01 and yields "1" with decpt 2.
  return from_scientific(to_chars_text(std::fabs(x), true, significant - 1));
}

void layout_digits(std::string& out, bool negative, const Digits& d, char mode, int precision,
                   bool alternate, bool add_dot_0, bool upper) {
  const std::string& digits = d.digits;
  const int digits_len = static_cast<int>(digits.size());
  int decpt = d.decpt;
  int vdigits_end = digits_len;
  bool use_exp = false;
  int exp = 0;
  if (mode == 'g') {
    // With precision 6, 123456 (decpt 6) stays positional and 1234567 (decpt 7) takes an exponent;
    // add_dot_0 already switches at decpt 6.
    if (decpt <= -4 || decpt > (add_dot_0 ? precision - 1 : precision)) use_exp = true;
    if (alternate) vdigits_end = precision;
  } else {  // 'r'
    if (decpt <= -4 || decpt > 16) use_exp = true;
  }
  if (use_exp) {
    exp = decpt - 1;
    decpt = 1;
  }
  // The output is the slice [vdigits_start, vdigits_end) of the digits padded with zeros on
  // both sides; the decimal point lies strictly inside it.
  int vdigits_start = decpt <= 0 ? decpt - 1 : 0;
  if (!use_exp && add_dot_0) {
    vdigits_end = vdigits_end > decpt ? vdigits_end : decpt + 1;
  } else {
    vdigits_end = vdigits_end > decpt ? vdigits_end : decpt;
  }

  if (negative) out.push_back('-');
  // A value below 0.1 needs zeros between the point and its digits: 0.05 has digits "5" and decpt
  // -1, so "0", "." and one more "0" are written before the 5.
  if (decpt <= 0) {
    out.append(static_cast<std::size_t>(decpt - vdigits_start), '0');
    out.push_back('.');
    out.append(static_cast<std::size_t>(-decpt), '0');
  } else {
    out.append(static_cast<std::size_t>(-vdigits_start), '0');
  }
  if (0 < decpt && decpt <= digits_len) {
    out.append(digits, 0, static_cast<std::size_t>(decpt));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(decpt));
  } else {
    out.append(digits);
  }
  // Here the digits stop short of the point: for repr, 1200 has digits "12" and decpt 4, so two
  // zeros, the point and one zero follow, giving "1200.0".
  if (digits_len < decpt) {
    out.append(static_cast<std::size_t>(decpt - digits_len), '0');
    out.push_back('.');
    out.append(static_cast<std::size_t>(vdigits_end - decpt), '0');
  } else {
    out.append(static_cast<std::size_t>(vdigits_end - digits_len), '0');
  }
  // The branches above write the point unconditionally, so one left without a fraction is dropped
  // here, before the exponent is attached.
  if (out.back() == '.' && !alternate) out.pop_back();
  if (use_exp) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%c%+.02d", upper ? 'E' : 'e', exp);
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace vx::py::detail
