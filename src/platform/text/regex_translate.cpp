// Rewrites a pattern in Python's `re` syntax into the PCRE2 syntax with the same meaning.
//
// What differs between the two, for the patterns this system writes:
// - `\Z` is the very end of the text in Python (PCRE2 `\z`); `\v` is the vertical-tab character.
// - `\uXXXX`, `\UXXXXXXXX` and `\N{NAME}` name characters (aliases such as LINE FEED too);
//   PCRE2 spells them `\x{...}`.
// - `\s` is Python's white space (str.isspace: U+001C..U+001F in, U+180E out), spelled out.
// - `\B` never matches an empty text; `(?a)` makes `\w \d \s \b \B` and case folding ASCII-only.
// - `{,n}` is a quantifier in Python (0 to n) but literal text in PCRE2.
// - In a class `[` is an ordinary character: `[[:alpha:]]`, `[.a.]` and `[=a=]` are sets of
//   characters, not POSIX classes.
// - VERBOSE skips only Python's white space: the other characters PCRE2 would skip (U+0085,
//   U+200E, U+200F, U+2028, U+2029) are written as escapes.
// - Case-insensitive Python matching treats i, I, dotless ı and dotted İ as one letter, and
//   ΐ/ΐ, ΰ/ΰ, ﬅ/ﬆ as one; PCRE2's Unicode case folding keeps them apart, so they are spelled
//   out as a class, for escaped letters as for literal ones.
// - A backreference under IGNORECASE compares the simple lower case of each character, as
//   Python does; PCRE2 folds differently (ſ matches s, İ does not match i), so the reference
//   becomes callouts that compare the way Python does (regex.cpp).
// Everything PCRE2 reads the same way is copied unchanged.
#include "platform/text/regex_translate.h"

#include "platform/text/regex.h"
#include "platform/text/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace vx::text::detail {

