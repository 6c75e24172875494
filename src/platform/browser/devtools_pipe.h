// The DevTools protocol over Chromium's `--remote-debugging-pipe`: JSON messages, each ended by
// a NUL byte, on one socket (the child reads commands from fd 3 and writes answers to fd 4).
#pragma once

#include "platform/json/json.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace vx::browser {

// The child closed its end (it exited or was killed), or the stream cannot be read on (a message
// that is not JSON or beyond the size limit).
class PipeClosed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DevtoolsPipe {
 public:
  // Takes ownership of `fd`.
  explicit DevtoolsPipe(int fd);
  ~DevtoolsPipe();
  DevtoolsPipe(const DevtoolsPipe&) = delete;
  DevtoolsPipe& operator=(const DevtoolsPipe&) = delete;

  // Sends one command (on a page session when `session` is not empty); returns its id.
  // Throws PipeClosed.
  int send(const std::string& method, json::Json params, const std::string& session);

  // The next message, or nullopt when `deadline` passes first. Throws PipeClosed.
  std::optional<json::Json> read(std::chrono::steady_clock::time_point deadline);

 private:
  int fd_;
  int next_id_ = 0;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no NUL
};

}  // namespace vx::browser
