// int()/float() of text, float repr and round(), following CPython's algorithms.
#include "platform/py/numbers.h"

#include "platform/py/errors.h"
#include "platform/py/float_text.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <unicode/uchar.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace vx::py {

namespace {

// Converts between text and numbers and rounds them with CPython's results. Both parsers first
// reduce Unicode digits and spaces to ASCII, then apply Python's syntax strictly, and quote the
// original text in their errors. Rounding to a digit position works on exact decimal digits for
// floats and on 128-bit integers for ints, so ties are decided without binary error. Functions
// that return int64 throw OverflowError when the result does not fit.
bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Python first maps non-ASCII white space to ' ' and Unicode decimal digits to ASCII; any
// other non-ASCII character ends the text with '?', which then fails to parse.
std::string_view to_ascii_number_text(std::string_view text, std::string& buf) {
  // The result views either text or buf, so both must outlive it; pure ASCII input is not copied.
  if (is_ascii(text)) return text;
  buf.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = decode_utf8(text, i);
    if (cp < 127) {
      buf.push_back(static_cast<char>(cp));
    } else if (is_space_char(cp)) {
      buf.push_back(' ');
    } else if (u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER) {
      buf.push_back(static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(cp))));
    } else {
      buf.push_back('?');
      break;
    }
  }
  return buf;
}

[[noreturn]] void throw_bad_int(std::string_view text) {
  // Python cuts the repr of the argument to 200 characters.
  std::string r = repr(text);
  // Counting code points, not bytes, keeps the cut on a character boundary.
  std::size_t i = 0, count = 0;
  while (i < r.size() && count < 200) {
    decode_utf8(r, i);
    ++count;
  }
  r.resize(i);
  throw ValueError("invalid literal for int() with base 10: " + r);
}

[[noreturn]] void throw_bad_float(std::string_view text) {
  throw ValueError("could not convert string to float: " + repr(text));
}

locale_t c_locale() {
  // Created once on first use and kept for the life of the process, so that strtod_l expects '.'
  // whatever locale is set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

constexpr double two63 = 9223372036854775808.0;

std::int64_t checked_int64(double r) {
  // The bound 2**63 is exact as a double while the largest int64 is not, hence the strict upper
  // comparison. The negated form also rejects NaN.
  if (!(r >= -two63 && r < two63)) throw OverflowError("int too large to convert to int64");
  return static_cast<std::int64_t>(r);
}

}  // namespace

// Digits on both sides of the point are counted together, so "5." and ".5" pass but "." does not.
// An exponent needs at least one digit, which refuses "1e".
bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0, n = s.size(), mant = 0;
  while (i < n && ascii_digit(s[i])) ++i, ++mant;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && ascii_digit(s[i])) ++i, ++mant;
  }
  if (mant == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < n && ascii_digit(s[i])) ++i, ++e;
    if (e == 0) return false;
  }
  return i == n;
}

std::string float_str(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits from to_chars, laid out as repr does, all on the stack.
  char sci[40];
  // The sign is left out here and added below from signbit, which preserves the minus of -0.0.
  auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  char digits[24];
  int nd = 0;
  const char* p = sci;
  digits[nd++] = *p++;
  // A single significant digit is printed without a point, as in "5e+00".
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) digits[nd++] = *p;
  }
  ++p;  // 'e'
  bool exp_negative = *p++ == '-';
  int exp = 0;
  std::from_chars(p, r.ptr, exp);
  if (exp_negative) exp = -exp;
  const int decpt = exp + 1;

  char out[48];
  int n = 0;
  if (std::signbit(value)) out[n++] = '-';
  // The same limits as mode 'r' of layout_digits: 0.0001 (decpt -3) stays positional and 0.00001
  // (decpt -4) becomes "1e-05"; 1e16 (decpt 17) becomes "1e+16".
  if (decpt <= -4 || decpt > 16) {
    out[n++] = digits[0];
    if (nd > 1) {
      out[n++] = '.';
      for (int i = 1; i < nd; ++i) out[n++] = digits[i];
    }
    n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), "e%+.02d", exp);
  } else if (decpt <= 0) {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < -decpt; ++i) out[n++] = '0';
    for (int i = 0; i < nd; ++i) out[n++] = digits[i];
  } else if (decpt >= nd) {
    for (int i = 0; i < nd; ++i) out[n++] = digits[i];
    for (int i = nd; i < decpt; ++i) out[n++] = '0';
    out[n++] = '.';
    out[n++] = '0';
  } else {
    for (int i = 0; i < decpt; ++i) out[n++] = digits[i];
    out[n++] = '.';
    for (int i = decpt; i < nd; ++i) out[n++] = digits[i];
  }
  return std::string(out, static_cast<std::size_t>(n));
}