namespace {

struct NameAlias {
  std::string_view name;
  char32_t code;
};
#include "platform/text/name_aliases.inc"

// Characters Python's case-insensitive matching takes for one letter where PCRE2 does not.
struct CaseSet {
  char32_t members[4];
  std::string_view cls;
};
constexpr CaseSet kCaseSets[] = {
    {{'i', 'I', 0x131, 0x130}, "[iI\xC4\xB1\xC4\xB0]"},
    {{0x390, 0x1FD3, 0, 0}, "[\\x{390}\\x{1FD3}]"},
    {{0x3B0, 0x1FE3, 0, 0}, "[\\x{3B0}\\x{1FE3}]"},
    {{0xFB05, 0xFB06, 0, 0}, "[\\x{FB05}\\x{FB06}]"},
};

const CaseSet* case_set(char32_t c) {
  for (const auto& set : kCaseSets)
    for (char32_t m : set.members)
      if (m && m == c) return &set;
  return nullptr;
}

// Python's white space, and what ASCII mode leaves of it and of \d and \w.
constexpr std::pair<char32_t, char32_t> kSpace[] = {{0x09, 0x0D}, {0x1C, 0x20}, {0x85, 0x85}, {0xA0, 0xA0},
                                                    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
                                                    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
constexpr std::pair<char32_t, char32_t> kAsciiSpace[] = {{0x09, 0x0D}, {0x20, 0x20}};
constexpr std::pair<char32_t, char32_t> kAsciiDigit[] = {{'0', '9'}};
constexpr std::pair<char32_t, char32_t> kAsciiWord[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};

std::string hex_char(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  return buf;
}

// Class items (without brackets) for a sorted list of ranges, or for its complement.
template <std::size_t N>
std::string ranges(const std::pair<char32_t, char32_t> (&r)[N], bool complement) {
  std::string out;
  auto add = [&](char32_t lo, char32_t hi) {
    out += hex_char(lo);
    if (hi != lo) out += "-" + hex_char(hi);
  };
  if (!complement) {
    for (const auto& [lo, hi] : r) add(lo, hi);
    return out;
  }
  char32_t next = 0;
  for (const auto& [lo, hi] : r) {
    if (lo > next) add(next, lo - 1);
    next = hi + 1;
  }
  if (next <= 0x10FFFF) add(next, 0x10FFFF);
  return out;
}

// Characters PCRE2's extended mode skips but Python's VERBOSE keeps.
bool pcre2_only_space(char32_t c) { return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029; }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::string_view kWordAscii = "[A-Za-z0-9_]";
constexpr std::string_view kNotEmpty = "(?:(?<=[\\s\\S])|(?=[\\s\\S]))";

struct Flags {
  bool caseless;
  bool verbose;
  bool ascii = false;
  int capture = 0;  // the capturing group this parenthesis opens, 0 for none
  std::size_t lookbehind = 0;  // for a lookbehind: where its body starts in the output, plus one
  std::size_t source = 0;      // where the parenthesis is in the source
  std::size_t out_at = 0;      // where the parenthesis is in the output
  int first_group = 0;         // the number the first capturing group inside it gets
  char assertion = 0;          // '=' for a lookahead, '<' for a lookbehind, 0 for another group
  bool width = false;          // whether something that consumes text was written inside it
};

// What the last item was, for Python's checks of quantifiers.
enum class Last { Nothing, Assertion, Item, Quantified, Modified };

class Translator {
 public:
  Translator(std::string_view src, Flags flags) : src_(src) { stack_.push_back(flags); }

  TranslatedPattern run() {
    while (i_ < src_.size()) step();
    out_.group_close.resize(out_.group_parent.size(), 0);
    out_.group_repeated.resize(out_.group_parent.size(), 0);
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
  // Drops what was emitted since `mark` (an escape that is written another way).
  void rewind(std::size_t mark) {
    out_.pattern.resize(mark);
    out_.source_offset.resize(mark);
  }
  void emit_code_point(char32_t c, std::size_t from) { emit(hex_char(c), from); }
  char peek(std::size_t k = 0) const { return i_ + k < src_.size() ? src_[i_ + k] : '\0'; }
  bool starts(std::string_view s) const { return src_.substr(i_).starts_with(s); }

  // Copies through the first `close` at or after offset `k` from the current position.
  void copy_through(char close, std::size_t k) {
    std::size_t end = src_.find(close, i_ + k);
    copy(end == std::string_view::npos ? src_.size() - i_ : end - i_ + 1);
  }

  // One character of the pattern that stands for itself, with Python's case rules.
  void literal(char32_t cp, std::size_t from, std::string_view written) {
    if (flags().caseless && flags().ascii) {
      // ASCII folding only: k and s have Unicode partners (Kelvin sign, long s) PCRE2 would add.
      if (cp == 'k' || cp == 'K' || cp == 's' || cp == 'S') {
        emit(cp == 'k' || cp == 'K' ? "(?-i:[kK])" : "(?-i:[sS])", from);
        return;
      }
    }
    if (flags().caseless) {
      if (const CaseSet* set = case_set(cp); set && !flags().ascii) {
        emit(set->cls, from);
        return;
      }
      if (flags().ascii && cp >= 0x80) {  // ASCII mode folds ASCII letters only
        emit("(?-i:", from);
        emit(written, from);
        emit(")", from);
        return;
      }
    }
    if (flags().verbose && pcre2_only_space(cp)) {
      emit_code_point(cp, from);
      return;
    }
    emit(written, from);
  }

  // Python's checks of a quantifier at i_: it must follow something that can repeat, and only
  // one `?` or `+` may follow a quantifier.
  void quantifier(char c) {
    if (last_ == Last::Quantified && (c == '?' || c == '+')) {
      last_ = Last::Modified;
      return;
    }
    if (last_ == Last::Quantified || last_ == Last::Modified) fail("multiple repeat");
    if (last_ == Last::Nothing || last_ == Last::Assertion)
      fail("nothing to repeat: quantifier does not follow a repeatable item");
    last_ = Last::Quantified;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw RegexError(what + " at position " + std::to_string(i_), static_cast<std::ptrdiff_t>(i_));
  }
  // {n}, {n,}, {,m}, {n,m} are quantifiers in Python; any other "{" is a character.
  bool brace_quantifier() const {
    std::size_t k = 1;
    bool digits = false, comma = false;
    for (; i_ + k < src_.size(); ++k) {
      char d = src_[i_ + k];
      if (d >= '0' && d <= '9') digits = true;
      else if (d == ',' && !comma) comma = true;
      else break;
    }
    // {,} too (0 to any), as Python 3.11 reads it; {} is text.
    return peek(k) == '}' && (digits || comma);
  }

  void step() {
    char c = src_[i_];
    const bool brace = c == '{' && brace_quantifier();
    if ((c == '*' || c == '+' || c == '?' || brace) && last_ == Last::Item && item_zero_width_ &&
        !(brace && zero_repeat()) && in_lookbehind() && zero_width_quantified(brace))
      return;
    if (c == '*' || c == '+' || c == '?' || brace) {
      const bool repeats = last_ == Last::Item && c != '?' && !(brace && zero_repeat());
      quantifier(c);
      // Groups inside a repeated item may close more than once (see group_repeated).
      if (repeats)
        for (int g = item_groups_.first; g < item_groups_.second; ++g) mark_repeated(g);
    }
    if (brace) {
      if (zero_repeat() && last_ == Last::Quantified) {
        zero_repeated();
        i_ = src_.find('}', i_) + 1;
        // X{0}? and X{0}+ are X{0} too; the assertion stays unquantified (fixed width).
        if (peek() == '?' || peek() == '+') {
          ++i_;
          last_ = Last::Modified;
        }
        return;
      }
      if (peek(1) == ',') {  // {,n} and {,}: PCRE2 spells the lower bound
        emit("{0", i_);
        ++i_;
      }
      copy_through('}', 0);
      return;
    }
    // Where an item starts, for a quantifier that rewrites it; a group's start is noted when
    // it closes.
    const std::size_t item_at = out_.pattern.size();
    const auto item = [&] {
      item_at_ = item_at;
      item_groups_ = {0, 0};
      item_zero_width_ = false;
      width_before_item_ = flags().width;
      flags().width = true;
    };
    if (c == '\\') {
      escape(false, nullptr);
      if (last_ == Last::Item) item();
    } else if (c == '[') {
      char_class();
      last_ = Last::Item;
      item();
    } else if (c == '(') {
      const bool reference = starts("(?P=") || (peek(1) == '?' && peek(2) >= '0' && peek(2) <= '9');
      open_group();
      if (reference && last_ == Last::Item) item();
    } else if (c == ')') {
      close_group();
      return;
    } else if (c == '|') {
      copy(1);
      last_ = Last::Nothing;
    } else if (c == '^' || c == '$') {
      copy(1);
      last_ = Last::Assertion;
    } else if (c == '#' && flags().verbose) {
      copy_through('\n', 0);
    } else {
      std::size_t start = i_;
      char32_t cp = decode_utf8(src_, i_);
      literal(cp, start, src_.substr(start, i_ - start));
      bool skipped = flags().verbose && (cp == ' ' || (cp >= '\t' && cp <= '\r'));
      if (!skipped && c != '*' && c != '+' && c != '?' && c != '{') {
        last_ = Last::Item;
        item();
      }
      // In VERBOSE, white space ends a quantifier: a "?" or "+" after it is a second one.
      if (skipped && last_ == Last::Quantified) last_ = Last::Modified;
    }
  }

  // Whether the brace quantifier at i_ allows no repetition at all ({0}, {0,0}, {,0}).
  bool zero_repeat() const {
    const std::size_t close = src_.find('}', i_);
    const std::string_view body = src_.substr(i_ + 1, close - i_ - 1);
    const std::size_t comma = body.find(',');
    const auto zeros = [](std::string_view d) { return d.find_first_not_of('0') == std::string_view::npos; };
    const std::string_view lo = body.substr(0, comma);
    if (!zeros(lo)) return false;
    if (comma == std::string_view::npos) return true;
    const std::string_view hi = body.substr(comma + 1);
    return !hi.empty() && zeros(hi);
  }

  // X{0} matches the empty text and never X. PCRE2 10.42 can drop a zero-repeated item together
  // with what it learnt from it (an anchor in one of its branches then anchors the whole
  // pattern), so X is written as an assertion that always holds and never enters X:
  // (?:(?!(?!)X)). X stays in the pattern, so that PCRE2 still checks it (a reference to a
  // group that does not exist) and numbers its groups, and the assertion is as wide as Python
  // counts X{0}: nothing, also inside a lookbehind.
  void zero_repeated() {
    // Nothing consumed: the group around is as wide as before the item.
    flags().width = width_before_item_;
    item_zero_width_ = true;
    const std::string head = "(?:(?!(?!)";
    out_.pattern.insert(item_at_, head);
    out_.source_offset.insert(out_.source_offset.begin() + static_cast<std::ptrdiff_t>(item_at_), head.size(),
                              static_cast<std::uint32_t>(i_));
    for (auto& lb : out_.lookbehinds)
      if (lb.begin >= item_at_) lb.begin += head.size(), lb.end += head.size();
    emit("))", i_);
  }

  // Whether the innermost assertion around the current position is a lookbehind.
  bool in_lookbehind() const {
    for (std::size_t k = stack_.size(); k-- > 1;)
      if (stack_[k].assertion) return stack_[k].assertion == '<';
    return false;
  }

  // A quantifier after an item that matches no text (an assertion, or a group of nothing but
  // assertions) inside a lookbehind. Python counts the repeat as wide as the item, nothing;
  // PCRE2 refuses any repeat but a fixed count there. Repeating such an item matches at the same
  // place each time, so the quantifier comes down to the item once or not at all: X*, X?, X{0,n}
  // become (?:X|) (lazily (?:|X), possessively (?>X|)), X+ and X{n,m} with n >= 1 become X
  // ((?>X) possessively).
  bool zero_width_quantified(bool brace) {
    bool optional = src_[i_] != '+';
    std::size_t end = i_ + 1;
    if (brace) {
      end = src_.find('}', i_) + 1;
      const std::string_view body = src_.substr(i_ + 1, end - i_ - 2);
      const std::size_t comma = body.find(',');
      const std::string_view lo = body.substr(0, comma);
      const std::string_view hi = comma == std::string_view::npos ? lo : body.substr(comma + 1);
      // Bounds out of order or too large are left to the checks of an ordinary quantifier.
      if (lo.size() > 5 || hi.size() > 5 || (!hi.empty() && std::stoul(std::string(lo.empty() ? "0" : lo)) >
                                                                  std::stoul(std::string(hi))))
        return false;
      optional = lo.find_first_not_of('0') == std::string_view::npos;
    }
    quantifier(src_[i_]);
    i_ = end;
    char mode = 0;
    if (peek() == '?' || peek() == '+') {
      mode = peek();
      ++i_;
      last_ = Last::Modified;
    }
    std::string head = mode == '+' ? "(?>" : "(?:", tail = ")";
    if (optional && mode == '?') head = "(?:|";
    else if (optional) tail = "|)";
    out_.pattern.insert(item_at_, head);
    out_.source_offset.insert(out_.source_offset.begin() + static_cast<std::ptrdiff_t>(item_at_), head.size(),
                              static_cast<std::uint32_t>(i_));
    for (auto& lb : out_.lookbehinds)
      if (lb.begin >= item_at_) lb.begin += head.size(), lb.end += head.size();
    emit(tail, i_);
    return true;
  }

  void mark_repeated(int g) {
    if (out_.group_repeated.size() <= static_cast<std::size_t>(g)) out_.group_repeated.resize(g + 1, 0);
    out_.group_repeated[g] = 1;
  }

  void close_group() {
    if (stack_.size() > 1) {
      if (std::size_t lb = flags().lookbehind)
        out_.lookbehinds.push_back({lb - 1, out_.pattern.size(), flags().source});
      if (const int g = flags().capture) {
        if (out_.group_close.size() <= static_cast<std::size_t>(g)) out_.group_close.resize(g + 1, 0);
        out_.group_close[g] = static_cast<std::uint32_t>(i_);
      }
      item_at_ = flags().out_at;
      item_groups_ = {flags().first_group, static_cast<int>(out_.group_parent.size())};
      item_zero_width_ = flags().assertion || !flags().width;
      stack_.pop_back();
      width_before_item_ = flags().width;
      if (!item_zero_width_) flags().width = true;
    } else {
      item_at_ = out_.pattern.size();
      item_groups_ = {0, 0};
    }
    copy(1);
    last_ = Last::Item;
  }

  // A set escape (\s \d \w and their negations) in Python's meaning; false when PCRE2's own
  // spelling already means the same.
  bool set_escape(char c, bool in_class, std::size_t from) {
    const bool negated = c == 'S' || c == 'D' || c == 'W';
    const char lower = static_cast<char>(c | 0x20);
    std::string items;
    if (lower == 's') {
      items = flags().ascii ? ranges(kAsciiSpace, negated && in_class) : ranges(kSpace, negated && in_class);
    } else if (flags().ascii) {
      items = lower == 'd' ? ranges(kAsciiDigit, negated && in_class) : ranges(kAsciiWord, negated && in_class);
    } else {
      return false;
    }
    if (in_class) {
      emit(items, from);
    } else {
      std::string cls = std::string(negated ? "[^" : "[") + items + "]";
      // ASCII sets do not fold: PCRE2 would let the Kelvin sign into [A-Za-z] under (?i).
      emit(flags().caseless && flags().ascii ? "(?-i:" + cls + ")" : cls, from);
    }
    return true;
  }

  // Translates one escape. Inside a class, `value` receives the single character the escape
  // stands for, or stays untouched when it stands for a set (\d, \w, \p{..}) or is unknown.
  void escape(bool in_class, char32_t* value) {
    if (!in_class) {
      char c = peek(1);
      last_ = c == 'b' || c == 'B' || c == 'A' || c == 'Z' ? Last::Assertion : Last::Item;
    }
    const std::size_t start = i_, mark = out_.pattern.size();
    if (i_ + 1 >= src_.size()) {
      copy(1);
      return;
    }
    char c = src_[i_ + 1];
    bool single = false;
    char32_t single_value = 0;
    auto known = [&](char32_t v) {
      single = true;
      single_value = v;
      if (value) *value = v;
    };
    switch (c) {
      case 'Z':
        if (in_class) {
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
        break;
      case 's':
      case 'S':
      case 'd':
      case 'D':
      case 'w':
      case 'W':
        if (set_escape(c, in_class, start))
          i_ += 2;
        else
          copy(2);
        return;
      case 'b':
      case 'B':
        if (in_class) {  // backspace, as in PCRE2
          copy(2);
          known(0x08);
          return;
        }
        i_ += 2;
        if (flags().ascii) {
          // (?-i: the Kelvin sign is no word character in ASCII mode, folded or not.
          std::string w(kWordAscii);
          emit(c == 'b' ? "(?-i:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))"
                        : "(?-i:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + ")" + std::string(kNotEmpty) + ")",
               start);
        } else if (c == 'B') {
          emit("\\B" + std::string(kNotEmpty), start);
        } else {
          emit("\\b", start);
        }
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
        break;
      }
      case 'N': {
        if (peek(2) != '{') {
          copy(2);
          return;
        }
        std::size_t close = src_.find('}', i_ + 3);
        if (close == std::string_view::npos) {
          copy(2);
          return;
        }
        std::optional<char32_t> cp = char_from_name(src_.substr(i_ + 3, close - i_ - 3));
        if (!cp) {  // PCRE2 reports \N{...} as unsupported
          copy(2);
          return;
        }
        emit_code_point(*cp, start);
        i_ = close + 1;
        known(*cp);
        break;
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
        break;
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
      case 'a': known(0x07), copy(2); break;
      case 'f': known(0x0C), copy(2); break;
      case 'n': known(0x0A), copy(2); break;
      case 'r': known(0x0D), copy(2); break;
      case 't': known(0x09), copy(2); break;
      case '0': {
        std::size_t k = 0;
        while (k < 2 && peek(2 + k) >= '0' && peek(2 + k) <= '7') ++k;
        known(static_cast<char32_t>(std::stoul(std::string(src_.substr(i_ + 1, k + 1)), nullptr, 8)));
        copy(2 + k);
        break;
      }
      default:
        if (c >= '1' && c <= '9' && !in_class) {
          // \1 .. \99 refer to groups (three octal digits are a character, copied as PCRE2 reads them).
          bool octal = c <= '7' && peek(2) >= '0' && peek(2) <= '7' && peek(3) >= '0' && peek(3) <= '7';
          if (!octal) {
            std::size_t n = peek(2) >= '0' && peek(2) <= '9' ? 2 : 1;
            int group = std::stoi(std::string(src_.substr(i_ + 1, n)));
            if (flags().caseless && backref(group, start)) {
              i_ += 1 + n;
              return;
            }
            copy(1 + n);
            return;
          }
          copy(2);
          return;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
          // An escaped punctuation mark or other character stands for itself.
          std::size_t pos = i_ + 1;
          char32_t cp = decode_utf8(src_, pos);
          known(cp);
          if (!in_class && flags().verbose && pcre2_only_space(cp)) {
            i_ = pos;
            emit_code_point(cp, start);
            return;
          }
          copy(pos - i_);
          break;
        }
        copy(2);
        return;
    }
    // An escaped letter folds as the letter itself does.
    if (single && !in_class && flags().caseless) {
      if (const CaseSet* set = case_set(single_value); set && !flags().ascii) {
        rewind(mark);
        emit(set->cls, start);
      } else if (flags().ascii && single_value >= 0x80) {
        std::string written = out_.pattern.substr(mark);
        rewind(mark);
        emit("(?-i:" + written + ")", start);
      }
    }
  }

  // Python's \N{...}: a character name or alias, in any letter case.
  static std::optional<char32_t> char_from_name(std::string_view name) {
    std::string upper(name);
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    UErrorCode status = U_ZERO_ERROR;
    UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, upper.c_str(), &status);
    if (U_SUCCESS(status)) return static_cast<char32_t>(cp);
    auto it = std::lower_bound(std::begin(kNameAliases), std::end(kNameAliases), upper,
                               [](const NameAlias& a, const std::string& n) { return a.name < n; });
    if (it != std::end(kNameAliases) && it->name == upper) return it->code;
    return std::nullopt;
  }

  // A backreference under IGNORECASE: callouts around a lazy run of characters, which regex.cpp
  // accepts only when it equals the group the way Python compares (simple lower case). False when
  // the group is not known yet (PCRE2 reports it).
  bool backref(int group, std::size_t from) {
    if (group <= 0 || group >= static_cast<int>(out_.group_parent.size())) return false;
    std::string g = std::to_string(group);
    // PCRE2's own reference first (it fails or matches one way only); where it fails, a lazy run
    // that the callouts measure and compare (İ against i).
    // The whole in a group of its own, so that a quantifier after the reference repeats it.
    emit("(?:(?C\"s" + g + "\")(?:\\" + g + "|(?:(?C\"c" + g + "\")[\\s\\S])*?)(?C\"e" + g + "\"))", from);
    out_.callouts = true;
    return true;
  }

  // A class that can match one member of a case set gets the others too: `C` becomes
  // `(?:C|[set])`, a negated `[^C]` becomes `(?:(?![set])[^C])`.
  void char_class() {
    const std::size_t class_at = out_.pattern.size(), class_from = i_;
    copy(1);
    const bool negated = peek() == '^';
    if (negated) copy(1);
    bool covered[std::size(kCaseSets)] = {};
    auto covers = [&](char32_t lo, char32_t hi) {
      for (std::size_t s = 0; s < std::size(kCaseSets); ++s)
        for (char32_t c : kCaseSets[s].members)
          if (c && lo <= c && c <= hi && !flags().ascii) covered[s] = true;
    };
    bool first = true;
    // PCRE2 reads "[." "[:" "[=" at the opening as a POSIX item ([.a.] is an error there).
    if (i_ < src_.size() && (src_[i_] == '.' || src_[i_] == ':' || src_[i_] == '=')) {
      emit("\\", i_);
    }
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
    if (!flags().caseless) return;
    if (flags().ascii) {
      // ASCII folding: the Kelvin sign and long s are not k and s.
      if (!negated) {
        const std::string head = "(?:(?!(?-i:[\\x{212A}\\x{17F}]))";
        out_.pattern.insert(class_at, head);
        out_.source_offset.insert(out_.source_offset.begin() + static_cast<std::ptrdiff_t>(class_at), head.size(),
                                  static_cast<std::uint32_t>(class_from));
        emit(")", class_from);
      }
      return;
    }
    std::string sets;
    for (std::size_t s = 0; s < std::size(kCaseSets); ++s)
      if (covered[s]) sets += (sets.empty() ? "" : "|") + std::string(kCaseSets[s].cls);
    if (sets.empty()) return;
    std::string head = negated ? "(?:(?!" + sets + ")" : "(?:";
    out_.pattern.insert(class_at, head);
    out_.source_offset.insert(out_.source_offset.begin() + static_cast<std::ptrdiff_t>(class_at), head.size(),
                              static_cast<std::uint32_t>(class_from));
    emit(negated ? ")" : "|" + sets + ")", class_from);
  }

  // One member of a class; true with `value` set when it is a single known character.
  bool item(char32_t* value) {
    if (src_[i_] == '\\') {
      char32_t v = 0x110000;
      escape(true, &v);
      if (v == 0x110000) return false;
      *value = v;
      return true;
    }
    std::size_t start = i_;
    *value = decode_utf8(src_, i_);
    if (*value == '[') {
      emit("\\[", start);  // Python has no POSIX classes: "[" is a character here
    } else {
      emit(src_.substr(start, i_ - start), start);
    }
    return true;
  }

  int innermost_capture() const {
    for (std::size_t k = stack_.size(); k-- > 0;)
      if (stack_[k].capture > 0) return stack_[k].capture;
    return 0;
  }

  void open_capture(Flags inner) {
    int parent = innermost_capture();
    inner.capture = static_cast<int>(out_.group_parent.size());
    out_.group_parent.push_back(parent);
    stack_.push_back(inner);
  }

  void open_group() {
    const Last before = last_;
    last_ = Last::Nothing;
    Flags inner = flags();
    inner.capture = 0;
    inner.lookbehind = 0;
    inner.assertion = 0;
    inner.width = false;
    inner.source = i_;
    inner.out_at = out_.pattern.size();
    inner.first_group = static_cast<int>(out_.group_parent.size());
    if (peek(1) == '*') {  // a backtracking verb, no group
      copy_through(')', 2);
      return;
    }
    if (peek(1) != '?') {
      open_capture(inner);
      copy(1);
      return;
    }
    if (starts("(?#")) {
      last_ = before;
      copy_through(')', 3);
      return;
    }
    if (starts("(?P=") && flags().caseless) {
      std::size_t close = src_.find(')', i_ + 4);
      if (close != std::string_view::npos) {
        auto it = names_.find(std::string(src_.substr(i_ + 4, close - i_ - 4)));
        if (it != names_.end() && backref(it->second, i_)) {
          i_ = close + 1;
          last_ = Last::Item;
          return;
        }
      }
    }
    if (starts("(?P=") || starts("(?P>") || starts("(?&") || starts("(?R)") ||
        (peek(2) >= '0' && peek(2) <= '9') || ((peek(2) == '+' || peek(2) == '-') && peek(3) >= '0' && peek(3) <= '9')) {
      copy_through(')', 3);  // back-reference or recursion: no group opens
      last_ = Last::Item;
      return;
    }
    if (starts("(?P<") || (starts("(?<") && peek(3) != '=' && peek(3) != '!') || starts("(?'")) {
      char close = peek(2) == '\'' ? '\'' : '>';
      std::size_t name_at = i_ + (starts("(?P<") ? 4 : 3);
      std::size_t end = src_.find(close, name_at);
      if (end != std::string_view::npos)
        names_.emplace(std::string(src_.substr(name_at, end - name_at)), static_cast<int>(out_.group_parent.size()));
      open_capture(inner);
      copy_through(close, 3);
      return;
    }
    if (starts("(?(")) {  // conditional: the condition is copied, then the group goes on
      stack_.push_back(inner);
      copy_through(')', 3);
      return;
    }
    // Option letters: (?aimsx-imsx) sets them for the rest of the group, (?imsx-imsx:...) scopes them.
    std::size_t k = 2;
    bool on = true;
    Flags changed = inner;
    while (i_ + k < src_.size()) {
      char f = src_[i_ + k];
      if (f == '-') on = false;
      else if (f == '^') changed.caseless = changed.verbose = false, on = true;
      else if (f == 'i') changed.caseless = on;
      else if (f == 'x') changed.verbose = on;
      else if (f == 'a') changed.ascii = on;
      else if (f == 'L') throw RegexError("bad inline flags: cannot use 'L' flag with a str pattern at position " +
                                          std::to_string(i_ + k), static_cast<std::ptrdiff_t>(i_ + k));
      else if (f == 'm' || f == 's' || f == 'n' || f == 'J' || f == 'U' || f == 'u') {
      } else break;
      ++k;
    }
    char end = peek(k);
    if (k > 2 && end == ')') {
      const Flags kept = flags();
      flags() = changed;
      flags().capture = kept.capture;
      flags().assertion = kept.assertion;
      flags().width = kept.width;
      emit_flags(k);
      return;
    }
    if (end == ':' && k > 2) {
      stack_.push_back(changed);
      emit_flags(k);
      return;
    }
    // (?: (?= (?! (?<= (?<! (?> (?| and the like: a group with the current flags.
    bool lookbehind = starts("(?<=") || starts("(?<!");
    const bool lookahead = starts("(?=") || starts("(?!");
    inner.assertion = lookbehind ? '<' : lookahead ? '=' : 0;
    copy(lookbehind ? 4 : lookahead || starts("(?:") || starts("(?>") || starts("(?|") ? 3 : 2);
    if (lookbehind) inner.lookbehind = out_.pattern.size() + 1;
    stack_.push_back(inner);
  }

  // Copies an option group's head of `k` bytes and its terminator; Python's `u` (Unicode, always
  // on for text) and `a` (ASCII, done by the translation) are dropped as PCRE2 has no such letter.
  void emit_flags(std::size_t k) {
    std::size_t start = i_;
    std::string head;
    for (std::size_t j = 0; j < k; ++j)
      if (j < 2 || (src_[i_ + j] != 'u' && src_[i_ + j] != 'a')) head.push_back(src_[i_ + j]);
    if (head.back() == '-') head.pop_back();
    head.push_back(src_[i_ + k]);
    if (head == "(?)") head = "(?:)";  // everything was dropped
    emit(head, start);
    i_ += k + 1;
  }

  std::string_view src_;
  std::size_t i_ = 0;
  std::vector<Flags> stack_;
  std::unordered_map<std::string, int> names_;
  Last last_ = Last::Nothing;
  std::size_t item_at_ = 0;                // where the last item starts in the output
  std::pair<int, int> item_groups_{0, 0};  // the capturing groups inside it, [first, end)
  bool item_zero_width_ = false;           // whether it matches no text (a group of assertions)
  bool width_before_item_ = false;         // the enclosing group's width before that item
  TranslatedPattern out_;
};

}  // namespace

TranslatedPattern translate_pattern(std::string_view pattern, bool caseless, bool verbose) {
  return Translator(pattern, Flags{caseless, verbose}).run();
}

}  // namespace vx::text::detail
