// The three streaming clients against the fake model server: addresses and headers sent, the
// answer forms read, and every failure ending the stream as one "Error: " chunk.
#include "ai/gateway/provider_clients.h"
#include "support/closed_port.h"
#include "support/fake_model_server.h"

#include <gtest/gtest.h>

namespace vx::ai {
namespace {

using test_support::FakeModelReply;
using test_support::FakeModelServer;

// Pulls a stream until it is used up, then asks once more, since a finished stream has to stay
// finished. The loop tests the optional and not the text, so an empty chunk is kept and does not
// end the reading.
std::vector<std::string> drain(ChunkStream stream) {
  std::vector<std::string> out;
  while (auto chunk = stream.next()) out.push_back(*chunk);
  EXPECT_EQ(stream.next(), std::nullopt);
  return out;
}

// One message for each role the clients treat differently. The letter ş is there to show how text
// outside ASCII is escaped in the request body.
const std::vector<ChatMessage> kMessages = {{"system", "be brief"}, {"user", "Merhaba ş"}, {"assistant", "ok"}};

using Lines = std::vector<std::string>;

TEST(OpenAiCompatibleClient, ReadsEventsUntilDone) {
  FakeModelServer server;
  struct Case {
    const char* name;
    FakeModelReply reply;
    Lines expected;
  };
  // Only lines starting with "data: ", blank included, are read as events, which is why "data:{"
  // and a plain JSON answer yield nothing. A missing "choices" is passed over, but an empty list
  // is a failure. Texts already handed out before a failure stay in the result, so that case gives
  // "a" and then the error.
  const Case cases[] = {
      {"scripted chunks", FakeModelReply::text({"Mer", "haba"}), {"Mer", "haba"}},
      {"events after [DONE] ignored",
       FakeModelReply::body({R"(data: {"choices":[{"delta":{"content":"a"}}]})", "data: [DONE]",
                             R"(data: {"choices":[{"delta":{"content":"b"}}]})"}),
       {"a"}},
      {"comments, event lines, blank lines and data: without blank skipped",
       FakeModelReply::body({": keep-alive", "event: x", "", R"(data:{"choices":[{"delta":{"content":"no"}}]})", "data: ",
                             R"(data: {"choices":[{"delta":{"content":"yes"}}]})"}),
       {"yes"}},
      {"a plain JSON answer yields nothing", FakeModelReply::body({R"({"choices":[{"message":{"content":"x"}}]})"}), {}},
      {"no choices yields nothing, null content too",
       FakeModelReply::body({R"(data: {"id":1})", R"(data: {"choices":[{"delta":{"content":null}}]})",
                             R"(data: {"choices":[{"delta":{"content":"z"}}]})"}),
       {"z"}},
      {"empty choices fails after the texts before",
       FakeModelReply::body({R"(data: {"choices":[{"delta":{"content":"a"}}]})", R"(data: {"choices":[]})"}),
       {"a", "Error: unexpected answer: empty 'choices'"}},
      {"payload not JSON", FakeModelReply::body({"data: {nope"}), {}},
      {"status 500", FakeModelReply::error(500), {"Error: HTTP Error 500: Internal Server Error"}},
      {"status 401", FakeModelReply::error(401), {"Error: HTTP Error 401: Unauthorized"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(c.reply);
    // The base address ends in a slash here, and the path checked below shows that it does not
    // lead to a double one.
    Lines got = drain(call_openai_compatible("", server.base_url() + "/v1/", "m", kMessages));
    // The wording after the prefix comes from the JSON parser, so only "Error: " is checked. The
    // empty list in the table is not compared for this case.
    if (std::string(c.name) == "payload not JSON") {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].starts_with("Error: "));
      continue;
    }
    EXPECT_EQ(got, c.expected);
  }
  // The server keeps the requests of all cases, and index 0 belongs to the first one. The ASSERT
  // keeps the indexing below from running on an empty list.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  // An empty key still sends the header (the server's header reader trims the blank after "Bearer").
  EXPECT_EQ(requests[0].header("authorization"), "Bearer");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"model": "m", "messages": [{"role": "system", "content": "be brief"}, {"role": "user", "content": "Merhaba \u015f"}, )"
            R"({"role": "assistant", "content": "ok"}], "stream": true})");
}

TEST(OpenAiCompatibleClient, AddressesAndFailures) {
  FakeModelServer server;
  // An address that already ends in /chat/completions, with or without a slash after it, is not
  // extended a second time.
  for (const std::string& base : {server.base_url() + "/v1/chat/completions/", server.base_url() + "/v1/chat/completions"}) {
    server.push(FakeModelReply::text({"x"}));
    EXPECT_EQ(drain(call_openai_compatible("k", base, "m", kMessages)), Lines{"x"});
    EXPECT_EQ(server.last_request().path, "/v1/chat/completions");
    EXPECT_EQ(server.last_request().header("authorization"), "Bearer k");
  }
  server.push(FakeModelReply::text({"x"}));
  // Passing AzureOptions moves the key from the bearer header to "api-key" and adds the version as
  // a query. Left at their defaults, the options send 2024-10-21.
  drain(call_openai_compatible("azure-key", server.base_url() + "/openai/deployments/d", "m", kMessages, 5, AzureOptions{}));
  EXPECT_EQ(server.last_request().path, "/openai/deployments/d/chat/completions");
  EXPECT_EQ(server.last_request().query, "api-version=2024-10-21");
  EXPECT_EQ(server.last_request().header("api-key"), "azure-key");
  EXPECT_FALSE(server.last_request().has_header("authorization"));

  // A missing address is reported through the stream like any other failure. Callers therefore
  // have one place to look for errors.
  Lines empty_base = drain(call_openai_compatible("k", "", "m", kMessages));
  ASSERT_EQ(empty_base.size(), 1u);
  EXPECT_TRUE(empty_base[0].starts_with("Error: ")) << empty_base[0];

  // Nothing listens on this port, so the connection itself fails before any answer exists.
  Lines refused = drain(call_openai_compatible("k", "http://127.0.0.1:" + std::to_string(test_support::closed_port()), "m", kMessages));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("Error: "));

