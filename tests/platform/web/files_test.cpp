// Download headers, safe file names, and file answers that outlive their directory entry.
#include "support.h"

#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <future>

using namespace vx::web;
using namespace vx::web::testing;
namespace fs = std::filesystem;

namespace {

TEST(WebFiles, ContentDispositionNames) {
  struct Case {
    const char* name;
    const char* header;
  };
  const Case cases[] = {
      {"report.pdf", "attachment; filename=\"report.pdf\""},
      {"a\"b\\c\r\nd\x01.pdf", "attachment; filename=\"a_b_c__d\x01.pdf\""},
      {"\xC5\x9E" "ube raporu.xlsx",
       "attachment; filename=\"Sube raporu.xlsx\"; filename*=UTF-8''%C5%9Eube%20raporu.xlsx"},
      {"r\xC3\xA9sum\xC3\xA9\".csv", "attachment; filename=\"resume_.csv\"; filename*=UTF-8''r%C3%A9sum%C3%A9_.csv"},
      {"Sat\xC4\xB1\xC5\x9F \xC3\x96zeti.pdf",
       "attachment; filename=\"Satis Ozeti.pdf\"; filename*=UTF-8''Sat%C4%B1%C5%9F%20%C3%96zeti.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content_disposition("attachment", c.name), c.header);
  }
}

// The result holds no separator, but it can be empty: ".." and "" both give "", so a caller has to
// handle an empty name. A slash turns into an underscore while a backslash is dropped, hence
// "a/b\c" gives "a_bc". Letters that decompose keep their base letter, whereas the dotless i
// vanishes ("sube_rmak.csv"), unlike in the Content-Disposition fallback, where it becomes a plain
// i.
TEST(WebFiles, SecureFilename) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"My cool movie.mov", "My_cool_movie.mov"},
      {"../../../etc/passwd", "etc_passwd"},
      {"i contain cool \xC3\xBCml\xC3\xA4uts.txt", "i_contain_cool_umlauts.txt"},
      {"\xC5\x9Fube \xC4\xB1rmak.csv", "sube_rmak.csv"},
      {"  ._hidden_. ", "hidden"},
      {"a/b\\c", "a_bc"},
      {"tab\tand\nnewline", "tab_and_newline"},
      {"\xEF\xAC\x81le.txt", "file.txt"},
      {"..", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(secure_filename(c.in), c.out);
  }
}

TEST(WebFiles, SafeJoin) {
  EXPECT_EQ(safe_join("/data", "a/./b.txt"), fs::path("/data/a/b.txt"));
  // A refused path comes back as a result that tests false. "a/.." and "." do not climb out of
  // /data, but they name the folder itself and are refused too, as is a backslash inside a name.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "a\\b", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(safe_join("/data", bad));
  }
}

// The handler keeps the raw promise pointer, so the promise must outlive the app; null leaves the
// close callback out. A promise can be set once, so an app made with one serves a single /export
// request.
std::unique_ptr<App> make_download_app(const fs::path& dir, std::promise<void>* closed) {
  auto app = std::make_unique<App>();
  app->route("/export", {"GET"}, "export", [dir, closed](Request&) {
    fs::path file = dir / "export.csv";
    vx::os::atomic_write_file(file, std::string(200000, 'x') + "end");
    // The callback runs after the handler has returned, so it captures the path by value.
    after_this_request([file](Response&) { fs::remove(file); });  // deleted once the answer is built
    SendFileOptions o;
    o.as_attachment = true;
    o.download_name = "Dışa aktarım.csv";
    Response r = send_file(file, o);
    if (closed) r.call_on_close([closed] { closed->set_value(); });
    return r;
  });
  return app;
}

class WebDownloads : public ::testing::TestWithParam<std::string> {};

TEST_P(WebDownloads, FileDeletedAfterTheAnswerIsBuiltStillArrivesWhole) {
  TempDir dir;
  std::promise<void> closed;
  // The folder and the promise are declared before the app and the transport, so they are
  // destroyed after both.
  auto app = make_download_app(dir.path, &closed);
  auto transport = make_transport(GetParam(), *app);
  Reply r = transport->get("/export");
  EXPECT_EQ(r.status, 200);
  // 200000 bytes of filler plus the three of "end", so a body cut short fails on its size and on
  // its ending.
  EXPECT_EQ(r.body.size(), 200003u);
  EXPECT_TRUE(r.body.ends_with("end"));
  EXPECT_EQ(r.headers.get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.get("Content-Disposition"),
            "attachment; filename=\"Disa aktarim.csv\"; filename*=UTF-8''D%C4%B1%C5%9Fa%20aktar%C4%B1m.csv");
  EXPECT_FALSE(fs::exists(dir.path / "export.csv"));
  // The close callback may run on a server thread after the client has its answer, so the test
  // waits for it, with a bound so that a lost callback fails instead of hanging.
  EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the close callback never ran";
}

