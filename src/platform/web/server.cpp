// The HTTP/1.1 transport over cpp-httplib: one thread per connection, bytes in and out only.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include "platform/web/server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vx::web {

namespace {

// The library's own form parsing (with its small size limit for urlencoded bodies) is kept
// away from form bodies by hiding their Content-Type under a name no client can send.
const std::string kHiddenContentType = "\nContent-Type";

// One thread per connection: requests may hold their connection for minutes (model calls), so
// a small fixed pool would starve. Accepting waits while `max` connections are open.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t max) : max_(max ? max : 1) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      idle_.wait(lock, [&] { return active_ < max_; });
      ++active_;
    }
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    try {
      std::thread([this, task] { run(*task); }).detach();
    } catch (const std::system_error&) {
      run(*task);  // no thread available: serve this connection on the accepting thread
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  void run(std::function<void()>& fn) {
    try {
      fn();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --active_;
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
  std::size_t max_;
};

class Transport : public httplib::Server {
 public:
  socket_t listening_socket() const { return svr_sock_; }
};

bool safe_header_value(const std::string& v) {
  return v.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool is_hop_by_hop(const std::string& name) {
  return detail::ascii_iequal(name, "Connection") || detail::ascii_iequal(name, "Keep-Alive") ||
         detail::ascii_iequal(name, "Transfer-Encoding") || detail::ascii_iequal(name, "Content-Length") ||
         detail::ascii_iequal(name, "Content-Type");
}

bool is_transport_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

struct Server::Impl {
  Impl(const App& a, ServerOptions o) : app(a), options(std::move(o)) {}

  void configure();
  void on_request(const httplib::Request& hreq, httplib::Response& hres);
  void write_response(httplib::Request& hreq, Response res, httplib::Response& hres);

  const App& app;
  ServerOptions options;
  Transport http;
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::atomic<bool> loop_ended{false};
  std::mutex mutex;
  int port = -1;
};

void Server::Impl::configure() {
  http.new_task_queue = [this] { return new ConnectionThreads(options.max_connections); };
  http.set_keep_alive_timeout(options.keep_alive_timeout_seconds);
  http.set_keep_alive_max_count(options.keep_alive_max_requests ? options.keep_alive_max_requests : 1);
  http.set_read_timeout(options.read_timeout_seconds, 0);
  http.set_write_timeout(options.write_timeout_seconds, 0);
  http.set_payload_max_length(app.config().max_content_length);
  http.set_tcp_nodelay(true);
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The library reads the body after this hook; it must see form bodies as opaque bytes.
    auto& r = const_cast<httplib::Request&>(req);
    // A body declared larger than the limit is refused before it is read, and the connection
    // is closed instead of draining it.
    if (r.has_header("Content-Length")) {
      unsigned long long declared = 0;
      const std::string v = r.get_header_value("Content-Length");
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), declared);
      if (ec != std::errc() || p != v.data() + v.size() || declared > app.config().max_content_length) {
        r.headers.erase("Connection");
        r.headers.emplace("Connection", "close");
        Response refusal = error_response(HttpError(ec != std::errc() || p != v.data() + v.size() ? 400 : 413));
        res.status = refusal.status;
        res.set_content(refusal.body, refusal.content_type());
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // A request without Content-Length or Transfer-Encoding has no body; the library would
    // otherwise read until the peer closes.
    if (!r.has_header("Content-Length") && !r.has_header("Transfer-Encoding")) r.headers.emplace("Content-Length", "0");
    auto it = r.headers.find("Content-Type");
    if (it != r.headers.end()) {
      std::string value = it->second;
      std::string lower = value;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("multipart/form-data") != std::string::npos ||
          lower.find("application/x-www-form-urlencoded") != std::string::npos) {
        r.headers.erase("Content-Type");
        r.headers.emplace(kHiddenContentType, value);
        r.headers.emplace("Content-Type", "application/octet-stream");
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { on_request(req, res); };
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Patch(".*", handler);
  http.Delete(".*", handler);
  http.Options(".*", handler);
}

void Server::Impl::on_request(const httplib::Request& hreq, httplib::Response& hres) {
  auto& req = const_cast<httplib::Request&>(hreq);
  req.ranges.clear();  // ranges are the application's business, not the transport's
  try {
    Request r(req.method, req.target);
    bool hidden = req.headers.count(kHiddenContentType) > 0;
    for (const auto& [k, v] : req.headers) {
      if (k == kHiddenContentType) r.headers.add("Content-Type", v);
      else if (hidden && k == "Content-Type") continue;
      else if (is_transport_header(k)) continue;
      else r.headers.add(k, v);
    }
    r.body = std::move(req.body);
    r.remote_addr = req.remote_addr;
    r.remote_port = req.remote_port;
    write_response(req, app.handle(std::move(r)), hres);
  } catch (...) {
    hres.status = 500;
    hres.headers.clear();
    hres.set_content("Internal Server Error", "text/plain; charset=utf-8");
  }
}

void Server::Impl::write_response(httplib::Request& hreq, Response res, httplib::Response& hres) {
  hres.status = res.status;
  const bool head = hreq.method == "HEAD";
  std::string content_type = res.content_type();
  for (const auto& [k, v] : res.headers) {
    if (!safe_header_value(v) || !safe_header_value(k)) continue;
    if (head && detail::ascii_iequal(k, "Content-Length")) {
      hres.headers.emplace(k, v);
      continue;
    }
    if (is_hop_by_hop(k)) continue;
    hres.headers.emplace(k, v);
  }
  // Compression would hold back the chunks of a stream; the answers go out as they are.
  hreq.headers.erase("Accept-Encoding");

  auto keep = std::make_shared<Response>(std::move(res));
  if (keep->stream) {
    hres.set_chunked_content_provider(
        content_type,
        [this, keep](size_t, httplib::DataSink& sink) {
          if (stopping) return false;
          std::optional<std::string> chunk;
          try {
            chunk = keep->stream->next();
          } catch (...) {
            return false;  // the generator failed: the body is cut off
          }
          if (!chunk) {
            sink.done();
            return true;
          }
          return sink.write(chunk->data(), chunk->size());  // false: the client went away
        },
        [keep](bool) {
          keep->stream->close();
          keep->run_close_callbacks();
        });
    return;
  }
  if (keep->file && keep->file->size() > 0) {
    hres.set_content_provider(
        keep->file->size(), content_type,
        [keep](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[64 * 1024];
          ssize_t n;
          do {
            n = ::pread(keep->file->fd(), buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
          } while (n < 0 && errno == EINTR);
          if (n <= 0) return false;
          return sink.write(buf, static_cast<size_t>(n));
        },
        [keep](bool) { keep->run_close_callbacks(); });
    return;
  }
  if (keep->has_close_callbacks() && !keep->body.empty()) {
    hres.set_content_provider(
        keep->body.size(), content_type,
        [keep](size_t offset, size_t length, httplib::DataSink& sink) {
          return sink.write(keep->body.data() + offset, std::min<size_t>(length, 1 << 20));
        },
        [keep](bool) { keep->run_close_callbacks(); });
    return;
  }
  if (!content_type.empty()) hres.set_header("Content-Type", content_type);
  hres.body = std::move(keep->body);
  if (keep->has_close_callbacks()) keep->run_close_callbacks();  // empty body: nothing left to send
}

Server::Server(const App& app, ServerOptions options) : impl_(std::make_unique<Impl>(app, std::move(options))) {
  std::signal(SIGPIPE, SIG_IGN);  // a vanished client must fail a write, not end the process
  impl_->configure();
}

Server::~Server() { stop(); }

int Server::bind() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->port >= 0) return impl_->port;
  int port;
  if (impl_->options.port == 0) {
    port = impl_->http.bind_to_any_port(impl_->options.host);
  } else {
    port = impl_->http.bind_to_port(impl_->options.host, impl_->options.port) ? impl_->options.port : -1;
  }
  if (port < 0)
    throw std::runtime_error("cannot listen on " + impl_->options.host + ":" + std::to_string(impl_->options.port));
  // A larger accept queue than the library's default, for bursts of new connections.
  ::listen(impl_->http.listening_socket(), impl_->options.listen_backlog);
  impl_->port = port;
  return port;
}

void Server::serve() {
  bind();
  if (!impl_->stopping) impl_->http.listen_after_bind();
}

void Server::start() {
  bind();
  impl_->thread = std::thread([this] {
    impl_->http.listen_after_bind();
    impl_->loop_ended = true;
  });
  // stop() only reaches a running accept loop.
  while (!impl_->http.is_running() && !impl_->loop_ended && !impl_->stopping)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::stop() {
  impl_->stopping = true;
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int Server::port() const { return impl_->port; }

bool Server::stopping() const { return impl_->stopping; }

}  // namespace vx::web
