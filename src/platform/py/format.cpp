// The format mini-language, following CPython's formatter: parse, render digits, then pad
// and group.
#include "platform/py/format.h"

#include "platform/py/errors.h"
#include "platform/py/float_text.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace vx::py {

namespace {

// Renders numbers and strings according to a Python format spec. The spec is decoded to code
// points, parsed into these fields with defaults chosen by the caller, and then checked against
// the value's type. Integers and bools share one path, which hands the float codes over to the
// float path; both use fill_number for sign, grouping and padding, while strings are cut and
// padded separately. A width or precision of -1 means it was not given, and 0 means the same for
// the sign and separator. Empty specs bypass the parser.
struct Fields {
  char32_t fill = ' ';
  char32_t align = 0;
  char32_t sign = 0;
  bool no_neg_0 = false;
  bool alternate = false;
  std::int64_t width = -1;
  char separator = 0;      // ',' or '_'
  int group_size = 3;      // 4 for '_' with b, o, x, X
  std::int64_t precision = -1;
  char32_t type = 0;
};

bool is_align(char32_t c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// Width and precision may use any Unicode decimal digit, as in Python, so an Arabic-Indic three
// counts as 3. The result -1 marks the end of a number.
int decimal_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
    return u_charDigitValue(static_cast<UChar32>(c));
  }
  return -1;
}

// The code points of a format_spec; they are few, so they live on the stack.
class FormatChars {
 public:
  explicit FormatChars(std::string_view text) {
    // A code point takes at least one byte, so the byte length bounds the count: text of up to 32
    // bytes cannot overrun inline_. The choice of storage depends on that length alone and stays
    // the same throughout the loop.
    if (text.size() > kInline) heap_.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = decode_utf8(text, i);
      if (text.size() > kInline) {
        heap_.push_back(c);
      } else {
        inline_[size_] = c;
      }
      ++size_;
    }
    // Set only after the last push_back, when the heap string can no longer move its buffer.
    data_ = text.size() > kInline ? heap_.data() : inline_;
  }
  // A default copy would keep data_ pointing into the source object's storage.
  FormatChars(const FormatChars&) = delete;
  FormatChars& operator=(const FormatChars&) = delete;
  std::size_t size() const { return size_; }
  char32_t operator[](std::size_t i) const { return data_[i]; }

 private:
  static constexpr std::size_t kInline = 32;
  char32_t inline_[kInline];
  std::u32string heap_;
  const char32_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Reads digits at cps[pos]; returns how many were read.
std::size_t get_integer(const FormatChars& cps, std::size_t& pos, std::int64_t& result) {
  std::size_t consumed = 0;
  result = 0;
  for (; pos < cps.size(); ++pos, ++consumed) {
    int d = decimal_value(cps[pos]);
    if (d < 0) break;
    // Tested before multiplying, because signed overflow would be undefined behaviour.
    if (result > (INT64_MAX - d) / 10) throw ValueError("Too many decimal digits in format string");
    result = result * 10 + d;
  }
  return consumed;
}

std::string char_text(char32_t c) {
  // Codes 33 to 127 appear as themselves and others as hex, so a space as the type is reported as
  // \x20.
  if (c > 32 && c < 128) return std::string(1, static_cast<char>(c));
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x%x", static_cast<unsigned>(c));
  return buf;
}

[[noreturn]] void unknown_type(char32_t type, const char* type_name) {
  throw ValueError("Unknown format code '" + char_text(type) + "' for object of type '" + type_name + "'");
}

