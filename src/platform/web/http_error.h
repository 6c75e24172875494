// HTTP error answers raised from anywhere inside request handling.
#pragma once

#include "platform/web/multidict.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace vx::web {

class Response;

// Ends the request with an error status. It is an answer, not a failure: teardown hooks do not
// see it. `headers` go onto the answer (Allow on 405, Location on redirects).
class HttpError : public std::exception {
 public:
  explicit HttpError(int status, std::string description = {});
  // Ends the request with this exact response.
  explicit HttpError(Response response);

  int status() const { return status_; }
  // The explanation shown on the error page; the status' standard text when none was given.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }
  const std::shared_ptr<const Response>& response() const { return response_; }

  Headers headers;

 private:
  int status_;
  std::string description_;
  std::string what_;
  std::shared_ptr<const Response> response_;
};

[[noreturn]] void abort(int status, std::string description = {});

// "Not Found", "Method Not Allowed", ...; "Unknown" for codes without a standard text.
std::string_view reason_phrase(int status);

// The generic error page of `error` (status, headers, a short HTML page without internals).
Response error_response(const HttpError& error);

// The message of a failure for logs and teardown hooks ("" when it has none).
std::string exception_message(const std::exception_ptr& error);

}  // namespace vx::web
