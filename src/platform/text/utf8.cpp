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
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Bounds of the second byte for a lead byte (Unicode table 3-7); later bytes are 80..BF.
struct Lead {
  int length;  // 0 for a byte that cannot start a sequence
  unsigned char lo, hi;
};

Lead lead_of(unsigned char b) noexcept {
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t& pos) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  unsigned char b = p[pos];
  if (b < 0x80) {
    ++pos;
    return b;
  }
  Lead lead = lead_of(b);
  if (lead.length == 0) {
    ++pos;
    return kReplacementChar;
  }
  char32_t cp = b & (0xFF >> (lead.length + 1));
  std::size_t i = pos + 1;
  for (int k = 1; k < lead.length; ++k, ++i) {
    unsigned char lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
    if (i >= n || p[i] < lo || p[i] > hi) {
      pos = i;  // the maximal valid prefix becomes one replacement character
      return kReplacementChar;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  pos = i;
  return cp;
}

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_run(p + i, n - i);
    if (i >= n) break;
    Lead lead = lead_of(p[i]);
    if (lead.length == 0 || i + lead.length > n) return false;
    if (p[i + 1] < lead.lo || p[i + 1] > lead.hi) return false;
    for (int k = 2; k < lead.length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += lead.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  char buf[4];
  int len;
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    len = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    len = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    len = 4;
  }
  for (int k = 1; k < len; ++k)
    buf[k] = static_cast<char>(0x80 | ((cp >> (6 * (len - 1 - k))) & 0x3F));
  out.append(buf, len);
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = decode_utf8(text, pos);
    if (cp == kReplacementChar && !(pos - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0))
      append_utf8(out, kReplacementChar);
    else
      out.append(text, start, pos - start);
  }
  return out;
}

std::size_t utf8_length(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t run = ascii_run(p + pos, text.size() - pos);
    count += run;
    pos += run;
    if (pos < text.size()) {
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
  return text.substr(0, utf8_byte_offset(text, max_code_points));
}

}  // namespace vx::text
