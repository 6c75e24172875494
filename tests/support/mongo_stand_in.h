// A stand-in for a MongoDB server, the smallest that lets the real driver finish a connection
// test: a loopback listener that answers the driver's handshake (the legacy isMaster over
// OP_QUERY that the driver sends first), then hello and buildInfo over OP_MSG, and refuses
// SASL authentication. It is not a database: every other command gets {"ok": 1}.
#pragma once

#include <bson/bson.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx::testing {

// Runs a listener on one background thread that serves connections one after another: serve() cuts
// the byte stream into messages, answer() finds the command name and records it, and reply_doc()
// chooses the fields sent back in the framing the request used. The constructor returns with the
// port known and the thread running. The test's thread shares the recorded names with the serving
// thread under a mutex, and destruction stops the listener and joins the thread.
class MongoStandIn {
 public:
  // `version`: what buildInfo reports; none leaves the field out.
  explicit MongoStandIn(std::optional<std::string> version = "6.0.99-stand-in") : version_(std::move(version)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    // Port 0 lets the kernel choose a free port, so the number has to be read back from the bound
    // socket.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the listening socket at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~MongoStandIn() {
    // Set before the shutdown, which wakes a blocked accept() so that serve() returns. The
    // shutdown touches the listener alone: the join waits until the client of a connection still
    // being served has closed it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  MongoStandIn(const MongoStandIn&) = delete;
  MongoStandIn& operator=(const MongoStandIn&) = delete;

  int port() const { return port_; }
  // The command names received, in order ("isMaster", "hello", "buildInfo", "saslStart", ...).
  std::vector<std::string> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  static constexpr std::int32_t kOpReply = 1, kOpQuery = 2004, kOpMsg = 2013;

  // recv() may deliver fewer bytes than asked, so this loops until n are in. False means the peer
  // closed or the read failed; n of 0 succeeds at once.
  static bool read_exact(int fd, std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(fd, out, n, 0);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // Lowest byte first: 10 01 00 00 in hex gives 16 + 256 = 272.
  static std::int32_t le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
  }
  static void put32(std::vector<std::uint8_t>& out, std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  }

  // A command document names its command by its first key. The result is empty when the bytes do
  // not parse as BSON or the document has no fields.
  static std::string first_key(const std::uint8_t* doc, std::size_t len) {
    bson_t b;
    if (!bson_init_static(&b, doc, len)) return {};
    bson_iter_t it;
    if (bson_iter_init(&it, &b) && bson_iter_next(&it)) return bson_iter_key(&it);
    return {};
  }

  void reply_doc(const std::string& command, bson_t* out) const {
    if (command == "isMaster" || command == "ismaster" || command == "hello") {
      BSON_APPEND_BOOL(out, "ismaster", true);
      BSON_APPEND_BOOL(out, "isWritablePrimary", true);
      BSON_APPEND_BOOL(out, "helloOk", true);
      BSON_APPEND_INT32(out, "maxBsonObjectSize", 16 * 1024 * 1024);
      BSON_APPEND_INT32(out, "maxMessageSizeBytes", 48000000);
      BSON_APPEND_INT32(out, "maxWriteBatchSize", 100000);
      BSON_APPEND_DATE_TIME(out, "localTime", 0);
      BSON_APPEND_INT32(out, "minWireVersion", 0);
      BSON_APPEND_INT32(out, "maxWireVersion", 17);
      BSON_APPEND_DOUBLE(out, "ok", 1.0);
    } else if (command == "buildInfo" || command == "buildinfo") {
      if (version_) BSON_APPEND_UTF8(out, "version", version_->c_str());
      BSON_APPEND_DOUBLE(out, "ok", 1.0);
    } else if (command == "saslStart" || command == "authenticate") {
      // An ok of 0 is what marks the reply as a failure; the driver takes the error from the
      // fields after it.
      BSON_APPEND_DOUBLE(out, "ok", 0.0);
      BSON_APPEND_UTF8(out, "errmsg", "Authentication failed.");
      BSON_APPEND_INT32(out, "code", 18);
      BSON_APPEND_UTF8(out, "codeName", "AuthenticationFailed");
    } else {
      BSON_APPEND_DOUBLE(out, "ok", 1.0);
    }
  }

  void answer(int fd, std::int32_t request_id, std::int32_t op, const std::vector<std::uint8_t>& body) {
    std::string command;
    if (op == kOpQuery) {
      // flags, collection name, skip, limit, then the command document.
      std::size_t at = 4;
      while (at < body.size() && body[at] != 0) ++at;
      // Steps over the name's terminating zero, then skip and limit at 4 bytes each. With the name
      // "admin.$cmd" the zero is at 14 and the document starts at 23.
      at += 1 + 8;
      if (at + 4 > body.size()) return;
      command = first_key(body.data() + at, static_cast<std::size_t>(le32(body.data() + at)));
    } else if (op == kOpMsg) {
      // flag bits, then a kind-0 section holding the command document.
      if (body.size() < 9 || body[4] != 0) return;
      command = first_key(body.data() + 5, static_cast<std::size_t>(le32(body.data() + 5)));
    } else {
      return;
    }
    {
      // Recorded before the reply is sent, so a client that has its answer can count on finding
      // the command in commands().
      std::lock_guard lock(mutex_);
      commands_.push_back(command);
    }
    bson_t doc;
    bson_init(&doc);
    reply_doc(command, &doc);
    std::vector<std::uint8_t> out;
    put32(out, 0);  // length, set below
    put32(out, next_id_++);
    // The reply repeats the request's id, by which the driver matches the two.
    put32(out, request_id);
    if (op == kOpQuery) {
      put32(out, kOpReply);
      put32(out, 0);  // response flags
      put32(out, 0);  // cursor id (8 bytes)
      put32(out, 0);
      put32(out, 0);  // starting from
      put32(out, 1);  // documents returned
    } else {
      put32(out, kOpMsg);
      put32(out, 0);  // flag bits
      out.push_back(0);  // kind 0
    }
    const std::uint8_t* data = bson_get_data(&doc);
    out.insert(out.end(), data, data + doc.len);
    // Freed only after the insert above, since data points into doc.
    bson_destroy(&doc);
    const std::int32_t total = static_cast<std::int32_t>(out.size());
    std::memcpy(out.data(), &total, 4);
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  void serve() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      for (;;) {
        std::uint8_t header[16];
        if (!read_exact(fd, header, sizeof header)) break;
        const std::int32_t length = le32(header);
        // The length counts the 16-byte header itself, so a smaller value would make the body size
        // below negative and wrap to a huge one. Exactly 16 gives an empty body, which answer()
        // drops without a reply.
        if (length < 16 || length > 48000000) break;
        std::vector<std::uint8_t> body(static_cast<std::size_t>(length - 16));
        if (!read_exact(fd, body.data(), body.size())) break;
        // The header holds four 32-bit fields: length at 0, request id at 4, the id being answered
        // at 8 and the opcode at 12.
        answer(fd, le32(header + 4), le32(header + 12), body);
      }
      ::close(fd);
    }
  }

  std::optional<std::string> version_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int32_t> next_id_{1};
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace vx::testing
