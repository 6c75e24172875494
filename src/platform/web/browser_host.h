// The host of an http(s) address as a browser reads it (the WHATWG URL standard's host parser), so
// that a check of where an address leads sees the host the browser will reach, whatever spelling
// it was written in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::web {

// The host part of an http or https address (no port, no credentials) as a browser reads it:
// - "[v6]": the IPv6 address in brackets as inet_ntop writes it ("[::1]", "[::ffff:7f00:1]");
// - otherwise percent escapes are undone and the name is mapped as IDNA does (UTS #46,
//   non-transitional: letters lower-cased, full-width letters and digits made ASCII, ideographic
//   and full-width full stops made dots, ignorable marks dropped, other letters to punycode);
// - a name whose last label is a number is an IPv4 address, each of its one to four parts
//   decimal, octal with a leading 0 or hexadecimal with 0x ("0177.0.0.1", "0x7f.1",
//   "2130706433"), given in dotted decimal ("127.0.0.1").
// nullopt where the browser would refuse the address (a host it cannot map, a character no host
// may hold, a number that is no IPv4 address).
std::optional<std::string> browser_host(std::string_view host);

}  // namespace vx::web