std::int64_t parse_int(std::string_view text) {
  std::string buf;
  std::string_view s = to_ascii_number_text(text, buf);
  std::size_t i = 0, n = s.size();
  while (i < n && ascii_space(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Requiring a digit here also refuses an underscore at the start, as in "_1".
  if (i >= n || !ascii_digit(s[i])) throw_bad_int(text);
  unsigned __int128 value = 0;
  // Once the value is too large the scan goes on without accumulating, so a malformed literal is
  // still reported as a ValueError rather than an overflow.
  bool overflow = false;
  char prev = '\0';
  for (; i < n && (ascii_digit(s[i]) || s[i] == '_'); ++i) {
    if (s[i] == '_') {
      if (prev == '_') throw_bad_int(text);
    } else if (!overflow) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      if (value > (static_cast<unsigned __int128>(1) << 63)) overflow = true;
    }
    prev = s[i];
  }
  if (prev == '_') throw_bad_int(text);
  while (i < n && ascii_space(s[i])) ++i;
  if (i != n) throw_bad_int(text);
  const auto limit = static_cast<unsigned __int128>(1) << 63;
  // A magnitude of exactly 2**63 is accepted only with a minus sign.
  if (overflow || value > limit || (!negative && value == limit)) {
    throw OverflowError("int too large to convert to int64");
  }
  // Negated in 128 bits, since 2**63 does not fit a positive int64.
  return negative ? static_cast<std::int64_t>(-static_cast<__int128>(value))
                  : static_cast<std::int64_t>(value);
}

double parse_float(std::string_view text) {
  std::string buf;
  std::string_view s = to_ascii_number_text(text, buf);
  // Underscores may only stand between two digits; they are dropped before parsing.
  std::string plain;
  if (s.find('_') != std::string_view::npos) {
    char prev = '\0';
    for (char c : s) {
      if (c == '_') {
        // prev starts as a NUL, so an underscore at the start fails like one after a sign, a point
        // or another underscore.
        if (!ascii_digit(prev)) throw_bad_float(text);
      } else {
        if (prev == '_' && !ascii_digit(c)) throw_bad_float(text);
        plain.push_back(c);
      }
      prev = c;
    }
    if (prev == '_') throw_bad_float(text);
    s = plain;
  }
  std::size_t b = 0, e = s.size();
  while (b < e && ascii_space(s[b])) ++b;
  while (e > b && ascii_space(s[e - 1])) --e;
  std::string_view body = s.substr(b, e - b);
  if (body.empty()) throw_bad_float(text);
  bool negative = false;
  std::string_view unsigned_part = body;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    unsigned_part.remove_prefix(1);
  }
  // The words are matched before the literal check, which accepts only digits, a point and an
  // exponent.
  if (iequals(unsigned_part, "inf") || iequals(unsigned_part, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (iequals(unsigned_part, "nan")) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }
  if (!is_decimal_literal(unsigned_part)) throw_bad_float(text);
  double value = 0;
  auto r = std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(),
                           value, std::chars_format::general);
  // from_chars leaves value untouched when out of range, so strtod_l supplies Python's result:
  // infinity for "1e400" and zero for "1e-400". The copy provides the terminating NUL it needs.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(unsigned_part);
    value = strtod_l(copy.c_str(), nullptr, c_locale());
  }
  return negative ? -value : value;
}

