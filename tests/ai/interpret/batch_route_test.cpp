// /api/batch_generate through the whole application against the fake language-model server:
// the refusals in their order, hostile bodies, the approval and masking rule, the suggestions
// built from the model's answer over the health-check fixture, and no provider at all.
#include "data/subjects/fixture_dataset.h"
#include "app/users/heavy_requests.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "platform/web/test_client.h"
#include "support/fake_model_server.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <thread>

#include <set>

namespace vx::ai {
namespace {

namespace fs = std::filesystem;
using test_support::FakeModelReply;
using test_support::json_body;
using vx::json::Json;

// Posts to one route as different users and checks the answers, the prompts recorded by a fake
// model server and the summary line in the log. A small table built in memory serves as an
// ordinary dataset, next to the built-in health-check dataset. SetUp leaves no provider
// configured, so a test that wants model calls must first call online_provider. The last test
// replaces the slot limits of the whole process and has to put them back.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "batch-route-secret");
  return *made;
}

// This dataset has no entry in subjects.json. User 5 may use it although the allowed subjects of
// that account do not list its id.
const Json kFixture{{"subject_id", -99901}, {"etl_id", "health-check-sales-fixture-v1"}};

// Prose and a code fence surround the array, so the route has to dig it out. Each object also
// prepares a later check: the first has no description, the second an empty title, the third a
// description with blanks at both ends.
std::string three_specs() {
  return R"(Here are the charts:
```json
[
 {"title": "Sales by Country", "chart_family": "bar", "x_dimension": "country",
  "measures": [{"column": "sales", "aggregation": "sum"}]},
 {"title": "", "chart_family": "line", "x_dimension": "orderdate", "time_grain": "month",
  "measures": [{"column": "sales", "aggregation": "sum"}]},
 {"title": "Lines", "description": "  Share of product lines.  ", "chart_family": "pie", "x_dimension": "productline",
  "measures": [{"column": "*", "aggregation": "count"}]}
]
```)";
}

// User 6 may read subject 3, which holds the datasets; user 5 may read subject 4, which has none.
// The same body can thus be sent once with access and once without.
class BatchRoute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    frame::Frame df = frame::Frame::from_columns({{"customer_name", frame::Column::strings({"ACME", "Beta"})},
                                                  {"amount", frame::Column::float64({1.5, 3})}});
    ASSERT_TRUE(store::create_table_from_dataframe(df, "batch_sales"));
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }
  void SetUp() override {
    // Removing ai_settings.json matters most: it returns each test to the state without a
    // provider, on which the tests that do not call online_provider rely.
    for (const char* f : {"subjects.json", "users.json", "ai_settings.json"}) fs::remove(env->config_dir() / f);
    // etl-gone is registered but its table is not created anywhere, which gives a dataset that is
    // known by name and cannot be loaded.
    test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 3, "name": "Satış", "etl": [{"id": "etl-batch", "duckdb_table": "batch_sales"},
                                         {"id": "etl-gone", "duckdb_table": "no_such_table"}]},
      {"id": 4, "name": "Finans", "etl": []}]})"));
    test_support::write_json_file(env->config_dir() / "users.json", J(R"({
      "ayse": {"id": 5, "role": "user", "allowed_subjects": ["4"]},
      "mehmet": {"id": 6, "role": "user", "allowed_subjects": ["3"]}})"));
    test_support::sign_in_as(ayse, 5, "ayse", "user");
    test_support::sign_in_as(mehmet, 6, "mehmet", "user");
  }
  // The entry is called "local", yet it stands under providers and is treated as an online one.
  // The section decides, not the name, and with it the approval rule applies.
  void online_provider() {
    Json entry{{"base_url", server.base_url() + "/v1"}, {"model", "m1"}, {"api_key", "k"}, {"enabled", true}};
    Json settings{{"default_provider", "local"}, {"providers", Json{{"local", entry}}}};
    test_support::write_json_file(env->config_dir() / "ai_settings.json", settings);
  }
  std::pair<int, Json> post(web::TestClient& c, const Json& body) {
    web::TestResponse r = c.post("/api/batch_generate", json_body(body));
    return {r.status(), json::loads(r.body().empty() ? "null" : r.body())};
  }
  // Sends the text as it stands, so that broken JSON can be posted too. An answer that does not
  // parse is returned as its first 80 bytes and can be shown in the failure message.
  std::pair<int, Json> post_raw(web::TestClient& c, const std::string& text) {
    web::TestRequestOptions o;
    o.body = text;
    o.content_type = "application/json";
    web::TestResponse r = c.post("/api/batch_generate", o);
    Json parsed;
    try {
      parsed = json::loads(r.body());
    } catch (const json::ParseError&) {
      parsed = r.body().substr(0, 80);
    }
    return {r.status(), parsed};
  }
  test_support::FakeModelServer server;
  web::TestClient ayse{app()}, mehmet{app()}, nobody{app()};
};

