// Rewrites a pattern in Python's `re` syntax into the PCRE2 syntax with the same meaning.
//
// What differs between the two, for the patterns this system writes:
// - `\Z` is the very end of the text in Python (PCRE2 `\z`); `\v` is the vertical-tab character.
// - `\uXXXX`, `\UXXXXXXXX` and `\N{NAME}` name characters; PCRE2 spells them `\x{...}`.
// - `{,n}` is a quantifier in Python (0 to n) but literal text in PCRE2.
// - Case-insensitive Python matching treats i, I, dotless ı and dotted İ as one letter; PCRE2's
//   Unicode case folding keeps the Turkish letters apart, so they are spelled out as a class.
// Everything PCRE2 reads the same way is copied unchanged.
#include "platform/text/regex_translate.h"

#include "platform/text/utf8.h"

#include <unicode/uchar.h>

#include <cstdio>

namespace vx::text::detail {

namespace {

constexpr char32_t kDotlessI = 0x131, kDottedI = 0x130;
constexpr std::string_view kTurkishIClass = "[iI\xC4\xB1\xC4\xB0]";

bool is_i_letter(char32_t c) { return c == 'i' || c == 'I' || c == kDotlessI || c == kDottedI; }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct Flags {
  bool caseless;
  bool verbose;
};

class Translator {
 public:
  Translator(std::string_view src, Flags flags) : src_(src) { stack_.push_back(flags); }

  TranslatedPattern run() {
    while (i_ < src_.size()) step();
    out_.source_offset.push_back(static_cast<std::uint32_t>(src_.size()));
    return std::move(out_);
  }

 private:
  Flags& flags() { return stack_.back(); }

  void emit(std::string_view s, std::size_t from) {
    out_.pattern.append(s);
    out_.source_offset.insert(out_.source_offset.end(), s.size(), static_cast<std::uint32_t>(from));
  }
  void copy(std::size_t n) {
    n = std::min(n, src_.size() - i_);
    out_.pattern.append(src_.substr(i_, n));
    for (std::size_t k = 0; k < n; ++k) out_.source_offset.push_back(static_cast<std::uint32_t>(i_ + k));
    i_ += n;
  }
  void emit_code_point(char32_t c, std::size_t from) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
    emit(buf, from);
  }
  char peek(std::size_t k = 0) const { return i_ + k < src_.size() ? src_[i_ + k] : '\0'; }
  bool starts(std::string_view s) const { return src_.substr(i_).starts_with(s); }

  // Copies through the first `close` at or after offset `k` from the current position.
  void copy_through(char close, std::size_t k) {
    std::size_t end = src_.find(close, i_ + k);
    copy(end == std::string_view::npos ? src_.size() - i_ : end - i_ + 1);
  }

  void step() {
    char c = src_[i_];
    if (c == '\\') {
      escape(nullptr);
    } else if (c == '[') {
      char_class();
    } else if (c == '(') {
      open_group();
    } else if (c == ')') {
      if (stack_.size() > 1) stack_.pop_back();
      copy(1);
    } else if (c == '#' && flags().verbose) {
      copy_through('\n', 0);
    } else if (c == '{' && peek(1) == ',') {
      std::size_t k = 2;
      while (i_ + k < src_.size() && src_[i_ + k] >= '0' && src_[i_ + k] <= '9') ++k;
      if (peek(k) == '}') {
        emit("{0", i_);
        ++i_;
        copy(k);
      } else {
        copy(1);
      }
    } else {
      std::size_t start = i_;
      char32_t cp = decode_utf8(src_, i_);
      if (flags().caseless && is_i_letter(cp))
        emit(kTurkishIClass, start);
      else
        emit(src_.substr(start, i_ - start), start);
    }
  }

