// URL-safe Base64.
#include "app/foundation/base64.h"

#include <array>

namespace vx::foundation {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte to its 6-bit value, with 0xff for bytes outside the alphabet. That marker lies
// above 63, so the decoder can tell the two apart with one comparison.
constexpr std::array<unsigned char, 256> make_table() {
  std::array<unsigned char, 256> t{};
  for (auto& v : t) v = 0xff;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<unsigned char>(i);
  // The loop has already given 62 to '-' and 63 to '_'. These two entries make the decoder accept
  // the standard alphabet as well, while the encoder writes only the URL-safe one.
  t['+'] = 62;
  t['/'] = 63;
  return t;
}
constexpr std::array<unsigned char, 256> TABLE = make_table();

}  // namespace

// Each three bytes form a 24-bit number that is cut into four 6-bit indexes, so "Man" becomes
// "TWFu". The reserved size is exact, as a partial last group is padded to four characters.
std::string urlsafe_b64encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
    out.push_back(ALPHABET[v >> 18]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(ALPHABET[(v >> 6) & 63]);
    out.push_back(ALPHABET[v & 63]);
  }
  // One or two bytes are left over, and the missing low bits stay zero: "M" becomes "TQ==" and
  // "Ma" becomes "TWE=".
  const std::size_t rest = bytes.size() - i;
  if (rest) {
    unsigned v = s[i] << 16;
    if (rest == 2) v |= s[i + 1] << 8;
    out.push_back(ALPHABET[v >> 18]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// `quad_pos` counts the data characters in the current group of four, and `left` holds the bits
// not yet written out. For "TQ==", T is 19 and Q is 16, so the second character yields 19 * 4 + 1
// = 77, which is "M"; the two pads then bring the count to 4 and end the decoding. Empty text
// gives an empty string, not none.
std::optional<std::string> urlsafe_b64decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  int quad_pos = 0;
  int pads = 0;
  unsigned left = 0;
  for (unsigned char ch : text) {
    if (ch == '=') {
      // Padding counts only after at least two data characters of a group; enough of it ends
      // the data, and whatever follows is ignored.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;
      continue;
    }
    const unsigned char v = TABLE[ch];
    // Characters outside the alphabet, such as line breaks, are skipped without changing the
    // state.
    if (v >= 64) continue;
    // A data character cancels padding seen earlier in the group, so pads split by data do not add
    // up.
    pads = 0;
    switch (quad_pos) {
      case 0:
        quad_pos = 1;
        left = v;
        break;
      case 1:
        quad_pos = 2;
        out.push_back(static_cast<char>((left << 2) | (v >> 4)));
        left = v & 0x0f;
        break;
      case 2:
        quad_pos = 3;
        out.push_back(static_cast<char>((left << 4) | (v >> 2)));
        left = v & 0x03;
        break;
      default:
        quad_pos = 0;
        out.push_back(static_cast<char>((left << 6) | v));
        left = 0;
        break;
    }
  }
  // The text ended inside a group without enough padding, so the bytes already produced are
  // dropped: "TQ" gives none, while "TQ==" gives "M".
  if (quad_pos != 0) return std::nullopt;
  return out;
}

}  // namespace vx::foundation
