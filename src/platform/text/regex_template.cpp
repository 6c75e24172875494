// Python replacement templates for sub() and Match::expand(): literals and group references.
#include "platform/text/regex_template.h"

#include "platform/text/utf8.h"

namespace vx::text::detail {

namespace {

// Turns a Python-style replacement string into a list of pieces once, then fills that list from a
// match. parse_template scans for backslashes, gathers plain text and decoded escapes in one
// buffer, and cuts a piece whenever a group reference interrupts the text. Group numbers and names
// are checked against the compiled pattern while parsing, so expand_template indexes the match
// offsets without checking again. Errors are thrown as RegexError during parsing.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Python's str.isidentifier(), with every non-ASCII character taken as a letter.
bool is_identifier(std::string_view s) {
  if (s.empty() || is_digit(s[0])) return false;
  for (char c : s)
    if (!(is_ascii_letter(c) || is_digit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80)) return false;
  return true;
}

[[noreturn]] void fail(const std::string& message, std::size_t at) {
  throw RegexError(message + " at position " + std::to_string(at), static_cast<std::ptrdiff_t>(at));
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

ReplacementTemplate parse_template(std::string_view s, const CompiledRegex& re) {
  ReplacementTemplate t;
  std::string literal;
  // Pending text is flushed before the reference, so pieces keep template order. Index 0, the
  // whole match, passes the check.
  auto add_group = [&](int index, std::size_t at) {
    if (index > re.capture_count) fail("invalid group reference " + std::to_string(index), at);
    if (!literal.empty()) t.pieces.push_back({std::move(literal), -1});
    // A moved-from string has an unspecified value, so it is cleared before more text is gathered.
    literal.clear();
    t.pieces.push_back({std::string(), index});
  };
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bs = s.find('\\', i);
    if (bs == std::string_view::npos) bs = s.size();
    literal.append(s, i, bs - i);
    i = bs;
    if (i >= s.size()) break;
    if (i + 1 >= s.size()) fail("bad escape (end of pattern)", i);
    const char c = s[i + 1];
    // Keeps the backslash's offset for error messages, as i now moves past the two-character
    // escape.
    const std::size_t at = i;
    i += 2;
    if (c == 'g') {
      if (i >= s.size() || s[i] != '<') fail("missing <", i);
      std::size_t close = s.find('>', i + 1);
      std::string_view name = s.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      if (close == std::string_view::npos)
        fail(name.empty() ? "missing group name" : "missing >, unterminated name", i + 1);
      if (name.empty()) fail("missing group name", i + 1);
      i = close + 1;
      int index = -1;
      if (is_identifier(name)) {
        for (const auto& [n, number] : re.names)
          if (n == name) index = number;
        if (index < 0) throw RegexError("unknown group name " + quoted(name));
      } else {
        bool digits = true;
        for (char d : name) digits = digits && is_digit(d);
        // At most nine digits keeps the value below the int limit, so std::stoi cannot overflow.
        // The name starts three bytes after the backslash, past "\g<".
        if (!digits || name.size() > 9) fail("bad character in group name " + quoted(name), at + 3);
        index = std::stoi(std::string(name));
      }
      add_group(index, at + 3);
    } else if (c == '0') {
      int value = 0;
      // Takes up to two more octal digits: "\08" gives U+0000 and leaves "8" as plain text.
      for (int k = 0; k < 2 && i < s.size() && is_octal(s[i]); ++k, ++i) value = value * 8 + (s[i] - '0');
      append_utf8(literal, static_cast<char32_t>(value & 0xFF));
    } else if (is_digit(c)) {
      if (i < s.size() && is_digit(s[i])) {
        const char c2 = s[i];
        // Three octal digits are a character, not a group: "\101" is 64 + 0 + 1 = 65, "A". "\400"
        // would be 256 and is refused.
        if (is_octal(c) && is_octal(c2) && i + 1 < s.size() && is_octal(s[i + 1])) {
          int value = (c - '0') * 64 + (c2 - '0') * 8 + (s[i + 1] - '0');
          if (value > 0377) fail("octal escape value \\" + std::string(s.substr(at + 1, 3)) + " outside of range 0-0o377", at);
          append_utf8(literal, static_cast<char32_t>(value));
          i += 2;
          continue;
        }
        ++i;
        // Two digits are read as one number, so "\12" means group 12 and fails if the pattern has
        // fewer, rather than falling back to group 1 and "2".
        add_group((c - '0') * 10 + (c2 - '0'), at + 1);
      } else {
        add_group(c - '0', at + 1);
      }
    } else {
      switch (c) {
        case 'a': literal.push_back('\a'); break;
        case 'b': literal.push_back('\b'); break;
        case 'f': literal.push_back('\f'); break;
        case 'n': literal.push_back('\n'); break;
        case 'r': literal.push_back('\r'); break;
        case 't': literal.push_back('\t'); break;
        case 'v': literal.push_back('\v'); break;
        case '\\': literal.push_back('\\'); break;
        default:
          if (is_ascii_letter(c)) fail(std::string("bad escape \\") + c, at);
          // Any other escaped character stays as written, backslash included.
          literal.push_back('\\');
          literal.push_back(c);
      }
    }
  }
  if (!literal.empty()) t.pieces.push_back({std::move(literal), -1});
  return t;
}

// `ovector` must hold a start/end pair for each group the template names, from the pattern it was
// parsed against.
void expand_template(const ReplacementTemplate& t, std::string_view subject, const std::size_t* ovector,
                     std::string& out) {
  for (const auto& piece : t.pieces) {
    if (piece.group < 0) {
      out.append(piece.literal);
      continue;
    }
    std::size_t b = ovector[2 * piece.group], e = ovector[2 * piece.group + 1];
    // The e >= b test keeps the unsigned e - b from wrapping to a huge length.
    if (b != PCRE2_UNSET && e >= b) out.append(subject.substr(b, e - b));
  }
}

}  // namespace vx::text::detail
