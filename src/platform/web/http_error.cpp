// HTTP error answers and their generic pages (never a stack trace).
#include "platform/web/http_error.h"

#include "platform/os/exception_text.h"

#include "platform/web/response.h"

namespace vx::web {

namespace {
// Gives an HTTP status its texts and turns an HttpError into the answer sent. An error is built
// either from a status with an optional description or from a finished Response; abort throws the
// first kind. error_response checks which kind it holds: a finished response is copied, the other
// is rendered as a small HTML page. In both cases the error's own headers are put on last. The
// status texts are views of string literals, so they stay valid for the whole run.
std::string_view default_description(int status) {
  switch (status) {
    case 400: return "The request could not be understood by the server.";
    case 401: return "The server could not verify that you are authorized to access this resource.";
    case 403: return "You do not have permission to access this resource.";
    case 404: return "The requested URL was not found on the server.";
    case 405: return "The method is not allowed for the requested URL.";
    case 408: return "The server timed out waiting for the request.";
    case 413: return "The request is larger than the server accepts.";
    case 414: return "The request URL is longer than the server accepts.";
    case 415: return "The server does not support the media type of the request body.";
    case 431: return "The request's header fields are larger than the server accepts.";
    case 500: return "The server met an internal error and could not complete the request.";
    case 501: return "The server does not support this request method.";
    case 503: return "The server is temporarily unable to handle the request.";
    default: return "";
  }
}
}  // namespace

// An empty description is replaced by the standard text of the status, if it has one.
// HttpError(409) has none and reads "409 Conflict" in what(), while HttpError(404, "No such page")
// reads "404 Not Found: No such page".
HttpError::HttpError(int status, std::string description)
    : status_(status),
      description_(description.empty() ? std::string(default_description(status)) : std::move(description)) {
  what_ = std::to_string(status_) + " " + std::string(reason_phrase(status_));
  if (!description_.empty()) what_ += ": " + description_;
}

// status_ is declared before response_, so it is read before the response is moved away. The
// shared pointer keeps copies of the exception cheap and lets the header get by with a forward
// declaration of Response. description_ stays empty here.
HttpError::HttpError(Response response)
    : status_(response.status), response_(std::make_shared<const Response>(std::move(response))) {
  what_ = std::to_string(status_) + " " + std::string(reason_phrase(status_));
}

void abort(int status, std::string description) { throw HttpError(status, std::move(description)); }

// Codes missing from the switch, such as 418, give "Unknown", so the result is never empty and can
// serve as the page's heading.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 507: return "Insufficient Storage";
    default: return "Unknown";
  }
}

Response error_response(const HttpError& error) {
  if (error.response()) {
    // Copied because the stored response is const and shared with other copies of the exception.
    Response r = *error.response();
    // A header of the same name already on the response is replaced, whatever its case.
    for (const auto& [k, v] : error.headers) r.headers.set(k, v);
    return r;
  }
  std::string title = std::to_string(error.status()) + " " + std::string(reason_phrase(error.status()));
  std::string page = "<!doctype html>\n<html lang=en>\n<title>" + escape_html(title) + "</title>\n<h1>" +
                     escape_html(reason_phrase(error.status())) + "</h1>\n";
  // The description may carry text passed in by a caller, so it is escaped like the title. Without
  // one the page has no paragraph.
  if (!error.description().empty()) page += "<p>" + escape_html(error.description()) + "</p>\n";
  Response r(std::move(page), error.status());
  for (const auto& [k, v] : error.headers) r.headers.set(k, v);
  return r;
}

std::string exception_message(const std::exception_ptr& error) { return os::exception_message(error); }

}  // namespace vx::web
