// The line reader over libcurl's multi interface: the transfer advances only while the caller
// pulls, so the caller's thread is the only one and a consumer that stops pulling simply drops
// the connection.
#include "platform/http/client.h"

#include "platform/web/http_error.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace vx::http {
namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpError::HttpError(int status, const std::string& reason)
    : std::runtime_error("HTTP Error " + std::to_string(status) + ": " + reason), status_(status) {}

struct LineReader::State {
  PostRequest request;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {0};
  std::string buffer;           // body bytes; those before `pos` are handed out
  std::size_t pos = 0;
  std::size_t scanned = 0;      // `buffer` holds no line feed between `pos` and here
  bool started = false;
  bool finished = false;        // the transfer has ended (the buffer may still hold bytes)
  bool head_done = false;
  int status = 0;
  std::string reason;
  Clock::time_point last_activity;

  ~State() {
    if (easy) {
      if (multi) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self) {
    auto* s = static_cast<State*>(self);
    s->buffer.append(data, size * n);
    s->last_activity = Clock::now();
    return size * n;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self) {
    auto* s = static_cast<State*>(self);
    std::string_view line(data, size * n);
    s->last_activity = Clock::now();
    if (line.starts_with("HTTP/")) {
      // A new status line (after an interim 100 answer): "HTTP/1.1 401 Unauthorized".
      s->head_done = false;
      s->reason.clear();
      std::size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        s->status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        std::size_t sp2 = line.find(' ', sp + 1);
        if (sp2 != std::string_view::npos) {
          std::string_view rest = line.substr(sp2 + 1);
          while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
          s->reason = std::string(rest);
        }
      }
    } else if (line == "\r\n" || line == "\n") {
      if (s->status >= 200) s->head_done = true;
    }
    return size * n;
  }

  void start() {
    started = true;
    global_init();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) throw TransportError("could not create an HTTP transfer");
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    for (const auto& [name, value] : request.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" pause before larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    const long timeout_ms = std::max(1L, static_cast<long>(request.timeout_seconds * 1000));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_multi_add_handle(multi, easy);
    last_activity = Clock::now();
  }

  // The failure of a transfer that ended: kept until the lines that arrived before it are out.
  std::exception_ptr failure;

  static std::exception_ptr failure_of(CURLcode code, const char* error) {
    std::string message = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    if (code == CURLE_OPERATION_TIMEDOUT) {
      // libcurl's connect time-out text ("Connection timed out after N milliseconds"); the
      // plain text for every other wait.
      if (message.find("timed out") == std::string::npos) message = "timed out";
      return std::make_exception_ptr(TimeoutError(message));
    }
    return std::make_exception_ptr(TransportError(message));
  }

  // Advances the transfer until `enough()` holds or the transfer ends.
  template <class Enough>
  void pump(Enough&& enough) {
    if (!started) start();
    const auto limit = std::chrono::milliseconds(std::max(1L, static_cast<long>(request.timeout_seconds * 1000)));
    while (!finished) {
      int running = 0;
      curl_multi_perform(multi, &running);
      if (head_done && (status < 200 || status > 299)) throw HttpError(status, reason.empty() ? std::string(web::reason_phrase(status)) : reason);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        if (msg->data.result != CURLE_OK) failure = failure_of(msg->data.result, error);
        finished = true;
      }
      if (finished) {
        if (!failure && (status < 200 || status > 299))
          throw HttpError(status, reason.empty() ? std::string(web::reason_phrase(status)) : reason);
        break;
      }
      if (enough()) return;
      const auto waited = Clock::now() - last_activity;
      if (waited >= limit) throw TimeoutError("timed out");
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - waited).count();
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left + 1, 1000)), nullptr);
    }
  }

  bool has_line() {
    if (buffer.find('\n', std::max(pos, scanned)) != std::string::npos) return true;
    scanned = buffer.size();
    return false;
  }

  // Hands out `n` bytes from `pos` and skips `skip` more.
  std::string take(std::size_t n, std::size_t skip) {
    std::string out = buffer.substr(pos, n);
    pos += n + skip;
    scanned = pos;
    if (pos == buffer.size()) {
      buffer.clear();
      pos = scanned = 0;
    } else if (pos > (1 << 16) && pos > buffer.size() / 2) {
      buffer.erase(0, pos);
      pos = scanned = 0;
    }
    return out;
  }
};

LineReader::LineReader(PostRequest request) : s_(std::make_unique<State>()) { s_->request = std::move(request); }
LineReader::~LineReader() = default;
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;

std::optional<std::string> LineReader::next_line() {
  State& s = *s_;
  s.pump([&] { return s.has_line(); });
  const std::size_t at = s.buffer.find('\n', std::max(s.pos, s.scanned));
  if (at != std::string::npos) return s.take(at - s.pos, 1);
  if (s.failure) std::rethrow_exception(s.failure);  // a partial last line is dropped
  if (s.pos == s.buffer.size()) return std::nullopt;
  return s.take(s.buffer.size() - s.pos, 0);
}

std::string LineReader::read_all() {
  State& s = *s_;
  s.pump([] { return false; });
  if (s.failure) std::rethrow_exception(s.failure);
  return s.take(s.buffer.size() - s.pos, 0);
}

int LineReader::status() const noexcept { return s_->status; }

}  // namespace vx::http
