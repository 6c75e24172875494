// The reason Python's UTF-8 decoder gives for malformed input, for the reader's error messages.
#include "platform/json/utf8.h"

#include <cstdio>

namespace vx::json::detail {
namespace {

std::string fault_text(const unsigned char* s, size_t pos, size_t len, const char* reason) {
  char buf[128];
  if (len == 1) {
    std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                  unsigned(s[pos]), pos, reason);
  } else {
    std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode bytes in position %zu-%zu: %s", pos,
                  pos + len - 1, reason);
  }
  return buf;
}

// Second byte of a three- or four-byte sequence: a continuation byte inside the lead's range.
bool second_ok(unsigned char lead, unsigned char c) {
  if (!is_continuation(c)) return false;
  if (lead == 0xE0) return c >= 0xA0;
  if (lead == 0xED) return c <= 0x9F;
  if (lead == 0xF0) return c >= 0x90;
  if (lead == 0xF4) return c <= 0x8F;
  return true;
}

}  // namespace

std::string utf8_fault(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  static constexpr const char* kStart = "invalid start byte";
  static constexpr const char* kCont = "invalid continuation byte";
  static constexpr const char* kEnd = "unexpected end of data";
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0xC2 || c > 0xF4) return fault_text(s, i, 1, kStart);
    const size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The decoder checks what is there before it complains about a cut-off sequence.
    for (size_t k = 1; k < need; ++k) {
      if (i + k >= n) return fault_text(s, i, n - i, kEnd);
      const bool ok = k == 1 ? second_ok(c, s[i + 1]) : is_continuation(s[i + k]);
      if (!ok) return fault_text(s, i, k, kCont);
    }
    i += need;
  }
  return {};
}

}  // namespace vx::json::detail
