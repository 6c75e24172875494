// strip, split, splitlines and code point slicing with Python's rules.
#include "platform/py/str_methods.h"

#include "platform/py/errors.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <algorithm>
#include <limits>

namespace vx::py {

namespace {

// Start of the code point that ends before byte `end` of well-formed text.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // `end` must be above 0 or the subtraction wraps; strip_view ensures it by testing e > b. For
  // "aé" and end 3, the scan steps from byte 2, a continuation byte, to byte 1.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Narrows [b, e) by whole code points and returns a view into `s`, which callers copy before their
// ValidUtf8 goes away. The right-hand loop stops at b, so text made up of stripped characters ends
// as an empty view.
template <typename Pred>
std::string_view strip_view(std::string_view s, bool left, bool right, Pred is_stripped) {
  std::size_t b = 0, e = s.size();
  if (left) {
    while (b < e) {
      std::size_t next = b;
      if (!is_stripped(decode_utf8(s, next))) break;
      b = next;
    }
  }
  if (right) {
    while (e > b) {
      std::size_t start = previous_start(s, e);
      std::size_t tmp = start;
      if (!is_stripped(decode_utf8(s, tmp))) break;
      e = start;
    }
  }
  return s.substr(b, e - b);
}

std::string strip_space(std::string_view s, bool left, bool right) {
  ValidUtf8 v(s);
  return std::string(strip_view(v.view(), left, right, is_space_char));
}

// Compares code points, not bytes: é and è share their first byte, and a bytewise strip of one
// would cut the other in half.
std::string strip_chars(std::string_view s, std::string_view chars, bool left, bool right) {
  ValidUtf8 v(s);
  ValidUtf8 c(chars);
  std::u32string set;
  std::size_t i = 0;
  while (i < c.view().size()) set.push_back(decode_utf8(c.view(), i));
  return std::string(strip_view(v.view(), left, right, [&](char32_t cp) {
    return set.find(cp) != std::u32string::npos;
  }));
}

}  // namespace

std::string strip(std::string_view s) { return strip_space(s, true, true); }
std::string lstrip(std::string_view s) { return strip_space(s, true, false); }
std::string rstrip(std::string_view s) { return strip_space(s, false, true); }
std::string strip(std::string_view s, std::string_view chars) { return strip_chars(s, chars, true, true); }
std::string lstrip(std::string_view s, std::string_view chars) { return strip_chars(s, chars, true, false); }
std::string rstrip(std::string_view s, std::string_view chars) { return strip_chars(s, chars, false, true); }

std::vector<std::string> split(std::string_view text, std::int64_t maxsplit) {
  ValidUtf8 v(text);
  std::string_view s = v.view();
  std::vector<std::string> out;
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Sets `next` to the byte after the code point at `pos` whether or not it is a space, so both
  // loops below can advance with i = next.
  auto space_at = [&](std::size_t pos, std::size_t& next) {
    next = pos;
    return is_space_char(decode_utf8(s, next));
  };
  std::size_t next = 0;
  // A negative maxsplit short-circuits the test and is never decremented, so it means no limit.
  while (maxsplit < 0 || maxsplit-- > 0) {
    while (i < n && space_at(i, next)) i = next;
    // Only white space was left, so no empty piece is added; blank or empty text gives an empty
    // vector.
    if (i == n) return out;
    std::size_t j = i;
    while (i < n && !space_at(i, next)) i = next;
    out.emplace_back(s.substr(j, i - j));
  }
  // Reached once the cuts are used up. " a  b c " with maxsplit 1 yields "a" and then "b c ", its
  // trailing space kept.
  if (i < n) {
    while (i < n && space_at(i, next)) i = next;
    if (i != n) out.emplace_back(s.substr(i));
  }
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view sep, std::int64_t maxsplit) {
  if (sep.empty()) throw ValueError("empty separator");
  ValidUtf8 v(text);
  ValidUtf8 vs(sep);
  std::string_view s = v.view(), d = vs.view();
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each find starts just after the last separator, so adjacent separators give an empty piece:
  // "a,,b" becomes "a", "", "b".
  while (maxsplit < 0 || maxsplit-- > 0) {
    std::size_t pos = s.find(d, start);
    if (pos == std::string_view::npos) break;
    out.emplace_back(s.substr(start, pos - start));
    start = pos + d.size();
  }
  // Added even when empty: text without a separator comes back as one piece, and a trailing
  // separator leaves a final "".
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> splitlines(std::string_view text, bool keepends) {
  ValidUtf8 v(text);
  std::string_view s = v.view();
  std::vector<std::string> out;
  const std::size_t n = s.size();
  std::size_t i = 0, line_start = 0;
  while (i < n) {
    std::size_t next = i;
    char32_t cp = decode_utf8(s, next);
    if (!is_linebreak_char(cp)) {
      i = next;
      continue;
    }
    // `eol` is where the break begins and `next` where the following line starts; `keepends` picks
    // which one ends the piece.
    std::size_t eol = i;
    if (cp == '\r' && next < n && s[next] == '\n') ++next;
    out.emplace_back(s.substr(line_start, (keepends ? next : eol) - line_start));
    i = line_start = next;
  }
  // A final break has already moved line_start to n, so "a\n" gives one line, not two.
  if (line_start < n) out.emplace_back(s.substr(line_start));
  return out;
}

std::size_t len_code_points(std::string_view s) {
  std::size_t i = 0, count = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      decode_utf8(s, i);
    }
    ++count;
  }
  return count;
}

std::string slice(std::string_view text, std::optional<std::int64_t> start, std::optional<std::int64_t> stop) {
  ValidUtf8 v(text);
  std::string_view s = v.view();
  std::int64_t b = start.value_or(0), e = stop.value_or(std::numeric_limits<std::int64_t>::max());
  // The length costs a full pass, so it is counted only for negative bounds. For "héllo" from -3,
  // b becomes 5 - 3 = 2; -9 would be clamped to 0.
  if (b < 0 || e < 0) {
    const auto len = static_cast<std::int64_t>(len_code_points(s));
    if (b < 0) b = std::max<std::int64_t>(0, b + len);
    if (e < 0) e = std::max<std::int64_t>(0, e + len);
  }
  if (b >= e) return {};
  // Walk to the byte offsets of code points b and e.
  std::size_t i = 0;
  std::int64_t k = 0;
  while (k < b && i < s.size()) {
    decode_utf8(s, i);
    ++k;
  }
  // If the text ended before b, `from` is its size and the result is empty.
  std::size_t from = i;
  while (k < e && i < s.size()) {
    decode_utf8(s, i);
    ++k;
  }
  return std::string(s.substr(from, i - from));
}

std::string truncate(std::string_view s, std::size_t n) {
  // Without the cap, a huge `n` would turn negative in the cast and slice would count it from the
  // end.
  return slice(s, 0, static_cast<std::int64_t>(std::min<std::size_t>(n, std::numeric_limits<std::int64_t>::max())));
}

}  // namespace vx::py