double round_half_even(double x, int ndigits) {
  if (!std::isfinite(x)) return x;
  // Beyond these every double is already exact, or rounds to zero.
  if (ndigits > 323) return x;
  // Multiplying keeps the sign, so a negative x gives -0.0.
  if (ndigits < -308) return 0.0 * x;
  std::string text;
  if (ndigits >= 0) {
    // to_chars prints the exact binary value rounded half-even, as CPython's dtoa does.
    text = detail::to_chars_text(x, false, ndigits);
  } else {
    // Round the exact integer digits at 10**p; the fraction only breaks ties.
    const int p = -ndigits;
    double ax = std::fabs(x);
    double whole = std::trunc(ax);
    bool has_fraction = ax != whole;
    std::string digits = detail::to_chars_text(whole, false, 0);
    if (digits == "0") digits.clear();
    std::string kept;
    bool up = false;
    if (static_cast<int>(digits.size()) <= p) {
      // Below 10**p: only a value above half of it rounds up.
      if (static_cast<int>(digits.size()) == p && digits[0] >= '5') {
        bool rest_zero = digits.find_first_not_of('0', 1) == std::string::npos;
        // An exact half rounds to the even zero: with p = 2, 50 gives 0, but 51 or 50.5 gives 100.
        up = digits[0] > '5' || !rest_zero || has_fraction;
      }
      kept = up ? "1" : "0";
    } else {
      kept = digits.substr(0, digits.size() - static_cast<std::size_t>(p));
      std::string_view dropped(digits.data() + kept.size(), static_cast<std::size_t>(p));
      bool rest_zero = dropped.find_first_not_of('0', 1) == std::string_view::npos;
      if (dropped[0] > '5' || (dropped[0] == '5' && (!rest_zero || has_fraction))) {
        up = true;
      } else if (dropped[0] == '5') {
        // A true tie goes to the even neighbour: with p = 2, 1250 keeps "12" and gives 1200, while
        // 1350 moves from "13" to "14" and gives 1400.
        up = (kept.back() - '0') % 2 == 1;
      }
      if (up) {
        // Carries through trailing nines; if all were nines a new leading 1 is needed. With p = 2,
        // 9960 keeps "99", which becomes "100" and reads back as 10000.
        int k = static_cast<int>(kept.size()) - 1;
        while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9') kept[static_cast<std::size_t>(k--)] = '0';
        if (k < 0) {
          kept.insert(kept.begin(), '1');
        } else {
          ++kept[static_cast<std::size_t>(k)];
        }
      }
    }
    text = (std::signbit(x) ? "-" : "") + kept + "e" + std::to_string(p);
  }
  double value = 0;
  const char* first = text.data();
  bool negative = *first == '-';
  if (negative) ++first;
  auto r = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  // Rounding up can leave the range of a double: the largest one at ndigits -308 becomes 2e308.
  if (r.ec == std::errc::result_out_of_range) {
    throw OverflowError("rounded value too large to represent");
  }
  return negative ? -value : value;
}

std::int64_t round(double x) {
  if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
  double r = std::nearbyint(x);  // default rounding mode: ties to even
  return checked_int64(r);
}

std::int64_t round_int(std::int64_t n, int ndigits) {
  if (ndigits >= 0) return n;
  if (ndigits < -19) return 0;  // |n| < 10**19 / 2
  // 10**19 does not fit int64, so the power and everything derived from it use 128 bits.
  __int128 pow = 1;
  for (int k = 0; k < -ndigits; ++k) pow *= 10;
  __int128 v = n;
  __int128 q = v / pow, r = v % pow;
  // C++ division truncates toward zero; this turns it into floor division with a remainder in [0,
  // pow). For -15 at ndigits -1, q = -1 and r = -5 become -2 and 5, a tie that stays at the even
  // -2 and gives -20.
  if (r < 0) {
    r += pow;
    --q;
  }
  // Half-even on the remainder, as divmod_near does.
  if (2 * r > pow || (2 * r == pow && (q & 1) != 0)) ++q;
  __int128 result = q * pow;
  // Rounding up near the limit can exceed int64: its largest value at ndigits -1 would end in 810
  // instead of 807.
  if (result > std::numeric_limits<std::int64_t>::max() ||
      result < std::numeric_limits<std::int64_t>::min()) {
    throw OverflowError("int too large to convert to int64");
  }
  return static_cast<std::int64_t>(result);
}

std::int64_t trunc_to_int(double x) {
  // NaN and infinity are singled out first to get Python's own messages; checked_int64 would
  // report both as too large.
  if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
  return checked_int64(std::trunc(x));
}

}  // namespace vx::py
