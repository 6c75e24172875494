// An HTTP client for answers read as they arrive (libcurl): one POST whose body is pulled line
// by line, with a time limit on the connection and on every wait for more data, never on the
// whole exchange, so that a long answer that keeps streaming is not cut.
//
// Nothing is sent before the first pull. Failures are exceptions: an answer status outside
// 200-299 is HttpError "HTTP Error <status>: <reason>" (its body is not read), a wait that runs
// out is TimeoutError "timed out", anything else (a bad address, a refused connection) is
// TransportError with libcurl's description. The messages never carry the request's address.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vx::http {

class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& reason);
  int status() const noexcept { return status_; }

 private:
  int status_;
};

class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(const std::string& message = "timed out") : std::runtime_error(message) {}
};

class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PostRequest {
  std::string url;  // http or https only
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double timeout_seconds = 60;  // the connection set-up and each wait for data
};

class LineReader {
 public:
  explicit LineReader(PostRequest request);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;

  // The next line of the body without its line feed (a last line without one too); nullopt
  // once the body has ended. Sends the request on the first call.
  std::optional<std::string> next_line();
  // The rest of the body.
  std::string read_all();
  // The answer's status once its head has arrived, 0 before.
  int status() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vx::http
