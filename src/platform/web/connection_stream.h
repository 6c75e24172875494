// One accepted connection as the HTTP parser reads and writes it: its own read buffer, a deadline
// for the whole request head and a cap on the head's size (a slow or endless head ends the
// connection), a time-out for every later read and write, and two wake-ups when the server stops:
// the stop ends waits for a request and reads of a head; a request already read goes on, its
// body read and its answer written, until the server gives up on it (the abandon wake-up).
#pragma once

#include "platform/web/httplib_transport.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vx::web {

class ConnectionStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  // The stop's answer for a request: the bytes sent, and what is done once the stop holds no
  // lock (the answer's row in the request log).
  struct StopAnswer {
    std::string bytes;
    std::function<void()> then;
  };
  struct Abandoned {
    std::string label;
    std::function<void()> then;  // empty when the request had no answer of its own
  };
  struct Limits {
    std::chrono::milliseconds read_timeout{30000};
    std::chrono::milliseconds write_timeout{30000};
    std::size_t max_head_bytes = 96 * 1024;
  };

  // `stop_fd` becomes readable when the server stops, `abandon_fd` when it stops waiting for
  // the requests under way.
  ConnectionStream(int fd, int stop_fd, int abandon_fd, Limits limits);
  ConnectionStream(const ConnectionStream&) = delete;
  ConnectionStream& operator=(const ConnectionStream&) = delete;
  ~ConnectionStream() override;

  const std::string& peer_address() const { return peer_ip_; }

  // Waits until the next request's first byte is there (or buffered): false when the time runs
  // out, the peer closes or the server stops.
  bool wait_for_request(Clock::time_point until);
  // The head of a request is read from here on: it must be complete by `deadline` and no larger
  // than the head limit. end_head() lifts both once the head has been parsed.
  void begin_head(Clock::time_point deadline);
  void end_head();
  bool head_timed_out() const { return head_timed_out_; }
  // The head reached the size limit before it ended; `head_line_ended` tells whether its first
  // line (the request line) had ended by then.
  bool head_too_large() const { return head_too_large_; }
  bool head_line_ended() const { return head_line_ended_; }
  bool read_timed_out() const { return read_timed_out_; }

  // The peer has closed or reset the connection: its end of the stream was read (it sent no
  // more bytes first) or the socket failed. A request already read, waiting or running, then has
  // nobody to answer. Never waits; safe from any thread while the connection is open.
  bool peer_gone() const;

  // Sends the bytes as they are (answers written before any request was read).
  bool send_raw(std::string_view bytes);

  // A request named `label` ("GET /path") is being handled: its answer has not begun. The first
  // write after this (or commit_answer()) begins the answer; end_request() ends the request.
  // `refusal`, when given, makes the answer abandon() sends for it (called while the request
  // is still being handled, so it may look at what the request holds).
  void begin_request(std::string label, std::function<StopAnswer()> refusal = {});
  void end_request();
  // Begins the answer of the request being handled; false when abandon() answered it already.
  bool commit_answer();
  // The request being handled is about to take a lasting effect (a write, a mail): false when
  // abandon() answered it already (it must then change nothing); else it is marked, and
  // abandon() leaves it to finish with its own answer.
  bool begin_lasting_effect();
  // A request is under way on this connection that took a lasting effect.
  bool holds_lasting_request();
  // For a request being handled whose answer has not begun and which has taken no lasting
  // effect: its refusal (`answer` without one) goes out instead (without waiting for room), the
  // write side is shut, and every later write fails. Returns the request's label and its
  // answer's follow-up, or nullopt when no such request is on the connection.
  std::optional<Abandoned> abandon(std::string_view answer);
  // Ends the connection without reading on: the answer still queued is let out first (the
  // write side is shut so the peer sees its end), for at most `linger`.
  void close_after_sending(std::chrono::milliseconds linger);

  // httplib::Stream
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // 1 ready, 0 time-out, -1 stop or failure. `idle`: the stop counts (waits between requests
  // and reads of a head) when nothing is there to read; `abandonable`: the abandon wake-up counts
  // (every read; writes of an answer begun go on).
  int wait(short events, Clock::time_point until, bool idle, bool abandonable = true) const;

  int fd_;
  int stop_fd_;
  int abandon_fd_;
  // What the server's stop may do to the request on this connection.
  std::mutex request_mutex_;
  std::string request_label_;
  bool handling_ = false;   // a request is being handled and its answer has not begun
  bool abandoned_ = false;  // answered 503 by the stop: nothing more is written
  bool lasting_ = false;    // the request under way took a lasting effect
  std::function<StopAnswer()> refusal_;
  Limits limits_;
  std::string peer_ip_, local_ip_;
  int peer_port_ = 0, local_port_ = 0;
  char buf_[16 * 1024];
  std::size_t pos_ = 0, len_ = 0;
  bool in_head_ = false;
  Clock::time_point head_deadline_{};
  std::size_t head_bytes_ = 0;
  bool head_timed_out_ = false;
  bool head_too_large_ = false;
  bool head_line_ended_ = false;
  bool read_timed_out_ = false;
};

}  // namespace vx::web
