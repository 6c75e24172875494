// Request body framing and bounded reading.
#include "platform/web/body_reader.h"

#include "platform/web/header_values.h"

#include <algorithm>
#include <charconv>

namespace vx::web {

namespace {

// The comma-separated items of a header value, trimmed, empty ones dropped.
std::vector<std::string_view> items(std::string_view value) {
  std::vector<std::string_view> out;
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = trim_header_space(value.substr(0, comma));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

constexpr std::size_t kMaxChunkLine = 4096;    // chunk size with its extensions
constexpr std::size_t kMaxTrailerBytes = 8192;  // all trailer fields together

// Reads exactly what the body holds and never more, so that a request that follows on the same
// connection stays where the connection's own buffer keeps it.
class Reader {
 public:
  explicit Reader(const ByteSource& source) : source_(source) {}

  // One line ending in CRLF (without it), at most `max` bytes; false on failure or a bad line
  // (`bad` set: overlong, or a line feed without its carriage return).
  bool line(std::string& out, std::size_t max, bool& bad) {
    out.clear();
    bad = false;
    for (;;) {
      char c;
      if (source_(&c, 1) != 1) return false;
      if (c == '\n') {
        if (out.empty() || out.back() != '\r') {
          bad = true;
          return false;
        }
        out.pop_back();
        return true;
      }
      if (out.size() > max) {
        bad = true;
        return false;
      }
      out.push_back(c);
    }
  }

  // Passes exactly `n` bytes to `sink`; false on failure (`refused` tells a sink's refusal).
  bool pass(std::uint64_t n, const BodySink& sink, bool& refused) {
    refused = false;
    while (n > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof buf_));
      ssize_t got = source_(buf_, want);
      if (got <= 0) return false;
      if (!sink(std::string_view(buf_, static_cast<std::size_t>(got)))) {
        refused = true;
        return false;
      }
      n -= static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  const ByteSource& source_;
  char buf_[64 * 1024];
};

bool parse_chunk_size(std::string_view line, std::uint64_t& size) {
  std::string_view digits = trim_header_space(line.substr(0, line.find(';')));
  if (digits.empty() || digits.size() > 16) return false;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
  return ec == std::errc() && p == digits.data() + digits.size();
}

}  // namespace

BodyFraming body_framing(const std::vector<std::pair<std::string, std::string>>& headers) {
  BodyFraming f;
  bool has_length = false, has_coding = false;
  std::uint64_t length = 0;
  std::vector<std::string> codings;
  auto refuse = [&](int status, std::string reason) {
    BodyFraming r;
    r.refusal = status;
    r.reason = std::move(reason);
    return r;
  };
  for (const auto& [name, value] : headers) {
    const std::string key = ascii_lower(name);
    if (key == "content-length") {
      std::vector<std::string_view> values = items(value);
      if (values.empty()) return refuse(400, "The Content-Length header is not a number.");
      for (std::string_view v : values) {
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size() || v.front() == '+' || v.front() == '-')
          return refuse(400, "The Content-Length header is not a number.");
        if (has_length && n != length) return refuse(400, "The request has two different Content-Length values.");
        has_length = true;
        length = n;
      }
    } else if (key == "transfer-encoding") {
      has_coding = true;
      for (std::string_view v : items(value)) codings.push_back(ascii_lower(v));
    } else if (key == "content-encoding") {
      for (std::string_view v : items(value))
        if (ascii_lower(v) != "identity") return refuse(415, "Compressed request bodies are not accepted.");
    }
  }
  if (has_coding && has_length) return refuse(400, "The request has both Content-Length and Transfer-Encoding.");
  if (has_coding) {
    if (codings.size() != 1 || codings[0] != "chunked") return refuse(501, "Only the chunked transfer coding is supported.");
    f.kind = BodyFraming::Kind::chunked;
    return f;
  }
  if (has_length && length > 0) {
    f.kind = BodyFraming::Kind::length;
    f.length = length;
  }
  return f;
}

BodyOutcome read_body(const ByteSource& source, const BodyFraming& framing, std::uint64_t max_bytes,
                      const BodySink& sink) {
  Reader reader(source);
  bool refused = false;
  switch (framing.kind) {
    case BodyFraming::Kind::none:
      return BodyOutcome::complete;
    case BodyFraming::Kind::length:
      if (framing.length > max_bytes) return BodyOutcome::too_large;
      if (!reader.pass(framing.length, sink, refused)) return refused ? BodyOutcome::refused : BodyOutcome::disconnected;
      return BodyOutcome::complete;
    case BodyFraming::Kind::chunked:
      break;
  }
  std::uint64_t total = 0;
  std::string line;
  bool overlong = false;
  for (;;) {
    if (!reader.line(line, kMaxChunkLine, overlong)) return overlong ? BodyOutcome::malformed : BodyOutcome::disconnected;
    std::uint64_t size = 0;
    if (!parse_chunk_size(line, size)) return BodyOutcome::malformed;
    if (size == 0) break;
    if (size > max_bytes - total) return BodyOutcome::too_large;
    if (!reader.pass(size, sink, refused)) return refused ? BodyOutcome::refused : BodyOutcome::disconnected;
    total += size;
    // The chunk's data ends with a line break of its own.
    if (!reader.line(line, 1, overlong)) return overlong ? BodyOutcome::malformed : BodyOutcome::disconnected;
    if (!line.empty()) return BodyOutcome::malformed;
  }
  // Trailer fields are read and dropped.
  std::size_t trailer_bytes = 0;
  for (;;) {
    if (!reader.line(line, kMaxTrailerBytes, overlong)) return overlong ? BodyOutcome::malformed : BodyOutcome::disconnected;
    if (line.empty()) return BodyOutcome::complete;
    trailer_bytes += line.size() + 2;
    if (trailer_bytes > kMaxTrailerBytes) return BodyOutcome::malformed;
  }
}

}  // namespace vx::web
