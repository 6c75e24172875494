// What a handler reads from a request (arguments, forms, uploads, JSON, cookies, peer) and the
// 4xx answers to bad input, through the in-process client and over a real socket.
#include "demo_app.h"
#include "support.h"
#include "support/attribute_escape.h"

#include <gtest/gtest.h>

using namespace vx::web;
using namespace vx::web::testing;

namespace {

// One request target packs many edge cases: a repeated key, a key without an equals sign, an empty
// value, a byte that is not UTF-8, an empty key and empty pairs from the trailing ampersands. The
// raw accessors must give back the bytes as sent, while path() and args() give decoded text.
TEST(WebRequest, ArgumentsKeepRawQueryAndDecodeValues) {
  Request r("GET", "/p%C3%A4th/x?a=1&a=2&b=%C5%9F+x&c&d=&bad=%FF&=v&&");
  EXPECT_EQ(r.path(), "/p\xC3\xA4th/x");
  EXPECT_EQ(r.raw_path(), "/p%C3%A4th/x");
  EXPECT_EQ(r.query_string(), "a=1&a=2&b=%C5%9F+x&c&d=&bad=%FF&=v&&");
  EXPECT_EQ(r.args().get("a"), "1");
  EXPECT_EQ(r.args().get_all("a"), (std::vector<std::string>{"1", "2"}));
  // The two escaped bytes join into one UTF-8 character, and the plus sign reads as a space.
  EXPECT_EQ(r.args().get("b"), "\xC5\x9F x");
  EXPECT_TRUE(r.args().contains("c"));
  // The key is present with an empty value, so the fallback must not be used; it is for absent
  // keys.
  EXPECT_EQ(r.args().get("d", "fallback"), "");
  // %FF decodes to a byte that can't occur in UTF-8, so it is replaced by U+FFFD, which is EF BF
  // BD in UTF-8.
  EXPECT_EQ(r.args().get("bad"), "\xEF\xBF\xBD");
  EXPECT_EQ(r.args().get(""), "v");
}

TEST(WebRequest, FormsUploadsJsonAndCookiesThroughTheClient) {
  auto app = make_demo_app();
  TestClient client(*app);
  Json urlencoded = client.post("/form?q=1", form_options({{"name", "Ayşe Yılmaz"}, {"tag", "a"}, {"tag", "b"}}))
                        .json();
  // Form fields come back as lists even when a name was sent once, so the repeated tag keeps both
  // values in order. The query argument below comes back as a plain string.
  EXPECT_EQ(urlencoded["form"], Json({{"name", {"Ayşe Yılmaz"}}, {"tag", {"a", "b"}}}));
  EXPECT_EQ(urlencoded["args"], Json({{"q", "1"}}));

  TestRequestOptions upload;
  upload.form = MultiDict{{"note", "n"}};
  // The explicit length of 8 matters: the data holds a NUL after six bytes, and a string built
  // from the literal alone would stop there.
  upload.files = {{"logo", "şirket logo.png", std::string("\x89PNG\r\n\0\x01", 8), "image/png"},
                  {"empty", "", "", "application/octet-stream"}};
  Json files = client.post("/form", upload).json();
  EXPECT_EQ(files["form"], Json({{"note", {"n"}}}));
  ASSERT_EQ(files["files"].size(), 2u);
  EXPECT_EQ(files["files"][0], Json({{"data", base64url_encode(std::string("\x89PNG\r\n\0\x01", 8))}, {"field", "logo"},
                                     {"filename", "şirket logo.png"}, {"type", "image/png"}}));
  // A part with an empty filename and no data still counts as a file. Browsers send such a part
  // for a file input left blank.
  EXPECT_EQ(files["files"][1]["filename"], "");

  EXPECT_EQ(client.post("/echo_json", json_options({{"k", {1, 2}}})).json(), Json({{"got", {{"k", {1, 2}}}}}));
  // A media type ending in +json is accepted as JSON, not just application/json.
  EXPECT_EQ(client.post("/echo_json", body_options("[1]", "application/vnd.api+json")).json(),
            Json({{"got", {1}}}));

  Json who = client.get("/whoami?x=%41").json();
  EXPECT_EQ(who["remote_addr"], "127.0.0.1");
  EXPECT_EQ(who["test_client"], true);
  // The handler sees the query undecoded: %41 stays as it is and does not become "A".
  EXPECT_EQ(who["query_string"], "x=%41");
  EXPECT_EQ(who["endpoint"], "whoami");
}

TEST(WebRequest, MultipartDetails) {
  const std::string body =
      "preamble\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"a\"\r\n\r\n"
      "line1\r\nline2\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"f\"; filename=\"fallback.txt\"; filename*=UTF-8''%C5%9Fema.txt\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "--XyZ is not a boundary here\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data\r\n\r\n"
      "unnamed part skipped\r\n"
      "--XyZ--\r\nepilogue";
  MultipartForm form = parse_multipart(body, "XyZ");
  // Line breaks inside a value are kept. Only the one directly before a delimiter belongs to the
  // delimiter and is dropped.
  EXPECT_EQ(form.fields.get("a"), "line1\r\nline2");
  ASSERT_EQ(form.files.size(), 1u);
  // The encoded filename* wins over the plain filename. The literal is split in two because the
  // "e" of "ema" would otherwise be read as another hex digit of \x9F.
  EXPECT_EQ(form.files.items()[0].filename, "\xC5\x9F" "ema.txt");
  // This content opens with the delimiter's text, but more words follow on the same line, so it is
  // data and not the end of the part.
  EXPECT_EQ(form.files.items()[0].data, "--XyZ is not a boundary here");
  // The part without a name adds neither a field nor a file, and the preamble and epilogue leave
  // no trace.
  EXPECT_EQ(form.fields.size(), 1u);
}

TEST(WebRequest, AMultipartBodyReadInAnyPiecesGivesTheSameForm) {
  // Streamed uploads arrive in pieces of any size: a delimiter, a part's headers or its line
  // break may be cut anywhere.
  const std::string body =
      "pre\r\n--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nline1\r\n--Xy-not --XyZ\r\n"
      "--XyZ  \r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n\r\n--Xy\r\n"
      "--XyZ--\r\nepilogue --XyZ";
  // The one-piece parse is the reference for the loop below, so its values are checked first.
  // Otherwise both ways of reading could agree on a wrong result.
  const MultipartForm whole = parse_multipart(body, "XyZ");
  ASSERT_EQ(whole.fields.get("a"), "line1\r\n--Xy-not --XyZ");
  ASSERT_EQ(whole.files.items().at(0).data, "\r\n--Xy");
  TempDir spool;
  for (bool to_disk : {false, true}) {
    // Both ends are included. At 0 the first piece is empty and the whole body goes in byte by
    // byte; at body.size() it goes in at once and the inner loop does not run.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      SCOPED_TRACE(std::to_string(cut) + (to_disk ? " to disk" : " in memory"));
      MultipartReader::Options options;
      options.spool_files = to_disk;
      options.spool_folder = spool.path;
      MultipartReader reader("XyZ", options);
      // Two pieces cut at `cut`, the second fed a byte at a time.
      reader.feed(std::string_view(body).substr(0, cut));
      for (std::size_t i = cut; i < body.size(); ++i) reader.feed(std::string_view(body).substr(i, 1));
      MultipartForm form = reader.finish();
      EXPECT_EQ(form.fields.items(), whole.fields.items());
      ASSERT_EQ(form.files.size(), 1u);
      // read() must give the same content wherever the data is kept; spooled is set only when the
      // file went to disk.
      EXPECT_EQ(form.files.items()[0].read(), "\r\n--Xy");
      EXPECT_EQ(form.files.items()[0].spooled != nullptr, to_disk);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(spool.path)) << "spooled files go with their form";
  MultipartReader::Options small;
  small.max_memory_bytes = 8;
  MultipartReader reader("XyZ", small);
  // The value of field "a" alone is 21 bytes against an allowance of 8. The error must come from
  // feed() itself, without waiting for finish().
  EXPECT_THROW(reader.feed(body), HttpError) << "fields beyond the memory allowance";
}

TEST(WebRequest, TheFrameworksJsonAnswerForm) {
  auto app = make_demo_app();
  TestClient client(*app);
  TestResponse r = client.get("/json");
  EXPECT_EQ(r.content_type(), "application/json");
  // Numbers JSON has no form for (infinities, NaN) are written as null: browsers read nothing else.
  EXPECT_EQ(r.body(), "{\"alpha\":\"\\u015f\",\"list\":[1.5,null,true],\"odd\":[null,null,null],\"zeta\":1}\n");
}

// The escaping of the framework's own pages, inside attributes, and the redirect page's link:
// its address reads back as the Location it points to.
TEST(WebResponse, EscapedTextStaysInsideItsAttribute) {
  const auto faults = vx::test_support::attribute_escape_faults([](std::string_view t) { return escape_html(t); });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  // The last target already contains "&amp;" as plain text. Its ampersand has to be escaped again,
  // or the link would read back with a bare "&" and differ from the Location.
  for (const char* target : {"/a?x=1&y='2'", "/\"quoted\" <b>", "/t%C3%BCr?q=a&amp;b"}) {
    SCOPED_TRACE(target);
    const Response r = redirect(target);
    const std::size_t at = r.body.find("href=\"");
    ASSERT_NE(at, std::string::npos) << r.body;
    // The search starts 6 characters on, just past href=" itself, and stops at the first raw
    // quote.
    const std::size_t end = r.body.find('"', at + 6);
    ASSERT_NE(end, std::string::npos) << r.body;
    // That quote must be the one that closes the tag. A quote from the target left unescaped would
    // be found first, with something other than ">" after it.
    EXPECT_EQ(r.body.compare(end, 2, "\">"), 0) << "the link's attribute ends early: " << r.body;
    EXPECT_EQ(vx::test_support::read_references(r.body.substr(at + 6, end - at - 6)), r.location()) << r.body;
  }
}

struct BadInput {
  const char* name;
  std::string path;
  // Empty means that no Content-Type header is sent, not that an empty one is.
  std::string content_type;
  std::string body;
  int extra_headers;  // headers of 1000 bytes each
  int status;
};

// The last rows depend on the limits set in the test that runs them: 11 fields against 10, 70 KiB
// against 64 KiB, and five 1000-byte headers against 4096 bytes. Change the two together.
std::vector<BadInput> bad_inputs() {
  std::string many_fields;
  for (int i = 0; i < 11; ++i) many_fields += "f" + std::to_string(i) + "=1&";
  return {
      {"multipart without boundary", "/form", "multipart/form-data", "--x\r\n\r\n", 0, 400},
      {"multipart truncated", "/form", "multipart/form-data; boundary=x",
       "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end", 0, 400},
      {"multipart boundary never appears", "/form", "multipart/form-data; boundary=x", "just bytes", 0, 400},
      {"multipart header without colon", "/form", "multipart/form-data; boundary=x",
       "--x\r\nno colon here\r\n\r\nv\r\n--x--\r\n", 0, 400},
      {"multipart headers never end", "/form", "multipart/form-data; boundary=x",
       "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n", 0, 400},
      {"json with a text content type", "/echo_json", "text/plain", "{\"a\":1}", 0, 415},
      {"json without a content type", "/echo_json", "", "{\"a\":1}", 0, 415},
      {"invalid json", "/echo_json", "application/json", "{\"a\":", 0, 400},
      {"empty json body", "/echo_json", "application/json", "", 0, 400},
      {"too many form fields", "/form", "application/x-www-form-urlencoded", many_fields, 0, 413},
      {"body over the limit", "/form", "application/octet-stream", std::string(70 * 1024, 'x'), 0, 413},
      {"headers over the limit", "/", "", "", 5, 431},
  };
}

class WebBadRequests : public ::testing::TestWithParam<std::string> {};

// All rows share one app and one transport, so a bad request that damaged the server's state would
// show up in a later row or in the closing requests.
TEST_P(WebBadRequests, AreAnswered4xxAndTheServerGoesOn) {
  AppConfig config;
  config.max_form_parts = 10;
  config.max_content_length = 64 * 1024;
  config.max_header_bytes = 4096;
  auto app = make_demo_app(config);
  auto transport = make_transport(GetParam(), *app);
  for (const auto& c : bad_inputs()) {
    SCOPED_TRACE(c.name);
    Call call{c.path == "/" ? "GET" : "POST", c.path, {}, c.body};
    if (!c.content_type.empty()) call.headers.add("Content-Type", c.content_type);
    // No filler exceeds the header limit by itself; only their sum does. The numbered names keep
    // them separate headers.
    for (int i = 0; i < c.extra_headers; ++i) call.headers.add("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
    EXPECT_EQ(transport->send(call).status, c.status);
  }
  EXPECT_EQ(transport->get("/").status, 200);
  // This endpoint reads the same kind of broken JSON without raising an error: the handler gets
  // null and no 400 is sent.
  Call silent{"POST", "/echo_json_silent", {{"Content-Type", "application/json"}}, "{oops"};
  EXPECT_EQ(transport->send(silent).body, "{\"got\":null}\n");
}

INSTANTIATE_TEST_SUITE_P(Transports, WebBadRequests, ::testing::Values("client", "socket"));

// These requests are written as raw text because they test what the server does with bytes that a
// well-behaved client would not produce.
TEST(WebBadRequests, TransportLevelRefusals) {
  auto app = make_demo_app();
  ServerOptions options;
  options.keep_alive_timeout_seconds = 1;  // refused connections without "close" end sooner
  LiveServer server(*app, options);
  struct Case {
    const char* name;
    std::string text;
  };
  // The last case declares a huge body but sends none, so the refusal has to come from the
  // Content-Length header alone; a server that waited for the body would have nothing to read.
  const Case cases[] = {
      {"garbage request line", "GARBAGE\r\n\r\n"},
      {"header line over the transport's limit",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\nConnection: close\r\n\r\n"},
      {"request target over the limit", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"unknown method", "BREW / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
      {"declared body over the limit",
       "POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = raw_exchange(server.port(), c.text);
    // Any 4xx status will do here, since the cases are about being refused and not about the exact
    // code.
    EXPECT_GE(r.status, 400);
    EXPECT_LT(r.status, 500);
  }
  Reply after = raw_exchange(server.port(), "GET /whoami HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(after.status, 200);
  // The handler reports that no test client was involved, which shows that the request came over
  // the real socket.
  EXPECT_NE(after.body.find("\"test_client\":false"), std::string::npos);
  EXPECT_NE(after.body.find("\"remote_addr\":\"127.0.0.1\""), std::string::npos);
}

}  // namespace
