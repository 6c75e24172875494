// A language-model server of our own on loopback, for the provider clients' tests, browser walks
// and benchmarks: it answers the three streaming protocols the gateway speaks, by path,
//   .../chat/completions          OpenAI-compatible server-sent events ("data: {...}", "data: [DONE]")
//   ...:streamGenerateContent     Gemini (with alt=sse: "data: {...}" events; without: one JSON array)
//   any other POST (/chat, proxy.php)  Ollama lines ({"message": {...}, "done": ...}); a body with
//                                 "stream": false gets the one-object answer
// with scripted replies (a queue, then a default), errors, delays, a silent mode, and a record of
// every request. The control routes under /__fake/ script it over HTTP (the executable
// fake_model_server in tests/support is this class behind a command line):
//   POST /__fake/replies   a reply object or a list of them, queued
//   POST /__fake/default   the reply used once the queue is empty
//   GET  /__fake/requests  the record: [{"method", "path", "query", "headers", "body"}]
//   POST /__fake/reset     empties the queue and the record, restores the default
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx::test_support {

struct FakeModelReply {
  int status = 200;
  std::vector<std::string> chunks{"ok"};  // the answer text, one event (or line) per chunk
  bool raw = false;                       // send `lines` as the body instead of the protocol's form
  std::vector<std::string> lines;         // each followed by a line feed
  int delay_ms = 0;                       // before the answer's head
  int chunk_delay_ms = 0;                 // between two chunks (or raw lines)
  bool silent = false;                    // take the request and never answer
  int cut_after = -1;                     // drop the connection after this many pieces (-1: never)
  std::string error_body = R"({"error": "scripted failure"})";  // the body of a status outside 2xx
  std::optional<std::string> fallback;    // the Ollama one-object answer's text (default: the chunks joined)

  static FakeModelReply text(std::vector<std::string> chunks) {
    FakeModelReply r;
    r.chunks = std::move(chunks);
    return r;
  }
  static FakeModelReply error(int status) {
    FakeModelReply r;
    r.status = status;
    r.chunks = {};
    return r;
  }
  static FakeModelReply body(std::vector<std::string> lines) {
    FakeModelReply r;
    r.raw = true;
    r.lines = std::move(lines);
    return r;
  }
  static FakeModelReply quiet() {
    FakeModelReply r;
    r.silent = true;
    return r;
  }

  // {"status", "chunks" (or "text"), "lines" (raw), "delay_ms", "chunk_delay_ms", "silent",
  //  "cut_after", "error_body", "fallback"}
  static FakeModelReply from_json(const nlohmann::json& j) {
    FakeModelReply r;
    if (!j.is_object()) throw std::invalid_argument("a reply is an object");
    r.status = j.value("status", 200);
    if (j.contains("chunks")) r.chunks = j.at("chunks").get<std::vector<std::string>>();
    if (j.contains("text")) r.chunks = {j.at("text").get<std::string>()};
    if (j.contains("lines")) {
      r.raw = true;
      r.lines = j.at("lines").get<std::vector<std::string>>();
    }
    r.delay_ms = j.value("delay_ms", 0);
    r.chunk_delay_ms = j.value("chunk_delay_ms", 0);
    r.silent = j.value("silent", false);
    r.cut_after = j.value("cut_after", -1);
    if (j.contains("error_body")) r.error_body = j.at("error_body").get<std::string>();
    if (j.contains("fallback")) r.fallback = j.at("fallback").get<std::string>();
    return r;
  }
};

struct FakeModelRequest {
  std::string method, path, query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  nlohmann::json body_json() const { return nlohmann::json::parse(body, nullptr, false); }
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
  nlohmann::json to_json() const {
    return {{"method", method}, {"path", path}, {"query", query}, {"headers", headers}, {"body", body}};
  }
};

class FakeModelServer {
 public:
  // On 127.0.0.1, `port` 0 for any free port.
  explicit FakeModelServer(int port = 0) {
    server_.Post("/__fake/replies", [this](const httplib::Request& req, httplib::Response& res) {
      control(res, [&] {
        nlohmann::json j = nlohmann::json::parse(req.body);
        std::lock_guard lock(mutex_);
        if (j.is_array())
          for (const auto& item : j) queue_.push_back(FakeModelReply::from_json(item));
        else
          queue_.push_back(FakeModelReply::from_json(j));
      });
    });
    server_.Post("/__fake/default", [this](const httplib::Request& req, httplib::Response& res) {
      control(res, [&] { set_default(FakeModelReply::from_json(nlohmann::json::parse(req.body))); });
    });
    server_.Post("/__fake/reset", [this](const httplib::Request&, httplib::Response& res) { control(res, [&] { reset(); }); });
    server_.Get("/__fake/requests", [this](const httplib::Request&, httplib::Response& res) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& r : requests()) list.push_back(r.to_json());
      res.set_content(list.dump(), "application/json");
    });
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("fake model server: cannot bind");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      loop_ended_ = true;
    });
    // The library's stop() reaches only a running accept loop: a server stopped before its loop
    // began would never end its thread.
    while (!server_.is_running() && !loop_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeModelServer() { stop(); }
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void push(FakeModelReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
  }
  void set_default(FakeModelReply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
  }
  std::vector<FakeModelRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The last request, or an empty one (no method, no path) when none came: a record the test may
  // read as it reads a real one, its checks then failing rather than the program.
  FakeModelRequest last_request() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? FakeModelRequest{} : requests_.back();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    requests_.clear();
    default_ = FakeModelReply{};
  }
  void stop() {
    if (stopping_.exchange(true)) return;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  template <class F>
  void control(httplib::Response& res, F&& f) {
    try {
      f();
      res.set_content(R"({"ok": true})", "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(nlohmann::json{{"error", e.what()}}.dump(), "application/json");
    }
  }

  // Sleeps `ms`, cut short when the server stops; false then.
  bool pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (stopping_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
    }
    return !stopping_;
  }

  static std::string openai_event(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump();
  }
  static nlohmann::json gemini_object(const std::string& text) {
    return {{"candidates", {{{"content", {{"parts", {{{"text", text}}}}, {"role", "model"}}}}}}};
  }
  static std::string ollama_line(const std::string& text, bool done) {
    return nlohmann::json{{"message", {{"role", "assistant"}, {"content", text}}}, {"done", done}}.dump();
  }

  // The body's pieces for the path's protocol.
  static std::vector<std::string> protocol_pieces(const httplib::Request& req, const FakeModelReply& reply,
                                                  std::string& content_type) {
    std::vector<std::string> pieces;
    if (reply.raw) {
      content_type = "text/plain";
      for (const auto& line : reply.lines) pieces.push_back(line + "\n");
      return pieces;
    }
    const std::string& path = req.path;
    if (path.size() >= 17 && path.compare(path.size() - 17, 17, "/chat/completions") == 0) {
      content_type = "text/event-stream";
      for (const auto& c : reply.chunks) pieces.push_back(openai_event(c) + "\n\n");
      pieces.push_back("data: [DONE]\n\n");
    } else if (path.find(":streamGenerateContent") != std::string::npos) {
      if (req.get_param_value("alt") == "sse") {
        content_type = "text/event-stream";
        for (const auto& c : reply.chunks) pieces.push_back("data: " + gemini_object(c).dump() + "\r\n\r\n");
      } else {
        content_type = "application/json";
        nlohmann::json all = nlohmann::json::array();
        for (const auto& c : reply.chunks) all.push_back(gemini_object(c));
        pieces.push_back(all.dump(2));
      }
    } else {
      content_type = "application/x-ndjson";
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      if (body.is_object() && body.contains("stream") && body["stream"] == false) {
        std::string joined;
        for (const auto& c : reply.chunks) joined += c;
        content_type = "application/json";
        pieces.push_back(ollama_line(reply.fallback.value_or(joined), true));
      } else {
        for (const auto& c : reply.chunks) pieces.push_back(ollama_line(c, false) + "\n");
        pieces.push_back(ollama_line("", true) + "\n");
      }
    }
    return pieces;
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    FakeModelReply reply;
    {
      std::lock_guard lock(mutex_);
      FakeModelRequest record{req.method, req.path, "", {}, req.body};
      const auto q = req.target.find('?');
      if (q != std::string::npos) record.query = req.target.substr(q + 1);
      for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        record.headers[lower] = value;
      }
      requests_.push_back(std::move(record));
      if (!queue_.empty()) {
        reply = std::move(queue_.front());
        queue_.pop_front();
      } else {
        reply = default_;
      }
    }
    if (reply.silent) {
      while (pause(50)) {
      }
      res.status = 503;
      return;
    }
    if (reply.delay_ms > 0 && !pause(reply.delay_ms)) return;
    res.status = reply.status;
    if (reply.status < 200 || reply.status > 299) {
      res.set_content(reply.error_body, "application/json");
      return;
    }
    std::string content_type;
    auto pieces = std::make_shared<std::vector<std::string>>(protocol_pieces(req, reply, content_type));
    const int gap = reply.chunk_delay_ms;
    const int cut = reply.cut_after;
    res.set_chunked_content_provider(content_type, [this, pieces, gap, cut, next = std::size_t{0}](
                                                       size_t, httplib::DataSink& sink) mutable {
      if (cut >= 0 && next == static_cast<std::size_t>(cut)) return false;  // the connection drops
      if (next < pieces->size()) {
        if (next > 0 && gap > 0 && !pause(gap)) return false;
        const std::string& piece = (*pieces)[next++];
        if (!sink.write(piece.data(), piece.size())) return false;
        return true;
      }
      sink.done();
      return true;
    });
  }

  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> loop_ended_{false};
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::deque<FakeModelReply> queue_;
  FakeModelReply default_;
  std::vector<FakeModelRequest> requests_;
};

}  // namespace vx::test_support