// Consumes the optional parts strictly in the order of the grammar; each test looks at the current
// code point only if one is left. The defaults carry what differs between value types: numbers
// pass '>' and strings '<'. The type letter is not validated here unless a separator is present,
// so callers must check it.
Fields parse_fields(std::string_view text, char32_t default_type, char32_t default_align,
                const char* type_name) {
  const FormatChars cps(text);
  Fields s;
  s.align = default_align;
  s.type = default_type;
  std::size_t pos = 0;
  const std::size_t end = cps.size();
  bool fill_specified = false, align_specified = false;
  // The second position is tried first so that an alignment character can itself be the fill:
  // "^<6" fills with '^' and aligns left, while "<6" has only an alignment.
  if (end - pos >= 2 && is_align(cps[pos + 1])) {
    s.fill = cps[pos];
    s.align = cps[pos + 1];
    fill_specified = align_specified = true;
    pos += 2;
  } else if (end - pos >= 1 && is_align(cps[pos])) {
    s.align = cps[pos];
    align_specified = true;
    ++pos;
  }
  if (end - pos >= 1 && (cps[pos] == '+' || cps[pos] == '-' || cps[pos] == ' ')) s.sign = cps[pos++];
  if (end - pos >= 1 && cps[pos] == 'z') {
    s.no_neg_0 = true;
    ++pos;
  }
  if (end - pos >= 1 && cps[pos] == '#') {
    s.alternate = true;
    ++pos;
  }
  // A leading zero means zero fill only if no fill was given; in "*<05" it is simply part of the
  // width. For numbers without an explicit alignment it also selects '=', which puts the zeros
  // after the sign. Strings keep '<' and get their zeros on the right.
  if (!fill_specified && end - pos >= 1 && cps[pos] == '0') {
    s.fill = '0';
    if (!align_specified && default_align == '>') s.align = '=';
    ++pos;
  }
  // No digits means no width, which must stay distinct from a given one because format_float has a
  // shortcut for it.
  if (get_integer(cps, pos, s.width) == 0) s.width = -1;
  if (end - pos >= 1 && cps[pos] == ',') {
    s.separator = ',';
    ++pos;
  }
  if (end - pos >= 1 && cps[pos] == '_') {
    if (s.separator) throw ValueError("Cannot specify both ',' and '_'.");
    s.separator = '_';
    ++pos;
  }
  // Catches "_,", whereas the test above catches ",_" once the comma has been consumed.
  if (end - pos >= 1 && cps[pos] == ',' && s.separator == '_') {
    throw ValueError("Cannot specify both ',' and '_'.");
  }
  if (end - pos >= 1 && cps[pos] == '.') {
    ++pos;
    if (get_integer(cps, pos, s.precision) == 0) throw ValueError("Format specifier missing precision");
  }
  // At most one code point may remain, and it is the type. Anything longer means a part was
  // misspelt or out of order.
  if (end - pos > 1) {
    throw ValueError("Invalid format specifier '" + std::string(text) + "' for object of type '" +
                     type_name + "'");
  }
  if (end - pos == 1) s.type = cps[pos];
  // The comma is limited to decimal and float types, while '_' also works for the binary, octal
  // and hex types, where it groups by four. Type 0 is a float without a type letter. Other
  // letters, 'n', 's' and 'c' among them, are refused with a separator.
  if (s.separator) {
    switch (s.type) {
      case 'd': case 'e': case 'f': case 'g': case 'E': case 'G': case '%': case 'F': case 0:
        break;
      case 'b': case 'o': case 'x': case 'X':
        if (s.separator == '_') {
          s.group_size = 4;
          break;
        }
        [[fallthrough]];
      default:
        throw ValueError(std::string("Cannot specify '") + s.separator + "' with '" + char_text(s.type) + "'.");
    }
  }
  return s;
}

void append_fill(std::string& out, char32_t fill, std::int64_t n) {
  if (n <= 0) return;
  if (fill < 0x80) {
    out.append(static_cast<std::size_t>(n), static_cast<char>(fill));
  } else {
    // Width counts code points, so a fill outside ASCII is repeated as whole UTF-8 sequences
    // rather than as bytes.
    for (std::int64_t k = 0; k < n; ++k) append_utf8(out, fill);
  }
}

// Digits with separators inserted, zero-padded (separators included) to at least min_width,
// as CPython's _PyUnicode_InsertThousandsGrouping: returns the length and, when `end` is
// given, writes the text backwards so that it ends just before `end`.
std::size_t group_digits(char* end, std::string_view digits, std::int64_t min_width, char separator,
                         int size) {
  min_width = std::max<std::int64_t>(0, min_width);
  auto remaining = static_cast<std::int64_t>(digits.size());
  const char* src = digits.data() + digits.size();
  std::size_t count = 0;
  bool use_separator = false;
  // Handles one group of len characters. Writing runs from right to left, so the separator to the
  // right of this group comes first, then its digits from last to first, then the zeros that stand
  // in front of them. Without `end` it only counts, and src stays put.
  auto emit = [&](std::int64_t len) {
    std::int64_t n_zeros = std::max<std::int64_t>(0, len - remaining);
    std::int64_t n_chars = std::max<std::int64_t>(0, std::min(remaining, len));
    count += static_cast<std::size_t>((use_separator ? 1 : 0) + n_zeros + n_chars);
    if (end) {
      if (use_separator) *--end = separator;
      for (std::int64_t k = 0; k < n_chars; ++k) *--end = *--src;
      for (std::int64_t k = 0; k < n_zeros; ++k) *--end = '0';
    }
    remaining -= n_chars;
  };
  if (separator) {
    for (;;) {
      // For "1234" with min_width 7 and groups of 3, the first pass writes "234" and leaves 4; the
      // separator takes one, and the second pass writes "1" plus two zeros, giving "001,234".
      std::int64_t len = std::min<std::int64_t>(size, std::max(std::max(remaining, min_width), std::int64_t{1}));
      emit(len);
      use_separator = true;
      min_width -= len;
      if (remaining <= 0 && min_width <= 0) return count;
      // Pays for the separator that the next group will write. If this uses up the width, the
      // group still gets one digit, since a number cannot begin with a separator: "1234" at
      // min_width 8 becomes "0,001,234", nine characters.
      min_width -= 1;
    }
  }
  emit(std::max(std::max(remaining, min_width), std::int64_t{1}));
  return count;
}

