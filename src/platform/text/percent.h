// Percent-encoding of URL text, as Python's urllib.parse.quote and unquote do it.
#pragma once

#include <string>
#include <string_view>

namespace vx::text {

// "%" and two hexadecimal digits (either case) stand for one byte; other text, and a "%" without
// two hex digits after it, stays. With `plus_as_space` every "+" is read as a blank first
// (unquote_plus). The bytes are read as UTF-8, ill-formed sequences becoming U+FFFD
// (errors="replace").
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// The same decoding without the UTF-8 step: the bytes exactly as the escapes give them.
std::string percent_decode_bytes(std::string_view text, bool plus_as_space = false);

// UTF-8 bytes other than ASCII letters, digits, "_.-~" and the characters of `safe` become "%XX"
// with upper-case digits (urllib.parse.quote; non-ASCII characters in `safe` are ignored).
std::string percent_encode(std::string_view text, std::string_view safe = "/");

}  // namespace vx::text
