// Decoding of file bytes in a named character set into UTF-8 (through iconv), for the readers.
#pragma once

#include <string>
#include <string_view>

namespace vx::frame {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` decoded from `encoding` ("utf-8", "cp1254", "iso-8859-9", "latin1", ...) into UTF-8.
// A leading UTF-8 byte order mark is dropped. Throws std::runtime_error for an unknown
// encoding or a byte sequence the encoding does not define. UTF-8 input is only validated
// and copied; callers that can use the bytes as they are should test is_utf8_name first.
std::string decode_to_utf8(std::string_view bytes, std::string_view encoding);

// "utf-8", "utf8", "UTF-8" and the like.
bool is_utf8_name(std::string_view encoding) noexcept;

}  // namespace vx::frame
