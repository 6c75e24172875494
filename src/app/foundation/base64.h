// URL-safe Base64 of stored-secret tokens, decoded as leniently as the token format's reference
// implementation decodes it, so that every token it accepts is accepted here too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::foundation {

// URL-safe alphabet ("-" and "_"), with "=" padding.
std::string urlsafe_b64encode(std::string_view bytes);

// Accepts both alphabets; characters outside them are skipped; decoding stops at the first
// complete padding; leftover bits are ignored. nullopt when the data characters do not form whole
// groups (one character too many, or missing padding).
std::optional<std::string> urlsafe_b64decode(std::string_view text);

}  // namespace vx::foundation
