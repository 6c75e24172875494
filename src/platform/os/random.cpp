// Cryptographically strong random values and UUID4 texts.
#include "platform/os/random.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <string_view>

namespace vx::os {

// Draws bytes from OpenSSL and shapes them into hex digits, text over an alphabet or UUIDs. A
// failed draw throws, so callers never go on with the zero-filled buffer.
std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("random source failed");
  return out;
}

static std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Taken as unsigned, since a negative char would give a negative index into `digits`.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string random_hex(std::size_t n) { return to_hex(random_bytes(n)); }

std::string random_text(std::size_t n, std::string_view alphabet) {
  if (alphabet.empty()) throw std::invalid_argument("empty alphabet");
  std::string out;
  out.reserve(n);
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - (256 % alphabet.size());
  while (out.size() < n) {
    std::string chunk = random_bytes(n - out.size() + 8);
    for (unsigned char c : chunk) {
      // With 62 characters the limit is 248: bytes 248 to 255 are discarded, as their remainders 0
      // to 7 would favour the first eight characters.
      if (c < limit && out.size() < n) out.push_back(alphabet[c % alphabet.size()]);
    }
  }
  return out;
}

std::string uuid4_hex() {
  std::string b = random_bytes(16);
  // Byte 6 gets the version digit 4 and byte 8 the variant bits 10: 0xab becomes 0x4b, 0xff
  // becomes 0xbf.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
  return to_hex(b);
}

std::string uuid4() {
  std::string h = uuid4_hex();
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

}  // namespace vx::os
