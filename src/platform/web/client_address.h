// Which address a request comes from: the connection's peer, unless that peer is a reverse
// proxy the installation trusts, in which case the address the proxy saw (X-Forwarded-For).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::web {

// `peer` when it is not in `trusted_proxies` or `forwarded_for` is empty; otherwise the
// right-most entry of `forwarded_for` that is not itself a trusted proxy (each proxy appends
// the peer it saw, so entries further left are the client's own claims). Entries are compared
// as texts; one longer than an address can be is not taken.
std::string client_address_of(std::string_view peer, std::string_view forwarded_for,
                              const std::vector<std::string>& trusted_proxies);

bool is_trusted_proxy(std::string_view peer, const std::vector<std::string>& trusted_proxies);

}  // namespace vx::web
