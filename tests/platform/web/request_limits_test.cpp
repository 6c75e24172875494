// The transport's defences, each shown on a real loopback socket the way an attacker meets them:
// bodies bounded while they arrive (per route, chunked or declared, one budget for all bodies in
// memory, uploads streamed to disk), ambiguous framing refused, a deadline for the request head,
// a cap of connections per client address, and the safety headers of HTML answers.
#include "support.h"
#include "support/loopback_http.h"
#include "support/small_disk.h"

#include "platform/os/files.h"
#include "platform/web/client_address.h"
#include "platform/web/multipart.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <system_error>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace vx::web;
using namespace vx::web::testing;
using vx::test_support::answer_header;
using vx::test_support::answer_status;
using vx::test_support::LoopbackConnection;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// 16384 bytes, far below the app's default of 1 MiB, so a test can tell a route's own limit from
// the default one.
constexpr std::size_t kSmall = 16 * 1024;
// 8388608 bytes, above the default, which shows that a route's own limit can also raise it.
constexpr std::size_t kUpload = 8 << 20;

// The app shared by these tests, with its own spool folder. The folder is declared before the app,
// so it is removed after the app is destroyed. The upload handler captures this, so the object has
// to stay where it was built.
struct LimitsApp {
  TempDir spool;
  std::unique_ptr<App> app;
  std::atomic<int> spooled_files{0};

