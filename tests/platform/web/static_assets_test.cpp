// Static files for browsers: pre-compressed copies chosen by Accept-Encoding (never a stale one),
// content-versioned URLs with a year-long cache, and static answers that never touch the session.
#include "demo_app.h"
#include "support.h"

#include "platform/os/files.h"
#include "platform/web/static_assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace vx::web;
using namespace vx::web::testing;
namespace fs = std::filesystem;

namespace {

// Exercises static-file answers against a real folder that StaticSite creates, fills and
// compresses with the build's script. Compressed bodies are decoded independently of the server,
// by zlib or by the brotli program, and compared with the source text, so both the script and that
// program must be available when the tests run. The decoders return a marker text instead of
// failing, so a bad body shows up as an unequal comparison. Tests that edit a file then compress
// again or wait, because the chosen copy and the version in a URL both follow the file on disk.
std::string gunzip(const std::string& in) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper and nothing else, so a body in
  // plain zlib format is reported as not gzip.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "<inflate init failed>";
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buffer[1 << 14];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is the room left over, so the difference is what this round produced. Input that
    // is cut short ends the loop with an error code instead of Z_STREAM_END and yields the marker
    // below.
    out.append(buffer, sizeof buffer - zs.avail_out);
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

// Decoded by the brotli program, as a browser would decode the bytes.
std::string unbrotli(const fs::path& dir, const std::string& in) {
  // The file names are fixed, so each call overwrites the files of the one before; two decodes
  // must not share a folder at the same time.
  const fs::path packed = dir / "answer.br";
  vx::os::atomic_write_file(packed, in);
  const std::string command = "brotli -d -c '" + packed.string() + "' > '" + (dir / "answer.out").string() + "'";
  if (std::system(command.c_str()) != 0) return "<not brotli>";
  return vx::os::read_file(dir / "answer.out");
}

// The copies made the way the build makes them.
void compress_folder(const fs::path& folder) {
  // ASSERT_EQ works only in a function that returns void. A failure leaves this function alone:
  // the caller carries on, with the test already marked as failed.
  const std::string command = std::string(VX_SOURCE_DIR) + "/scripts/compress-static '" + folder.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A temporary static folder and an application serving it. Member order matters: root is built
// from dir, so dir comes first, and app comes last so that it is destroyed while the folder's
// owner still exists. The css is 2013 bytes, nearly all one letter, so its compressed copies are
// sure to be smaller.
struct StaticSite {
  TempDir dir;
  fs::path root = dir.path / "static";
  std::string css = std::string(2000, 'a') + "{color:#123}\n";
  std::unique_ptr<App> app;

  StaticSite() {
    fs::create_directories(root / "css");
    vx::os::atomic_write_file(root / "css" / "site.css", css);
    vx::os::atomic_write_file(root / "logo.png", "\x89PNG not compressed");
    // Runs after both files are written, since copies can be made only of what is already there,
    // and before the application serves its first request.
    compress_folder(root);
    AppConfig config;
    config.static_folder = root;
    app = make_demo_app(config);
  }
};

TEST(WebStaticAssets, AcceptEncodingTable) {
  struct Case {
    const char* header;
    bool br, gzip;
  };
  // The less obvious rules: names ignore case and surrounding spaces, x-gzip counts as gzip, a q
  // of zero in any spelling refuses, and a q that is not a number refuses too. An entry for a
  // coding beats the wildcard, so "br;q=0, *" gives gzip without br.
  const Case cases[] = {
      {"", false, false},
      {"gzip", false, true},
      {"gzip, deflate, br", true, true},
      {"GZIP;q=0.5", false, true},
      {"gzip;q=0, br", true, false},
      {"br;q=0.000", false, false},
      {"*", true, true},
      {"*;q=0", false, false},
      {"br;q=0, *", false, true},
      {"identity", false, false},
      {"gzip;q=abc", false, false},
      {" x-gzip ; q=1 ", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    AcceptedEncodings a = accepted_encodings(c.header);
    EXPECT_EQ(a.br, c.br);
    EXPECT_EQ(a.gzip, c.gzip);
  }
}

TEST(WebStaticAssets, SendsTheCompressedCopyTheClientAccepts) {
  StaticSite site;
  TestClient client(*site.app);
  struct Case {
    const char* accept;
    const char* encoding;
  };
  // A null accept sends no header at all. With "gzip, br" both have equal weight and br is chosen,
  // although gzip is named first.
  const Case cases[] = {{nullptr, ""}, {"gzip", "gzip"}, {"gzip, br", "br"}, {"br;q=0, gzip", "gzip"}, {"gzip;q=0", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept ? c.accept : "(none)");
    TestRequestOptions o;
    if (c.accept) o.headers.add("Accept-Encoding", c.accept);
    TestResponse r = client.get("/static/css/site.css", o);
    ASSERT_EQ(r.status(), 200);
    EXPECT_EQ(r.header("Content-Encoding"), c.encoding);
    EXPECT_EQ(r.content_type(), "text/css; charset=utf-8");
    // Vary is expected on the uncompressed answers too; otherwise a cache could hand one client's
    // form of the file to a client that accepts another.
    EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body().size()));
    const std::string encoding = c.encoding;
    const std::string decoded = encoding == "gzip" ? gunzip(r.body())
                                : encoding == "br" ? unbrotli(site.dir.path, r.body())
                                                   : r.body();
    EXPECT_EQ(decoded, site.css);
    if (!encoding.empty()) {
      EXPECT_LT(r.body().size(), site.css.size());
    }
  }
  TestRequestOptions gzip;
  gzip.headers.add("Accept-Encoding", "gzip, br");
  TestResponse png = client.get("/static/logo.png", gzip);
  EXPECT_EQ(png.header("Content-Encoding"), "");
  EXPECT_EQ(png.header("Vary"), "") << "an image has no compressed copy to vary by";
}

TEST(WebStaticAssets, AnEditedFileIsSentAsItIsUntilItsCopiesAreMadeAgain) {
  StaticSite site;
  TestClient client(*site.app);
  // The pause gives the edited file a modification time later than that of the copies made by
  // StaticSite.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string edited = "b{color:red}\n";
  vx::os::atomic_write_file(site.root / "css" / "site.css", edited);
  TestRequestOptions o;
  o.headers.add("Accept-Encoding", "gzip, br");
  // The copies on disk still hold the old css here, so any Content-Encoding would mean outdated
  // content was sent.
  TestResponse stale = client.get("/static/css/site.css", o);
  EXPECT_EQ(stale.header("Content-Encoding"), "");
  EXPECT_EQ(stale.body(), edited);
  compress_folder(site.root);
  TestResponse fresh = client.get("/static/css/site.css", o);
  EXPECT_EQ(fresh.header("Content-Encoding"), "br");
  EXPECT_EQ(unbrotli(site.dir.path, fresh.body()), edited);
}

TEST(WebStaticAssets, VersionedUrlsAreCachedForAYearAndMoveOnWithTheContent) {
  StaticSite site;
  TestClient client(*site.app);
  const std::string url = site.app->url_for("static", {{"filename", "css/site.css"}});
  ASSERT_TRUE(url.starts_with("/static/css/site.css?v=")) << url;
  // The version is 16 characters long: 23 for the path with "?v=" plus 16 makes 39.
  EXPECT_EQ(url.size(), std::string("/static/css/site.css?v=").size() + 16);
  // A file that does not exist gets a plain URL without a version, not an error.
  EXPECT_EQ(site.app->url_for("static", {{"filename", "css/missing.css"}}), "/static/css/missing.css");

  TestResponse versioned = client.get(url);
  // 31536000 seconds are 365 days. Such a long life is right only because changed content gets a
  // different URL.
  EXPECT_EQ(versioned.header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(versioned.body(), site.css);
  TestResponse plain = client.get("/static/css/site.css");
  EXPECT_EQ(plain.header("Cache-Control"), "no-cache");
  EXPECT_FALSE(plain.header("ETag").empty());
  TestResponse wrong = client.get("/static/css/site.css?v=0000000000000000");
  EXPECT_EQ(wrong.header("Cache-Control"), "no-cache") << "an old version's URL must not pin the new content";

  // Pages look at an asset again at most once a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  vx::os::atomic_write_file(site.root / "css" / "site.css", "changed{}\n");
  // The new content gives a new URL with the long cache life, while the old URL, whose version no
  // longer matches, drops to no-cache.
  const std::string moved = site.app->url_for("static", {{"filename", "css/site.css"}});
  EXPECT_NE(moved, url);
  EXPECT_EQ(client.get(moved).header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(client.get(url).header("Cache-Control"), "no-cache");
}

// The versioned URLs a request thread keeps belong to one application and follow the file as the
// shared versions do: another application (also one made where an earlier one was) and another
// thread see their own file's version, and a change shows within a second on every thread.
TEST(WebStaticAssets, VersionedUrlsKeptPerThreadFollowTheirApplicationAndTheFile) {
  auto url_of = [](const App& app) { return app.url_for("static", {{"filename", "css/site.css"}}); };
  // Adding 3 steps over "?v=", leaving the bare version; the URL must carry one.
  auto version_of = [](const std::string& url) { return url.substr(url.find("?v=") + 3); };
  std::string first_url;
  {
    // The inner scope destroys this application before the second is built, so the second may be
    // placed at the same address. Kept URLs that were told apart by address alone would then be
    // mixed up.
    StaticSite first;
    first_url = url_of(*first.app);
    ASSERT_EQ(url_of(*first.app), first_url);
  }
  StaticSite second;
  // Written before the second application is first asked for the URL, so no wait is needed for the
  // change to show.
  vx::os::atomic_write_file(second.root / "css" / "site.css", "other{}\n");
  const std::string second_url = url_of(*second.app);
  EXPECT_NE(version_of(second_url), version_of(first_url)) << "a later application must not answer from the first one's";
  EXPECT_EQ(second.app->static_file_url("css/site.css"), second_url);

  std::string on_other_thread;
  // A new thread starts with nothing kept. The immediate join makes it safe to read the captured
  // string afterwards without a lock.
  std::thread([&] { on_other_thread = url_of(*second.app); }).join();
  EXPECT_EQ(on_other_thread, second_url);

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  vx::os::atomic_write_file(second.root / "css" / "site.css", "changed again{}\n");
  // The new thread asks first, then this one, which still keeps the earlier URL. Both must arrive
  // at the same new version.
  std::thread([&] { on_other_thread = url_of(*second.app); }).join();
  const std::string moved = url_of(*second.app);
  EXPECT_NE(moved, second_url);
  EXPECT_EQ(on_other_thread, moved);
}

TEST(WebStaticAssets, StaticAnswersNeverCarryTheSession) {
  StaticSite site;
  // A hook that reads the session on every request, as the application's hooks do.
  site.app->before_request([](Request&) -> std::optional<Response> {
    (void)current_session().data();
    // Returning no response lets the request go on to its route, after the session has been read.
    return std::nullopt;
  });
  TestClient client(*site.app);
  client.post("/session/set", form_options({{"user_id", "5"}, {"permanent", "1"}}));
  TestResponse page = client.get("/session/get");
  EXPECT_NE(page.header("Set-Cookie"), "") << "a permanent session is refreshed on pages";
  EXPECT_NE(page.header("Vary").find("Cookie"), std::string::npos);
  // The missing file covers the error answer, which must leave the session out as well.
  for (const char* path : {"/static/css/site.css", "/static/logo.png", "/static/missing.css"}) {
    SCOPED_TRACE(path);
    TestResponse r = client.get(path);
    EXPECT_EQ(r.header("Set-Cookie"), "");
    // Looks for the word Cookie instead of an empty header, because the css answer rightly varies
    // by Accept-Encoding.
    EXPECT_EQ(r.header("Vary").find("Cookie"), std::string::npos);
  }
}

}  // namespace