  // Translates one escape. Inside a class, `value` receives the single character the escape
  // stands for, or stays untouched when it stands for a set (\d, \w, \p{..}) or is unknown.
  void escape(char32_t* value) {
    std::size_t start = i_;
    if (i_ + 1 >= src_.size()) {
      copy(1);
      return;
    }
    char c = src_[i_ + 1];
    auto known = [&](char32_t v) {
      if (value) *value = v;
    };
    switch (c) {
      case 'Z':
        if (value) {
          copy(2);
        } else {
          emit("\\z", start);
          i_ += 2;
        }
        return;
      case 'v':
        emit("\\x{B}", start);
        i_ += 2;
        known(0x0B);
        return;
      case 'u':
      case 'U': {
        std::size_t digits = c == 'u' ? 4 : 8;
        std::size_t k = 0;
        while (k < digits && is_hex(peek(2 + k))) ++k;
        if (k != digits) {  // PCRE2 reports the malformed escape
          copy(2);
          return;
        }
        char32_t cp = static_cast<char32_t>(std::stoul(std::string(src_.substr(i_ + 2, digits)), nullptr, 16));
        emit_code_point(cp, start);
        i_ += 2 + digits;
        known(cp);
        return;
      }
      case 'N': {
        if (peek(2) != '{') break;
        std::size_t close = src_.find('}', i_ + 3);
        if (close == std::string_view::npos) break;
        std::string name(src_.substr(i_ + 3, close - i_ - 3));
        UErrorCode status = U_ZERO_ERROR;
        UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
        if (U_FAILURE(status)) {
          status = U_ZERO_ERROR;
          cp = u_charFromName(U_CHAR_NAME_ALIAS, name.c_str(), &status);
        }
        if (U_FAILURE(status)) break;  // PCRE2 reports \N{...} as unsupported
        emit_code_point(static_cast<char32_t>(cp), start);
        i_ = close + 1;
        known(static_cast<char32_t>(cp));
        return;
      }
      case 'x': {
        if (peek(2) == '{') {
          copy_through('}', 2);
          return;
        }
        std::size_t k = 0;
        while (k < 2 && is_hex(peek(2 + k))) ++k;
        if (k) known(static_cast<char32_t>(std::stoul(std::string(src_.substr(i_ + 2, k)), nullptr, 16)));
        copy(2 + k);
        return;
      }
      case 'p':
      case 'P':
        if (peek(2) == '{')
          copy_through('}', 2);
        else
          copy(3);
        return;
      case 'k':
      case 'g':
        if (peek(2) == '<' || peek(2) == '{' || peek(2) == '\'') {
          char close = peek(2) == '<' ? '>' : peek(2) == '{' ? '}' : '\'';
          copy_through(close, 3);
        } else {
          copy(2);
        }
        return;
      case 'Q': {
        std::size_t end = src_.find("\\E", i_ + 2);
        copy(end == std::string_view::npos ? src_.size() - i_ : end - i_ + 2);
        return;
      }
      case 'c':
        copy(3);
        return;
      case 'a': known(0x07); break;
      case 'f': known(0x0C); break;
      case 'n': known(0x0A); break;
      case 'r': known(0x0D); break;
      case 't': known(0x09); break;
      case '0': {
        std::size_t k = 0;
        while (k < 2 && peek(2 + k) >= '0' && peek(2 + k) <= '7') ++k;
        known(static_cast<char32_t>(std::stoul(std::string(src_.substr(i_ + 1, k + 1)), nullptr, 8)));
        copy(2 + k);
        return;
      }
      default:
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
          // An escaped punctuation mark or other character stands for itself.
          std::size_t pos = i_ + 1;
          known(decode_utf8(src_, pos));
          copy(pos - i_);
          return;
        }
        break;
    }
    copy(2);
  }

  // A class that can match one of the four i letters under case folding gets the others too:
  // `C` becomes `(?:C|[iIıİ])`, a negated `[^C]` becomes `(?:(?![iIıİ])[^C])`.
  void char_class() {
    const std::size_t class_at = out_.pattern.size(), class_from = i_;
    copy(1);
    const bool negated = peek() == '^';
    if (negated) copy(1);
    bool has_i = false;
    auto covers = [&](char32_t lo, char32_t hi) {
      for (char32_t c : {char32_t('i'), char32_t('I'), kDotlessI, kDottedI})
        if (lo <= c && c <= hi) has_i = true;
    };
    bool first = true;
    while (i_ < src_.size()) {
      if (src_[i_] == ']' && !first) break;
      first = false;
      char32_t lo = 0;
      if (!item(&lo)) continue;
      if (peek() == '-' && peek(1) != ']' && i_ + 1 < src_.size()) {
        copy(1);
        char32_t hi = 0;
        if (item(&hi)) covers(lo, hi);
      } else {
        covers(lo, lo);
      }
    }
    if (i_ < src_.size()) copy(1);  // the closing bracket
    if (flags().caseless && has_i) {
      std::string head = negated ? "(?:(?!" + std::string(kTurkishIClass) + ")" : "(?:";
      out_.pattern.insert(class_at, head);
      out_.source_offset.insert(out_.source_offset.begin() + static_cast<std::ptrdiff_t>(class_at),
                                head.size(), static_cast<std::uint32_t>(class_from));
      if (negated)
        emit(")", class_from);
      else
        emit("|" + std::string(kTurkishIClass) + ")", class_from);
    }
  }