// Sign, prefix, grouped digits and the rest (point, fraction, exponent, '%'), padded to width.
std::string fill_number(const Fields& s, bool negative, std::string_view prefix, std::string_view digits,
                        std::string_view rest, std::size_t rest_width) {
  char sign = 0;
  if (s.sign == '+') {
    sign = negative ? '-' : '+';
  } else if (s.sign == ' ') {
    sign = negative ? '-' : ' ';
  } else if (negative) {
    sign = '-';
  }
  // rest_width is passed apart from rest because the 'c' type puts a UTF-8 character there, which
  // may be several bytes but fills one column.
  const std::int64_t n_non_digit =
      (sign ? 1 : 0) + static_cast<std::int64_t>(prefix.size() + rest_width);
  // Zero fill with '=' is done by the grouping, so that the added zeros get separators too. Other
  // fills are added around the grouped digits below.
  const std::int64_t min_width = s.fill == '0' && s.align == '=' ? s.width - n_non_digit : 0;
  // This first call only measures. The second one below must receive the same arguments, because
  // it writes backwards into exactly this many characters.
  const std::size_t grouped =
      digits.empty() ? 0 : group_digits(nullptr, digits, min_width, s.separator, s.group_size);
  std::int64_t padding = s.width - (n_non_digit + static_cast<std::int64_t>(grouped));
  std::int64_t left = 0, middle = 0, right = 0;
  if (padding > 0) {
    switch (s.align) {
      case '<': right = padding; break;
      // With an odd amount of padding the extra character goes to the right.
      case '^': left = padding / 2; right = padding - left; break;
      case '=': middle = padding; break;
      default: left = padding; break;
    }
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(s.width, 0)) + grouped + rest.size() + 4);
  append_fill(out, s.fill, left);
  if (sign) out.push_back(sign);
  out.append(prefix);
  // Padding for '=' goes between the sign or prefix and the digits, so -5 with "*=6" gives
  // "-****5".
  append_fill(out, s.fill, middle);
  if (grouped) {
    out.resize(out.size() + grouped);
    group_digits(out.data() + out.size(), digits, min_width, s.separator, s.group_size);
  }
  out.append(rest);
  append_fill(out, s.fill, right);
  return out;
}

// PyOS_double_to_string for the codes e, f, g, r (upper-case variants via `upper`).
std::string double_to_string(double x, char code, int precision, bool alternate, bool no_neg_0,
                             bool add_dot_0, bool upper) {
  // These return before any digit work, and the sign of a NaN is dropped.
  if (std::isnan(x)) return upper ? "NAN" : "nan";
  if (std::isinf(x)) return std::string(x < 0 ? "-" : "") + (upper ? "INF" : "inf");
  std::string out;
  if (code == 'e' || code == 'f') {
    out = detail::to_chars_text(x, code == 'e', precision);
    if (alternate && precision == 0) {
      // '#' keeps the point even without fraction digits: "2." and "2.e+00".
      std::size_t e = out.find('e');
      out.insert(e == std::string::npos ? out.size() : e, 1, '.');
    }
    if (upper) {
      for (char& ch : out) {
        if (ch == 'e') ch = 'E';
      }
    }
    // The sign is judged on the rounded text, not on x: -0.001 with "z.2f" first prints as "-0.00"
    // and then loses its minus. Only the mantissa is examined, so exponent characters cannot
    // affect the answer.
    if (no_neg_0 && !out.empty() && out[0] == '-') {
      std::size_t e = out.find_first_of("eE");
      std::string_view mant(out.data(), e == std::string::npos ? out.size() : e);
      if (mant.find_first_not_of("-0.") == std::string_view::npos) out.erase(0, 1);
    }
    return out;
  }
  detail::Digits d;
  if (code == 'g') {
    // General format needs at least one significant digit, so precision 0 counts as 1.
    if (precision == 0) precision = 1;
    d = detail::rounded_digits(x, precision);
  } else {
    d = detail::shortest_digits(x);
  }
  // signbit also sees the minus of -0.0, which a comparison with zero would miss.
  bool negative = std::signbit(x) && !(no_neg_0 && d.digits == "0");
  detail::layout_digits(out, negative, d, code, precision, alternate, add_dot_0, upper);
  return out;
}

