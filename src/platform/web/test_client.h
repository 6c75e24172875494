// The in-process client: sends requests straight to App::handle, without a socket, keeping
// cookies between requests like a browser.
#pragma once

#include "platform/web/app.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::web {

struct TestFile {
  std::string field;
  std::string filename;
  std::string content;
  std::string content_type = "application/octet-stream";
};

struct TestRequestOptions {
  MultiDict query;                  // added to the URL's own query
  Headers headers;                  // a Cookie header given here replaces the jar's
  std::optional<MultiDict> form;    // urlencoded, or multipart when files are given
  std::vector<TestFile> files;
  std::optional<Json> json;         // sent as application/json
  std::optional<std::string> body;  // sent as is with content_type
  std::string content_type;
  bool follow_redirects = false;
  std::string remote_addr = "127.0.0.1";
  // Whether the client has gone away, asked while the request runs (Request::client_gone); an
  // in-process request never goes away without it.
  std::function<bool()> client_gone;
};

class TestResponse {
 public:
  explicit TestResponse(Response response);
  TestResponse(TestResponse&& other) noexcept;
  TestResponse& operator=(TestResponse&& other) noexcept;
  ~TestResponse() { close(); }

  int status() const { return response_.status; }
  const Headers& headers() const { return response_.headers; }
  std::string header(std::string_view name) const { return response_.headers.get(name); }
  std::string content_type() const { return response_.content_type(); }
  std::string location() const { return response_.location(); }
  bool is_streamed() const { return streamed_; }

  // The whole body; a streamed body is read to its end first.
  const std::string& body();
  // The next chunk of a streamed body, produced on demand; nullopt at its end. For other
  // answers the whole body once.
  std::optional<std::string> next_chunk();
  // The body parsed as JSON.
  Json json();
  // Stops a streamed body (its request ends) and runs the answer's close callbacks.
  void close();

  // The paths visited when redirects were followed, the final one last.
  std::vector<std::string> history;

 private:
  Response response_;
  std::string body_;
  bool streamed_ = false;
  bool complete_ = false;
  bool delivered_ = false;
  bool closed_ = false;
};

class TestClient {
 public:
  explicit TestClient(const App& app) : app_(app) {}

  TestResponse open(std::string_view method, std::string_view url, TestRequestOptions options = {});
  TestResponse get(std::string_view url, TestRequestOptions options = {}) { return open("GET", url, std::move(options)); }
  TestResponse post(std::string_view url, TestRequestOptions options = {}) { return open("POST", url, std::move(options)); }
  TestResponse put(std::string_view url, TestRequestOptions options = {}) { return open("PUT", url, std::move(options)); }
  TestResponse patch(std::string_view url, TestRequestOptions options = {}) { return open("PATCH", url, std::move(options)); }
  TestResponse del(std::string_view url, TestRequestOptions options = {}) { return open("DELETE", url, std::move(options)); }
  TestResponse head(std::string_view url, TestRequestOptions options = {}) { return open("HEAD", url, std::move(options)); }
  TestResponse options(std::string_view url, TestRequestOptions options = {}) { return open("OPTIONS", url, std::move(options)); }

  // Opens the session the next request will carry, lets `edit` change it, and stores it back
  // in the cookie jar.
  void session_transaction(const std::function<void(Session&)>& edit);
  // The data of the session in the cookie jar (empty when none or not valid).
  Json session() const;

  std::optional<std::string> cookie(const std::string& name) const;
  void set_cookie(const std::string& name, std::string value) { jar_[name] = std::move(value); }
  void delete_cookie(const std::string& name) { jar_.erase(name); }

 private:
  Request build(std::string_view method, std::string_view url, const TestRequestOptions& options) const;
  void store_cookies(const Response& response);

  const App& app_;
  std::map<std::string, std::string> jar_;
};

}  // namespace vx::web
