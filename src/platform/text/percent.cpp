// Percent-encoding of URL text, as Python's urllib.parse.quote and unquote do it.
#include "platform/text/percent.h"

#include "platform/text/utf8.h"

namespace vx::text {

namespace {

// Turns "%XX" escapes into bytes and bytes back into escapes. Decoding gathers the raw bytes of
// the whole text before UTF-8 is repaired, since one character may be spread over several escapes.
// Encoding goes byte by byte and needs no knowledge of characters.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool always_safe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~';
}

}  // namespace

std::string percent_decode_bytes(std::string_view text, bool plus_as_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The bound keeps both digit reads inside the text, so "a%4" stays as it is. "%2B" is resolved
    // here and skips the test for "+" below: an escaped plus stays a plus even with plus_as_space.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return bytes;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  if (text.find('%') == std::string_view::npos && (!plus_as_space || text.find('+') == std::string_view::npos))
    return to_valid_utf8(text);
  return to_valid_utf8(percent_decode_bytes(text, plus_as_space));
}

std::string percent_encode(std::string_view text, std::string_view safe) {
  static constexpr char digits[] = "0123456789ABCDEF";
  bool safe_table[128] = {};
  for (char c : safe)
    if (static_cast<unsigned char>(c) < 128) safe_table[static_cast<unsigned char>(c)] = true;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The c < 128 test comes first so that a byte of a multi-byte character does not index past
    // the table; "ş" (C5 9F) becomes "%C5%9F".
    if (always_safe(c) || (c < 128 && safe_table[c])) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

}  // namespace vx::text
