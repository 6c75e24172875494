// Escapes of control characters in log text.
#include "platform/log/escape.h"

namespace vx::log {

namespace {
void hex_escape(unsigned c, std::string& out) {
  static const char* digits = "0123456789abcdef";
  out += "\\x";
  out += digits[(c >> 4) & 15];
  out += digits[c & 15];
}
}  // namespace

void append_escaped(std::string_view text, std::string& out) {
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  auto flush = [&](std::size_t upto) {
    out.append(text.substr(plain, upto - plain));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2) continue;
    if (c == '\t') continue;
    if (c == 0xC2) {
      // U+0080..U+009F, the C1 controls (NEL among them).
      if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
          static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        flush(i);
        hex_escape(static_cast<unsigned char>(text[i + 1]), out);
        plain = i + 2;
        ++i;
      }
      continue;
    }
    if (c == 0xE2) {
      // U+2028 and U+2029 end lines in some viewers.
      if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        flush(i);
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        plain = i + 3;
        i += 2;
      }
      continue;
    }
    flush(i);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else hex_escape(c, out);
    plain = i + 1;
  }
  flush(text.size());
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(text, out);
  return out;
}

}  // namespace vx::log