  // A connection dropped mid-answer: the texts that arrived, then the failure.
  FakeModelReply cut = FakeModelReply::text({"a", "b", "c"});
  // Two of the three texts get through before the connection drops, so the stream has three
  // chunks: "a", "b" and the error.
  cut.cut_after = 2;
  server.push(cut);
  Lines dropped = drain(call_openai_compatible("k", server.base_url(), "m", kMessages));
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_EQ(Lines(dropped.begin(), dropped.begin() + 2), (Lines{"a", "b"}));
  EXPECT_TRUE(dropped[2].starts_with("Error: ")) << dropped[2];

  server.push(FakeModelReply::quiet());
  // The server takes the request and stays silent, so the limit of 0.3 seconds ends the call. The
  // exact wording matters: _is_timeout_exception recognises a time-out by this text.
  Lines silent = drain(call_openai_compatible("k", server.base_url(), "m", kMessages, 0.3));
  EXPECT_EQ(silent, Lines{"Error: timed out"});
}

TEST(GeminiClient, ServerSentEventsWithTheKeyInTheQueryOnly) {
  FakeModelServer server;
  server.push(FakeModelReply::text({"Mer", "", "haba"}));
  // The empty text in the middle is passed on as a chunk of its own, so a consumer of this client
  // has to cope with empty chunks.
  EXPECT_EQ(drain(call_google_gemini("secret-key", "gemini-x", kMessages, 5, server.base_url())), (Lines{"Mer", "", "haba"}));
  const auto r = server.last_request();
  EXPECT_EQ(r.path, "/v1beta/models/gemini-x:streamGenerateContent");
  EXPECT_EQ(r.query, "alt=sse&key=secret-key");
  EXPECT_FALSE(r.has_header("authorization"));
  // The system message is left out; the assistant turn is "model".
  EXPECT_EQ(r.body, R"({"contents": [{"role": "user", "parts": [{"text": "Merhaba \u015f"}]}, {"role": "model", "parts": [{"text": "ok"}]}]})");

  struct Case {
    const char* name;
    Lines body;
    Lines expected;
  };
  // Valid JSON of the wrong shape is treated in two ways. A list, or an object without
  // "candidates", is skipped; a bare number or an empty candidate list ends the stream with an
  // error.
  const Case cases[] = {
      {"parts without text yield nothing, lists too",
       {R"(data: {"candidates":[{"content":{"parts":[{"x":1},{"text":"t"}]}}]})", "data: [1]", R"(data: {"usage":1})"},
       {"t"}},
      {"a scalar event fails", {R"(data: {"candidates":[{"content":{"parts":[{"text":"a"}]}}]})", "data: 5"},
       {"a", "Error: unexpected answer: an event that is not an object"}},
      {"no candidate fails", {R"(data: {"candidates":[]})"}, {"Error: unexpected answer: no candidate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(FakeModelReply::body(c.body));
    EXPECT_EQ(drain(call_google_gemini("k", "m", kMessages, 5, server.base_url())), c.expected);
  }
  // The key is part of the request address here, so an error text quoting that address would show
  // it. Three statuses are tried, and the refused connection below covers a failure without any
  // HTTP answer.
  for (int status : {400, 403, 500}) {
    server.push(FakeModelReply::error(status));
    Lines failed = drain(call_google_gemini("secret-key", "m", kMessages, 5, server.base_url()));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].find("secret-key"), std::string::npos) << "the key never reaches a failure text";
  }
  Lines refused = drain(call_google_gemini("secret-key", "m", kMessages, 5,
                                           "http://127.0.0.1:" + std::to_string(test_support::closed_port())));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].find("secret-key"), std::string::npos) << refused[0];
}