// A Range request gets the bytes it names (206); a range past the end 416; another unit, a range
// that does not read (ignored, as RFC 9110 asks), several ranges and a stale If-Range the whole
// file.
TEST_P(WebDownloads, ByteRangesOfAFile) {
  TempDir dir;
  vx::os::atomic_write_file(dir.path / "p.png", "0123456789");
  App app;
  app.route("/f", {"GET"}, "f", [&](Request&) { return send_file(dir.path / "p.png"); });
  auto transport = make_transport(GetParam(), app);
  // The file has 10 bytes, offsets 0 to 9. "-3" means the last three, 7 to 9; "-30" asks for more
  // than there is and is clamped to 0 to 9; "8-100" is clamped to 8 to 9; "10-" starts just past
  // the last byte and is the one 416.
  struct Case {
    std::string range, if_range;
    int status;
    std::string body, content_range;
  } cases[] = {
      {"bytes=2-4", "", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", "", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", "", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", "", 206, "89", "bytes 8-9/10"},
      {"bytes=-30", "", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", "", 416, "", ""},
      {"bytes=0-1,4-5", "", 200, "0123456789", ""},
      {"Bytes=2-4", "", 206, "234", "bytes 2-4/10"},
      {"items=0-1", "", 200, "0123456789", ""},
      {"bytes=abc", "", 200, "0123456789", ""},
      {"bytes=5-2", "", 200, "0123456789", ""},
      {"bytes=2-4", "\"stale\"", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range + " " + c.if_range);
    Call call{"GET", "/f", {}, {}};
    call.headers.set("Range", c.range);
    if (!c.if_range.empty()) call.headers.set("If-Range", c.if_range);
    const Reply r = transport->send(call);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    // Answers with the whole file must have no Content-Range, yet still announce Accept-Ranges.
    // The 416 answer is checked for status and body alone.
    if (c.status != 416) {
      EXPECT_EQ(r.headers.get("Content-Range"), c.content_range);
      EXPECT_EQ(r.headers.get("Accept-Ranges"), "bytes");
    }
  }
  // If-Range naming the current copy keeps the range.
  const Reply whole = transport->get("/f");
  Call again{"GET", "/f", {}, {}};
  again.headers.set("Range", "bytes=0-0");
  again.headers.set("If-Range", whole.headers.get("ETag"));
  const Reply first = transport->send(again);
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.body, "0");
}

// The parameter is the name handed to make_transport, so both download tests run once in process
// and once over a socket.
INSTANTIATE_TEST_SUITE_P(Transports, WebDownloads, ::testing::Values("client", "socket"));

TEST(WebFiles, SendBytesAndMissingFiles) {
  App app;
  // The /gone route ends in a 500 on purpose; the empty logger keeps that failure out of the test
  // output.
  app.set_exception_logger([](const Request&, std::exception_ptr) {});
  app.route("/bytes", {"GET"}, "bytes", [](Request&) {
    SendFileOptions o;
    o.as_attachment = true;
    o.download_name = "rapor.pdf";
    return send_bytes("%PDF-1.7", o);
  });
  app.route("/gone", {"GET"}, "gone", [](Request&) { return send_file("/nonexistent/file.txt"); });
  // The same absence gives two answers: a path the handler chose itself fails as a 500, while a
  // name taken from the URL is a plain 404.
  app.route("/dir/<path:name>", {"GET"}, "dir", [](Request& r) {
    return send_from_directory("/nonexistent", r.view_args["name"].get<std::string>());
  });
  TestClient client(app);
  TestResponse bytes = client.get("/bytes");
  EXPECT_EQ(bytes.body(), "%PDF-1.7");
  EXPECT_EQ(bytes.content_type(), "application/pdf");
  EXPECT_EQ(bytes.header("Content-Disposition"), "attachment; filename=\"rapor.pdf\"");
  EXPECT_EQ(client.get("/gone").status(), 500);
  EXPECT_EQ(client.get("/dir/x.txt").status(), 404);
}

}  // namespace