// Each request passes the checks before it and fails at the next: sign-in, a dataset being named,
// the dataset being known and readable, and last the approval.
TEST_F(BatchRoute, RefusalsInTheirOrder) {
  online_provider();
  EXPECT_EQ(post(nobody, kFixture), std::make_pair(401, J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})")));
  const Json none = J(R"({"error": "Veri seti seçilmedi."})");
  const Json unknown = J(R"({"error": "Veri seti yüklenemedi."})");
  EXPECT_EQ(post(ayse, Json::object()), std::make_pair(400, none));
  // The dataset id may come from etl_id or from period, as the requests below show. Blanks in one
  // and nothing in the other count as no choice.
  EXPECT_EQ(post(ayse, J(R"({"subject_id": 3, "etl_id": "  ", "period": ""})")), std::make_pair(400, none));
  EXPECT_EQ(post(ayse, J(R"({"subject_id": 3, "etl_id": "no-such-dataset"})")), std::make_pair(404, unknown));
  // Another subject's dataset reads as unknown, before the approval is looked at.
  EXPECT_EQ(post(ayse, J(R"({"subject_id": 3, "etl_id": "etl-batch"})")), std::make_pair(404, unknown));
  EXPECT_EQ(post(ayse, J(R"({"subject_id": 3, "period": "etl-batch", "dataset_approved": true})")),
            std::make_pair(404, unknown));
  // This user may read the subject, but the table does not exist. The answer is 404 although no
  // approval was sent, so loading the dataset comes before the approval check.
  EXPECT_EQ(post(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-gone"})")), std::make_pair(404, unknown));
  // The text "false" has to be read as a refusal; a plain test for a non-empty string would take
  // it as an approval.
  const auto refused = post(mehmet, J(R"({"subject_id": 3, "period": "etl-batch", "dataset_approved": "false"})"));
  EXPECT_EQ(refused.first, 400);
  EXPECT_NE(refused.second["error"], "chart_wizard.dataset_approval_required") << "translated";
  EXPECT_TRUE(server.requests().empty()) << "no model call for a refusal";

  // Hostile bodies are refused or read as empty, never a failure of the server.
  for (const char* text : {"[1]", "\"x\"", "null", "1e999999", "{\"etl_id\": [1, 2]}", "{\"etl_id\": {\"a\": 1}}",
                           "{\"subject_id\": 1e400, \"etl_id\": 5}", "not json", "{"}) {
    const auto [status, body] = post_raw(mehmet, text);
    // Either code will do, because some bodies fail as a whole and others merely lead to an
    // unknown dataset. What counts is that none gives 200 or a 5xx.
    EXPECT_TRUE(status == 400 || status == 404) << text << " -> " << status << " " << body.dump();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BatchRoute, SuggestionsOfDifferentFamiliesWithoutIdentifierValues) {
  online_provider();
  server.set_default(FakeModelReply::text({three_specs()}));
  // The text "yes" counts as approval. user_request is present but blank, and the route must not
  // fall back to message, whose text is searched for in the prompt below.
  const auto [status, body] = post(ayse, {{"subject_id", -99901}, {"etl_id", "health-check-sales-fixture-v1"},
                                          {"dataset_approved", "yes"}, {"user_request", "   "}, {"message", "ignored"}});
  ASSERT_EQ(status, 200) << body.dump();
  ASSERT_EQ(server.requests().size(), 1u) << "three objects: one call; " << body.dump();
  const Json& charts = body["charts"];
  ASSERT_EQ(charts.size(), 3u);
  std::set<std::string> families;
  for (const Json& c : charts) {
    families.insert(c["chart_type"].get<std::string>());
    EXPECT_EQ(c["code"], "");
    EXPECT_EQ(c["chart_type"], c["metric_spec"]["chart_family"]);
  }
  EXPECT_EQ(families, (std::set<std::string>{"bar", "line", "pie"}));
  EXPECT_EQ(charts[0]["title"], "Sales by Country");
  // The second object has an empty title, so its place in the list gives the name: index 1 becomes
  // "Chart 2".
  EXPECT_EQ(charts[1]["title"], "Chart 2");
  EXPECT_EQ(charts[1]["metric_spec"]["title"], "") << "the default title stays out of the metric spec";
  EXPECT_EQ(charts[2]["description"], "Share of product lines.");
  // The model gave no description here. The sentence is put together from the spec: bar becomes
  // "Çubuk grafik", the dimension is country and sum becomes "toplam".
  EXPECT_EQ(charts[0]["description"], "Çubuk grafik, country bazında toplam gösterir.");
  EXPECT_EQ(charts[0]["metric_spec"]["description"], "") << "the generated sentence stays out of the metric spec";

  // The prompt the server received: masked, so no customer name of the fixture, and the blank
  // request is empty although a message was sent.
  const Json sent = server.requests()[0].body_json();
  const std::string prompt = sent["messages"].back()["content"];
  EXPECT_EQ(sent["messages"][0]["content"], "JSON dizisi döndür. Her spec farklı chart_family kullanmalı.");
  // Builds the same data that the route used, so the names to look for come from the fixture and
  // are not copied into the test.
  const frame::Frame fixture = admin::build_health_check_fixture_dataframe();
  const frame::Column& names = fixture.column("customername");
  // Checks the name of every row and stops at the first one found. An empty name would fail as
  // well, since an empty string is found at position 0.
  for (std::size_t r = 0; r < fixture.num_rows(); ++r) {
    const Json name = names.json_at(r);
    ASSERT_TRUE(name.is_string());
    ASSERT_EQ(prompt.find(name.get<std::string>()), std::string::npos) << name;
  }
  EXPECT_NE(prompt.find("IDCOL"), std::string::npos);
  // The line break follows the label at once, so the blanks of user_request were trimmed away.
  EXPECT_NE(prompt.find("Kullanıcı Odağı: \n"), std::string::npos);
  EXPECT_EQ(prompt.find("ignored"), std::string::npos);

  // English session: English system message and generated description.
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  // Drops the Turkish request, so that index 0 below is the English one.
  server.reset();
  server.set_default(FakeModelReply::text({three_specs()}));
  const auto [en_status, en_body] = post(ayse, {{"subject_id", -99901}, {"etl_id", "health-check-sales-fixture-v1"},
                                                {"dataset_approved", true}});
  ASSERT_EQ(en_status, 200);
  EXPECT_EQ(en_body["charts"][0]["description"], "The bar chart shows total by country.");
  EXPECT_EQ(server.requests()[0].body_json()["messages"][0]["content"],
            "Return JSON array. Each spec must use a different chart_family.");
}

