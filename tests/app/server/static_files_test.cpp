// Every static file of the resources, fetched from the built server as a browser does: with and
// without compression the bytes it decodes are the file's; the versioned URLs the pages write are
// cached for a year; no static answer sets or varies by a cookie. Pages are compressed as they are
// sent, in the encoding the client names, and decode to the page itself.
#include "server_child.h"
#include "server_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <brotli/decode.h>
#include <zlib.h>

#include <map>
#include <regex>

namespace vx::server::testing {
namespace {

// Runs the built server as a child process and talks to it over plain loopback sockets, so the
// tests see headers and bytes as they were sent. fetch() makes one GET and splits the answer into
// a Reply with the body still encoded; gunzip and unbrotli decode it for comparison with the file
// or the plain page. The fixture starts a new server for each test and waits until it answers.
// Header names are stored in lower case and must be looked up that way, and status 0 means that no
// usable answer came.
struct Reply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Speaks HTTP/1.0 without keep-alive, so the server closes the connection after its answer and
// reading until the end yields the whole body. Each extra header must bring its own CRLF, because
// the blank line is added straight after them.
Reply fetch(int port, const std::string& path, const std::string& extra_headers = "") {
  std::string raw = [&] {
    int fd = connect_loopback(port);
    std::string reply;
    if (fd < 0) return reply;
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n" + extra_headers + "\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
  }();
  Reply r;
  const std::size_t end = raw.find("\r\n\r\n");
  // The status code sits at offset 9, behind "HTTP/1.1 ", and has three digits, so 12 bytes are
  // the least that can be parsed.
  if (end == std::string::npos || raw.size() < 12) return r;
  r.status = std::stoi(raw.substr(9, 3));
  r.body = raw.substr(end + 4);
  // Walks from one CRLF to the next and stops at the one that opens the blank line. In "HTTP/1.1
  // 200 OK", "A: b" and the blank line, the CRLFs start at 15 and 21: the first turn takes "A: b",
  // and 21 equals the end.
  for (std::size_t at = raw.find("\r\n"); at < end;) {
    const std::size_t next = raw.find("\r\n", at + 2);
    const std::string line = raw.substr(at + 2, next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // The cast matters because tolower is undefined for negative values, which a plain char may
      // hold.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace(name, value);
    }
    at = next;
  }
  return r;
}

std::string gunzip(const std::string& in) {
  z_stream zs{};
  // Adding 16 makes zlib accept a gzip wrapper alone, so a body in bare zlib or deflate form fails
  // here.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "<inflate init failed>";
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  std::string buffer(1 << 16, '\0');
  int rc = Z_OK;
  // Each turn yields up to 65536 bytes, so 100000 bytes take two turns: 65536 and 34464. Cut-off
  // input ends the loop with an error code, and the marker text returned then fails the caller's
  // comparison.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zs.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - zs.avail_out);
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

std::string unbrotli(const std::string& in) {
  // The one-shot decoder needs room for the whole result, so 8 MiB is the limit; a larger body
  // gives the marker text. On success size holds the true length, and the string is cut to it.
  std::string out(8 << 20, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    return "<not brotli>";
  out.resize(size);
  return out;
}

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    // Port 0 lets the system pick a free port, which is then learned from the child, so parallel
    // runs do not collide.
    child.emplace(base.path, std::vector<std::string>{},
                  std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0"});
    ASSERT_NE(port = child->wait_for_port(), 0) << child->console();
    ASSERT_THAT(child->wait_until_serving(port), ::testing::StartsWith("HTTP/1.1 302")) << child->console();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so there may be no child to signal.
    if (child) child->signal(SIGTERM);
  }
  static fs::path static_folder() { return server_binary().parent_path() / "static"; }

  TempDir base;
  // Declared after base and so destroyed before it: the child object goes before the directory it
  // was started on.
  std::optional<Child> child;
  int port = 0;
};

TEST_F(StaticFiles, EveryFileDecodesToItsBytesWithAndWithoutCompression) {
  const fs::path root = fs::canonical(static_folder());
  std::size_t files = 0, compressed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    // These are the compressed copies the build puts beside the originals; the loop compares
    // originals only.
    if (ext == ".gz" || ext == ".br") continue;
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    SCOPED_TRACE(relative);
    const std::string bytes = os::read_file(entry.path());
    ++files;

    Reply plain = fetch(port, "/static/" + relative);
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("content-encoding"), "");
    EXPECT_EQ(plain.body, bytes);

    Reply gz = fetch(port, "/static/" + relative, "Accept-Encoding: gzip\r\n");
    ASSERT_EQ(gz.status, 200);
    // The length must count the encoded bytes sent, not the size of the file.
    EXPECT_EQ(gz.header("content-length"), std::to_string(gz.body.size()));
    if (gz.header("content-encoding") == "gzip") {
      ++compressed;
      EXPECT_EQ(gunzip(gz.body), bytes);
      EXPECT_EQ(gz.header("vary"), "Accept-Encoding");
    } else {
      EXPECT_EQ(gz.body, bytes);
    }
    for (const Reply* r : {&plain, &gz}) {
      EXPECT_EQ(r->headers.count("set-cookie"), 0u);
      EXPECT_EQ(r->header("vary").find("Cookie"), std::string::npos);
    }
  }
  // Without these floors an empty folder, or a build without compressed copies, would pass the
  // loop unnoticed.
  EXPECT_GT(files, 20u);
  EXPECT_GT(compressed, 10u) << "the build makes compressed copies of the text assets";
  // The largest script, sent compressed.
  Reply plotly = fetch(port, "/static/vendor/plotly/plotly.min.js", "Accept-Encoding: gzip, deflate, br\r\n");
  EXPECT_EQ(plotly.header("content-encoding"), "br");
  EXPECT_LT(plotly.body.size(), fs::file_size(root / "vendor/plotly/plotly.min.js") / 3);
}

TEST_F(StaticFiles, ThePagesLinkVersionedAssetsThatAreCachedForAYear) {
  Reply login = fetch(port, "/login");
  ASSERT_EQ(login.status, 200);
  EXPECT_EQ(login.header("cache-control"), "no-store");
  // Takes only links that carry a version of 16 hex digits; group 1 is the URL without its quotes.
  const std::regex asset(R"re((?:href|src)="(/static/[^"?]+\?v=[0-9a-f]{16})")re");
  std::size_t seen = 0;
  for (std::sregex_iterator it(login.body.begin(), login.body.end(), asset), end; it != end; ++it) {
    const std::string url = (*it)[1];
    SCOPED_TRACE(url);
    ++seen;
    Reply r = fetch(port, url);
    EXPECT_EQ(r.status, 200);
    // 31536000 seconds are 365 days. Such long caching works because changed content can be given
    // a new version in its URL; the bare URL below must be checked again each time.
    EXPECT_EQ(r.header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(r.headers.count("set-cookie"), 0u);
  }
  EXPECT_GE(seen, 3u) << "the page shell links its styles and scripts through url_for";
  EXPECT_EQ(fetch(port, "/static/css/app.css").header("cache-control"), "no-cache");
}

TEST_F(StaticFiles, PagesAreSentInTheEncodingTheClientAccepts) {
  const Reply plain = fetch(port, "/login");
  ASSERT_EQ(plain.status, 200);
  ASSERT_GT(plain.body.size(), 2048u);
  EXPECT_EQ(plain.header("content-encoding"), "");
  EXPECT_NE(plain.header("vary").find("Accept-Encoding"), std::string::npos);
  struct Case {
    const char* accept;
    const char* encoding;  // "" for the page as it is
  } cases[] = {
      {"gzip", "gzip"},
      {"gzip, deflate, br", "br"},
      {"br;q=0, gzip", "gzip"},
      {"br;q=0.5", "br"},
      {"gzip;q=0", ""},
      {"gzip;q=zero, br;q=", ""},
      {"identity", ""},
      {"deflate, compress", ""},
      {"*", "br"},
      {"*, br;q=0", "gzip"},
      {",,;;, ;q=1,", ""},
  };
  // When both encodings are allowed br wins, whatever their order. A weight of 0 refuses an
  // encoding, and so does an unreadable one such as "zero" or nothing; a star stands for those not
  // named, so "*, br;q=0" leaves gzip.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    const Reply r = fetch(port, "/login", std::string("Accept-Encoding: ") + c.accept + "\r\n");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-encoding"), c.encoding);
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    EXPECT_NE(r.header("vary").find("Accept-Encoding"), std::string::npos);
    const std::string decoded = std::string(c.encoding) == "gzip" ? gunzip(r.body)
                                : std::string(c.encoding) == "br" ? unbrotli(r.body)
                                                                  : r.body;
    // Compares separate fetches byte for byte, so the login page must not hold anything that
    // changes from request to request.
    EXPECT_EQ(decoded, plain.body);
    if (*c.encoding) {
      EXPECT_LT(r.body.size(), plain.body.size() / 2);
    }
  }
  // A HEAD and a range answer as they did: the page's own length and offsets.
  const std::string head_request = "HEAD /login HTTP/1.0\r\nHost: localhost\r\nAccept-Encoding: gzip, br\r\n\r\n";
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head_request.data(), head_request.size()), static_cast<ssize_t>(head_request.size()));
  std::string head;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) head.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_THAT(head, ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(head, ::testing::HasSubstr("Content-Length: " + std::to_string(plain.body.size()) + "\r\n"));
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("Content-Encoding")));
  // Both ends of a byte range count, so 10-109 is 100 bytes. A server may also ignore the range
  // and send the whole page, hence the two branches.
  const Reply range = fetch(port, "/login", "Accept-Encoding: gzip, br\r\nRange: bytes=10-109\r\n");
  EXPECT_EQ(range.header("content-encoding"), "");
  if (range.status == 206) {
    EXPECT_EQ(range.body, plain.body.substr(10, 100));
  } else {
    EXPECT_EQ(range.body, plain.body);
  }
  // An answer other than 200 goes as it is.
  const Reply missing = fetch(port, "/static/no-such-file.css", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(missing.header("content-encoding"), "");
}

}  // namespace
}  // namespace vx::server::testing