  // One member of a class; true with `value` set when it is a single known character.
  bool item(char32_t* value) {
    if (src_[i_] == '\\') {
      char32_t v = 0x110000;
      escape(&v);
      if (v == 0x110000) return false;
      *value = v;
      return true;
    }
    if (src_[i_] == '[' && peek(1) == ':') {  // a POSIX class name: copied as PCRE2 reads it
      std::size_t end = src_.find(":]", i_ + 2);
      if (end != std::string_view::npos) {
        copy(end + 2 - i_);
        return false;
      }
    }
    std::size_t start = i_;
    *value = decode_utf8(src_, i_);
    emit(src_.substr(start, i_ - start), start);
    return true;
  }

  void open_group() {
    Flags inner = flags();
    if (peek(1) == '*') {  // a backtracking verb, no group
      copy_through(')', 2);
      return;
    }
    if (peek(1) != '?') {
      stack_.push_back(inner);
      copy(1);
      return;
    }
    if (starts("(?#")) {
      copy_through(')', 3);
      return;
    }
    if (starts("(?P=") || starts("(?P>") || starts("(?&") || starts("(?R)") ||
        (peek(2) >= '0' && peek(2) <= '9') || ((peek(2) == '+' || peek(2) == '-') && peek(3) >= '0' && peek(3) <= '9')) {
      copy_through(')', 3);  // back-reference or recursion: no group opens
      return;
    }
    if (starts("(?P<") || (starts("(?<") && peek(3) != '=' && peek(3) != '!') || starts("(?'")) {
      char close = peek(2) == '\'' ? '\'' : '>';
      stack_.push_back(inner);
      copy_through(close, 3);
      return;
    }
    if (starts("(?(")) {  // conditional: the condition is copied, then the group goes on
      stack_.push_back(inner);
      copy_through(')', 3);
      return;
    }
    // Option letters: (?imsx-imsx) sets them for the rest of the group, (?imsx-imsx:...) scopes them.
    std::size_t k = 2;
    bool on = true;
    Flags changed = inner;
    while (i_ + k < src_.size()) {
      char f = src_[i_ + k];
      if (f == '-') on = false;
      else if (f == '^') changed.caseless = changed.verbose = false, on = true;
      else if (f == 'i') changed.caseless = on;
      else if (f == 'x') changed.verbose = on;
      else if (f == 'm' || f == 's' || f == 'n' || f == 'J' || f == 'U' || f == 'u' || f == 'a' || f == 'L') {
      } else break;
      ++k;
    }
    char end = peek(k);
    if (k > 2 && end == ')') {
      flags() = changed;
      emit_flags(k);
      return;
    }
    if (end == ':' && k > 2) {
      stack_.push_back(changed);
      emit_flags(k);
      return;
    }
    // (?: (?= (?! (?<= (?<! (?> (?| and the like: a group with the current flags.
    stack_.push_back(inner);
    copy(2);
  }

  // Copies an option group's head of `k` bytes and its terminator; Python's `u` (Unicode, always
  // on for text) is dropped as PCRE2 has no such letter.
  void emit_flags(std::size_t k) {
    std::size_t start = i_;
    std::string head;
    for (std::size_t j = 0; j < k; ++j)
      if (j < 2 || src_[i_ + j] != 'u') head.push_back(src_[i_ + j]);
    head.push_back(src_[i_ + k]);
    if (head == "(?)" ) head = "(?:)";  // everything was dropped
    emit(head, start);
    i_ += k + 1;
  }

  std::string_view src_;
  std::size_t i_ = 0;
  std::vector<Flags> stack_;
  TranslatedPattern out_;
};

}  // namespace

TranslatedPattern translate_pattern(std::string_view pattern, bool caseless, bool verbose) {
  return Translator(pattern, Flags{caseless, verbose}).run();
}

}  // namespace vx::text::detail
