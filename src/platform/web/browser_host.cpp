// The host parser of the WHATWG URL standard, its domain-to-ASCII step by ICU's UTS #46 mapping.
#include "platform/web/browser_host.h"

#include "platform/web/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vx::web {
namespace {

// Code points no domain may hold once mapped (forbidden domain code points).
bool forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  // The percent sign is in the set, so an escape still present after the one decoding in
  // browser_host refuses the host instead of being decoded again.
  constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// The name mapped to ASCII as the URL standard asks of UTS #46: non-transitional, joiners and
// bidirectional text checked, hyphens and DNS lengths not.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened on the first call and shared by all later ones, never closed. If opening fails, the
  // pointer stays null and every later call returns nullopt too.
  static UIDNA* const idna =
      uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (!idna) return std::nullopt;
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                     UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                                  static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt gets exactly that plus
      // a terminating NUL.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    // ICU reports problems with the name itself in `info.errors`, not in `status`, so both have to
    // be looked at.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

// Splits at every dot and keeps empty parts: "a..b" gives "a", "", "b", and "a." ends in an empty
// part. Even an empty host yields one part, so callers may use back() unchecked. The views point
// into `host`.
std::vector<std::string_view> parts_of(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int digit_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any radix, so the single `d >= radix` test in ipv4_number refuses letters outside
  // the hex range as well as an 8 in an octal part.
  return 99;
}

// One part: decimal, octal after a leading 0, hexadecimal after 0x; "0x" alone is 0.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int d = digit_of(c);
    if (d >= radix) return std::nullopt;
    // Past 32 bits it is too large either way; the cap keeps the sum from wrapping.
    value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), 1ULL << 40);
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = parts_of(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone are enough, even where ipv4_number fails: "09" is bad octal, yet it must count as
  // a number so that browser_host refuses the host instead of returning it as a name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return ipv4_number(last).has_value();
}

std::string dotted(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) + "." +
         std::to_string(v & 255);
}

std::optional<std::uint32_t> ipv4_of(std::string_view host) {
  std::vector<std::string_view> parts = parts_of(host);
  // One trailing dot is allowed, as in ends_in_a_number; any other empty part fails in
  // ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all bytes the earlier parts leave: with four parts it must be below 256,
  // with two below 2^24. "127.1" thus becomes (127 << 24) + 1, which is 127.0.0.1. The cap in
  // ipv4_number lies above the largest bound here, 2^32, so a capped value is still refused.
  if (numbers.back() >= (1ULL << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t value = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::string> browser_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr a6{};
    if (::inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, &a6, text, sizeof text);
    return "[" + std::string(text) + "]";
  }
  // Decoding comes before mapping, and both before the checks below, because either step can
  // produce dots, digits or forbidden characters that the written form did not show.
  const std::optional<std::string> ascii = domain_to_ascii(percent_decode(host));
  if (!ascii || ascii->empty()) return std::nullopt;
  if (std::any_of(ascii->begin(), ascii->end(), [](char c) { return forbidden_in_domain(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (!ends_in_a_number(*ascii)) return ascii;
  const std::optional<std::uint32_t> v4 = ipv4_of(*ascii);
  if (!v4) return std::nullopt;
  return dotted(*v4);
}

}  // namespace vx::web
