// The key under which the operations log keeps one row per browser session.
#pragma once

#include "platform/json/json.h"

#include <string>
#include <string_view>

namespace vx::telemetry {

// Lower-case hexadecimal SHA-256 of `bytes` (64 characters).
std::string sha256_hex(std::string_view bytes);

// With a non-empty session cookie: the digest of its value as the browser sent it, so the
// signed cookie itself never lands in the log. Without one: the text form of the session's
// user id ("guest" when `user_id` is null, meaning absent), a colon and the peer address.
std::string browser_session_key(std::string_view cookie_value, const json::Json& user_id,
                                std::string_view peer_address);

}  // namespace vx::telemetry
