// Reading a request body off the wire with its size bounded while it arrives: the framing the
// headers declare (Content-Length or chunked), refused when it is ambiguous, and the payload
// passed on in pieces so that nothing beyond the limit is ever read or held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vx::web {

struct BodyFraming {
  enum class Kind { none, length, chunked };
  Kind kind = Kind::none;
  std::uint64_t length = 0;  // Kind::length
  // An HTTP status when the headers are refused: 400 for two different or unreadable
  // Content-Length values or both framings at once, 501 for a transfer coding other than
  // chunked, 415 for a compressed body.
  int refusal = 0;
  std::string reason;
};

// The framing of a request from its header fields (name, value), names in any case.
BodyFraming body_framing(const std::vector<std::pair<std::string, std::string>>& headers);

enum class BodyOutcome {
  complete,
  too_large,     // the body passes `max_bytes` (nothing beyond the limit was read)
  malformed,     // chunked framing that does not parse
  refused,       // the sink refused a piece
  disconnected,  // the peer closed or the read failed or timed out
};

// Reads up to `buffer` bytes; 0 when the peer closed, negative on failure or time-out.
using ByteSource = std::function<ssize_t(char* buffer, std::size_t size)>;
// Takes one piece of payload; false stops the reading (BodyOutcome::refused).
using BodySink = std::function<bool(std::string_view piece)>;

// Reads the body `framing` declares from `source` into `sink`. A declared length or a chunk
// size that would pass `max_bytes` ends the reading at once, before those bytes are read.
// Exceptions of the sink pass through.
BodyOutcome read_body(const ByteSource& source, const BodyFraming& framing, std::uint64_t max_bytes,
                      const BodySink& sink);

}  // namespace vx::web
