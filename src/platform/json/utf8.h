// UTF-8 sequences as Python's strict decoder accepts them; shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::json::detail {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length (2..4) of the well-formed multi-byte sequence starting at p (whose first byte is
// >= 0x80), with its code point in *cp; 0 when the bytes there are not one.
inline int utf8_sequence(const unsigned char* p, const unsigned char* end, char32_t* cp) {
  const unsigned char c = p[0];
  const std::ptrdiff_t left = end - p;
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || !is_continuation(p[1])) return 0;
    *cp = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
    *cp = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3]))
      return 0;
    if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
    *cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
          (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Appends the UTF-8 form of a code point that is not a surrogate.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    const char b[2] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                       char(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                       char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Python's UnicodeDecodeError text for the first malformed sequence of text
// ("'utf-8' codec can't decode byte 0xff in position 3: invalid start byte"); empty when valid.
std::string utf8_fault(std::string_view text);

}  // namespace vx::json::detail