std::string format_float(double value, const Fields& s) {
  // Checked before the narrowing cast, which could otherwise turn a huge precision into a
  // different or negative one.
  if (s.precision > INT_MAX) throw ValueError("precision too big");
  int precision = static_cast<int>(s.precision);
  char32_t type = s.type;
  int default_precision = 6;
  bool add_dot_0 = false;
  // Without a type letter the result looks like repr and ends in ".0" if integral. If a precision
  // is given, 'r' turns into 'g' further down but add_dot_0 stays: 3.0 with ".3" gives "3.0", and
  // 100.0 with ".3" gives "1e+02".
  if (type == 0) {
    add_dot_0 = true;
    type = 'r';
    default_precision = 0;
  }
  if (type == 'n') type = 'g';
  bool add_pct = false;
  if (type == '%') {
    type = 'f';
    // Scaling comes before rounding, so the precision applies to the percentage: 0.125 with ".1%"
    // is formatted as 12.5.
    value *= 100;
    add_pct = true;
  }
  if (precision < 0) {
    precision = default_precision;
  } else if (type == 'r') {
    type = 'g';
  }
  bool upper = type == 'E' || type == 'F' || type == 'G';
  // double_to_string knows only the lower-case codes; the case travels separately in `upper`.
  char code = static_cast<char>(upper ? type - 'A' + 'a' : type);
  std::string text = double_to_string(value, code, precision, s.alternate, s.no_neg_0, add_dot_0, upper);
  if (add_pct) text.push_back('%');
  // With nothing to pad, group or sign, the text is already complete.
  if (s.sign != '+' && s.sign != ' ' && s.width == -1 && s.type != 'n' && !s.separator) return text;
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && body[0] == '-') {
    negative = true;
    body.remove_prefix(1);
  }
  // Only the leading run of digits is grouped and zero-extended; the point, fraction, exponent and
  // '%' pass through as rest. "inf" and "nan" have no such run, so "06" turns infinity into
  // "000inf" through ordinary padding.
  std::size_t n_digits = 0;
  while (n_digits < body.size() && body[n_digits] >= '0' && body[n_digits] <= '9') ++n_digits;
  std::string_view rest = body.substr(n_digits);
  return fill_number(s, negative, "", body.substr(0, n_digits), rest, rest.size());
}

// Sign and magnitude arrive separately so that one routine covers the whole range of both int64
// and uint64.
std::string format_integer(bool negative, std::uint64_t magnitude, std::string_view format_spec,
                           const char* type_name) {
  Fields s = parse_fields(format_spec, 'd', '>', type_name);
  switch (s.type) {
    case 'b': case 'c': case 'd': case 'o': case 'x': case 'X': case 'n':
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%': {
      // Integers beyond 2**53 may be rounded by this conversion. The branch leaves before the
      // checks below because precision and 'z' are valid for the float codes.
      double v = static_cast<double>(magnitude);
      return format_float(negative ? -v : v, s);
    }
    default:
      unknown_type(s.type, type_name);
  }
  if (s.precision != -1) throw ValueError("Precision not allowed in integer format specifier");
  if (s.no_neg_0) throw ValueError("Negative zero coercion (z) not allowed in integer format specifier");
  if (s.type == 'c') {
    if (s.sign != 0) throw ValueError("Sign not allowed with integer format specifier 'c'");
    if (s.alternate) throw ValueError("Alternate form (#) not allowed with integer format specifier 'c'");
    // Beyond a C long Python fails converting the int before it checks the range.
    if (!negative && magnitude > 0x7FFFFFFFFFFFFFFFULL) throw OverflowError("Python int too large to convert to C long");
    if (negative || magnitude > 0x10FFFF) throw OverflowError("%c arg not in range(0x110000)");
    std::string ch;
    append_utf8(ch, static_cast<char32_t>(magnitude));
    // The character is passed as rest with width 1 and no digits, so it is padded but not grouped.
    return fill_number(s, false, "", "", ch, 1);
  }
  unsigned base = 10;
  const char* prefix = "";
  switch (s.type) {
    case 'b': base = 2; prefix = "0b"; break;
    case 'o': base = 8; prefix = "0o"; break;
    case 'x': base = 16; prefix = "0x"; break;
    case 'X': base = 16; prefix = "0X"; break;
    default: break;
  }
  const char* alphabet = s.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest case is 64 binary digits; they are filled in from the end of the buffer.
  char buf[72];
  char* p = buf + sizeof buf;
  std::uint64_t m = magnitude;
  // The body runs at least once, so zero yields "0" instead of an empty string.
  do {
    *--p = alphabet[m % base];
    m /= base;
  } while (m != 0);
  std::string_view digits(p, static_cast<std::size_t>(buf + sizeof buf - p));
  Fields grouped = s;
  if (s.type == 'n') grouped.separator = 0;  // the C locale groups nothing
  return fill_number(grouped, negative, s.alternate ? prefix : "", digits, "", 0);
}

}  // namespace

