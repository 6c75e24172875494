// The client address of a request.
#include "platform/web/client_address.h"

#include "platform/web/header_values.h"

#include <algorithm>

namespace vx::web {

namespace {
constexpr std::size_t kMaxAddressText = 64;  // an IPv6 address with a zone fits easily
}  // namespace

bool is_trusted_proxy(std::string_view peer, const std::vector<std::string>& trusted_proxies) {
  // An exact text comparison, so another spelling of the same address does not match. An empty
  // peer is not trusted even if the list holds an empty string.
  return !peer.empty() && std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) != trusted_proxies.end();
}

std::string client_address_of(std::string_view peer, std::string_view forwarded_for,
                              const std::vector<std::string>& trusted_proxies) {
  if (forwarded_for.empty() || !is_trusted_proxy(peer, trusted_proxies)) return std::string(peer);
  std::string_view rest = forwarded_for;
  std::string_view leftmost;
  while (!rest.empty()) {
    std::size_t comma = rest.rfind(',');
    std::string_view entry = trim_header_space(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    if (entry.empty() || entry.size() > kMaxAddressText) continue;
    leftmost = entry;
    if (!is_trusted_proxy(entry, trusted_proxies)) return std::string(entry);
  }
  // Reached when every usable entry is a trusted proxy, or when there was none and the peer has to
  // serve.
  return std::string(leftmost.empty() ? peer : leftmost);
}

}  // namespace vx::web
