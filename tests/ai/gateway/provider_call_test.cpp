// The single AI call over ai_settings.json and the fake model server: the three reply forms,
// which client and credential each provider gets, the replaceable slot, and the time-out test.
#include "ai/gateway/provider_call.h"
#include "ai/gateway/stream_markers.h"
#include "app/foundation/stored_secrets.h"
#include "platform/http/client.h"
#include "platform/web/app.h"
#include "platform/web/response.h"
#include "platform/web/test_client.h"
#include "support/fake_model_server.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <system_error>

namespace vx::ai {
namespace {

using test_support::FakeModelReply;
using test_support::FakeModelServer;

vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

// Replaces the whole file, so nothing of an earlier test's settings is left. The settings are read
// anew on each call, which makes the change take effect at once.
void settings(const Json& value) { test_support::write_json_file(env->config_dir() / "ai_settings.json", value); }

// Builds settings with a single provider that is also the default. The entry is taken by value so
// that "enabled" can be added; without that flag the provider would not resolve and no request
// would go out.
Json provider(const std::string& id, Json entry) {
  entry["enabled"] = true;
  return Json{{"default_provider", id}, {"providers", {{id, entry}}}};
}

TEST(ProviderCall, NoProviderMeansNoRequest) {
  FakeModelServer server;
  // Nothing set, a default that is null, and a provider that has an address but is not enabled.
  // The last one points at the running server, so the empty request list below proves that it was
  // passed over and not just unreachable.
  const Json cases[] = {Json::object(), Json{{"default_provider", nullptr}},
                        Json{{"default_provider", "x"}, {"providers", {{"x", {{"base_url", server.base_url()}}}}}}};
  for (const Json& s : cases) {
    settings(s);
    ProviderReply r = call_default_provider_with_prompt("hi");
    // This reply has no "provider" key, unlike a successful one.
    EXPECT_EQ(r.to_json(), json::loads(R"({"text": "AI Error", "confidence": 0})")) << s.dump();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ProviderCall, ReplyForms) {
  FakeModelServer server;
  // The key is stored encrypted, as a saved setting would be, and the request checked below has to
  // carry the clear "k1".
  settings(provider("local", {{"base_url", server.base_url() + "/v1"}, {"model", "m1"}, {"api_key", foundation::encrypt_text("k1")}}));
  struct Case {
    const char* name;
    FakeModelReply reply;
    Json expected;
  };
  // A reply is either the whole text or the failure, never both. Each chunk is judged by its
  // beginning: "ok " is collected, then "Error: x" matches the prefix, replaces it and sets the
  // confidence to 0. An answer without text still counts as a success, with the fixed confidence
  // of 85.
  const Case cases[] = {
      {"answer", FakeModelReply::text({"Mer", "haba"}), json::loads(R"({"text": "Merhaba", "confidence": 85, "provider": "local"})")},
      {"empty answer", FakeModelReply::text({}), json::loads(R"({"text": "", "confidence": 85, "provider": "local"})")},
      {"text then failure keeps only the failure",
       FakeModelReply::body({R"(data: {"choices":[{"delta":{"content":"a"}}]})", R"(data: {"choices":[]})"}),
       json::loads(R"({"text": "Error: unexpected answer: empty 'choices'", "confidence": 0})")},
      {"refused key", FakeModelReply::error(401), json::loads(R"({"text": "Error: HTTP Error 401: Unauthorized", "confidence": 0})")},
      {"a chunk that happens to begin with Error:", FakeModelReply::text({"ok ", "Error: x"}),
       json::loads(R"({"text": "Error: x", "confidence": 0})")},
  };
  for (const Case& c : cases) {
    server.push(c.reply);
    EXPECT_EQ(call_default_provider_with_prompt("p").to_json(), c.expected) << c.name;
  }
  // Index 0 is the request of the first case in the table; the server has kept one for each.
  const auto r = server.requests();
  EXPECT_EQ(r[0].header("authorization"), "Bearer k1") << "decrypted on the way out";
  EXPECT_EQ(r[0].body_json()["messages"], json::loads(R"([{"role": "user", "content": "p"}])")) << "no system message";
  EXPECT_EQ(r[0].body_json()["model"], "m1");

  server.push(FakeModelReply::text({"x"}));
  // With a system text given, it goes in front of the prompt as message 0.
  call_default_provider_with_prompt("p", "sys");
  EXPECT_EQ(server.last_request().body_json()["messages"][0], json::loads(R"({"role": "system", "content": "sys"})"));

  server.push(FakeModelReply::quiet());
  // The limit passed here reaches the client. Its error text comes back as the reply and is then
  // recognised as a time-out, so the two wordings have to stay in step.
  ProviderReply late = call_default_provider_with_prompt("p", std::nullopt, 0.3);
  EXPECT_EQ(late.text, "Error: timed out");
  EXPECT_TRUE(_is_timeout_exception(late.text));
}

TEST(ProviderCall, EachProviderItsClient) {
  FakeModelServer server;
  // The relay: Ollama lines, its key as the bearer credential.
  settings(provider("oxaaicloud", {{"domain", server.base_url()}, {"api_key", "relay-key"}, {"model", "r"}}));
  server.push(FakeModelReply::text({"relay"}));
  EXPECT_EQ(call_default_provider_with_prompt("p").text, "relay");
  // The entry holds only the bare server address; the /api/proxy.php part is added when the
  // provider is resolved. The key is stored in the clear here and is used as it is.
  EXPECT_EQ(server.last_request().path, "/api/proxy.php");
  EXPECT_EQ(server.last_request().header("authorization"), "Bearer relay-key");
  // Azure: the api-key header and the api version of the entry.
  settings(provider("azure_openai", {{"endpoint", server.base_url()}, {"deployment", "d"}, {"api_key", "az"}, {"api_version", "2025-01-01"}}));
  server.push(FakeModelReply::text({"az"}));
  EXPECT_EQ(call_default_provider_with_prompt("p").text, "az");
  EXPECT_EQ(server.last_request().path, "/openai/deployments/d/chat/completions");
  EXPECT_EQ(server.last_request().query, "api-version=2025-01-01");
  EXPECT_EQ(server.last_request().header("api-key"), "az");
  // The page's Azure provider: the endpoint by the generic rule, its deployment added.
  settings(provider("azure", {{"endpoint", server.base_url() + "/"}, {"deployment", " dep "}, {"api_key", "az2"}}));
  server.push(FakeModelReply::text({"page"}));
  EXPECT_EQ(call_default_provider_with_prompt("p").text, "page");
  // The slash after the endpoint and the blanks around " dep " are gone from the path. With no
  // api_version in the entry, the default version is sent.
  EXPECT_EQ(server.last_request().path, "/openai/deployments/dep/chat/completions");
  EXPECT_EQ(server.last_request().query, "api-version=2024-10-21");
  EXPECT_EQ(server.last_request().header("api-key"), "az2");
}

TEST(ProviderCall, TheSlotTakesAScriptedProvider) {
  // With empty settings the built-in call can only answer "AI Error", so any other text must come
  // from the scripted one.
  settings(Json::object());
  {
    // The script returns its own arguments, so one comparison shows that prompt, system text and
    // limit all arrive unchanged. The limit is cast to int because std::to_string would write 90
    // as "90.000000".
    ScopedProviderCall scripted([](const std::string& prompt, const std::optional<std::string>& system, double timeout) {
      return ProviderReply{prompt + "|" + system.value_or("-") + "|" + std::to_string(static_cast<int>(timeout)), 85, "scripted"};
    });
    EXPECT_EQ(call_default_provider_with_prompt("p", "s", 90).to_json(),
              json::loads(R"({"text": "p|s|90", "confidence": 85, "provider": "scripted"})"));
  }
  // The inner block has ended, and the destructor of the scoped object has restored the call. A
  // test therefore cannot leave its script behind for the next one.
  EXPECT_EQ(call_default_provider_with_prompt("p").text, "AI Error") << "the built-in call is back";
}

TEST(ProviderCall, TimeoutTest) {
  // The parameter is auto so that the exception keeps its concrete type; make_exception_ptr stores
  // a copy of the static type it is given.
  auto ptr = [](auto e) { return std::make_exception_ptr(e); };
  // A time-out is recognised by exception type, by error code or by words in the message, whatever
  // their case. A null pointer is simply not a time-out.
  EXPECT_TRUE(_is_timeout_exception(ptr(http::TimeoutError())));
  EXPECT_TRUE(_is_timeout_exception(ptr(std::system_error(std::make_error_code(std::errc::timed_out)))));
  EXPECT_TRUE(_is_timeout_exception(ptr(std::runtime_error("Read TIMEOUT"))));
  EXPECT_FALSE(_is_timeout_exception(std::exception_ptr()));
  // For plain text the words alone decide, so "504: Gateway Timeout" counts as a time-out while
  // status 500 does not.
  const std::pair<const char*, bool> texts[] = {{"Error: timed out", true}, {"  Timed Out ", true}, {"", false},
                                                {"Error: HTTP Error 500: Internal Server Error", false},
                                                {"Error: HTTP Error 504: Gateway Timeout", true}};
  for (const auto& [text, expected] : texts) EXPECT_EQ(_is_timeout_exception(std::string_view(text)), expected) << text;
}

TEST(ProviderCall, ChatProviderErrorAnswersInTheRequestLanguage) {
  web::App app(web::AppConfig{.secret_key = "x"});
  // The helper is called inside a real route because it takes the language from the current
  // request. The path part selects which exception it is given.
  app.route("/e/<kind>", {"GET"}, "e", [](web::Request& request) {
    const bool timeout = request.view_args.value("kind", "") == "timeout";
    // A time-out becomes status 504 and any other exception 502. The first argument has to turn up
    // in the message shown to the user.
    auto [body, status] = _ai_chat_provider_error("intent", timeout ? std::make_exception_ptr(http::TimeoutError())
                                                                    : std::make_exception_ptr(std::runtime_error("boom")));
    return web::jsonify(body, status);
  });
  web::TestClient client(app);
  web::TestResponse t = client.get("/e/timeout");
  EXPECT_EQ(t.status(), 504);
  const std::string text = json::loads(t.body())["error"];
  // The test sets no language, and the Turkish wording comes back. Only the stem is searched for,
  // which leaves the word ending free.
  EXPECT_NE(text.find("zaman aşım"), std::string::npos) << text;
  EXPECT_NE(text.find("intent"), std::string::npos);
  EXPECT_EQ(client.get("/e/other").status(), 502);
}

TEST(StreamMarkers, Table) {
  // The type is trimmed and put in capitals, and null becomes empty. The message is
  // percent-encoded by its UTF-8 bytes, so ş turns into %C5%9F, while ~ _ . - stay as they are.
  // Encoding ">" as %3E keeps a message from closing the comment early, and %0A keeps the marker
  // on one line.
  const std::tuple<Json, Json, std::string> cases[] = {
      {"STATUS", "a b/c", "<!-- VEXORANT_STATUS:a%20b%2Fc -->\n"},
      {"status", "ş~_.-", "<!-- VEXORANT_STATUS:%C5%9F~_.- -->\n"},
      {" error ", "", "<!-- VEXORANT_ERROR: -->\n"},
      {nullptr, nullptr, "<!-- VEXORANT_: -->\n"},
      {"x", "a\nb: -->", "<!-- VEXORANT_X:a%0Ab%3A%20--%3E -->\n"},
  };
  for (const auto& [type, message, expected] : cases) EXPECT_EQ(_stream_text_marker(type, message), expected);
  EXPECT_EQ(_stream_status_marker("x"), "<!-- VEXORANT_STATUS:x -->\n");
  EXPECT_EQ(_stream_error_marker("x"), "<!-- VEXORANT_ERROR:x -->\n");
  // The block carries compact JSON with the keys in the order given and ş left as it is, unlike
  // the request bodies, which escape it. The two line breaks in front belong to the block.
  EXPECT_EQ(_stream_metric_spec_block(json::loads(R"({"title": "Satış --> x", "n": [1, 2]})")),
            "\n\n<!-- METRIC_SPEC_START {\"title\":\"Satış --> x\",\"n\":[1,2]} METRIC_SPEC_END -->");
}

}  // namespace
}  // namespace vx::ai
