// Percent-encoding of URL parts and the query-string form of argument lists.
#pragma once

#include "platform/web/multidict.h"

#include <string>
#include <string_view>

namespace vx::web {

// Decodes %XX escapes to bytes (an escape that is not two hex digits stays as written);
// with plus_as_space, '+' becomes a space (query strings and form bodies).
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Escapes every byte except ASCII letters, digits, "-._~" and the bytes listed in `safe`.
std::string percent_encode(std::string_view text, std::string_view safe = "");

// "a=1&b=&c" -> a:"1", b:"", c:""; '+' is a space; values are decoded as UTF-8 with
// invalid bytes replaced; empty pieces are skipped.
MultiDict parse_query(std::string_view query);

// The inverse of parse_query, spaces written as %20.
std::string encode_query(const MultiDict& items);

}  // namespace vx::web
