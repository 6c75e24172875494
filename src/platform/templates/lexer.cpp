// Template text to tokens (see lexer.h).
#include "platform/templates/lexer.h"

#include "platform/py/unicode.h"
#include "platform/py/utf8.h"
#include "platform/templates/errors.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstring>

namespace vx::templates::detail {

// Splits a template into data, tag and expression tokens with line numbers. tokenize first unifies
// the line ends, then Lexer::run alternates between the text before a tag and the tag itself,
// which goes to comment, raw or tag. These share pos_ and line_: whoever moves pos_ over a newline
// must count it in line_, or later tokens and errors show the wrong line. The three tag readers
// also return whether the tag closed with "-", which makes run strip the text that follows.
std::string location(const std::string& name, int line) {
  return name + ":" + std::to_string(line) + ": ";
}

namespace {

// ASCII only. The raw tags use this one directly, while the insides of other tags use is_space_at.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Python's white space (str.isspace), which "-" strips and tags may hold.
bool is_space_at(std::string_view s, std::size_t i, std::size_t* next) {
  // Needs i to be inside s. `next` receives the position after the character whatever the answer
  // is, so callers can step on by whole characters.
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    *next = i + 1;
    // Python also counts the four separator controls 0x1C to 0x1F as white space.
    return is_space(s[i]) || (s[i] >= 0x1C && s[i] <= 0x1F);
  }
  std::size_t n = i;
  char32_t cp = vx::py::decode_utf8(s, n);
  *next = n;
  return vx::py::is_space_char(cp);
}

std::size_t skip_space_forward(std::string_view s, std::size_t i) {
  std::size_t next = i;
  while (i < s.size() && is_space_at(s, i, &next)) i = next;
  return i;
}

// The length of `s` without its trailing white space.
std::size_t trim_space_back(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0) {
    std::size_t p = e - 1;
    while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    std::size_t next = p;
    // The character found by stepping back over UTF-8 continuation bytes must end exactly at e.
    // For "a" and a no-break space (61 C2 A0), e is 3, p steps back to 1, the decoded character
    // ends at 3, and e becomes 1. In malformed text the ends can differ, and trimming stops there.
    if (!is_space_at(s, p, &next) || next != e) break;
    e = p;
  }
  return e;
}

// Identifiers as Python reads them: a letter or "_" first, then letters, digits and marks.
bool is_name_start_at(std::string_view s, std::size_t i, std::size_t* next) {
  // ASCII is decided without decoding; only other characters need the Unicode property lookup.
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    *next = i + 1;
    return is_name_start(s[i]);
  }
  std::size_t n = i;
  char32_t cp = vx::py::decode_utf8(s, n);
  *next = n;
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_START);
}
bool is_name_char_at(std::string_view s, std::size_t i, std::size_t* next) {
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    *next = i + 1;
    return is_name_char(s[i]);
  }
  std::size_t n = i;
  char32_t cp = vx::py::decode_utf8(s, n);
  *next = n;
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_CONTINUE);
}

int count_lines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Makes "\n" the only line end, which count_lines relies on, and drops one final newline:
// "a\r\n\r\n" becomes "a\n\n" and then "a\n". Positions in the lexer refer to this text, not to
// the source.
std::string normalise(std::string_view source) {
  std::string s;
  s.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '\r') {
      s.push_back('\n');
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      s.push_back(c);
    }
  }
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Holds a view of the text and a reference to the name, so both must outlive it. run moves the
// tokens out, so an object serves for one run.
class Lexer {
 public:
  Lexer(std::string_view src, const std::string& name) : s_(src), name_(name) {}

  std::vector<Token> run() {
    bool lstrip = false;  // the previous tag ended with "-"
    while (pos_ < s_.size()) {
      std::size_t start = find_tag(pos_);
      std::string_view text = s_.substr(pos_, (start == std::string_view::npos ? s_.size() : start) - pos_);
      // The text keeps the line where it starts, while line_ moves on to the line of the tag.
      // Counting before any stripping means that removed newlines still count.
      int text_line = line_;
      line_ += count_lines(text);
      if (lstrip) {
        std::size_t k = skip_space_forward(text, 0);
        // Newlines stripped from the front move the token's line down, so that it names the line
        // of the first character kept.
        text_line += count_lines(text.substr(0, k));
        text.remove_prefix(k);
        lstrip = false;
      }
      if (start == std::string_view::npos) {
        emit_data(text, text_line);
        break;
      }
      char kind = s_[start + 1];
      std::size_t p = start + 2;
      // "-" strips the text before the tag. A "+" is stepped over and strips nothing.
      bool rstrip = p < s_.size() && s_[p] == '-';
      if (rstrip || (p < s_.size() && s_[p] == '+')) ++p;
      if (rstrip) text = text.substr(0, trim_space_back(text));
      emit_data(text, text_line);
      pos_ = p;
      // The three readers start with pos_ after the opening and its sign, and leave it after the
      // closing. Raw must be recognised before tag gets its turn, because its body must not be
      // split into tokens.
      if (kind == '#') {
        lstrip = comment();
      } else if (kind == '%' && raw_start()) {
        lstrip = raw();
      } else {
        lstrip = tag(kind == '{');
      }
    }
    // The list ends with this token even for an empty template, so a reader of the tokens has an
    // end mark to stop at.
    tokens_.push_back({Tok::Eof, line_, {}});
    return std::move(tokens_);
  }