  // The secret, upload folder, default limit and HTML headers replace whatever the caller set;
  // other fields, such as trusted_proxies, are kept.
  explicit LimitsApp(AppConfig config = {}) {
    config.secret_key = "limits-test-secret";
    config.upload_folder = spool.path;
    config.max_content_length = 1 << 20;
    config.html_headers = {{"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "same-origin"},
                           {"X-Frame-Options", "SAMEORIGIN"}};
    app = std::make_unique<App>(std::move(config));
    app->route("/small", {"GET", "POST"}, "small", [](Request& r) { return text("small " + std::to_string(r.body.size())); });
    app->route("/json", {"POST"}, "json", [](Request& r) { return text("json " + std::to_string(r.body.size())); });
    // Echoes the file's size, its first four bytes and the note field, so a test can tell from one
    // line that both form parts were read, for example "upload 6291456 DATA hi".
    app->route("/upload", {"POST"}, "upload", [this](Request& r) {
      const FileStorage* f = r.files().find("file");
      if (!f) return text("no file", 400);
      // Counts just the files that went to disk, which lets a test prove that an upload was not
      // held in memory.
      if (f->spooled) ++spooled_files;
      return text("upload " + std::to_string(f->size()) + " " + f->read(4) + " " + r.form().get("note"));
    });
    app->route("/page", {"GET"}, "page", [](Request&) { return html("<p>page</p>"); });
    app->route("/framed", {"GET"}, "framed", [](Request&) {
      Response r = html("<p>framed</p>");
      // A value set by the handler has to survive the configured default of SAMEORIGIN.
      r.headers.set("X-Frame-Options", "ALLOWALL");
      return r;
    });
    app->route("/data", {"GET"}, "data", [](Request&) { return jsonify({{"a", 1}}); });
    app->set_body_limit("small", {kSmall, false});
    app->set_body_limit("upload", {kUpload, true});
  }
};

// The framing and extra arguments must be complete header lines, each with its own CRLF, because
// the last CRLF added here ends the head. Leaving the framing to the caller allows duplicate,
// conflicting or malformed length headers.
std::string post_head(const std::string& path, const std::string& framing, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n" + framing + extra +
         "\r\n";
}

// Each case gets a connection of its own. Where the body's end is in doubt or the body is refused
// unread, the connection must close, since leftover bytes would otherwise be taken for the next
// request.
TEST(WebBodyLimits, FramingAndSizesAreSettledBeforeTheBodyIsRead) {
  LimitsApp t;
  LiveServer server(*t.app);
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closed;  // the connection ends after the answer
  };
  // 20 KiB is 20480 bytes, 5000 in hex, the chunk size written in the table; it passes the
  // 16384-byte limit within one chunk.
  const std::string twenty_kib(20 * 1024, 'b');
  // Several rows send no body, so the server has to decide from the head or the chunk size line
  // alone: a Content-Length of 16385, or a chunk announced as ffffffffff. Repeating the same
  // length is accepted because the two values agree, while 3 and 10 leave the end of the body
  // open. The accepted chunked row also carries a chunk extension and a trailer, which must be
  // consumed for the next request to be read correctly.
  const Case cases[] = {
      {"within the route's limit", post_head("/small", "Content-Length: 5\r\n") + "hello", 200, false},
      {"declared length over the route's limit, no body sent",
       post_head("/small", "Content-Length: " + std::to_string(kSmall + 1) + "\r\n"), 413, true},
      {"the default limit of other routes", post_head("/json", "Content-Length: 2000000\r\n"), 413, true},
      {"two different Content-Length headers", post_head("/small", "Content-Length: 3\r\nContent-Length: 10\r\n") + "abcdefghij", 400, true},
      {"a list of two lengths", post_head("/small", "Content-Length: 3, 10\r\n") + "abcdefghij", 400, true},
      {"the same length twice", post_head("/small", "Content-Length: 3\r\nContent-Length: 3\r\n") + "abc", 200, false},
      {"a length that is not a number", post_head("/small", "Content-Length: 3x\r\n") + "abc", 400, true},
      {"length and chunked together", post_head("/small", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", 400, true},
      {"a transfer coding other than chunked", post_head("/small", "Transfer-Encoding: gzip, chunked\r\n"), 501, true},
      {"a compressed body", post_head("/small", "Content-Length: 3\r\nContent-Encoding: gzip\r\n") + "abc", 415, true},
      {"chunked within the limit", post_head("/small", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n", 200, false},
      {"one chunk announcing more than the limit", post_head("/small", "Transfer-Encoding: chunked\r\n") + "ffffffffff\r\n", 413, true},
      {"chunks passing the limit", post_head("/small", "Transfer-Encoding: chunked\r\n") + "5000\r\n" + twenty_kib + "\r\n", 413, true},
      {"a chunk size that is not hex", post_head("/small", "Transfer-Encoding: chunked\r\n") + "zz\r\nabc\r\n0\r\n\r\n", 400, true},
      {"chunk data without its line end", post_head("/small", "Transfer-Encoding: chunked\r\n") + "3\r\nabcX\r\n0\r\n\r\n", 400, true},
      {"a GET with a body keeps the connection's framing", "GET /small HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackConnection conn(server.port());
    ASSERT_TRUE(conn.send_all(c.request));
    std::string answer = conn.read_answer();
    EXPECT_EQ(answer_status(answer), c.status) << answer;
    if (c.closed) {
      EXPECT_EQ(answer_header(answer, "Connection"), "close");
      // The header announces the close; this checks that the server really carries it out.
      EXPECT_TRUE(conn.closed_by_peer_within(seconds(30)));
    } else {
      // The framing was understood: the next request on the connection is answered too.
      ASSERT_TRUE(conn.send_all("GET /small HTTP/1.1\r\nHost: x\r\n\r\n"));
      EXPECT_EQ(answer_status(conn.read_answer()), 200);
    }
  }
}

// A client that waits for permission must get the verdict from the declared length: 1000000 is
// over 16384 and gets the final 413 at once, 5 is within it and gets the interim 100.
TEST(WebBodyLimits, ExpectContinueIsAnsweredByTheLimit) {
  LimitsApp t;
  LiveServer server(*t.app);
  {
    LoopbackConnection conn(server.port());
    conn.send_all(post_head("/small", "Content-Length: 1000000\r\n", "Expect: 100-continue\r\n"));
    std::string answer = conn.read_answer();
    EXPECT_EQ(answer_status(answer), 413) << "refused before the client sends the body: " << answer;
    EXPECT_TRUE(conn.closed_by_peer_within(seconds(30)));
  }
  LoopbackConnection conn(server.port());
  conn.send_all(post_head("/small", "Content-Length: 5\r\n", "Expect: 100-continue\r\n"));
  // The interim answer is read off first, so that the read after the body finds the final answer.
  // The first 20 characters are enough to hold the status.
  EXPECT_EQ(answer_status(conn.read_for(milliseconds(2000)).substr(0, 20)), 100);
  conn.send_all("hello");
  EXPECT_NE(conn.read_answer().find("small 5"), std::string::npos);
}

TEST(WebBodyLimits, ALongBodyIsCutOffAtItsLimitWhileItStreams) {
  // The answer comes while the client is still sending: the server never reads on to the end.
  LimitsApp t;
  LiveServer server(*t.app);
  struct Case {
    const char* name;
    std::string path;
    bool chunked;
    std::uint64_t limit;
  } cases[] = {
      {"chunked to a small form", "/small", true, kSmall},
      {"declared to a small form", "/small", false, kSmall},
      {"chunked upload", "/upload", true, kUpload},
      {"declared upload", "/upload", false, kUpload},
  };
  // 256 MiB, far more than any limit here, so a server that read to the end would show clearly in
  // the count of bytes sent.
  const std::uint64_t total = std::uint64_t(256) << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackConnection conn(server.port(), "127.0.0.1", 64 * 1024);
    std::string framing = c.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(total) + "\r\n";
    std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n" +
                       framing + "\r\n";
    auto r = conn.stream_body(head, total, c.chunked);
    EXPECT_EQ(answer_status(r.answer), 413) << r.answer.substr(0, 200);
    // The client counts what it has handed to its socket, and part of that may still sit in kernel
    // buffers when the refusal arrives. The 2 MiB on top allows for this: for /small the bound is
    // 2113536 bytes out of 268435456.
    EXPECT_LT(r.body_bytes_sent, c.limit + (std::uint64_t(2) << 20));
  }
  // The chunked upload may have been partly spooled before it passed the limit, so the spool is
  // checked after the refusals as well.
  EXPECT_TRUE(std::filesystem::is_empty(t.spool.path)) << "a refused upload leaves no file behind";
}

// Builds a form with a note field and a file of exactly file_bytes bytes. The count must be at
// least 4, because the unsigned subtraction for the filler would wrap below that. The boundary is
// b, so the request's Content-Type has to say boundary=b.
std::string multipart_upload(std::size_t file_bytes) {
  std::string body = "--b\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
                     "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n";
  // The fixed first four bytes are what the upload route echoes, which shows that the file begins
  // at the right offset.
  body += "DATA" + std::string(file_bytes - 4, 'x');
  body += "\r\n--b--\r\n";
  return body;
}

// A body of exactly its route's limit is taken whole, one byte more is refused: for a route's own
// limit, the default of the others and a streamed upload, however the body is framed.
TEST(WebBodyLimits, ABodyOfExactlyTheLimitIsTakenAndOneByteMoreIsRefused) {
  LimitsApp t;
  LiveServer server(*t.app);
  const std::size_t default_limit = t.app->config().max_content_length;
  // What the upload's body holds besides its file's bytes.
  const std::size_t upload_frame = multipart_upload(4).size() - 4;
  // For /upload the limit covers the whole multipart body, not just the file. The frame around the
  // file takes 135 bytes, so a body of exactly 8388608 bytes carries a file of 8388473, and that
  // smaller number is what the route reports.
  struct Route {
    const char* path;
    std::size_t limit;
    std::string type;
    std::function<std::string(std::size_t)> body;     // a body of that many bytes
    std::function<std::string(std::size_t)> taken;    // what the route answers for it
  } routes[] = {
      {"/small", kSmall, "application/octet-stream", [](std::size_t n) { return std::string(n, 's'); },
       [](std::size_t n) { return "small " + std::to_string(n); }},
      {"/json", default_limit, "application/octet-stream", [](std::size_t n) { return std::string(n, 'j'); },
       [](std::size_t n) { return "json " + std::to_string(n); }},
      {"/upload", kUpload, "multipart/form-data; boundary=b",
       [&](std::size_t n) { return multipart_upload(n - upload_frame); },
       [&](std::size_t n) { return "upload " + std::to_string(n - upload_frame) + " DATA hi"; }},
  };
  // Three routes, four framings and two sizes make 24 requests, each on a new connection.
  enum class Framing { declared, expect_continue, one_chunk, chunks };
  const std::pair<Framing, const char*> framings[] = {{Framing::declared, "declared"},
                                                      {Framing::expect_continue, "declared, 100-continue"},
                                                      {Framing::one_chunk, "one chunk"},
                                                      {Framing::chunks, "chunks of 4 KiB"}};
  for (const Route& route : routes) {
    for (const auto& [framing, framing_name] : framings) {
      for (std::size_t size : {route.limit, route.limit + 1}) {
        SCOPED_TRACE(std::string(route.path) + ", " + framing_name + ", " + std::to_string(size) + " bytes");
        const std::string body = route.body(size);
        // Guards the test itself: if a body came out one byte off, the boundary being tested would
        // no longer be the limit.
        ASSERT_EQ(body.size(), size);
        const bool over = size > route.limit;
        const bool declared = framing == Framing::declared || framing == Framing::expect_continue;
        LoopbackConnection conn(server.port());
        std::string head = "POST " + std::string(route.path) + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + route.type +
                           "\r\n" + (declared ? "Content-Length: " + std::to_string(size) : std::string("Transfer-Encoding: chunked")) +
                           "\r\n" + (framing == Framing::expect_continue ? "Expect: 100-continue\r\n" : "") + "\r\n";
        // With one chunk the piece is the whole body. With 4 KiB chunks no single chunk passes a
        // limit, so the server has to add them up: 16385 bytes are four chunks of 4096 and one of
        // 1.
        const std::size_t piece = framing == Framing::chunks ? 4096 : size;
        std::string answer;
        if (framing == Framing::expect_continue) {
          // The head alone; the body follows only the interim answer.
          ASSERT_TRUE(conn.send_all(head));
          const auto give_up = std::chrono::steady_clock::now() + seconds(60);
          // Reads in short turns until the blank line that ends the interim answer or the refusal,
          // since either may arrive in several pieces.
          while (answer.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < give_up)
            answer += conn.read_for(milliseconds(50));
          if (answer_status(answer) == 100) {
            ASSERT_TRUE(conn.send_all(body));
            // Drops the interim head, including its four-byte blank line, and keeps anything read
            // beyond it as the start of the final answer.
            answer = answer.substr(answer.find("\r\n\r\n") + 4) + conn.read_answer();
          } else {
            // Without a 100 the body must not be sent; what was read so far is a final answer, and
            // this picks up the rest of it.
            answer += conn.read_answer();
          }
        } else if (over) {
          // Stops sending once the refusal is seen, as a client does.
          answer = conn.stream_body(head, size, !declared, piece).answer;
        } else {
          std::string wire = head;
          if (declared) {
            wire += body;
          } else {
            // Cuts the body into pieces, the last one possibly shorter, and writes each size in
            // hex as chunked coding requires: a full piece of 4096 bytes is announced as "1000".
            for (std::size_t at = 0; at < size; at += piece) {
              const std::size_t n = std::min(piece, size - at);
              char line[32];
              std::snprintf(line, sizeof line, "%zx\r\n", n);
              wire += line + body.substr(at, n) + "\r\n";
            }
            wire += "0\r\n\r\n";
          }
          ASSERT_TRUE(conn.send_all(wire));
          answer = conn.read_answer();
        }
        if (over) {
          EXPECT_EQ(answer_status(answer), 413) << answer.substr(0, 300);
        } else {
          EXPECT_EQ(answer_status(answer), 200) << answer.substr(0, 300);
          // The status alone would not show a truncated body; the count in the route's answer
          // does.
          EXPECT_NE(answer.find(route.taken(size)), std::string::npos) << answer.substr(0, 300);
        }
      }
    }
  }
}

// The file of 6 MiB is above the app's 1 MiB default and below the route's 8 MiB, so it is
// accepted just because the route has its own limit.
TEST(WebBodyLimits, UploadsGoToATemporaryFileThatIsRemovedAfterTheRequest) {
  LimitsApp t;
  LiveServer server(*t.app);
  const std::string body = multipart_upload(6 << 20);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared");
    LoopbackConnection conn(server.port());
    std::string head = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n";
    if (chunked) {
      conn.send_all(head + "Transfer-Encoding: chunked\r\n\r\n");
      // The body of 6291591 bytes goes out as 63 chunks, the last of 91591 bytes. The cuts ignore
      // the multipart structure, so the parser must cope with chunks that end anywhere inside a
      // part.
      for (std::size_t at = 0; at < body.size(); at += 100000) {
        std::string piece = body.substr(at, 100000);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        conn.send_all(size + piece + "\r\n");
      }
      conn.send_all("0\r\n\r\n");
    } else {
      conn.send_all(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    std::string answer = conn.read_answer();
    EXPECT_NE(answer.find("upload " + std::to_string(6 << 20) + " DATA hi"), std::string::npos) << answer.substr(0, 300);
  }
  // One spooled file for the declared upload and one for the chunked one.
  EXPECT_EQ(t.spooled_files.load(), 2);
  // The answer has been received by now, so the temporary file must be gone by the time the client
  // sees it.
  EXPECT_TRUE(std::filesystem::is_empty(t.spool.path));
}

TEST(WebBodyLimits, AnUploadOnAFullDiskIsRefusedWithItsCauseAndWorksOnceThereIsRoom) {
  LimitsApp t;
  // The spool folder becomes a file system of 1 MiB of its own.
  const vx::test_support::SmallDisk disk(t.spool.path, "1m");
  // Where the small file system cannot be mounted the test is skipped, because nothing else here
  // would make the disk full.
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  LiveServer server(*t.app);
  auto post = [&](std::size_t bytes) {
    const std::string body = multipart_upload(bytes);
    LoopbackConnection conn(server.port());
    conn.send_all("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    return conn.read_answer();
  };
  // Small and large uploads alike, while the body streams.
  for (std::size_t bytes : {std::size_t(2) << 20, std::size_t(6) << 20}) {
    SCOPED_TRACE(bytes);
    const std::string answer = post(bytes);
    EXPECT_EQ(answer_status(answer), 507) << answer.substr(0, 300);
    EXPECT_NE(answer.find("No space left on device"), std::string::npos) << answer.substr(0, 300);
    EXPECT_TRUE(std::filesystem::is_empty(t.spool.path)) << "nothing half-written is left";
  }
  // 512 KiB fits the disk only if the refused uploads gave their space back.
  const std::string fits = post(512 * 1024);
  EXPECT_NE(fits.find("upload " + std::to_string(512 * 1024) + " DATA hi"), std::string::npos) << fits.substr(0, 300);
  EXPECT_TRUE(std::filesystem::is_empty(t.spool.path));
}

// The spool and the destination are on different file systems here, so saving has to copy the
// bytes, and the copy runs out of room. The old content must survive this, which rules out writing
// straight into the destination.
TEST(WebBodyLimits, AnUploadSavedOnAFullDiskLeavesItsDestinationAsItWasAndWorksOnceThereIsRoom) {
  TempDir spool, disk;
  const vx::test_support::SmallDisk small(disk.path, "1m");
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  const std::filesystem::path destination = disk.path / "kept.csv";
  {
    std::FILE* f = std::fopen(destination.c_str(), "wb");
    std::fputs("id\n1\n", f);
    std::fclose(f);
  }
  // The upload owns its spool file through a shared pointer, so the file lives as long as some
  // copy of the returned object does.
  auto spooled_upload = [&](std::size_t bytes) {
    FileStorage file;
    file.spooled = std::make_shared<SpooledFile>(spool.path);
    file.spooled->write(std::string(bytes, '7'));
    return file;
  };
  FileStorage in_memory;
  in_memory.data = std::string(std::size_t(2) << 20, '7');
  // The same 2 MiB is saved once from memory and once from a spool file; both ways must fail alike
  // on the 1 MiB disk.
  for (const FileStorage& upload : {in_memory, spooled_upload(std::size_t(2) << 20)}) {
    SCOPED_TRACE(upload.spooled ? "spooled" : "in memory");
    try {
      upload.save(destination);
      // Reached when save returns normally. The failure is recorded without leaving the loop, so
      // the checks on the destination still run.
      ADD_FAILURE() << "a save that cannot fit succeeded";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::no_space_on_device) << e.what();
    }
    EXPECT_EQ(vx::os::read_file(destination), "id\n1\n") << "the destination is never left half-written";
    // The one entry expected is kept.csv itself; a second would be a leftover of the failed save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
  }
  // 262144 bytes fit beside the old content, so this save goes through and replaces it.
  const FileStorage fits = spooled_upload(256 * 1024);
  fits.save(destination);
  EXPECT_EQ(std::filesystem::file_size(destination), 256u * 1024u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path), std::filesystem::directory_iterator()), 1);
}

// A spooled upload saved on its own file system becomes the saved file without a copy; what
// is kept must not differ from a copy.
TEST(WebBodyLimits, ASpooledUploadSavedTwiceGivesTwoIndependentFilesThatOutliveTheSpool) {
  TempDir dir;
  const std::filesystem::path first = dir.path / "first.csv", second = dir.path / "second.csv";
  {
    FileStorage upload;
    // The spool lies in the same folder as both destinations, hence on the same file system, which
    // is the case where a save can avoid copying.
    upload.spooled = std::make_shared<SpooledFile>(dir.path);
    std::string content;
    for (int i = 0; i < 400000; ++i) content += std::to_string(i) + ",şehir\n";  // past a writeback step
    upload.spooled->write(content);
    // The first save may turn the spool file into the saved one, so the second save must still
    // find the content and must end up with a file of its own.
    upload.save(first);
    upload.save(second);
    EXPECT_EQ(vx::os::read_file(first), content);
    EXPECT_EQ(vx::os::read_file(second), content);
    // Files of the process, as a copy would be, not the spool's owner-only mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The process umask can be read only by setting it, so it was set to 0 and put back at once.
    // With a umask of 022 the expected mode is 0644.
    for (const auto& saved : {first, second})
      EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(saved).permissions()), 0666 & ~mask) << saved;
    // Appends in place, without replacing the file. If both names led to the same file, the extra
    // line would show up in the second one too.
    std::FILE* f = std::fopen(first.c_str(), "ab");
    std::fputs("extra\n", f);
    std::fclose(f);
    EXPECT_EQ(vx::os::read_file(second), content) << "the second file does not share the first one's content";
  }
  // The spool is gone with the upload; both saved files stay.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 2);
  EXPECT_TRUE(vx::os::read_file(second).ends_with(",şehir\n"));
}

// The budget is counted from declared lengths while bodies are still on their way: 614400 twice is
// 1228800, more than 1048576, although each body alone is under the route's limit of 1 MiB.
TEST(WebBodyLimits, BodiesInMemoryShareOneBudget) {
  // Two bodies of 600 KiB fit a budget of 1 MiB only one at a time: the second is refused
  // while the first is still arriving, and accepted once it is done.
  LimitsApp t;
  ServerOptions options;
  options.body_memory_budget = 1 << 20;
  LiveServer server(*t.app, options);
  const std::size_t size = 600 * 1024;
  LoopbackConnection first(server.port());
  first.send_all(post_head("/json", "Content-Length: " + std::to_string(size) + "\r\n") + std::string(1000, 'a'));
  // Gives the server time to read the first head and charge its length to the budget; without the
  // pause the second request might be counted first.
  std::this_thread::sleep_for(milliseconds(200));
  {
    LoopbackConnection second(server.port());
    // Just the head is sent, so the 503 must come from the declared length and not from bytes
    // received.
    second.send_all(post_head("/json", "Content-Length: " + std::to_string(size) + "\r\n"));
    std::string answer = second.read_answer();
    EXPECT_EQ(answer_status(answer), 503) << answer;
    EXPECT_TRUE(second.closed_by_peer_within(seconds(30)));
  }
  // Completes the first body. The refusal of the second must not have disturbed the request
  // already being read.
  first.send_all(std::string(size - 1000, 'a'));
  EXPECT_NE(first.read_answer().find("json " + std::to_string(size)), std::string::npos);
  // A further body of the same size fits only if the first one's share has been returned to the
  // budget.
  LoopbackConnection third(server.port());
  third.send_all(post_head("/json", "Content-Length: " + std::to_string(size) + "\r\n") + std::string(size, 'c'));
  EXPECT_NE(third.read_answer().find("json " + std::to_string(size)), std::string::npos);
}

// The deadline runs over the whole head and not over the gaps between bytes: a client that adds a
// line every 100 ms is never silent for long, yet it must be cut off as well.
TEST(WebSlowClients, TheHeadHasADeadlineWhateverItsPace) {
  LimitsApp t;
  ServerOptions options;
  options.head_timeout_seconds = 1;
  LiveServer server(*t.app, options);
  struct Case {
    const char* name;
    std::string first_bytes;
    bool trickle;  // one more header line every 100 ms
  } cases[] = {
      {"nothing sent", "", false},
      {"a request line and then silence", "GET /page HTTP/1.1\r\n", false},
      {"headers trickling in", "GET /page HTTP/1.1\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackConnection conn(server.port());
    conn.send_all(c.first_bytes);
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // The limit is 1 s and the loop allows 10, so a slow machine does not fail the test while a
    // connection that is held on to does.
    while (!closed && std::chrono::steady_clock::now() - start < seconds(10)) {
      // The result is ignored because the server may already have closed the connection; the next
      // line notices that. Its wait of 100 ms also sets the pace of the trickle.
      if (c.trickle) conn.send_all("X-Slow: a\r\n");
      closed = conn.closed_by_peer_within(milliseconds(100));
    }
    EXPECT_TRUE(closed) << "the slow head was still held after 10 s";
  }
  // A client that sends its head at once is not affected.
  LoopbackConnection quick(server.port());
  quick.send_all("GET /page HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(answer_status(quick.read_answer()), 200);
}

// A head past the size limit is answered with its reason, whatever its size: a request line
// too long gets 414, header fields too large 431; the connection ends after the answer.
TEST(WebRequest, AnOversizedHeadIsAnsweredNotDropped) {
  LimitsApp t;
  LiveServer server(*t.app, {});
  struct Case {
    // The sizes go from just past a limit to far beyond it, because a client still sending a huge
    // head must also get to read the answer. In the 431 rows the request line is short, so the
    // header fields alone cause the refusal.
    std::size_t path_bytes, header_bytes;
    int status;
  } cases[] = {
      {20 * 1024, 0, 414}, {75 * 1024, 0, 414}, {90 * 1024, 0, 414}, {300 * 1024, 0, 414},
      {10, 70 * 1024, 431}, {10, 200 * 1024, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.path_bytes) + " / " + std::to_string(c.header_bytes));
    LoopbackConnection conn(server.port());
    std::string head = "GET /page?" + std::string(c.path_bytes, 'a') + " HTTP/1.1\r\nHost: x\r\n";
    // Each line is 999 bytes with its name and line end and is counted as 1000, so 70 KiB becomes
    // 72 lines or 71928 bytes. Many medium-sized headers make up the total, not a single long one.
    for (std::size_t sent = 0; sent < c.header_bytes; sent += 1000) head += "X-Pad: " + std::string(990, 'b') + "\r\n";
    conn.send_all(head + "\r\n");
    EXPECT_EQ(answer_status(conn.read_answer()), c.status);
  }
}

TEST(WebSlowClients, OneAddressCannotTakeEveryConnection) {
  // 4000 slow heads from 127.0.0.1 against a server that takes 1000 connections at most: the
  // address gets its cap, the rest are answered 503 at once, and another address is served.
  LimitsApp t;
  ServerOptions options;
  options.max_connections = 1000;
  // The cap per address is well below the total of 1000, so one address can fill its 50 places and
  // still leave 950 to others.
  options.max_connections_per_address = 50;
  options.head_timeout_seconds = 30;
  LiveServer server(*t.app, options);
  std::vector<std::unique_ptr<LoopbackConnection>> slow;
  for (int i = 0; i < 4000; ++i) {
    slow.push_back(std::make_unique<LoopbackConnection>(server.port()));
    // The head is left unfinished, so an accepted connection keeps its place while it waits for
    // the rest.
    slow.back()->send_all("GET /page HTTP/1.1\r\n");
  }
  // Waits are generous: on a busy machine the server works through the 4000 connections slowly,
  // the other address's among them.
  LoopbackConnection other(server.port(), "127.0.0.2");
  other.send_all("GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer_status(other.read_answer(seconds(300))), 200);

  // Count the answers as they come (the kernel hands the server a backlog this long in turns).
  int refused = 0;
  // Connections that have been dealt with leave the poll set; otherwise a closed one would be
  // reported as ready again and counted twice.
  std::vector<bool> answered(slow.size(), false);
  const auto until = std::chrono::steady_clock::now() + seconds(300);
  while (refused < 3950 && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> fds;
    // Runs parallel to fds: entry k of the poll set belongs to connection index[k].
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < slow.size(); ++i)
      if (!answered[i]) {
        fds.push_back({slow[i]->fd(), POLLIN, 0});
        index.push_back(i);
      }
    if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      // A hang-up or an error also ends the wait for a connection, even if no data came with it.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      answered[index[k]] = true;
      // A connection that closes without a 503 is marked as answered but not as refused, so silent
      // drops would leave the count below 3950.
      if (answer_status(slow[index[k]]->read_for(milliseconds(100))) == 503) ++refused;
    }
  }
  EXPECT_EQ(refused, 3950);
  // 4000 connections less 3950 refusals leave the 50 that hold the cap, still open and without an
  // answer.
  EXPECT_EQ(std::count(answered.begin(), answered.end(), false), 50) << "the address keeps its cap of connections";
  slow.clear();
  // Once they are gone the address is served again.
  int status = 0;
  // Repeated because the server needs time to notice that the old connections are gone; until then
  // a new one from this address can still be refused.
  for (const auto give_up = std::chrono::steady_clock::now() + seconds(300);
       status != 200 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(milliseconds(100));
    LoopbackConnection again(server.port());
    again.send_all("GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    status = answer_status(again.read_answer(seconds(300)));
  }
  EXPECT_EQ(status, 200);
}

// The cap is 2, yet five connections from the listed proxy address are held open at once and all
// have to be answered.
TEST(WebSlowClients, ATrustedProxyIsNotCapped) {
  // Every client behind a reverse proxy comes from the proxy's address.
  AppConfig config;
  config.trusted_proxies = {"127.0.0.1"};
  LimitsApp t(config);
  ServerOptions options;
  options.max_connections_per_address = 2;
  LiveServer server(*t.app, options);
  std::vector<std::unique_ptr<LoopbackConnection>> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.push_back(std::make_unique<LoopbackConnection>(server.port()));
    // Lacks the blank line that ends the head, so no request is complete until all five
    // connections exist. Sent whole, the first could be finished before the last one opened, and
    // the cap would not be tested.
    waiting.back()->send_all("GET /page HTTP/1.1\r\nHost: x\r\n");
  }
  for (auto& c : waiting) {
    c->send_all("\r\n");
    EXPECT_EQ(answer_status(c->read_answer(seconds(10))), 200);
  }
  // Other addresses keep their cap: of three connections, one is refused (whichever the server
  // took last).
  std::vector<std::unique_ptr<LoopbackConnection>> other;
  // This address is not on the proxy list, so the cap of 2 applies and one of the three is over
  // it. They send nothing: the refusal depends on the connection alone.
  for (int i = 0; i < 3; ++i) other.push_back(std::make_unique<LoopbackConnection>(server.port(), "127.0.0.3"));
  int refused = 0;
  // Up to 100 rounds of three 20 ms reads, about 6 s, ending after the round that sees a refusal.
  // The other two stay open and give nothing to read.
  for (int round = 0; round < 100 && refused == 0; ++round)
    for (auto& c : other)
      if (answer_status(c->read_for(milliseconds(20))) == 503) ++refused;
  EXPECT_EQ(refused, 1);
}

// The configured headers depend on the kind of answer, not on its status or on who made it: the
// 404 page and the 413 written before any handler runs carry them, the JSON answer does not. The
// framed page replaces one of the three and must still get the other two.
TEST(WebSafetyHeaders, HtmlAnswersCarryThemUnlessTheySetTheirOwn) {
  LimitsApp t;
  LiveServer server(*t.app);
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* frame_options;  // "" when the three headers must be absent
  } cases[] = {
      {"a page", "GET /page HTTP/1.1\r\nHost: x\r\n\r\n", 200, "SAMEORIGIN"},
      {"a page that may be framed", "GET /framed HTTP/1.1\r\nHost: x\r\n\r\n", 200, "ALLOWALL"},
      {"the error page of an unknown path", "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", 404, "SAMEORIGIN"},
      {"the transport's refusal", post_head("/small", "Content-Length: 999999\r\n"), 413, "SAMEORIGIN"},
      {"a JSON answer", "GET /data HTTP/1.1\r\nHost: x\r\n\r\n", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackConnection conn(server.port());
    conn.send_all(c.request);
    std::string answer = conn.read_answer();
    EXPECT_EQ(answer_status(answer), c.status);
    EXPECT_EQ(answer_header(answer, "X-Frame-Options"), c.frame_options);
    const bool html = std::string(c.frame_options) != "";
    EXPECT_EQ(answer_header(answer, "X-Content-Type-Options"), html ? "nosniff" : "");
    EXPECT_EQ(answer_header(answer, "Referrer-Policy"), html ? "same-origin" : "");
  }
}

// Text that does not parse and valid JSON that is not an object end in the same 400, so a handler
// calling get_json_object goes on only with an object. The array, string, null and number rows all
// parse and are refused for their type.
TEST(WebRequest, AJsonBodyOfTheWrongTypeIsTheFrameworksJsonError) {
  App app;
  app.route("/obj", {"POST"}, "obj", [](Request& r) { return jsonify({{"keys", r.get_json_object().size()}}); });
  TestClient client(app);
  const std::pair<const char*, int> cases[] = {
      {"[1]", 400}, {"\"x\"", 400}, {"null", 400}, {"7", 400}, {"{oops", 400}, {"{\"a\":1}", 200}};
  for (const auto& [body, status] : cases) {
    SCOPED_TRACE(body);
    TestResponse r = client.post("/obj", body_options(body, "application/json"));
    EXPECT_EQ(r.status(), status);
    if (status == 400) {
      EXPECT_NE(r.body().find("The request body is not"), std::string::npos) << r.body();
    }
  }
}

TEST(WebClientAddress, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  const std::vector<std::string> trusted = {"10.0.0.5", "10.0.0.6"};
  struct Case {
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"203.0.113.9", "", "203.0.113.9"},
      {"203.0.113.9", "1.2.3.4", "203.0.113.9"},        // an untrusted peer's claim is ignored
      {"10.0.0.5", "1.2.3.4", "1.2.3.4"},
      {"10.0.0.5", "6.6.6.6, 1.2.3.4", "1.2.3.4"},      // the client's own claim on the left
      {"10.0.0.5", "1.2.3.4, 10.0.0.6", "1.2.3.4"},     // through two trusted proxies
      {"10.0.0.5", " , ", "10.0.0.5"},
      {"10.0.0.5", "10.0.0.6", "10.0.0.6"},
  };
  for (const auto& c : cases) EXPECT_EQ(client_address_of(c.peer, c.forwarded, trusted), c.client) << c.forwarded;

  AppConfig config;
  config.trusted_proxies = {"127.0.0.1"};
  App app(config);
  // Prints both addresses, since the header changes client_address() while remote_addr stays the
  // peer of the connection.
  app.route("/who", {"GET"}, "who", [](Request& r) { return text(r.client_address() + " " + r.remote_addr); });
  LiveServer server(app);
  LoopbackConnection conn(server.port());
  conn.send_all("GET /who HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.7\r\nConnection: close\r\n\r\n");
  EXPECT_NE(conn.read_answer().find("198.51.100.7 127.0.0.1"), std::string::npos);
}

}  // namespace
