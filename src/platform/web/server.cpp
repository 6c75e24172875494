// The HTTP/1.1 transport over cpp-httplib: one thread per connection, bytes in and out only.
// The library parses request heads and writes answers; the connection loop, the head deadline,
// the per-address cap and the reading of bodies (bounded while they arrive) are ours.
#include "platform/web/server.h"

#include "platform/web/body_reader.h"
#include "platform/web/client_address.h"
#include "platform/web/connection_limits.h"
#include "platform/web/connection_stream.h"
#include "platform/web/header_values.h"
#include "platform/web/http_error.h"
#include "platform/web/page_compression.h"
#include "platform/web/httplib_transport.h"
#include "platform/log/logger.h"
#include "platform/os/detached_thread.h"
#include "platform/os/effect_gate.h"

#include <cxxabi.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vx::web {

namespace {

// The connection threads running, shared by the accepting loop and the server's stop; it
// outlives the library's task queue, which the stop may give up waiting for.
struct ThreadCount {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t active = 0;
  bool released = false;  // the stop no longer waits: the accepting loop may end

  // True once no connection thread runs; false when `until` came first.
  bool wait_idle(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, until, [&] { return active == 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::size_t running() {
    std::lock_guard<std::mutex> lock(mutex);
    return active;
  }
};

// One thread per connection: requests may hold their connection for minutes (model calls), so
// a small fixed pool would starve. Accepting waits while `max` connections are open.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::size_t max, std::shared_ptr<ThreadCount> count) : max_(max ? max : 1), count_(std::move(count)) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> lock(count_->mutex);
      count_->changed.wait(lock, [&] { return count_->active < max_ || count_->released; });
      ++count_->active;
    }
    auto task = std::make_shared<std::function<void()>>(std::move(fn));
    try {
      // Detached as it is made: a refused connection's thread ends at once.
      os::start_detached([count = count_, task] { run(*count, *task); });
    } catch (const std::system_error&) {
      run(*count_, *task);  // no thread available: serve this connection on the accepting thread
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(count_->mutex);
    count_->changed.wait(lock, [&] { return count_->active == 0 || count_->released; });
  }

 private:
  static void run(ThreadCount& count, std::function<void()>& fn) {
    try {
      fn();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(count.mutex);
    --count.active;
    count.changed.notify_all();
  }

  std::size_t max_;
  std::shared_ptr<ThreadCount> count_;
};

// What the connection loop knows of the request the library is parsing on this thread.
struct ConnectionState {
  ConnectionStream* stream = nullptr;
  bool reached_routing = false;  // the head was parsed and handed to us
  bool close_after = false;      // the answer ends the connection (body left unread, or refused)
};
thread_local ConnectionState* t_connection = nullptr;

class Transport : public httplib::Server {
 public:
  socket_t listening_socket() const { return svr_sock_; }
  std::function<void(socket_t)> serve_connection;
  bool process_one(httplib::Stream& stream, bool close_connection, bool& connection_closed) {
    return process_request(stream, close_connection, connection_closed, nullptr);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    serve_connection(sock);
    return true;
  }
};

// The request's framing headers as (name, value) pairs.
std::vector<std::pair<std::string, std::string>> framing_headers(const httplib::Request& req) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"Content-Length", "Transfer-Encoding", "Content-Encoding"}) {
    auto range = req.headers.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) out.emplace_back(it->first, it->second);
  }
  return out;
}

// The answer ends the connection: the library writes "Connection: close" when the request asks
// for it, and the connection loop stops after it.
void close_after_answer(httplib::Request& req) {
  req.headers.erase("Connection");
  req.headers.emplace("Connection", "close");
  if (t_connection) t_connection->close_after = true;
}

void put_answer(const Response& r, httplib::Response& hres) {
  hres.status = r.status;
  for (const auto& [k, v] : r.headers)
    if (!detail::ascii_iequal(k, "Content-Type") && !detail::ascii_iequal(k, "Content-Length")) hres.headers.emplace(k, v);
  hres.set_content(r.body, r.content_type().c_str());
}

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

// The request as the application sees it, without its body: for an answer no handler gives.
Request head_of(const httplib::Request& hreq) {
  Request head(hreq.method, hreq.target);
  for (const auto& [k, v] : hreq.headers)
    if (!is_transport_header(k)) head.headers.add(k, v);
  head.remote_addr = hreq.remote_addr;
  head.remote_port = hreq.remote_port;
  return head;
}

