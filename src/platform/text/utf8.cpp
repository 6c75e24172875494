// UTF-8 checks, code-point counting, slicing and decoding with Python's replacement rules.
#include "platform/text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vx::text {

namespace {

// Length of the run of ASCII bytes at `p`, eight bytes at a time.
std::size_t ascii_run(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // A set high bit marks a non-ASCII byte; the byte loop below then finds exactly where in this
    // word the run ends.
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t utf8_length(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t run = ascii_run(p + pos, text.size() - pos);
    count += run;
    pos += run;
    if (pos < text.size()) {
      // Progress relies on decode_utf8 advancing pos; each call counts as one code point, however
      // many bytes it consumed.
      decode_utf8(text, pos);
      ++count;
    }
  }
  return count;
}

std::size_t utf8_byte_offset(std::string_view text, std::size_t index) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  while (index > 0 && pos < text.size()) {
    // An ASCII byte is one code point, so capping the scan at index keeps the subtraction below
    // from wrapping. For "aéb" and index 2, the run takes "a", decoding takes the two-byte "é",
    // and the result is 3.
    std::size_t run = ascii_run(p + pos, std::min(text.size() - pos, index));
    pos += run;
    index -= run;
    if (index > 0 && pos < text.size()) {
      decode_utf8(text, pos);
      --index;
    }
  }
  return pos;
}

std::string_view utf8_truncate(std::string_view text, std::size_t max_code_points) noexcept {
  // A limit beyond the text's length yields the whole text.
  return text.substr(0, utf8_byte_offset(text, max_code_points));
}

}  // namespace vx::text