 private:
  [[noreturn]] void fail(const std::string& message, int line) {
    throw TemplateSyntaxError(location(name_, line) + message);
  }

  std::size_t find_tag(std::size_t from) const {
    // A lone "{" is ordinary text, and the search goes on one character later: in "{ {{" the tag
    // starts at 2.
    for (std::size_t i = s_.find('{', from); i != std::string_view::npos; i = s_.find('{', i + 1)) {
      if (i + 1 < s_.size() && (s_[i + 1] == '{' || s_[i + 1] == '%' || s_[i + 1] == '#')) return i;
    }
    return std::string_view::npos;
  }

  void emit_data(std::string_view text, int line) {
    // Empty text makes no token, so "{{a}}{{b}}" has no data token between its two tags.
    if (!text.empty()) tokens_.push_back({Tok::Data, line, std::string(text)});
  }

  // After "{#": skips to "#}"; true when it was "-#}".
  bool comment() {
    int start_line = line_;
    std::size_t end = s_.find("#}", pos_);
    if (end == std::string_view::npos) fail("missing end of comment tag", start_line);
    // In "{#-#}" the "-" belongs to the opening and pos_ is already past it, so end equals pos_
    // and the comment doesn't strip what follows.
    bool strip = end > pos_ && s_[end - 1] == '-';
    line_ += count_lines(s_.substr(pos_, end - pos_));
    pos_ = end + 2;
    return strip;
  }

  // At pos_ just after "{%" (and its "-"/"+"): "raw" then "%}" with optional white space and "-".
  // Returns true with pos_ unchanged when this is a raw tag.
  bool raw_start() const {
    std::size_t p = pos_;
    while (p < s_.size() && is_space(s_[p])) ++p;
    // The character after "raw" must not continue a name, so "rawish" is left to tag as an
    // ordinary name.
    if (s_.compare(p, 3, "raw") != 0 || (p + 3 < s_.size() && is_name_char(s_[p + 3]))) return false;
    p += 3;
    while (p < s_.size() && is_space(s_[p])) ++p;
    if (p < s_.size() && s_[p] == '-') ++p;
    return s_.compare(p, 2, "%}") == 0;
  }

  // Finds the tag end "%}" after a keyword; returns the position after it and whether it had "-".
  std::size_t raw_tag_end(std::size_t p, bool& strip) const {
    while (p < s_.size() && is_space(s_[p])) ++p;
    strip = p < s_.size() && s_[p] == '-';
    if (strip) ++p;
    // Steps over "%}" without looking at it, because raw_start has already found it there.
    return p + 2;
  }

  // Call only after raw_start returned true: the first loop has no end check, since "raw" is known
  // to follow. The body becomes a single data token, and tags inside it stay text.
  bool raw() {
    int start_line = line_;
    std::size_t p = pos_;
    while (is_space(s_[p])) ++p;
    bool strip_after_open = false;
    p = raw_tag_end(p + 3, strip_after_open);
    line_ += count_lines(s_.substr(pos_, p - pos_));
    // Look for {% endraw %} with optional "-" on either side.
    for (std::size_t i = s_.find("{%", p); i != std::string_view::npos; i = s_.find("{%", i + 2)) {
      std::size_t q = i + 2;
      bool strip_before = q < s_.size() && s_[q] == '-';
      if (strip_before || (q < s_.size() && s_[q] == '+')) ++q;
      while (q < s_.size() && is_space(s_[q])) ++q;
      if (s_.compare(q, 6, "endraw") != 0) continue;
      q += 6;
      bool strip_after = false;
      std::size_t r = q;
      while (r < s_.size() && is_space(s_[r])) ++r;
      if (r < s_.size() && s_[r] == '-') {
        strip_after = true;
        ++r;
      }
      // A candidate that doesn't end properly, such as "{% endrawx %}", is part of the body, and
      // the search continues after its "{%".
      if (s_.compare(r, 2, "%}") != 0) continue;
      std::string_view body = s_.substr(p, i - p);
      int body_line = line_;
      if (strip_after_open) {
        std::size_t k = skip_space_forward(body, 0);
        body_line += count_lines(body.substr(0, k));
        body.remove_prefix(k);
      }
      if (strip_before) body = body.substr(0, trim_space_back(body));
      emit_data(body, body_line);
      // Counts the whole body and the closing tag from p, whatever was stripped from the token
      // above.
      line_ += count_lines(s_.substr(p, r + 2 - p));
      pos_ = r + 2;
      return strip_after;
    }
    fail("missing end of raw directive", start_line);
  }

