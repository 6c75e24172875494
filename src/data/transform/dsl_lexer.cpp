// Expression tokenizer, comment removal and name normalisation (see dsl_lexer.h).
#include "data/transform/dsl_lexer.h"

#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace vx::transform {

namespace {

// Numeric_Type Decimal or Digit: what may start a number.
bool is_digit_cp(char32_t cp) {
  // ASCII is settled without a Unicode lookup. Beyond it this test is wider than decimal_value: a
  // superscript two passes here but has no decimal value, so number() reports it as an invalid
  // number.
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  const auto t = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}

// The value of a decimal digit (general category Nd), or -1.
int decimal_value(char32_t cp) {
  // Digits of other scripts map to their value, so an Arabic-Indic three gives 3.
  if (cp < 0x80) return cp >= '0' && cp <= '9' ? static_cast<int>(cp - '0') : -1;
  if (u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(cp));
}

// A name starts with a letter of any script or "_" and goes on with letters, decimal digits and
// "_" (column names such as şehir or ülke_kodu).
bool ident_start(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return u_isalpha(static_cast<UChar32>(c));
}
bool ident_char(char32_t c) {
  if (c < 0x80) return ident_start(c) || (c >= '0' && c <= '9');
  // Combining marks are neither letters nor digits, so an accented letter continues a name only in
  // its single code point form.
  return u_isalpha(static_cast<UChar32>(c)) || u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// A single forward pass over valid UTF-8. i_ counts bytes and cp_ counts code points; every step
// that consumes text has to advance both, or the positions of later tokens drift. A Lexer is good
// for one run, as nothing resets the two counters.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    out.reserve(s_.size() / 3 + 2);
    while (i_ < s_.size()) {
      const std::size_t start = i_;
      // Taken before anything is consumed, so a token's position is that of its first character,
      // even though reading the token moves cp_.
      const std::int64_t pos = cp_;
      const char32_t c = peek();
      if (c < 0x80 ? is_ascii_space(static_cast<char>(c)) : vx::py::is_space_char(c)) {
        next();
      } else if (c == '\'' || c == '"') {
        out.push_back({TokenKind::STRING, string_literal(static_cast<char>(c)), pos});
      } else if (c == '[') {
        // Searching bytes is enough, since "]" never occurs inside a multi-byte character. The
        // first "]" closes the block: there is no nesting or escape, and the inside is kept
        // untrimmed.
        const std::size_t close = s_.find(']', i_ + 1);
        if (close == std::string_view::npos) throw DSLParseError("unterminated_bracket", "Unterminated [ ... ] block", {}, {.incomplete = true});
        std::string inside(s_.substr(i_ + 1, close - i_ - 1));
        // This branch jumps instead of calling next(), so it counts for itself, with 2 for the
        // brackets: [ülke] is 7 bytes but 6 code points.
        cp_ += 2 + count_code_points(inside);
        i_ = close + 1;
        out.push_back({TokenKind::BRACKET, std::move(inside), pos});
      } else if (is_digit_cp(c) || (c == '.' && has_next() && is_digit_cp(peek_next()))) {
        out.push_back({TokenKind::NUMBER, number(start), pos});
      } else if (ident_start(c)) {
        while (i_ < s_.size() && ident_char(peek())) next();
        out.push_back({TokenKind::IDENT, std::string(s_.substr(start, i_ - start)), pos});
      } else if ((c == '<' || c == '>' || c == '!') && i_ + 1 < s_.size() && s_[i_ + 1] == '=') {
        // Two-character operators are tried before single ones, or "<=" would split into "<" and
        // "=". Both characters are ASCII, so the two counters move alike.
        i_ += 2, cp_ += 2;
        out.push_back({TokenKind::OP, std::string(s_.substr(start, 2)), pos});
      } else if (c == '<' || c == '>' || c == '=' || c == '+' || c == '-' || c == '*' || c == '/' || c == '%') {
        next();
        out.push_back({TokenKind::OP, std::string(1, static_cast<char>(c)), pos});
      } else if (c == ',' || c == ':' || c == '(' || c == ')') {
        next();
        out.push_back({TokenKind::SYMBOL, std::string(1, static_cast<char>(c)), pos});
      } else {
        std::string character;
        vx::py::append_utf8(character, c);
        throw DSLParseError("unexpected_character", "Unexpected character: {character}", {{"character", character}});
      }
    }
    out.push_back({TokenKind::EOF_, std::monostate{}, cp_});
    return out;
  }

