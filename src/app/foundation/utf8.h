// Strict UTF-8 validation, as a strict UTF-8 decoder accepts text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vx::foundation {

// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are refused); nullopt when the whole text is valid.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

inline bool valid_utf8(std::string_view text) { return !invalid_utf8_at(text).has_value(); }

}  // namespace vx::foundation
