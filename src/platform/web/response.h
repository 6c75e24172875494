// The answer of a request: status, headers and one of three bodies (bytes, an opened file,
// or chunks produced lazily), plus callbacks run once the answer has been sent.
#pragma once

#include "platform/json/json.h"
#include "platform/web/header_values.h"
#include "platform/web/multidict.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::web {

using vx::json::Json;

class ChunkStream;

inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonType = "application/json";

// A file opened when the answer was built: removing the directory entry afterwards does not cut
// the download short.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  // `size` bytes from byte `start` of the open file (a range of it).
  FileBody(int fd, std::uint64_t start, std::uint64_t size) : fd_(fd), start_(start), size_(size) {}
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  ~FileBody();
  int fd() const { return fd_; }
  // Where the body starts in the file.
  std::uint64_t start() const { return start_; }
  std::uint64_t size() const { return size_; }
  // Reads the whole content (tests and the in-process client).
  std::string read_all() const;

 private:
  int fd_;
  std::uint64_t start_ = 0;
  std::uint64_t size_;
};

class Response {
 public:
  Response() { headers.add("Content-Type", std::string(kHtmlType)); }
  explicit Response(std::string body, int status = 200, std::string_view content_type = kHtmlType)
      : status(status), body(std::move(body)) {
    headers.add("Content-Type", std::string(content_type));
  }

  int status = 200;
  Headers headers;
  std::string body;                      // used when neither `file` nor `stream` is set
  std::shared_ptr<FileBody> file;        // body served from an opened file
  std::shared_ptr<ChunkStream> stream;   // body produced chunk by chunk while it is sent

  std::string content_type() const { return headers.get("Content-Type"); }
  void set_content_type(std::string value) { headers.set("Content-Type", std::move(value)); }
  // The media type without parameters, lower-cased.
  std::string mimetype() const;
  std::string location() const { return headers.get("Location"); }

  void set_cookie(std::string_view name, std::string_view value, const CookieOptions& options = {});
  // Tells the browser to forget the cookie (empty value, expiry in the past).
  void delete_cookie(std::string_view name, std::string_view path = "/", std::string_view domain = "");

  // `fn` runs once after the answer was sent or abandoned (deleting temporary files).
  void call_on_close(std::function<void()> fn) { on_close_.push_back(std::move(fn)); }
  bool has_close_callbacks() const { return !on_close_.empty(); }
  // Runs the close callbacks once each, in registration order; their failures are ignored.
  void run_close_callbacks();

 private:
  std::vector<std::function<void()>> on_close_;
};

// Plain text, HTML and JSON answers.
Response text(std::string body, int status = 200);
Response html(std::string body, int status = 200);
// The answers' JSON form: members sorted by name, non-ASCII characters escaped, no blanks
// (",", ":"), NaN and Infinity written as such, and a closing line feed.
std::string json_text(const Json& value);
Response jsonify(const Json& value, int status = 200);

// A redirect to `location` (kept relative; characters outside URLs are percent-encoded).
Response redirect(std::string_view location, int status = 302);

// &, <, >, " and ' as HTML character references.
std::string escape_html(std::string_view text);

}  // namespace vx::web
