// ASCII folding of Unicode text through compatibility decomposition (NFKD), for slugs and search.
#include "platform/text/fold.h"

#include "platform/text/utf8.h"

#include <unicode/unorm2.h>

#include <stdexcept>

namespace vx::text {

namespace {

const UNormalizer2* nfkd() {
  static const UNormalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFKDInstance(&status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU NFKD unavailable: ") + u_errorName(status));
    return n;
  }();
  return instance;
}

// Each character is decomposed on its own: NFKD only reorders combining marks across
// characters, and those are dropped, so the ASCII that remains is the same as for the whole text.
std::string fold(std::string_view text, bool dotless_i) {
  std::string out;
  out.reserve(text.size());
  const UNormalizer2* n = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    const char32_t cp = decode_utf8(text, pos);
    if (cp == 0x131) {
      if (dotless_i) out.push_back('i');
      continue;
    }
    if (!n) n = nfkd();
    UChar buf[32];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = unorm2_getDecomposition(n, static_cast<UChar32>(cp), buf, 32, &status);
    if (U_FAILURE(status) || len <= 0) continue;  // no decomposition: nothing ASCII in it
    for (int32_t k = 0; k < len; ++k)
      if (buf[k] < 0x80) out.push_back(static_cast<char>(buf[k]));
  }
  return out;
}

}  // namespace

std::string ascii_nfkd(std::string_view text) { return fold(text, false); }

std::string fold_ascii(std::string_view text) { return fold(text, true); }

}  // namespace vx::text