// The refusal of a request the transport ends on the request's own thread (its body over the
// limit, malformed or not arriving): the application's, as that request's own (its session's
// language, a page for a browser); a head that makes no request gets the plain one.
Response own_refusal(const App& app, const HttpError& error, const httplib::Request& hreq) {
  try {
    return app.own_refusal(error, head_of(hreq));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return app.refusal(error);
  }
}

// The application's observers told of an answer the transport gave `hreq`; a head that makes no
// request (its target unreadable) goes untold.
void report_refusal(const App& app, const httplib::Request& hreq, const Response& answer) {
  try {
    app.report_refusal(head_of(hreq), answer);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

// A whole answer with a body in memory as the bytes of an HTTP/1.1 message that ends its connection.
std::string message_bytes(const Response& r, std::string_view reason) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : r.headers)
    if (!is_hop_by_hop(k) && safe_header_value(k) && safe_header_value(v)) out += k + ": " + v + "\r\n";
  out += "Content-Type: " + r.content_type() + "\r\nContent-Length: " + std::to_string(r.body.size()) +
         "\r\nConnection: close\r\n\r\n" + r.body;
  return out;
}

void wake(const int pipe[2]) {
  if (pipe[1] < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(pipe[1], &byte, 1);  // never read: it stays readable
}

}  // namespace

struct Server::Impl {
  Impl(const App& a, ServerOptions o) : app(a), options(std::move(o)), budget(options.body_memory_budget) {
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) stop_pipe[0] = stop_pipe[1] = -1;
    if (::pipe2(abandon_pipe, O_CLOEXEC) != 0) abandon_pipe[0] = abandon_pipe[1] = -1;
  }
  ~Impl() {
    for (int fd : {stop_pipe[0], stop_pipe[1], abandon_pipe[0], abandon_pipe[1]})
      if (fd >= 0) ::close(fd);
  }

  // Answers 503 every request still being handled whose answer has not begun and which took no
  // lasting effect; their labels.
  std::vector<std::string> abandon_requests();
  // The stop's 503 for a request, in the application's words, as the bytes of a whole message,
  // and the answer's report to the application (the request log holds it from then on).
  ConnectionStream::StopAnswer stop_refusal(const httplib::Request& hreq) const;
  // Requests under way that took a lasting effect.
  bool lasting_requests_under_way();

  void configure();
  void serve_connection(int fd);
  httplib::Server::HandlerResponse on_request(const httplib::Request& hreq, httplib::Response& hres);
  int on_expect_continue(const httplib::Request& hreq, httplib::Response& hres);
  void write_response(httplib::Request& hreq, Response res, httplib::Response& hres);
  ConnectionStream::Limits stream_limits() const;

  const App& app;
  ServerOptions options;
  Transport http;
  AddressConnections addresses;
  BodyBudget budget;
  int stop_pipe[2] = {-1, -1};     // readable once the server stops: idle connections end
  int abandon_pipe[2] = {-1, -1};  // readable once the stop gives up waiting for requests
  std::atomic<bool> stopping{false};
  std::atomic<bool> abandoning{false};
  std::shared_ptr<ThreadCount> threads = std::make_shared<ThreadCount>();
  std::mutex streams_mutex;
  std::unordered_set<ConnectionStream*> streams;  // the open connections
  bool left_running = false;  // a stop gave up on connection threads: this state must outlive them
  std::thread thread;
  std::atomic<bool> loop_ended{false};
  std::mutex mutex;
  int port = -1;
};

ConnectionStream::Limits Server::Impl::stream_limits() const {
  ConnectionStream::Limits l;
  l.read_timeout = std::chrono::milliseconds(std::max(1, options.read_timeout_seconds) * 1000);
  l.write_timeout = std::chrono::milliseconds(std::max(1, options.write_timeout_seconds) * 1000);
  // The request line, the application's header allowance and the line ends between them.
  l.max_head_bytes = 8192 + app.config().max_header_bytes + 8192;
  return l;
}

