// Compression of answers made in memory (the pages), for clients that accept it. Files have
// their copies made at build time (static_assets.h); a page is compressed as it is sent, at a
// level chosen for speed: the send costs a fraction of a millisecond, the bytes on the wire a
// fifth of the page.
#pragma once

#include "platform/web/static_assets.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx::web {

// Smaller answers go as they are: their bytes fit in a packet or two either way.
inline constexpr std::size_t kMinCompressedBody = 1024;

// Whether an in-memory answer of this Content-Type and size is compressed for a client that
// accepts it: HTML pages of at least kMinCompressedBody bytes.
bool compresses_page(std::string_view content_type, std::size_t size);

struct CompressedBody {
  std::string bytes;
  const char* encoding;  // "br" or "gzip"
};

// `body` in the encoding `accepted` prefers (brotli before gzip); nullopt when the client accepts
// neither, or when the encoded form would not be smaller. The output is at most the size of the
// input (a larger result is dropped), so memory stays within twice the page.
std::optional<CompressedBody> compress_page(std::string_view body, const AcceptedEncodings& accepted);

}  // namespace vx::web
