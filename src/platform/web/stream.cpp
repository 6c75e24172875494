// Streamed answer bodies.
#include "platform/web/stream.h"

namespace vx::web {

std::optional<std::string> ChunkStream::next() {
  while (!closed_) {
    std::optional<std::string> chunk;
    std::exception_ptr error;
    // Catches inside the scope, so a generator's exception does not pass through scope_; it is
    // rethrown once end() has run.
    auto produce = [&] {
      try {
        chunk = generator_();
      } catch (...) {
        error = std::current_exception();
      }
    };
    if (scope_) scope_(produce);
    else produce();
    if (error) {
      end(error);
      std::rethrow_exception(error);
    }
    if (!chunk) {
      end(nullptr);
      return std::nullopt;
    }
    // Empty chunks are skipped, and the loop asks the generator again.
    if (!chunk->empty()) return chunk;
  }
  return std::nullopt;
}

void ChunkStream::close() {
  if (!closed_) end(nullptr);
}

void ChunkStream::end(std::exception_ptr error) {
  // Set first, and the hooks are moved out, so a finish hook that calls close() does not end the
  // request twice.
  closed_ = true;
  // The generator may hold resources of the request; release them before teardown.
  auto scope = std::move(scope_);
  auto finish = std::move(finish_);
  if (scope) scope([&] { generator_ = nullptr; });
  else generator_ = nullptr;
  if (finish) {
    // Swallowed because end() also runs from the destructor, where an escaping exception would
    // terminate the process.
    try {
      finish(error);
    } catch (...) {
    }
  }
}

Response stream_response(ChunkGenerator generator, std::string content_type, int status) {
  Response r(std::string(), status, content_type);
  r.stream = std::make_shared<ChunkStream>(std::move(generator));
  return r;
}

}  // namespace vx::web