TEST_F(BatchRoute, LocalRulesAndNoProvider) {
  // No provider: 200 with an empty list, no request made.
  env->take_lines();
  // subject_id is the text "3" here and matches the number 3. No approval is sent and none is
  // needed, because no online provider is configured.
  const auto [status, body] = post(mehmet, J(R"({"subject_id": "3", "etl_id": "etl-batch"})"));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body.dump(), R"({"charts":[],"success":true})");
  EXPECT_TRUE(server.requests().empty());
  bool summary = false;
  for (const std::string& l : env->take_lines()) summary |= l == "[AI_BATCH_GENERATE] subject_id=3 etl_id=etl-batch specs=0 charts=0";
  EXPECT_TRUE(summary);

  // Asked for approval or masking without an online provider.
  EXPECT_EQ(post(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-batch", "require_dataset_approval": "on"})")).first, 400);
  EXPECT_EQ(post(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-batch", "require_dataset_approval": "0"})")).first, 200);
}

// The limits belong to the process, not to this fixture, so the last line restores them from the
// environment for the tests that run afterwards.
TEST_F(BatchRoute, WaitsForAHeavyRequestSlot) {
  users::reset_heavy_slots({.total = 1, .per_user = 1, .wait = std::chrono::milliseconds(0)});
  {
    // Takes the single slot in the name of user 6, the account that then posts. With a wait of
    // zero the request is turned away at once with 503; the end of the block frees the slot for
    // the next request.
    const auto held = users::heavy_slots().acquire("6");
    ASSERT_TRUE(held);
    EXPECT_EQ(post(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-batch"})")).first, 503);
  }
  EXPECT_EQ(post(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-batch"})")).first, 200);

  // With room to wait, the request waits for the slot and is answered once it is free; meanwhile
  // the account is told that one of its requests waits, and nobody else's count changes.
  users::reset_heavy_slots({.total = 1, .per_user = 1, .wait = std::chrono::milliseconds(60000)});
  // A second session of account 6, because the first client is busy in the other thread. It also
  // shows that the waiting count belongs to the account and not to the session.
  web::TestClient looking{app()};
  test_support::sign_in_as(looking, 6, "mehmet", "user");
  const auto waiting_of = [](web::TestClient& c) {
    web::TestResponse r = c.get("/api/heavy_wait");
    EXPECT_EQ(r.status(), 200) << r.body();
    return json::loads(r.body())["waiting"].get<int>();
  };
  {
    // Held by another account this time, so the request of user 6 is stopped by the total limit
    // and not by the limit per user.
    auto held = users::heavy_slots().acquire("7");
    ASSERT_TRUE(held);
    // The post blocks until a slot is free and therefore needs its own thread. The loop below
    // polls until the count shows the request waiting, so the slot is not given back too early.
    std::thread waiter([&] { EXPECT_EQ(post(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-batch"})")).first, 200); });
    while (waiting_of(looking) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(waiting_of(ayse), 0);
    // The slot must be released before the join. The other way round, the join would last until
    // the 60 seconds of waiting had run out, and the request would not get its 200.
    held.reset();
    waiter.join();
  }
  EXPECT_EQ(waiting_of(looking), 0);
  EXPECT_EQ(nobody.get("/api/heavy_wait").status(), 401);
  users::reset_heavy_slots(users::heavy_limits_from_environment());
}

}  // namespace
}  // namespace vx::ai
