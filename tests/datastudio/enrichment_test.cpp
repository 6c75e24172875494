// Plug-in suggestions against the fake language-model server: no default provider means no
// call; posted samples reach an online provider masked; the JSON list inside the reply is the
// answer; failures answer an empty list.
#include "datastudio/enrichment.h"
#include "data/plugins/plugins.h"
#include "ds_test_support.h"
#include "support/fake_model_server.h"

namespace vx::datastudio::testing {
namespace {

using test_support::FakeModelReply;
using test_support::FakeModelServer;

// Each test writes the settings file, queues replies on the fake server and then asks through the
// application's route. Replies must be queued before the request that consumes them.
class Enrichment : public DataStudioTest {
 protected:
  static void settings(const Json& value) { test_support::write_json_file(env()->config_dir() / "ai_settings.json", value); }
  static Json online(const FakeModelServer& server) {
    return Json{{"default_provider", "local"},
                {"providers", {{"local", {{"enabled", true}, {"base_url", server.base_url() + "/v1"}, {"model", "m"}}}}}};
  }
  // The status is checked here, so the tests below compare bodies alone. A missing provider and a
  // failed model call also answer 200, with the outcome in the body.
  static Json ask(const Json& body, const std::string& role = "user") {
    auto res = client(role).post("/datastudio/api/enrichment_suggestions", json_body(body));
    EXPECT_EQ(res.status(), 200) << res.body();
    return res.json();
  }
};

// The three samples take different paths through masking: a person's name under a name column, an
// address inside free text, and a plain number.
const Json kColumns = Json::parse(R"({"column_info": [{"name": "customername", "sample": "Ahmet Yılmaz"},
                                                      {"name": "note", "sample": "write to ahmet@example.com"},
                                                      {"name": "amount", "sample": 12.5}]})");

TEST_F(Enrichment, NoProviderNoCallAndSamplesLeaveMasked) {
  FakeModelServer server;
  settings(Json::object());
  EXPECT_EQ(plain(ask(kColumns)), plain(Json{{"error", "no_ai_configured"}, {"message", "Varsayılan AI sağlayıcısı yapılandırılmamış."}}));
  EXPECT_TRUE(server.requests().empty());

  settings(online(server));
  // The list is wrapped in chatter on both sides, so parsing the whole reply as JSON would fail.
  server.push(FakeModelReply::text({"Here you go: [ {\"plugin_id\": \"geo\", \"title\": \"T\"} ] thanks"}));
  EXPECT_EQ(plain(ask(kColumns)), plain(Json::parse(R"([{"plugin_id": "geo", "title": "T"}])")));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto sent = server.last_request().body_json();
  const std::string prompt = sent["messages"].back()["content"];
  EXPECT_EQ(sent["messages"][0]["content"], enrichment_system_message(false));
  EXPECT_EQ(prompt.find("Ahmet"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("ahmet@example.com"), std::string::npos) << prompt;
  // The name is replaced by a placeholder as a whole, while in the note the address is masked
  // within its text. The number must stay readable.
  EXPECT_NE(prompt.find("- Column: 'customername', Sample Value: 'IDCOL1_0001'"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("[email_masked]"), std::string::npos);
  EXPECT_NE(prompt.find("- Column: 'amount', Sample Value: '12.5'"), std::string::npos);
  EXPECT_NE(prompt.find("Kullanılabilir Pluginler:"), std::string::npos);

  // The reply forms that are not a list of suggestions.
  server.push(FakeModelReply::text({"{\"a\": 1}"}));
  EXPECT_EQ(plain(ask(kColumns)), plain(Json{{"a", 1}}));
  server.push(FakeModelReply::text({"no json here"}));
  EXPECT_EQ(ask(kColumns), Json::array());
  server.push(FakeModelReply::error(500));
  EXPECT_EQ(ask(kColumns), Json::array()) << "a failed exchange is no JSON";
  // This text is treated as a failure marker and gives an error object, unlike the HTTP 500 above,
  // which gives an empty list.
  server.push(FakeModelReply::text({"AI Error"}));
  EXPECT_EQ(plain(ask(kColumns)), plain(Json{{"error", "ai_error"}, {"message", "AI yanıt vermedi."}}));
  // The ask without a provider added nothing, and neither the 500 nor the unusable texts were
  // retried.
  EXPECT_EQ(server.requests().size(), 5u) << "one call per request";
}

// The rejected shapes are a top-level list, a column_info that isn't a list, a column without a
// sample and a column that isn't an object.
TEST_F(Enrichment, BodiesThatAreNotColumnLists) {
  for (const Json& body : {Json::parse("[1]"), Json::parse(R"({"column_info": "x"})"), Json::parse(R"({"column_info": [{"name": "a"}]})"),
                           Json::parse(R"({"column_info": [1]})")}) {
    auto res = client().post("/datastudio/api/enrichment_suggestions", json_body(body));
    EXPECT_EQ(res.status(), 400) << body.dump();
  }
}

TEST(EnrichmentText, TheListInsideAReply) {
  // A match must be a list of objects. In the second case the inner [1] must not end it and the
  // stray bracket after y must not extend it; in the third, [1, 2] is passed over. An empty list
  // counts as no match.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"[{\"a\": 1}]", "[{\"a\": 1}]"},
      {"x [ \n {\"a\": [1]} , {\"b\": 2} \n] y ] z", "[ \n {\"a\": [1]} , {\"b\": 2} \n]"},
      {"[1, 2] then [ {\"a\": 1}]", "[ {\"a\": 1}]"},
      {"[]", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(json_list_in(reply), expected) << reply;
}

}  // namespace
}  // namespace vx::datastudio::testing