  // The inside of {{ }} or {% %}; returns true when the tag ended with "-".
  bool tag(bool variable) {
    int start_line = line_;
    tokens_.push_back({variable ? Tok::VarBegin : Tok::BlockBegin, line_, {}});
    // Open brackets with their lines: a tag ends only outside them, and one left open is
    // reported where it was opened.
    std::vector<std::pair<char, int>> open;
    const char close = variable ? '}' : '%';
    for (;;) {
      for (std::size_t next = pos_; pos_ < s_.size() && is_space_at(s_, pos_, &next); pos_ = next) line_ += s_[pos_] == '\n';
      if (pos_ >= s_.size()) {
        if (!open.empty())
          fail(std::string("unexpected end of template, expected '") + closing(open.back().first) + "'", open.back().second);
        fail(variable ? "unexpected end of template, expected '}}'" : "unexpected end of template, expected '%}'",
             start_line);
      }
      // Inside an open bracket "}}" is not a tag end. In "{{ {'a': {}} }}" the first pair closes
      // the two braces, and only the second pair ends the tag.
      if (open.empty()) {
        // The sign counts as part of the end only if the closing pair follows it directly.
        // Otherwise nothing is consumed and "-" is read below as an operator, as in "{{ a - b }}".
        // "+" is accepted before "%}" only.
        bool strip = s_[pos_] == '-' || (!variable && s_[pos_] == '+');
        std::size_t q = pos_ + (strip ? 1 : 0);
        if (q + 1 < s_.size() && s_[q] == close && s_[q + 1] == '}') {
          pos_ = q + 2;
          tokens_.push_back({variable ? Tok::VarEnd : Tok::BlockEnd, line_, {}});
          return strip && s_[q - 1] == '-';
        }
      }
      char c = s_[pos_];
      std::size_t after = pos_;
      if (is_name_start_at(s_, pos_, &after)) {
        std::size_t b = pos_;
        pos_ = after;
        while (pos_ < s_.size() && is_name_char_at(s_, pos_, &after)) pos_ = after;
        tokens_.push_back({Tok::Name, line_, std::string(s_.substr(b, pos_ - b))});
      } else if (is_digit(c)) {
        number();
      } else if (c == '\'' || c == '"') {
        string(c);
      } else {
        // Pairs are tried before single characters, otherwise "//" would come out as two
        // divisions. "!" is valid only as part of "!=".
        static const char* const two[] = {"//", "**", "==", "!=", "<=", ">="};
        std::string op;
        for (const char* t : two) {
          if (s_.compare(pos_, 2, t) == 0) op = t;
        }
        if (op.empty()) {
          // strchr also finds the terminating zero of its list, so a zero byte in the template has
          // to be refused separately.
          if (std::strchr("+-*/%~<>=()[]{},.:|", c) == nullptr || c == '\0') {
            // The whole character, so that the message stays valid UTF-8.
            std::size_t end = pos_;
            vx::py::decode_utf8(s_, end);
            fail("unexpected char '" + vx::py::to_valid_utf8(s_.substr(pos_, end - pos_)) + "'", line_);
          }
          op = std::string(1, c);
          if (c == '(' || c == '[' || c == '{') open.emplace_back(c, line_);
          if (c == ')' || c == ']' || c == '}') {
            if (open.empty()) fail(std::string("unexpected '") + c + "'", line_);
            // Brackets must close in the reverse order of opening, so "(]" fails here and the
            // message names the bracket that was expected.
            if (closing(open.back().first) != c)
              fail(std::string("unexpected '") + c + "', expected '" + closing(open.back().first) + "'", line_);
            open.pop_back();
          }
        }
        // The length has to be used before op is moved into the token on the next line.
        pos_ += op.size();
        tokens_.push_back({Tok::Op, line_, std::move(op)});
      }
    }
  }

