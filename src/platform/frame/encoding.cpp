// iconv-based decoding of the readers' input into UTF-8.
#include "platform/frame/encoding.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::frame {

namespace {

// Turns a reader's raw bytes into checked UTF-8 text. decode_to_utf8 takes one of two routes:
// names that is_utf8_name accepts have their bytes validated and copied, and other names are
// mapped by iconv_name and converted in a single iconv call. Both routes throw rather than return
// partial text. No state is kept between calls.
std::string lower_no_sep(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '-' || c == '_' || c == ' ') continue;
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return out;
}

// Python's codec names mapped to the names glibc's iconv knows.
std::string iconv_name(std::string_view encoding) {
  std::string n = lower_no_sep(encoding);
  if (n == "latin1" || n == "latin" || n == "iso88591" || n == "l1") return "ISO-8859-1";
  if (n == "iso88599" || n == "latin5" || n == "l5") return "ISO-8859-9";
  if (n == "cp1254" || n == "windows1254") return "CP1254";
  if (n == "cp1252" || n == "windows1252") return "CP1252";
  if (n == "utf8") return "UTF-8";
  // Unlisted names go on in the caller's spelling, not the stripped one, because iconv may need
  // the separators.
  return std::string(encoding);
}

}  // namespace

bool is_utf8_name(std::string_view encoding) noexcept {
  // The length test comes first because buf holds nine bytes and the loop below does not check k.
  if (encoding.size() > 8) return false;
  char buf[9];
  std::size_t k = 0;
  for (char c : encoding) {
    if (c == '-' || c == '_') continue;
    buf[k++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return std::string_view(buf, k) == "utf8";
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // ASCII runs sixteen (SSE2) or eight bytes at a time, then straight to the first byte that
    // is not ASCII.
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(w))) {
        // Bit k of the mask is the top bit of byte k, so the trailing zero count is the number of
        // ASCII bytes to skip.
        p += std::countr_zero(high);
        break;
      }
      p += 16;
    }
#endif
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (const std::uint64_t high = w & 0x8080808080808080ULL) {
        // Byte k's top bit is bit 8k + 7, so a first hit in byte 2 gives 23 >> 3 = 2. On a
        // big-endian machine p stays put and the byte steps below do the walking.
        if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) >> 3;
        break;
      }
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) { ++p; continue; }
    // Two-byte characters (Turkish and other Latin letters) without the general path.
    if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      p += 2;
      continue;
    }
    int n;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    // A character of n + 1 bytes cut off by the end of the input is refused before its bytes are
    // read.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The shape alone is not enough: E0 80 80 decodes to 0 (overlong), ED A0 80 to D800 (a
    // surrogate) and F4 90 80 80 to 110000, past the last code point.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += n + 1;
  }
  return true;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view encoding) {
  if (is_utf8_name(encoding)) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!is_valid_utf8(bytes))
      throw std::runtime_error("'utf-8' codec can't decode the file: invalid byte sequence");
    return std::string(bytes);
  }
  const std::string name = iconv_name(encoding);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("unknown encoding: " + std::string(encoding));
  std::string out;
  // In CP1252 the byte 80, the euro sign, becomes E2 82 AC; ten input bytes get a buffer of 46.
  out.resize(bytes.size() * 3 + 16);  // every single-byte character fits in three UTF-8 bytes
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  std::size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
  const int err = errno;
  // Closed before the result is tested, so the throw below does not leak the descriptor.
  iconv_close(cd);
  // iconv moves the pointers and lowers the counts as it goes, so with 100 bytes given and 40 left
  // the message names position 60.
  if (rc == static_cast<std::size_t>(-1) || in_left != 0) {
    (void)err;
    throw std::runtime_error("'" + std::string(encoding) + "' codec can't decode byte at position " +
                             std::to_string(bytes.size() - in_left));
  }
  // Cuts the oversized buffer down to the bytes iconv wrote.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace vx::frame
