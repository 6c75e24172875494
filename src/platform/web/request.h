// One HTTP request as the application sees it: method, decoded path, arguments, form, files,
// JSON body, cookies, headers and the peer, plus what routing found for it.
#pragma once

#include "platform/json/json.h"
#include "platform/web/multidict.h"
#include "platform/web/multipart.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace vx::web {

using vx::json::Json;

class Request {
 public:
  Request() = default;
  // `target` is the request target as received: the percent-encoded path, then "?" and the query.
  Request(std::string method, std::string_view target);

  std::string method = "GET";  // upper case
  Headers headers;
  std::string body;
  std::string remote_addr;  // the peer address of the connection; empty when unknown
  int remote_port = 0;
  std::string scheme = "http";

  void set_target(std::string_view target);
  // The path with percent escapes decoded (as UTF-8, invalid bytes replaced).
  const std::string& path() const { return path_; }
  // The path as received, still percent-encoded.
  const std::string& raw_path() const { return raw_path_; }
  // The part after "?", exactly as received ("" when there is none).
  const std::string& query_string() const { return query_string_; }

  const MultiDict& args() const;
  // Fields of a urlencoded or multipart body. Throws HttpError 400 for a malformed multipart
  // body and 413 for too many fields.
  const MultiDict& form() const;
  const Files& files() const;
  // args followed by form.
  MultiDict values() const;
  const MultiDict& cookies() const;
  std::string header(std::string_view name, std::string_view fallback = {}) const {
    return headers.get(name, fallback);
  }

  std::string content_type() const { return headers.get("Content-Type"); }
  // The media type without parameters, lower-cased.
  std::string mimetype() const;
  std::optional<std::size_t> content_length() const;
  // application/json or any "+json" media type.
  bool is_json() const;

  // The JSON body. By default refuses a body whose content type is not JSON (HttpError 415)
  // and one that does not parse (HttpError 400); `silent` gives null in both cases instead;
  // `force` reads the body whatever its content type. The parsed value is kept.
  const Json& get_json(bool force = false, bool silent = false) const;

  std::string host() const { return headers.get("Host", "localhost"); }
  // "http://host/"
  std::string host_url() const { return scheme + "://" + host() + "/"; }
  // The whole URL, path and query as received.
  std::string url() const;
  // The decoded path followed by "?" and the query (the "?" is always there).
  std::string full_path() const { return path_ + "?" + query_string_; }
  std::string referrer() const { return headers.get("Referer"); }

  // What routing found: the endpoint ("" when no rule matched), its route group ("" for the
  // application's own rules), the rule text, and the values of the rule's variables (text for
  // plain and path variables, non-negative integers for int variables).
  const std::string& endpoint() const { return endpoint_; }
  const std::string& group() const { return group_; }
  const std::string& url_rule() const { return url_rule_; }
  Json view_args = Json::object();

  // The client's address: the peer, or behind a trusted reverse proxy the address it names
  // (client_address_of with the application's trusted_proxies, set by App::handle).
  const std::string& client_address() const { return client_address_.empty() ? remote_addr : client_address_; }

  // The form as the transport read it while the body arrived (a streamed upload); the body is
  // then empty and form() and files() answer these.
  void set_form(MultiDict fields, Files files);

  // get_json() that must be a JSON object: HttpError 400 for any other JSON value, as for a
  // body that does not parse.
  const Json& get_json_object() const;

  // True only for requests made by the in-process TestClient.
  bool from_test_client() const { return from_test_client_; }

  // Commits the application's answer to this request: from here on the server's stop lets it
  // be written. False when the stop has answered the request 503 already (its wait ran out):
  // what the application answers is then never sent.
  bool commit_answer() const { return !answer_commit_ || answer_commit_(); }
  void set_answer_commit(std::function<bool()> commit) { answer_commit_ = std::move(commit); }

  // The client has gone away (it closed or reset its connection): nobody will read the answer,
  // so work done only for it may stop. False while the transport cannot tell, and always for a
  // transport that never says (the in-process TestClient, unless a test gives it a check).
  // The check is cheap (no wait) and may be asked from another thread while the request runs.
  bool client_gone() const { return client_gone_ && client_gone_(); }
  void set_client_gone_check(std::function<bool()> check) { client_gone_ = std::move(check); }
  // The transport's check itself (empty when it gives none), for work that asks it elsewhere.
  const std::function<bool()>& client_gone_check() const { return client_gone_; }

  // The transport could not take the body (a full disk, say): the application answers the
  // request with HttpError(status, description) in place of its endpoint, once its hooks ran.
  void refuse_body(int status, std::string description) {
    body_refusal_status_ = status;
    body_refusal_description_ = std::move(description);
  }

 private:
  friend class App;
  friend class TestClient;

  void parse_form() const;

  std::string path_ = "/";
  std::string raw_path_ = "/";
  std::string query_string_;
  std::string endpoint_, group_, url_rule_;
  std::string client_address_;
  bool from_test_client_ = false;
  int body_refusal_status_ = 0;
  std::string body_refusal_description_;
  std::function<bool()> answer_commit_;
  std::function<bool()> client_gone_;
  MultipartLimits form_limits_;

  mutable std::optional<MultiDict> args_;
  mutable std::optional<MultiDict> cookies_;
  mutable bool form_parsed_ = false;
  mutable MultiDict form_;
  mutable Files files_;
  mutable std::optional<Json> json_;
};

}  // namespace vx::web