  static char closing(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

  bool after_dot() const {
    return !tokens_.empty() && tokens_.back().type == Tok::Op && tokens_.back().text == ".";
  }

  void number() {
    std::size_t b = pos_;
    auto digits = [&](auto pred) {
      // An underscore is taken only if a digit of the same base follows. "1_000" is one number,
      // while "1__0" stops after the 1 and the rest is read as a name.
      while (pos_ < s_.size() && (pred(s_[pos_]) || (s_[pos_] == '_' && pos_ + 1 < s_.size() && pred(s_[pos_ + 1]))))
        ++pos_;
    };
    int base = 10;
    if (s_[pos_] == '0' && pos_ + 1 < s_.size() && std::strchr("bBoOxX", s_[pos_ + 1]) && s_[pos_ + 1] != '\0') {
      // Setting bit 0x20 turns an ASCII capital into its small letter, so "0X" and "0x" take the
      // same path.
      char p = static_cast<char>(s_[pos_ + 1] | 0x20);
      base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
      pos_ += 2;
      digits([base](char c) {
        if (base == 16) return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
        return c >= '0' && c < static_cast<char>('0' + base);
      });
    } else {
      digits(is_digit);
      bool is_float = false;
      // After a dot, digits are an index and not the start of a float: "x.1.2" gives the integers
      // 1 and 2 with a dot between them, not 1.2.
      if (!after_dot()) {
        if (pos_ + 1 < s_.size() && s_[pos_] == '.' && is_digit(s_[pos_ + 1])) {
          ++pos_;
          digits(is_digit);
          is_float = true;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
          std::size_t q = pos_ + 1;
          if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
          // Without a digit after it, the "e" isn't an exponent: "1e" gives the integer 1 and then
          // the name "e".
          if (q < s_.size() && is_digit(s_[q])) {
            pos_ = q;
            digits(is_digit);
            is_float = true;
          }
        }
      }
      if (is_float) {
        std::string text;
        for (char c : s_.substr(b, pos_ - b))
          if (c != '_') text.push_back(c);
        Token t{Tok::Float, line_, text};
        // The underscores are gone by now because strtod would stop at the first one. A value too
        // large for a double becomes infinity and isn't reported.
        t.float_value = std::strtod(text.c_str(), nullptr);
        tokens_.push_back(std::move(t));
        return;
      }
    }
    std::string text;
    for (char c : s_.substr(b + (base == 10 ? 0 : 2), pos_ - b - (base == 10 ? 0 : 2)))
      if (c != '_') text.push_back(c);
    // The token text keeps the spelling of the template, prefix and underscores included, while
    // int_value holds the number: "0x_FF" is parsed as "FF" in base 16, which is 255.
    Token t{Tok::Int, line_, std::string(s_.substr(b, pos_ - b))};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t.int_value, base);
    // This also catches a prefix with no digits after it, such as "0x", because from_chars fails
    // on empty text.
    if (ec != std::errc() || end != text.data() + text.size()) fail("integer literal out of range", line_);
    tokens_.push_back(std::move(t));
  }

  // A quoted string with Python's escapes.
  void string(char quote) {
    // A string may run over several lines. The token and the "unterminated" error both name the
    // line of the opening quote.
    int start_line = line_;
    std::string out;
    ++pos_;
    // Reads exactly n hex digits. Fewer digits, or another character among them, is an error and
    // doesn't shorten the escape.
    auto hex = [&](int n) -> char32_t {
      char32_t v = 0;
      for (int k = 0; k < n; ++k) {
        if (pos_ >= s_.size()) fail("truncated escape in string", line_);
        char c = s_[pos_++];
        int d = is_digit(c) ? c - '0' : ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') ? (c | 0x20) - 'a' + 10 : -1;
        if (d < 0) fail("truncated escape in string", line_);
        v = v * 16 + static_cast<char32_t>(d);
      }
      return v;
    };
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated string", start_line);
      char c = s_[pos_++];
      if (c == quote) break;
      if (c == '\n') ++line_;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) fail("unterminated string", start_line);
      char e = s_[pos_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        case '\'': out.push_back('\''); break;
        case '"': out.push_back('"'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'v': out.push_back('\v'); break;
        // A backslash at the end of a line joins the lines: nothing is added to the string, but
        // the newline still counts.
        case '\n': ++line_; break;
        // The number is a code point, not a byte: "\xe9" adds "é" in its two-byte UTF-8 form.
        case 'x': vx::py::append_utf8(out, hex(2)); break;
        case 'u': vx::py::append_utf8(out, hex(4)); break;
        case 'U': vx::py::append_utf8(out, hex(8)); break;
        default:
          if (e >= '0' && e <= '7') {
            // Takes up to three octal digits: "\101" goes 1, then 8, then 65, which is "A".
            char32_t v = static_cast<char32_t>(e - '0');
            for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
              v = v * 8 + static_cast<char32_t>(s_[pos_++] - '0');
            vx::py::append_utf8(out, v);
          } else {
            // An unknown escape keeps its backslash, as in Python, so "\d" stays two characters.
            out.push_back('\\');
            out.push_back(e);
          }
      }
    }
    tokens_.push_back({Tok::String, start_line, std::move(out)});
  }

  std::string_view s_;
  const std::string& name_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source, const std::string& name) {
  // The lexer only views this string, so it has to stay alive until run returns. The tokens hold
  // their own copies of the text and may outlive it.
  std::string text = normalise(source);
  return Lexer(text, name).run();
}

}  // namespace vx::templates::detail