 private:
  static bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
  }

  static std::int64_t count_code_points(std::string_view s) {
    std::int64_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, which leaves one count per
    // character.
    for (unsigned char b : s) n += (b & 0xC0) != 0x80;
    return n;
  }

  bool has_next() const {
    if (i_ >= s_.size()) return false;
    std::size_t j = i_;
    vx::py::decode_utf8(s_, j);
    return j < s_.size();
  }
  char32_t peek() const {
    const unsigned char b = static_cast<unsigned char>(s_[i_]);
    if (b < 0x80) return b;
    std::size_t j = i_;
    return vx::py::decode_utf8(s_, j);
  }
  // Call only after has_next(); otherwise the second decode would start at the end of the text.
  char32_t peek_next() const {
    std::size_t j = i_;
    vx::py::decode_utf8(s_, j);
    return vx::py::decode_utf8(s_, j);
  }
  // The only reader that moves by one character; decode_utf8 advances i_ itself through its
  // reference argument.
  char32_t next() {
    ++cp_;
    const unsigned char b = static_cast<unsigned char>(s_[i_]);
    if (b < 0x80) {
      ++i_;
      return b;
    }
    return vx::py::decode_utf8(s_, i_);
  }

  std::string string_literal(char quote) {
    next();  // the opening quote
    std::string value;
    while (i_ < s_.size()) {
      const std::size_t at = i_;
      const char32_t c = next();
      // A backslash is dropped and the next character taken literally: \' gives a quote and \n
      // gives the letter n, not a line break. The length check keeps next() from reading past a
      // backslash that ends the text.
      if (c == '\\' && i_ < s_.size()) {
        const std::size_t from = i_;
        next();
        value.append(s_.substr(from, i_ - from));
      } else if (c == static_cast<char32_t>(quote)) {
        return value;
      } else {
        value.append(s_.substr(at, i_ - at));
      }
    }
    throw DSLParseError("unterminated_string", "Unterminated string literal", {}, {.incomplete = true});
  }

  // Runs of decimal digits (any script) with an optional fraction.
  bool digits(std::string& ascii) {
    bool any = false;
    while (i_ < s_.size()) {
      const int d = decimal_value(peek());
      if (d < 0) break;
      // Digits of any script are written as ASCII, the only digits from_chars understands.
      ascii.push_back(static_cast<char>('0' + d));
      next();
      any = true;
    }
    return any;
  }

  bool fraction_follows() const {
    // A dot belongs to the number only when a decimal digit follows. In "5." the number is 5 and
    // the dot is then met as an unexpected character.
    if (i_ >= s_.size() || s_[i_] != '.' || i_ + 1 >= s_.size()) return false;
    std::size_t j = i_ + 1;
    return decimal_value(vx::py::decode_utf8(s_, j)) >= 0;
  }

  // Reads neither sign nor exponent: "-" is an operator token, and "1e5" gives the number 1
  // followed by the name e5. A leading dot gets a zero, so ".5" is read as "0.5".
  Value number(std::size_t start) {
    std::string ascii;
    bool real = false;
    if (decimal_value(peek()) >= 0) {
      digits(ascii);
      if (fraction_follows()) {
        next();
        ascii.push_back('.');
        digits(ascii);
        real = true;
      }
    } else if (fraction_follows()) {
      next();
      ascii = "0.";
      digits(ascii);
      real = true;
    } else {
      throw DSLParseError("invalid_number", "Invalid number near: {text}",
                          {{"text", vx::py::slice(s_.substr(start), 0, 10)}});
    }
    if (real) return to_double(ascii);
    return to_integer(ascii);
  }

  static Value to_double(const std::string& ascii) {
    double v = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the largest double reads as infinity, below the smallest as zero.
      const std::size_t dot = ascii.find('.');
      // from_chars leaves v unchanged when out of range, so the direction is found by hand. With
      // no exponent in the text, a non-zero digit before the dot means too large, and only zeros
      // there mean too small.
      bool big = false;
      for (std::size_t k = 0; k < dot; ++k) big = big || ascii[k] != '0';
      return big ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return v;
  }

  static Value to_integer(const std::string& ascii) {
    std::size_t z = 0;
    while (z + 1 < ascii.size() && ascii[z] == '0') ++z;
    const std::string_view d(ascii.data() + z, ascii.size() - z);
    std::int64_t v = 0;
    const auto r = std::from_chars(d.data(), d.data() + d.size(), v);
    if (r.ec == std::errc()) return v;
    // Only digits reach this point, so a failure means the value exceeds 64 bits:
    // 9223372036854775808 is kept as its digits.
    return BigInteger{std::string(d)};
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::int64_t cp_ = 0;
};

}  // namespace

std::vector<Token> _lex_expr(std::string_view text) {
  // Has to live until run() returns, because the lexer only views its text. The tokens own copies
  // of theirs and outlive it.
  const vx::py::ValidUtf8 valid(text);
  return Lexer(valid.view()).run();
}

std::string _strip_comment(std::string_view line) {
  bool in_quote = false, escaped = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Escapes count outside quotes too, so \# does not start a comment. In name = '#1' # note the
    // first "#" is kept, and the result still ends with the space before the second. A quote that
    // is never closed hides any later "#".
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '\'' || c == '"') {
      if (!in_quote) {
        in_quote = true;
        quote = c;
      } else if (c == quote) {
        in_quote = false;
      }
    } else if (c == '#' && !in_quote) {
      return std::string(line.substr(0, i));
    }
  }
  return std::string(line);
}

std::string _normalize_name(std::string_view text) {
  // Trimming comes first so that outer spaces do not turn into underscores: " Net-Sales " gives
  // net_sales. Runs are not merged, so "a - b" gives a___b.
  std::string s = vx::py::strip(text);
  for (char& c : s)
    if (c == ' ' || c == '-' || c == '.') c = '_';
  return vx::py::lower(s);
}

// Only real false-like values give an empty name; the text "0" is a string and stays "0".
std::string _normalize_name(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return _normalize_name(std::string_view(*s));
  if (std::holds_alternative<std::monostate>(value)) return "";
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "";
  if (const auto* i = std::get_if<std::int64_t>(&value))
    if (*i == 0) return "";
  if (const auto* d = std::get_if<double>(&value))
    if (*d == 0.0) return "";
  // The text form goes through the same replacement as any name, so 1.5 ends up as 1_5.
  return _normalize_name(std::string_view(plain_form(value)));
}

}  // namespace vx::transform
