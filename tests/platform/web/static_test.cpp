// The static-file route: content types, conditional GET, paths that try to leave the folder,
// and the override folder for selected files.
#include "demo_app.h"
#include "support.h"

#include "platform/os/files.h"

#include <gtest/gtest.h>

using namespace vx::web;
using namespace vx::web::testing;
namespace fs = std::filesystem;

namespace {

// Exercises the static route with the demo application's own files and with folders built for a
// single test. The expected bodies are read from disk or written by the test itself, so the route
// is compared with the real content. Conditional requests replay the validators taken from a first
// answer. The escape test runs over two transports and mixes paths that must be refused with a few
// that must still work, so that refusing everything would not pass.
TEST(WebStatic, ServesFilesWithTheirTypes) {
  auto app = make_demo_app();
  TestClient client(*app);
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/static/css/app.css", "text/css; charset=utf-8"},
      {"/static/js/app.js", "text/javascript; charset=utf-8"},
      {"/static/images/company_logo.png", "image/png"},
      {"/static/images/dot.svg", "image/svg+xml"},
      {"/static/notes.txt", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TestResponse r = client.get(c.path);
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.content_type(), c.type);
    // "/static/" is 8 characters long, so substr(8) turns "/static/css/app.css" into
    // "css/app.css", the path within the folder.
    EXPECT_EQ(r.body(), vx::os::read_file(demo_static_folder() / std::string(c.path).substr(8)));
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(r.header("Last-Modified").empty());
  }
}

TEST(WebStatic, ConditionalGet) {
  auto app = make_demo_app();
  TestClient client(*app);
  TestResponse first = client.get("/static/css/app.css");
  std::string modified = first.header("Last-Modified"), etag = first.header("ETag");
  ASSERT_FALSE(etag.empty());
  struct Case {
    const char* header;
    std::string value;
    int status;
  };
  // The file is newer than 1990, so that date gets a full answer; an unreadable date is ignored
  // instead of causing an error. If-None-Match may list several tags, and one match is enough for
  // a 304.
  const Case cases[] = {
      {"If-Modified-Since", modified, 304},
      {"If-Modified-Since", "Mon, 01 Jan 1990 00:00:00 GMT", 200},
      {"If-Modified-Since", "not a date", 200},
      {"If-None-Match", etag, 304},
      {"If-None-Match", "\"other\", " + etag, 304},
      {"If-None-Match", "\"other\"", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header) + ": " + c.value);
    TestRequestOptions o;
    o.headers.add(c.header, c.value);
    TestResponse r = client.get("/static/css/app.css", o);
    EXPECT_EQ(r.status(), c.status);
    if (c.status == 304) {
      EXPECT_EQ(r.body(), "");
    }
  }
}

// The parameter is the name of the transport that carries the requests.
class WebStaticEscapes : public ::testing::TestWithParam<std::string> {};

TEST_P(WebStaticEscapes, PathsLeavingTheFolderAre404) {
  TempDir dir;
  fs::path root = dir.path / "static";
  fs::create_directories(root / "css");
  vx::os::atomic_write_file(root / "css" / "site.css", "a{}");
  // Lies right beside the static folder, so a single ".." that got through would reach it.
  vx::os::atomic_write_file(dir.path / "secret.txt", "secret");
  // One link leads out of the folder and one stays within it. Only the first may be refused, so
  // the decision has to rest on where a link ends, not on its being a link.
  fs::create_symlink(dir.path / "secret.txt", root / "outside.txt");
  fs::create_symlink(root / "css" / "site.css", root / "inside.css");
  AppConfig config;
  config.static_folder = root;
  auto app = make_demo_app(config);
  auto transport = make_transport(GetParam(), *app);

  // Escapes are tried plainly and percent-encoded: %2e is a dot, %2f a slash, %5c a backslash and
  // %00 a zero byte. The last two entries, a folder and a missing file, must get the same 404.
  const char* refused[] = {
      "/static/../secret.txt",
      "/static/css/../../secret.txt",
      "/static/%2e%2e/secret.txt",
      "/static/..%2fsecret.txt",
      "/static/css%2f..%2f..%2fsecret.txt",
      "/static/%2fetc%2fpasswd",
      "/static//etc/passwd",
      "/static/css/..%5c..%5csecret.txt",
      "/static/css/site.css%00.png",
      "/static/outside.txt",
      "/static/css",
      "/static/missing.css",
  };
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    Reply r = transport->get(path);
    EXPECT_EQ(r.status, 404);
    // Several of these paths contain the word themselves, so an error page that repeated the path
    // would fail here as well.
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
  }
  EXPECT_EQ(transport->get("/static/inside.css").body, "a{}");
  EXPECT_EQ(transport->get("/static/./css/site.css").body, "a{}");
  // HEAD must report the length a GET would have, 3 bytes for "a{}", while sending no body.
  Reply head = transport->send({"HEAD", "/static/css/site.css", {}, {}});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.headers.get("Content-Length"), "3");
}

INSTANTIATE_TEST_SUITE_P(Transports, WebStaticEscapes, ::testing::Values("client", "socket"));

TEST(WebStatic, OverrideFolderWinsWhileItHoldsTheFile) {
  TempDir dir;
  auto app = make_demo_app();
  // Registered while the folder is still empty: the shipped logo is served until a file appears,
  // and then the new one wins without registering again.
  app->add_static_override("images/company_logo.png", dir.path);
  TestClient client(*app);
  std::string shipped = vx::os::read_file(demo_static_folder() / "images" / "company_logo.png");
  EXPECT_EQ(client.get("/static/images/company_logo.png").body(), shipped);
  // The override folder repeats the path below the static folder, so the images folder is needed
  // inside it.
  fs::create_directories(dir.path / "images");
  vx::os::atomic_write_file(dir.path / "images" / "company_logo.png", "uploaded logo");
  EXPECT_EQ(client.get("/static/images/company_logo.png").body(), "uploaded logo");
  EXPECT_EQ(client.get("/static/notes.txt").body(), "plain notes\n") << "other files still come from the static folder";
}

}  // namespace
