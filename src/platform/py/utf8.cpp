// UTF-8 decoding with Python's replacement of ill-formed sequences.
#include "platform/py/utf8.h"

#include <cstdint>
#include <cstring>

namespace vx::py {

namespace {
// Validation and repair both walk the text with one index and leave every byte of 0x80 or above to
// decode_utf8, which reads one code point and moves the index itself. Each decode moves it by at
// least one byte, even on ill-formed input, so the loops always end. Repair decodes and encodes
// again, which turns each ill-formed sequence into the bytes of U+FFFD.
inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

// The lead byte sets how many bytes follow and gives the top bits; each later byte adds six. E2 82
// AC starts with cp = 2, becomes 0x82, then 0x20AC.
char32_t decode_utf8(std::string_view s, std::size_t& i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char b0 = p[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  // The second byte narrows for four leads: after E0 or F0 a lower one would be an overlong form,
  // after ED a higher one a surrogate, after F4 a higher one a value above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5 and above can start nothing, so it is consumed
    // alone.
    ++i;
    return replacement_char;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= n) {
      i = j;
      return replacement_char;
    }
    unsigned char b = p[j];
    bool ok = k == 0 ? (b >= lo && b <= hi) : is_cont(b);
    if (!ok) {
      i = j;  // the valid prefix is one maximal subpart; the offending byte starts afresh
      return replacement_char;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = replacement_char;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Runs of ASCII are the common case: test eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // The mask picks the top bit of all eight bytes, so byte order does not matter.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t cp = decode_utf8(s, i);
    if (cp == replacement_char) {
      // A genuine U+FFFD is three bytes EF BF BD; anything else reading as U+FFFD is ill-formed.
      if (i - start != 3 || s.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    append_utf8(out, decode_utf8(s, i));
  }
  return out;
}

}  // namespace vx::py