void Server::Impl::configure() {
  http.new_task_queue = [this] { return new ConnectionThreads(options.max_connections, threads); };
  http.serve_connection = [this](socket_t sock) { serve_connection(sock); };
  http.set_keep_alive_timeout(options.keep_alive_timeout_seconds);
  http.set_keep_alive_max_count(options.keep_alive_max_requests ? options.keep_alive_max_requests : 1);
  http.set_tcp_nodelay(true);
  http.set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return on_expect_continue(req, res); });
  // A head cut at its size limit reads to the library as malformed; it is answered with the
  // limit it passed.
  http.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
    if (!t_connection || !t_connection->stream) return httplib::Server::HandlerResponse::Unhandled;
    if (t_connection->stream->head_too_large()) {
      res.status = t_connection->stream->head_line_ended() ? 431 : 414;
      res.set_content(std::string(reason_phrase(res.status)) + "\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The library refuses a Range header it cannot read before the request is routed; ranges
    // are the application's business (another unit, or one that does not read, is ignored
    // there), so the request is handled as any other.
    if (res.status == 416 && !t_connection->reached_routing && req.has_header("Range")) {
      res.status = 200;
      return on_request(req, res);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }));
  // Every request is answered here, once its head is parsed: the library reads no body.
  http.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return on_request(req, res); });
}