TEST(OllamaNativeClient, LinesDoneAndTheNonStreamingFallback) {
  FakeModelServer server;
  // The replies are queued in order and used one per request; the request count tells whether the
  // second, non-streamed call was made.
  struct Case {
    const char* name;
    std::vector<FakeModelReply> replies;
    Lines expected;
    std::size_t requests;
  };
  // The field sets what the fake server answers to the non-streamed request, here an empty
  // content. The client then yields no chunk at all instead of an empty one.
  FakeModelReply fallback_empty = FakeModelReply::text({});
  fallback_empty.fallback = "";
  // The fallback is tied to a stream that ended without text. A failure does not trigger it:
  // status 500 stays at one request, and so does the blank line after "a". After "done" the rest
  // is not parsed, or "not json" would have added an error.
  const Case cases[] = {
      {"streamed lines", {FakeModelReply::text({"a", "b"})}, {"a", "b"}, 1},
      {"done on the first line ends the reading",
       {FakeModelReply::body({R"({"message":{"content":"ok"},"done":true})", "not json"})}, {"ok"}, 1},
      {"no text: one fallback request", {FakeModelReply::body({R"({"done":true})"}), FakeModelReply::text({"whole"})}, {"whole"}, 2},
      {"empty body: fallback with an empty content", {FakeModelReply::body({}), fallback_empty}, {}, 2},
      {"a blank line fails after the text", {FakeModelReply::body({R"({"message":{"content":"a"}})", "", "x"})}, {"a"}, 1},
      {"status 500", {FakeModelReply::error(500)}, {"Error: HTTP Error 500: Internal Server Error"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset the request count would include those of earlier cases.
    server.reset();
    for (const auto& r : c.replies) server.push(r);
    Lines got = drain(call_ollama_native("", server.base_url() + "/api/", "m", kMessages));
    // A blank line is no valid JSON, so unlike in the event streams above it is an error here. The
    // parser's wording is not fixed, so the prefix alone is checked.
    if (std::string(c.name) == "a blank line fails after the text") {
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0], "a");
      EXPECT_TRUE(got[1].starts_with("Error: "));
    } else {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(server.requests().size(), c.requests);
  }
  server.reset();
  // A "done" without text forces the fallback, so that both requests can be looked at: the first
  // asks for a stream, the second does not.
  server.push(FakeModelReply::body({R"({"done":true})"}));
  server.push(FakeModelReply::text({"w"}));
  drain(call_ollama_native("", server.base_url() + "/api/chat", "m", kMessages));
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, "/api/chat") << "an address ending in /chat is not extended";
  EXPECT_FALSE(r[0].has_header("authorization")) << "no key, no header";
  EXPECT_TRUE(r[0].body_json()["stream"].get<bool>());
  EXPECT_FALSE(r[1].body_json()["stream"].get<bool>());

  server.reset();
  server.push(FakeModelReply::text({"x"}));
  // An address ending in proxy.php is used as it stands, without /chat added. A key that is not
  // empty goes out as a bearer header.
  drain(call_ollama_native("relay-key", server.base_url() + "/api/proxy.php", "m", kMessages));
  EXPECT_EQ(server.last_request().path, "/api/proxy.php");
  EXPECT_EQ(server.last_request().header("authorization"), "Bearer relay-key");

  server.push(FakeModelReply::quiet());
  EXPECT_EQ(drain(call_ollama_native("", server.base_url(), "m", kMessages, 0.3)), Lines{"Error: timed out"});
}

// The request goes out with the first next(), not when the stream is created, so a stream that is
// never read costs nothing.
TEST(ChunkStream, CreatingSendsNothingAndStoppingDropsTheRest) {
  FakeModelServer server;
  server.push(FakeModelReply::text({"a", "b", "c"}));
  {
    // The block destroys the stream with two chunks still unread. The count after it shows that
    // giving up early neither fails nor sends a further request.
    ChunkStream stream = call_openai_compatible("", server.base_url(), "m", kMessages);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(stream.next(), "a");
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace vx::ai
