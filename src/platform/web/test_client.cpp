// The in-process client.
#include "platform/web/test_client.h"

#include "platform/os/random.h"
#include "platform/web/url.h"

namespace vx::web {

// A streamed answer is left unread so that a test can pull its chunks one by one or abandon it.
// Other answers are read into body_ here and their close callbacks run at once.
TestResponse::TestResponse(Response response) : response_(std::move(response)) {
  if (response_.stream) {
    streamed_ = true;
    return;
  }
  // Bytes and file bodies count as sent at once, as over a socket.
  body_ = response_.file ? response_.file->read_all() : std::move(response_.body);
  response_.file.reset();
  complete_ = true;
  response_.run_close_callbacks();
}

TestResponse::TestResponse(TestResponse&& other) noexcept
    : history(std::move(other.history)),
      response_(std::move(other.response_)),
      body_(std::move(other.body_)),
      streamed_(other.streamed_),
      complete_(other.complete_),
      delivered_(other.delivered_),
      closed_(other.closed_) {
  // The source is marked closed so that a later close() on it does nothing; the stream and the
  // callbacks now belong to this object.
  other.closed_ = true;
  other.response_.stream.reset();
}

TestResponse& TestResponse::operator=(TestResponse&& other) noexcept {
  if (this != &other) {
    // Ends the answer being replaced before its stream is overwritten. The self-check above keeps
    // an assignment to itself from closing a live stream.
    close();
    history = std::move(other.history);
    response_ = std::move(other.response_);
    body_ = std::move(other.body_);
    streamed_ = other.streamed_;
    complete_ = other.complete_;
    delivered_ = other.delivered_;
    closed_ = other.closed_;
    other.closed_ = true;
    other.response_.stream.reset();
  }
  return *this;
}

// A plain answer is handed out whole on the first call, even when empty, and then nullopt follows.
// Streamed chunks are also collected in body_, so body() still returns the full text after some
// were pulled here.
std::optional<std::string> TestResponse::next_chunk() {
  if (!streamed_) {
    if (delivered_) return std::nullopt;
    delivered_ = true;
    return body_;
  }
  if (complete_ || !response_.stream) return std::nullopt;
  // If the generator fails, the exception reaches the test. The stream has closed itself by then,
  // so the next call gets nullopt and finishes normally.
  auto chunk = response_.stream->next();
  if (!chunk) {
    complete_ = true;
    close();
    return std::nullopt;
  }
  body_ += *chunk;
  return chunk;
}

// Drains what is left of the stream first, so it does not return while an endless generator keeps
// producing.
const std::string& TestResponse::body() {
  if (streamed_)
    while (next_chunk()) {
    }
  return body_;
}

Json TestResponse::json() { return vx::json::loads(body()); }

void TestResponse::close() {
  if (closed_) return;
  // Set before the work below, so a callback that calls close() again returns at once.
  closed_ = true;
  if (response_.stream) response_.stream->close();
  response_.run_close_callbacks();
}

namespace {
std::string strip_origin(std::string_view url, std::string* host) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.starts_with(scheme)) {
      url.remove_prefix(scheme.size());
      std::size_t slash = url.find('/');
      if (host) *host = std::string(url.substr(0, slash));
      return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
    }
  }
  return std::string(url);
}

// Resolves a relative location against the directory of the current URL: base "/a/b?x=1" with
// location "c" gives "/a/c". The query is cut first because it may contain slashes of its own.
std::string resolve(const std::string& base, const std::string& location) {
  std::string target = strip_origin(location, nullptr);
  if (!target.empty() && target.front() == '/') return target;
  std::string dir = base.substr(0, base.find('?'));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + target;
}
}  // namespace

Request TestClient::build(std::string_view method, std::string_view url, const TestRequestOptions& options) const {
  std::string host = "localhost";
  std::string target = strip_origin(url, &host);
  std::size_t hash = target.find('#');
  // The fragment has to go before the query is appended, or the query would end up inside it.
  if (hash != std::string::npos) target.resize(hash);
  if (!options.query.empty()) target += (target.find('?') == std::string::npos ? "?" : "&") + encode_query(options.query);

  Request r(std::string(method), target);
  r.from_test_client_ = true;
  r.remote_addr = options.remote_addr;
  if (options.client_gone) r.set_client_gone_check(options.client_gone);
  r.headers.add("Host", host);
  r.headers.add("User-Agent", "vx-test-client");
  // A Cookie header given in the options replaces the jar's cookies for this request; the two are
  // not merged.
  if (!jar_.empty() && !options.headers.contains("Cookie")) {
    std::string cookie;
    for (const auto& [k, v] : jar_) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    r.headers.add("Cookie", cookie);
  }
  // Applied with set() after the defaults, so a test can override Host and User-Agent.
  for (const auto& [k, v] : options.headers) r.headers.set(k, v);

  std::string content_type;
  // The first body source present wins: json, then files, then form, then body. Form fields are
  // sent along with files in the multipart case.
  if (options.json) {
    r.body = vx::json::dumps(*options.json);
    content_type = "application/json";
  } else if (!options.files.empty()) {
    std::string boundary = "----vxboundary" + vx::os::random_hex(12);
    std::vector<FileStorage> files;
    for (const auto& f : options.files) {
      FileStorage s;
      s.name = f.field;
      s.filename = f.filename;
      s.content_type = f.content_type;
      s.data = f.content;
      files.push_back(std::move(s));
    }
    r.body = build_multipart(options.form ? *options.form : MultiDict(), files, boundary);
    content_type = "multipart/form-data; boundary=" + boundary;
  } else if (options.form) {
    r.body = encode_query(*options.form);
    content_type = "application/x-www-form-urlencoded";
  } else if (options.body) {
    r.body = *options.body;
    content_type = options.content_type;
  }
  // The type derived from the body gives way to options.content_type, and both give way to a
  // Content-Type header. An explicit Content-Length likewise stands.
  if (!options.content_type.empty()) content_type = options.content_type;
  if (!content_type.empty() && !r.headers.contains("Content-Type")) r.headers.set("Content-Type", content_type);
  if (!r.body.empty() && !r.headers.contains("Content-Length"))
    r.headers.set("Content-Length", std::to_string(r.body.size()));
  return r;
}