void Server::Impl::serve_connection(int fd) {
  using Clock = ConnectionStream::Clock;
  const Clock::time_point accepted = Clock::now();
  ConnectionStream stream(fd, stop_pipe[0], abandon_pipe[0], stream_limits());
  {
    std::lock_guard<std::mutex> lock(streams_mutex);
    streams.insert(&stream);
  }
  struct Unlisted {
    Impl& impl;
    ConnectionStream* stream;
    ~Unlisted() {
      std::lock_guard<std::mutex> lock(impl.streams_mutex);
      impl.streams.erase(stream);
    }
  } unlisted{*this, &stream};
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  const bool capped =
      options.max_connections_per_address > 0 && !is_trusted_proxy(stream.peer_address(), app.config().trusted_proxies);
  const std::optional<AddressConnections::Slot> slot =
      capped ? addresses.try_acquire(stream.peer_address(), options.max_connections_per_address) : std::nullopt;
  {
    if (capped && !slot) {
      const std::string body = "Too many connections from this address.\n";
      stream.send_raw("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
      stream.close_after_sending(std::chrono::seconds(1));
      return;
    }
  }

  const auto head_time = std::chrono::milliseconds(static_cast<long long>(options.head_timeout_seconds * 1000));
  const auto keep_alive = std::chrono::seconds(std::max(1, options.keep_alive_timeout_seconds));
  ConnectionState state;
  state.stream = &stream;
  t_connection = &state;
  std::size_t left = options.keep_alive_max_requests ? options.keep_alive_max_requests : 1;
  bool first = true;
  // A stop ends a kept-alive connection between its requests; the first request of a connection
  // accepted before the stop is served when it is there already.
  while ((first || !stopping) && left > 0) {
    // A new connection has the head deadline to send its first request whole; a kept-alive
    // one waits for its next request, then has the deadline from its first byte.
    if (!stream.wait_for_request(first ? accepted + head_time : Clock::now() + keep_alive)) break;
    stream.begin_head(first ? accepted + head_time : Clock::now() + head_time);
    state.reached_routing = false;
    state.close_after = false;
    bool closed = false;
    bool ok = http.process_one(stream, left == 1 || stopping, closed);
    stream.end_request();
    if (!ok && !state.reached_routing && stream.head_too_large()) {
      // The head is not read past its limit, but the client is told why it ends here.
      const int status = stream.head_line_ended() ? 431 : 414;
      const std::string body = std::string(reason_phrase(status)) + "\n";
      stream.send_raw("HTTP/1.1 " + std::to_string(status) + " " + body.substr(0, body.size() - 1) +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
      break;
    }
    if (!ok || closed || state.close_after || !state.reached_routing) break;
    --left;
    first = false;
  }
  t_connection = nullptr;
  stream.close_after_sending(std::chrono::seconds(1));
}

int Server::Impl::on_expect_continue(const httplib::Request& hreq, httplib::Response& hres) {
  // The client waits for this before it sends the body: a body that will be refused is refused
  // now, so that it is never sent.
  auto& req = const_cast<httplib::Request&>(hreq);
  BodyFraming framing = body_framing(framing_headers(req));
  std::optional<HttpError> refusal;
  if (framing.refusal) {
    refusal.emplace(framing.refusal, framing.reason);
  } else if (framing.kind == BodyFraming::Kind::length) {
    Request probe(req.method, req.target);
    if (framing.length > app.body_limit(probe.method, probe.path()).max_bytes) refusal.emplace(413);
  }
  if (!refusal) return 100;
  close_after_answer(req);
  const Response answer = own_refusal(app, *refusal, req);
  report_refusal(app, req, answer);
  put_answer(answer, hres);
  return refusal->status();
}

httplib::Server::HandlerResponse Server::Impl::on_request(const httplib::Request& hreq, httplib::Response& hres) {
  auto& req = const_cast<httplib::Request&>(hreq);
  ConnectionState* conn = t_connection;
  if (conn) {
    conn->reached_routing = true;
    conn->stream->end_head();
    conn->stream->begin_request(req.method + " " + req.path, [this, &req] { return stop_refusal(req); });
  }
  // What the request stores passes this gate: closed once the stop answered it 503.
  std::optional<os::EffectGateScope> gate;
  if (conn) gate.emplace([stream = conn->stream] { return stream->begin_lasting_effect(); });
  req.ranges.clear();  // ranges are the application's business, not the transport's
  const auto handled = httplib::Server::HandlerResponse::Handled;
  auto refuse = [&](int status, std::string description = {}) {
    close_after_answer(req);
    const Response answer = own_refusal(app, HttpError(status, std::move(description)), req);
    // From here the answer goes out; a request the stop answered meanwhile (its body still
    // arriving) was reported with the 503 its client had.
    if (!conn || conn->stream->commit_answer()) report_refusal(app, req, answer);
    put_answer(answer, hres);
    return handled;
  };

  // Past the stop's wait, a request read only now is not begun: it is answered at once.
  if (abandoning) {
    close_after_answer(req);
    const std::string label = req.method + " " + req.path;
    if (conn) conn->stream->end_request();
    hres.status = 503;
    try {
      const Request head = head_of(req);
      const Response answer = app.refusal(HttpError(503, "The server is stopping; try again in a moment."), head);
      put_answer(answer, hres);
      app.report_refusal(head, answer);
    } catch (...) {
      put_answer(app.refusal(HttpError(503)), hres);
    }
    hres.headers.emplace("Retry-After", "5");
    log::root_logger().warning("[Shutdown] " + label + " -> 503: read after the stop's wait ran out");
    return handled;
  }
  try {
    Request r(req.method, req.target);
    for (const auto& [k, v] : req.headers)
      if (!is_transport_header(k)) r.headers.add(k, v);
    r.remote_addr = req.remote_addr;
    r.remote_port = req.remote_port;
    if (conn) {
      r.set_answer_commit([stream = conn->stream] { return stream->commit_answer(); });
      r.set_client_gone_check([stream = conn->stream] { return stream->peer_gone(); });
    }

    BodyFraming framing = body_framing(framing_headers(req));
    if (framing.refusal) return refuse(framing.refusal, framing.reason);
    BodyBudget::Reservation reservation(&budget);
    if (framing.kind != BodyFraming::Kind::none) {
      if (!conn) return refuse(500);
      const BodyLimit limit = app.body_limit(r.method, r.path());
      if (framing.kind == BodyFraming::Kind::length && framing.length > limit.max_bytes) return refuse(413);
      ByteSource source = [conn](char* buf, std::size_t n) { return conn->stream->read(buf, n); };
      const bool spool = limit.spool_files && r.mimetype() == "multipart/form-data";
      BodyOutcome outcome;
      if (spool) {
        // Files go to disk as they arrive; only the fields are held.
        MultipartReader::Options mo;
        mo.limits.max_parts = app.config().max_form_parts;
        mo.spool_files = true;
        mo.spool_folder = app.config().upload_folder;
        mo.max_memory_bytes = app.config().max_content_length;
        MultipartReader reader(parse_options_header(r.content_type()).params.get("boundary"), std::move(mo));
        try {
          outcome = read_body(source, framing, limit.max_bytes, [&](std::string_view piece) {
            reader.feed(piece);
            return true;
          });
        } catch (const std::system_error& e) {
          // The upload could not be written where it is spooled (a full disk, most often): the
          // client hears the cause; the spooled part is removed with the reader.
          const int code = e.code().value();
          const int status = code == ENOSPC || code == EDQUOT ? 507 : 500;
          log::root_logger().error("[Upload] " + r.path() + ": the upload could not be stored: " + e.what());
          // The application answers it in its own form (its hooks run, its error handler for
          // the status speaks); the rest of the body is not read, so the connection closes.
          close_after_answer(req);
          r.refuse_body(status, "The upload could not be stored: " + e.code().message());
          write_response(req, app.handle(std::move(r)), hres);
          return handled;
        }
        if (outcome == BodyOutcome::complete) {
          MultipartForm form = reader.finish();
          r.set_form(std::move(form.fields), std::move(form.files));
        }
      } else {
        // Held in memory: the whole declared length is taken from the budget before a byte is
        // read; a chunked body takes it as it grows.
        if (framing.kind == BodyFraming::Kind::length) {
          if (!reservation.grow(framing.length)) return refuse(503, "The server is busy receiving other requests.");
          r.body.reserve(static_cast<std::size_t>(framing.length));
        }
        outcome = read_body(source, framing, limit.max_bytes, [&](std::string_view piece) {
          const std::uint64_t needed = r.body.size() + piece.size();
          if (needed > reservation.bytes() &&
              !reservation.grow(std::max<std::uint64_t>(needed - reservation.bytes(), 64 * 1024)))
            return false;
          r.body.append(piece);
          return true;
        });
      }
      switch (outcome) {
        case BodyOutcome::complete:
          break;
        case BodyOutcome::too_large:
          return refuse(413);
        case BodyOutcome::malformed:
          return refuse(400, "The chunked body is malformed.");
        case BodyOutcome::refused:
          return refuse(503, "The server is busy receiving other requests.");
        case BodyOutcome::disconnected:
          return refuse(conn->stream->read_timed_out() ? 408 : 400);
      }
    }
    write_response(req, app.handle(std::move(r)), hres);
  } catch (const HttpError& e) {
    return refuse(e.status(), e.description());
  } catch (...) {
    hres.status = 500;
    hres.headers.clear();
    hres.set_content("Internal Server Error", "text/plain; charset=utf-8");
    close_after_answer(req);
  }
  return handled;
}

namespace {

// A page in the encoding its client accepts. A HEAD, a range or an answer other than 200 goes
// as before (their lengths and offsets are those of the page itself); the answer varies by
// Accept-Encoding either way, so that a cache never hands one client's form to another.
void compress_page_answer(const httplib::Request& hreq, const std::string& accept_encoding, std::string& body,
                          httplib::Response& hres) {
  if (hres.status != 200 || hreq.method == "HEAD" || hres.has_header("Content-Encoding")) return;
  auto vary = hres.headers.find("Vary");
  if (vary == hres.headers.end())
    hres.headers.emplace("Vary", "Accept-Encoding");
  else if (vary->second.find("Accept-Encoding") == std::string::npos)
    vary->second += ", Accept-Encoding";
  if (accept_encoding.empty() || !hreq.ranges.empty() || hreq.has_header("Range")) return;
  auto compressed = compress_page(body, accepted_encodings(accept_encoding));
  if (!compressed) return;
  body = std::move(compressed->bytes);
  hres.set_header("Content-Encoding", compressed->encoding);
}

}  // namespace

void Server::Impl::write_response(httplib::Request& hreq, Response res, httplib::Response& hres) {
  if (stopping) close_after_answer(hreq);  // the connection ends with this answer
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
  // The library's own compression would hold back the chunks of a stream; pages made in memory
  // are compressed here instead (below), the rest goes out as it is.
  const std::string accept_encoding = hreq.get_header_value("Accept-Encoding");
  hreq.headers.erase("Accept-Encoding");

  auto keep = std::make_shared<Response>(std::move(res));
  if (keep->stream) {
    hres.set_chunked_content_provider(
        content_type,
        [this, keep](size_t, httplib::DataSink& sink) {
          if (abandoning) return false;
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
            n = ::pread(keep->file->fd(), buf, std::min(length, sizeof buf),
                        static_cast<off_t>(keep->file->start() + offset));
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
  if (compresses_page(content_type, keep->body.size())) compress_page_answer(hreq, accept_encoding, keep->body, hres);
  hres.body = std::move(keep->body);
  if (keep->has_close_callbacks()) keep->run_close_callbacks();  // empty body: nothing left to send
}

Server::Server(const App& app, ServerOptions options) : impl_(std::make_unique<Impl>(app, std::move(options))) {
  std::signal(SIGPIPE, SIG_IGN);  // a vanished client must fail a write, not end the process
  impl_->configure();
}

Server::~Server() {
  // Threads a stop gave up on still use the transport's state: it stays for them.
  if (impl_->left_running) {
    if (impl_->thread.joinable()) impl_->thread.detach();
    // Kept on purpose: the leak checker of a sanitizer build is told so.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(impl_.get());
#endif
    (void)impl_.release();
    return;
  }
  stop();
}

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

ConnectionStream::StopAnswer Server::Impl::stop_refusal(const httplib::Request& hreq) const {
  const HttpError error(503, "The server is stopping; try again in a moment.");
  Request head = head_of(hreq);
  Response refused;
  try {
    refused = app.refusal(error, head);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    refused = app.refusal(error);
  }
  refused.headers.set("Retry-After", "5");
  std::string bytes = message_bytes(refused, "Service Unavailable");
  // Reported once the stop holds no lock: the handler, still running, may hold what the
  // report needs. The handler's own answer is never logged (its commit fails).
  return {std::move(bytes), [this, head = std::move(head), refused = std::move(refused)] {
            app.report_refusal(head, refused);
          }};
}

bool Server::Impl::lasting_requests_under_way() {
  std::lock_guard<std::mutex> lock(streams_mutex);
  for (ConnectionStream* stream : streams)
    if (stream->holds_lasting_request()) return true;
  return false;
}

std::vector<std::string> Server::Impl::abandon_requests() {
  // Without a request to speak to (its refusal could not be made), the application's plain one.
  Response refused = app.refusal(HttpError(503, "The server is stopping; try again in a moment."));
  refused.headers.set("Retry-After", "5");
  const std::string bytes = message_bytes(refused, "Service Unavailable");
  std::vector<std::string> labels;
  std::vector<std::function<void()>> reports;
  {
    std::lock_guard<std::mutex> lock(streams_mutex);
    for (ConnectionStream* stream : streams)
      if (auto abandoned = stream->abandon(bytes)) {
        labels.push_back(std::move(abandoned->label));
        if (abandoned->then) reports.push_back(std::move(abandoned->then));
      }
  }
  for (const auto& report : reports) report();
  return labels;
}

void Server::stop() { stop(std::chrono::milliseconds(0), std::chrono::milliseconds::max()); }

std::size_t Server::stop(std::chrono::milliseconds wait, std::chrono::milliseconds leave_after,
                         std::vector<std::string>* refused) {
  using Clock = std::chrono::steady_clock;
  auto after = [](std::chrono::milliseconds d) {
    const Clock::time_point now = Clock::now();
    return d >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)
               ? Clock::time_point::max()
               : now + d;
  };
  const Clock::time_point answer_by = after(wait);
  // Idle connections and heads still arriving end now; requests already read go on.
  if (!impl_->stopping.exchange(true)) wake(impl_->stop_pipe);
  // Connections the system accepted before the stop, not yet taken by the accepting loop, hold
  // requests sent in time: they are taken (for a moment at most) before the listener closes,
  // rather than reset.
  if (impl_->http.is_running()) {
    const int listener = impl_->http.listening_socket();
    const Clock::time_point drained_by = Clock::now() + std::chrono::seconds(1);
    while (listener >= 0 && Clock::now() < drained_by) {
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  impl_->http.stop();
  if (!impl_->threads->wait_idle(answer_by)) {
    std::vector<std::string> labels = impl_->abandon_requests();
    if (!impl_->abandoning.exchange(true)) wake(impl_->abandon_pipe);
    if (refused) *refused = std::move(labels);
    // Requests that stored something before the wait ran out finish and answer for themselves;
    // the others are left after `leave_after`.
    const Clock::time_point leave_by = after(leave_after);
    const Clock::time_point finish_by = after(std::max(leave_after, impl_->options.lasting_wait));
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= finish_by || (now >= leave_by && !impl_->lasting_requests_under_way())) break;
      if (impl_->threads->wait_idle(std::min(now + std::chrono::milliseconds(20), finish_by))) break;
    }
  }
  impl_->threads->release();
  if (impl_->thread.joinable()) impl_->thread.join();
  const std::size_t running = impl_->threads->running();
  if (running > 0) impl_->left_running = true;
  return running;
}

int Server::port() const { return impl_->port; }

bool Server::stopping() const { return impl_->stopping; }

}  // namespace vx::web
