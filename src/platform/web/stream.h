// Streamed answer bodies: chunks produced one at a time while the answer is being sent.
#pragma once

#include "platform/web/response.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace vx::web {

// Returns the next chunk, or nullopt when the body is complete.
using ChunkGenerator = std::function<std::optional<std::string>()>;

// The generator runs inside its request's context (current_request() and the session work),
// and the request's teardown hooks run when the stream ends: fully read, abandoned because the
// client went away, or failed.
class ChunkStream {
 public:
  explicit ChunkStream(ChunkGenerator generator) : generator_(std::move(generator)) {}
  ChunkStream(const ChunkStream&) = delete;
  ChunkStream& operator=(const ChunkStream&) = delete;
  ~ChunkStream() { close(); }

  // The next non-empty chunk; nullopt once the body is complete or the stream was closed.
  // A failure of the generator closes the stream (the teardown hooks see it) and is rethrown.
  std::optional<std::string> next();
  // Stops producing and ends the request. Idempotent.
  void close();
  bool closed() const { return closed_; }

  // Set by the application when the answer leaves it: `scope` runs a function inside the
  // request's context, `finish` ends the request with the stream's failure or null.
  void bind(std::function<void(const std::function<void()>&)> scope,
            std::function<void(std::exception_ptr)> finish) {
    scope_ = std::move(scope);
    finish_ = std::move(finish);
  }

 private:
  void end(std::exception_ptr error);

  ChunkGenerator generator_;
  std::function<void(const std::function<void()>&)> scope_;
  std::function<void(std::exception_ptr)> finish_;
  bool closed_ = false;
};

// A streamed answer (chunked transfer on the wire).
Response stream_response(ChunkGenerator generator, std::string content_type = std::string(kHtmlType),
                         int status = 200);

}  // namespace vx::web