// The jar is keyed by name alone: Domain and Path are not looked at, so a later cookie of the same
// name replaces the earlier one. "sid=abc; Path=/; Max-Age=0" removes sid.
void TestClient::store_cookies(const Response& response) {
  for (const auto& [k, v] : response.headers) {
    if (!detail::ascii_iequal(k, "Set-Cookie")) continue;
    std::size_t semi = v.find(';');
    // The part before the first semicolon is the cookie itself; the attributes after it have the
    // same name=value form, so the same parser reads them.
    MultiDict pair = parse_cookie_header(v.substr(0, semi));
    if (pair.empty()) continue;
    const auto& [name, value] = pair.items().front();
    bool expired = false;
    for (const auto& [attr, attr_value] : parse_cookie_header(semi == std::string::npos ? "" : v.substr(semi + 1))) {
      if (detail::ascii_iequal(attr, "Max-Age") && attr_value.size() && (attr_value == "0" || attr_value[0] == '-'))
        expired = true;
      if (detail::ascii_iequal(attr, "Expires")) {
        auto when = parse_http_date(attr_value);
        if (when && *when <= std::chrono::system_clock::now()) expired = true;
      }
    }
    // The value is cut from the raw header, so it goes back to the application exactly as it was
    // sent. For "sid=abc; Path=/" the semicolon is at 7, which leaves 7 - 3 - 1 = 3 characters
    // from position 4.
    if (expired) jar_.erase(name);
    else jar_[name] = v.substr(name.size() + 1, (semi == std::string::npos ? v.size() : semi) - name.size() - 1);
  }
}

// Options are taken by value because following a redirect strips them step by step for the next
// request.
TestResponse TestClient::open(std::string_view method_in, std::string_view url_in, TestRequestOptions options) {
  std::string method(method_in), url(url_in);
  std::vector<std::string> history;
  for (int redirects = 0;; ++redirects) {
    Response response = app_.handle(build(method, url, options));
    // Stored before a redirect is followed, so the next request already carries cookies set by
    // this answer.
    store_cookies(response);
    TestResponse result(std::move(response));
    // Each requested URL is recorded without its origin, the final one included; parameters from
    // options.query do not appear.
    history.push_back(strip_origin(url, nullptr));
    int s = result.status();
    bool is_redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
    // At most 20 redirects are followed. The answer to the 21st request is returned even if it
    // redirects again, so a loop ends.
    if (!options.follow_redirects || !is_redirect || result.location().empty() || redirects >= 20) {
      result.history = std::move(history);
      return result;
    }
    url = resolve(url, result.location());
    // 307 and 308 repeat the request with its method and body. After the other redirects a POST
    // becomes a GET, and the headers describing the dropped body must go with it.
    if (s != 307 && s != 308) {
      if (method != "HEAD") method = "GET";
      options.form.reset();
      options.files.clear();
      options.json.reset();
      options.body.reset();
      options.content_type.clear();
      options.headers.erase("Content-Type");
      options.headers.erase("Content-Length");
    }
    // The redirect target carries its own query; keeping this one would append it again.
    options.query.clear();
  }
}

// Opens the session from the jar's cookies through a request that is built but not handled, so no
// route runs. The edited session is signed back into the jar, and an emptied one removes its
// cookie.
void TestClient::session_transaction(const std::function<void(Session&)>& edit) {
  Request probe = build("GET", "/", {});
  Session session = app_.open_session(probe);
  edit(session);
  const std::string& name = app_.config().session_cookie_name;
  if (session.data().empty()) jar_.erase(name);
  else jar_[name] = app_.session_cookie_value(session);
}

// Returns a copy, since the session opened here is a temporary that is gone when the call ends.
Json TestClient::session() const { return app_.open_session(build("GET", "/", {})).data(); }

std::optional<std::string> TestClient::cookie(const std::string& name) const {
  auto it = jar_.find(name);
  if (it == jar_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vx::web