std::string format_number(double value, std::string_view format_spec) {
  if (format_spec.empty()) return float_str(value);
  Fields s = parse_fields(format_spec, 0, '>', "float");
  switch (s.type) {
    case 0: case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'n': case '%':
      return format_float(value, s);
    default:
      unknown_type(s.type, "float");
  }
}

std::string format_number(std::int64_t value, std::string_view format_spec) {
  if (format_spec.empty()) return str_int(value);
  // Negating in unsigned arithmetic is defined even for the smallest int64, whose magnitude 2**63
  // has no positive int64.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return format_integer(value < 0, magnitude, format_spec, "int");
}

std::string format_number(std::uint64_t value, std::string_view format_spec) {
  if (format_spec.empty()) return str_uint(value);
  return format_integer(false, value, format_spec, "int");
}

std::string format_bool(bool value, std::string_view format_spec) {
  if (format_spec.empty()) return value ? "True" : "False";
  // The value is formatted as an int, but error messages name the type bool.
  return format_integer(false, value ? 1 : 0, format_spec, "bool");
}

std::string format_str(std::string_view value, std::string_view format_spec) {
  if (format_spec.empty()) return std::string(value);
  Fields s = parse_fields(format_spec, 's', '<', "str");
  if (s.type != 's') unknown_type(s.type, "str");
  if (s.sign != 0) {
    throw ValueError(s.sign == ' ' ? "Space not allowed in string format specifier"
                                   : "Sign not allowed in string format specifier");
  }
  if (s.no_neg_0) throw ValueError("Negative zero coercion (z) not allowed in string format specifier");
  if (s.alternate) throw ValueError("Alternate form (#) not allowed in string format specifier");
  // Reached only when '=' is written out, since the zero flag does not change the alignment of
  // strings.
  if (s.align == '=') throw ValueError("'=' alignment not allowed in string format specifier");
  ValidUtf8 v(value);
  std::string_view text = v.view();
  std::int64_t len = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Precision counts code points, and i stops on a character boundary, so the cut cannot split a
    // sequence: "héllo" with ".2" keeps "hé", which is three bytes.
    if (s.precision >= 0 && len == s.precision) break;
    decode_utf8(text, i);
    ++len;
  }
  text = text.substr(0, i);
  // A missing width (-1) or one shorter than the text falls back to len, so no padding results.
  std::int64_t total = std::max(s.width, len);
  std::int64_t left = 0;
  if (s.align == '>') {
    left = total - len;
  } else if (s.align == '^') {
    left = (total - len) / 2;
  }
  std::string out;
  append_fill(out, s.fill, left);
  out.append(text);
  append_fill(out, s.fill, total - len - left);
  return out;
}

std::string format_value(const vx::json::Json& value, std::string_view format_spec) {
  using T = vx::json::Json::value_t;
  switch (value.type()) {
    case T::boolean:
      return format_bool(value.get<bool>(), format_spec);
    case T::number_integer:
      return format_number(value.get<std::int64_t>(), format_spec);
    case T::number_unsigned:
      return format_number(value.get<std::uint64_t>(), format_spec);
    case T::number_float:
      return format_number(value.get<double>(), format_spec);
    case T::string:
      return format_str(value.get_ref<const std::string&>(), format_spec);
    default:
      break;
  }
  // Null, arrays and objects accept only an empty spec; otherwise the error names the matching
  // Python type.
  if (format_spec.empty()) return str(value);
  const char* name = value.is_null() ? "NoneType" : value.is_array() ? "list" : value.is_object() ? "dict" : "object";
  throw TypeError(std::string("unsupported format string passed to ") + name + ".__format__");
}

}  // namespace vx::py
