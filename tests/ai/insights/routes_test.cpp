// The insight endpoints through the whole application, over a dataset taken from the real
// PostgreSQL test server, with the fake language-model server as the provider: the approval
// cycle of a dashboard with an AI Insight widget, what reaches the model (masked rows, only
// charts the requester may read), provider failures, saving, and the page insight under the
// datasets' own AI policies.
#include "data/etl/writer.h"
#include "data/sources/connection_registry.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "platform/os/files.h"
#include "platform/web/test_client.h"
#include "support/fake_model_server.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <regex>

namespace vx::ai {
namespace {

namespace fs = std::filesystem;
using test_support::FakeModelReply;
using test_support::json_body;
using vx::json::Json;

// Drives the whole application in process and checks its HTTP answers, the dashboards it stores
// and the prompts that a fake model server recorded. Two tables are loaded once for the suite,
// while the JSON configuration is rewritten before each test, so approvals, saved texts and
// provider settings do not carry over. The application object is shared by the tests; the model
// server and the clients are new for each one. A test arranges the configuration, sends requests
// as different readers, then looks at recorded prompts by index, so the number and order of model
// calls matter to the assertions that follow.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }
// Answers are written with sorted keys; stored records keep their order.
Json sorted(const Json& value) {
  // Goes through text: the dump orders the keys and the reparse gives a value in that order, so a
  // stored record can be compared with an answer by ==.
  json::DumpOptions o;
  o.sort_keys = true;
  return json::loads(json::dumps(value, o));
}

// Built on the first call, when the first fixture object creates its clients, and kept until the
// process ends. State that the application holds in memory therefore lasts from one test to the
// next; the files that SetUp rewrites do not.
web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "insight-route-secret");
  return *made;
}

// The duckdb_table names must match the tables made in SetUpTestSuite. Neither dataset has an
// ai_insight_policy; the page insight test adds one by position, so the order of the subjects
// matters too.
const char* kSubjects = R"({"subjects": [
  {"id": 1, "name": "Satış", "etl": [{"id": "etl-pg", "name": "Siparişler", "duckdb_table": "insight_pg_orders"}]},
  {"id": 2, "name": "Finans", "etl": [{"id": "etl-fin", "name": "Bütçe", "duckdb_table": "insight_fin"}]}]})";

// Widgets and requests name chart 1 as system_1. Chart 1 groups by customer_name, whose values the
// masking checks search for; the title of chart 2 is the mark that tells whether the finance chart
// got into a prompt.
const char* kCharts = R"({"charts": [
  {"id": 1, "title": "Müşteri tutarları", "subject_id": 1, "etl_id": "etl-pg", "chart_type": "bar",
   "metric_spec": {"chart_family": "bar", "x_dimension": "customer_name", "measures": [{"column": "amount", "aggregation": "sum"}]}},
  {"id": 2, "title": "Gizli bütçe", "subject_id": 2, "etl_id": "etl-fin", "chart_type": "bar",
   "metric_spec": {"chart_family": "bar", "x_dimension": "dept", "measures": [{"column": "cost", "aggregation": "sum"}]}}]})";

// d1 mixes charts of both subjects, so readers with different rights see different parts of it.
// One id is the number 5 where the others are text, d9 belongs to the subject that the plain user
// may not read, and d0 has a widget but no chart.
const char* kDashboards = R"([
  {"id": "d1", "name": "AI", "subject_id": 1, "layout": [
    {"id": "w1", "data-widget-type": "Chart", "data-chart-id": "system_1", "x": 0, "y": 0, "w": 6, "h": 3},
    {"id": "w2", "data-widget-type": "Chart", "data-chart-id": "system_2", "x": 6, "y": 0, "w": 6, "h": 3},
    {"id": "w3", "data-widget-type": "AIInsight", "x": 0, "y": 3, "w": 12, "h": 3}]},
  {"id": 5, "name": "Plain", "subject_id": 1, "layout": [{"id": "p1", "data-widget-type": "Chart", "data-chart-id": "system_1"}]},
  {"id": "d9", "name": "Other subject", "subject_id": 2, "layout": [{"id": "q1", "data-widget-type": "AIInsight"}]},
  {"id": "d0", "name": "No charts", "subject_id": 1, "layout": [{"id": "z1", "data-widget-type": "HTML"}]}])";

// Each test gets its own model server and three clients: an administrator, a user limited to
// subject 1, and one that stays signed out. The provider settings contain the server's port, so
// they have to be written per test and not once for the suite.
class InsightRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A missing PostgreSQL server fails the suite with a message that says so; the tests are not
    // quietly skipped.
    const auto pg = vx::testing::test_server("PG");
    ASSERT_TRUE(pg) << vx::testing::missing_server_message("PG");
    const auto saved = sources::save_connection(
        "postgresql", std::nullopt,
        Json{{"name", "pg"}, {"server", pg->host}, {"port", pg->port}, {"database", pg->database},
             {"username", pg->user}, {"password", pg->password}});
    ASSERT_TRUE(saved.success) << saved.message;
    // The mail column is imported although no chart uses it. That gives the later search for
    // "@example.com" in the prompt something real to find if whole rows were sent.
    const etl::EtlWriteResult written = etl::write_stream_query_to_table(
        saved.connection_id,
        "SELECT c.name AS customer_name, c.email AS contact_mail, o.amount FROM orders o JOIN customers c ON "
        "c.id = o.customer_id ORDER BY o.order_id",
        "insight_pg_orders");
    ASSERT_TRUE(written.success) << written.to_json().dump();
    // "Ar-Ge" occurs nowhere else in the test data, so finding it in a prompt would mean that rows
    // of the finance table were sent. The other value would prove nothing, because "Satış" is also
    // the name of subject 1.
    frame::Frame fin = frame::Frame::from_columns(
        {{"dept", frame::Column::strings({"Ar-Ge", "Satış"})}, {"cost", frame::Column::float64({10, 20})}});
    ASSERT_TRUE(store::create_table_from_dataframe(fin, "insight_fin"));
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }

  void SetUp() override {
    // Writing dashboards.json afresh drops the approvals and saved insights of the test before.
    // Files outside this list are not touched here, so a test that creates another one has to
    // remove it itself.
    for (const char* f : {"subjects.json", "users.json", "ai_settings.json", "charts_config.json", "dashboards.json"})
      fs::remove(env->config_dir() / f);
    test_support::write_json_file(env->config_dir() / "subjects.json", J(kSubjects));
    test_support::write_json_file(env->config_dir() / "charts_config.json", J(kCharts));
    test_support::write_json_file(env->config_dir() / "dashboards.json", J(kDashboards));
    test_support::write_json_file(env->config_dir() / "users.json", J(R"({
      "admin": {"id": 1, "role": "admin"},
      "ayse": {"id": 7, "role": "user", "allowed_subjects": ["1"]}})"));
    // The session ids 1 and 7 must agree with users.json, where the rights are kept. The allowed
    // subject there is the text "1", while the subject's own id is the number 1.
    test_support::sign_in_as(admin, 1, "admin", "admin");
    test_support::sign_in_as(ayse, 7, "ayse", "user");
    local_provider();
    // The reply comes in two pieces; the approval test expects them joined with nothing added or
    // lost, including the line break at the end of the first.
    server.set_default(FakeModelReply::text({"📊 **DASHBOARD ÖZETİ**\n", "• Ayşe en yüksek tutar."}));
  }

  void settings(const Json& value) { test_support::write_json_file(env->config_dir() / "ai_settings.json", value); }
  // Both provider helpers lead to the same fake server. What differs is the section of the
  // settings: an entry under local_providers gives the policy scope "local", one under providers
  // counts as hosted. Switching between them changes the scope while the list of recorded requests
  // simply continues.
  void local_provider() {
    settings({{"default_provider", "lm"},
              {"local_providers", {{"lm", {{"host", "127.0.0.1"}, {"port", server.port()}, {"model", "m"}, {"enabled", true}}}}}});
  }
  void online_provider() {
    settings({{"default_provider", "hosted"},
              {"providers", {{"hosted", {{"base_url", server.base_url() + "/v1"}, {"model", "m"}, {"api_key", "k"}, {"enabled", true}}}}}});
  }

  // An answer that is not JSON, such as an error page, comes back as a string of its first 120
  // bytes. The comparison then fails with readable text and the test is not ended by an exception.
  static std::pair<int, Json> answer(web::TestResponse r) {
    Json body;
    try {
      body = json::loads(r.body());
    } catch (const std::exception&) {
      body = r.body().substr(0, 120);
    }
    return {r.status(), body};
  }
  std::pair<int, Json> get(web::TestClient& c, const std::string& url) { return answer(c.get(url)); }
  std::pair<int, Json> post(web::TestClient& c, const std::string& url, const Json& body) {
    return answer(c.post(url, json_body(body)));
  }
  // Returns the last message of the request with index i, counted from the start of the test or
  // the last reset of the server; messages[0] holds the system message. at() throws when fewer
  // requests were made.
  std::string prompt(std::size_t i) const {
    return server.requests().at(i).body_json()["messages"].back()["content"].get<std::string>();
  }
  // Reads the file again on each call, so it shows what a route has just written. Ids are compared
  // as text: "5" finds the record whose id is the number 5. An unknown id gives a JSON null.
  static Json stored_dashboard(const std::string& id) {
    for (const Json& d : json::loads(os::read_file(env->config_dir() / "dashboards.json")))
      if (d["id"].is_string() ? d["id"] == id : std::to_string(d["id"].get<int>()) == id) return d;
    return nullptr;
  }

  test_support::FakeModelServer server;
  web::TestClient admin{app()}, ayse{app()}, nobody{app()};
};

// The steps build on each other and the server is not reset between them. The three successful
// insights are therefore prompt(0) for the administrator, prompt(1) for the plain user and
// prompt(2) for that user after the second approval; refused requests add no entry.
TEST_F(InsightRoutes, ApprovalCycleMaskedRowsAndPolicyChange) {
  // Not approved: 409, and nothing went to the model.
  auto [status, body] = get(admin, "/api/get_ai_insights?dashboard_id=d1");
  ASSERT_EQ(status, 409) << body.dump();
  EXPECT_EQ(body["reason"], "not_approved");
  EXPECT_EQ(body["error_code"], "AI_MONITORING_APPROVAL_REQUIRED");
  EXPECT_EQ(body["can_approve"], true);
  EXPECT_EQ(body["dashboard_id"], "d1");
  // The list is in order of the ids, not of the widgets: the layout names the etl-pg chart first,
  // yet etl-fin comes first here.
  EXPECT_EQ(body["etl_ids"], J(R"(["etl-fin", "etl-pg"])"));
  EXPECT_NE(body["error"], "dashboard.ai_monitoring_approval_required") << "translated";
  // Kept to show further down that a lapsed approval is explained with another message than one
  // that was not given yet.
  const Json not_approved_text = body["error"];
  auto [user_status, user_body] = get(ayse, "/api/get_ai_insights?dashboard_id=d1");
  EXPECT_EQ(user_status, 409);
  EXPECT_EQ(user_body["can_approve"], false);
  // With this flag in the session an administrator is treated as a plain user and loses
  // can_approve. It has to be erased again, because the approvals below are made with the same
  // client.
  admin.session_transaction([](web::Session& s) { s.set("view_as_user", true); });
  EXPECT_EQ(get(admin, "/api/get_ai_insights?dashboard_id=d1").second["can_approve"], false);
  admin.session_transaction([](web::Session& s) { s.erase("view_as_user"); });
  EXPECT_TRUE(server.requests().empty());

  // Who may approve, and what a preview shows.
  EXPECT_EQ(post(ayse, "/api/dashboards/d1/approve_ai_monitoring", Json::object()),
            std::make_pair(401, J(R"({"error": "Bu işlemi yalnızca bir yönetici yapabilir."})")));
  EXPECT_EQ(post(nobody, "/api/dashboard/prepare_ai_monitoring_policy", Json::object()).first, 401);
  EXPECT_EQ(post(admin, "/api/dashboards/nope/approve_ai_monitoring", Json::object()),
            std::make_pair(404, J(R"({"error": "Pano bulunamadı"})")));
  // The approval that the plain user tried was refused before anything was written to the record.
  EXPECT_FALSE(stored_dashboard("d1").contains("ai_monitoring_policy"));
  // The preview works from the layout in the body and takes no dashboard id, so it can judge a
  // layout that is not stored.
  const auto [prep_status, prepared] = post(admin, "/api/dashboard/prepare_ai_monitoring_policy",
                                            {{"layout", stored_dashboard("d1")["layout"]}, {"mask_identifiers", false}});
  ASSERT_EQ(prep_status, 200) << prepared.dump();
  EXPECT_EQ(prepared["required"], true);
  EXPECT_EQ(prepared["policy"]["mask_identifiers"], false) << "a local provider may get unmasked rows";
  EXPECT_EQ(prepared["policy"]["provider_scope"], "local");
  EXPECT_FALSE(stored_dashboard("d1").contains("ai_monitoring_policy")) << "a preview stores nothing";
  // Here the layout is an object where a list is expected. It is read as a layout without charts:
  // no approval is required and the request still succeeds.
  EXPECT_EQ(post(admin, "/api/dashboard/prepare_ai_monitoring_policy", {{"layout", {{"x", 1}}}}).second,
            sorted(J(R"({"success": true, "required": false, "policy": null, "etl_ids": []})")));

  // Approved (masking asked for): the insight is written from masked rows.
  const auto [ok_status, approved] = post(admin, "/api/dashboards/d1/approve_ai_monitoring",
                                          {{"mask_identifiers", true}, {"layout", Json::array()}});
  ASSERT_EQ(ok_status, 200) << approved.dump();
  EXPECT_EQ(sorted(stored_dashboard("d1")["ai_monitoring_policy"]), approved["policy"]);
  EXPECT_EQ(approved["policy"]["approved_by_user_id"], 1);
  EXPECT_EQ(approved["policy"]["etl_ids"], J(R"(["etl-fin", "etl-pg"])")) << "the stored layout, not the body's";

  std::tie(status, body) = get(admin, "/api/get_ai_insights?dashboard_id=d1&insight_type=analysis&max_length=300");
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["insight"], "📊 **DASHBOARD ÖZETİ**\n• Ayşe en yüksek tutar.");
  // d1 has three widgets, but the AI Insight widget itself is not counted as a chart.
  EXPECT_EQ(body["chart_count"], 2);
  EXPECT_EQ(body["confidence"], 85);
  // This timestamp stops at the seconds; the one stored with a saved insight may carry a fraction.
  EXPECT_TRUE(std::regex_match(body["timestamp"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  ASSERT_EQ(server.requests().size(), 1u);
  std::string sent = prompt(0);
  // The heading comes from insight_type=analysis and the limit in the next check from
  // max_length=300, so both query parameters are shown to reach the model.
  EXPECT_NE(sent.find("## DERİNLEMESİNE ANALİZ MODU"), std::string::npos);
  EXPECT_NE(sent.find("- Maksimum 300 karakter"), std::string::npos);
  // The two checks need each other. IDCOL shows that masking ran over the rows, and the search
  // below shows that no original name or mail address came along; a prompt without rows would pass
  // the search alone.
  EXPECT_NE(sent.find("IDCOL"), std::string::npos) << sent;
  for (const char* secret : {"Ayşe", "Cem", "@example.com"}) EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
  EXPECT_EQ(server.requests()[0].body_json()["messages"][0]["content"],
            "Sen kıdemli bir veri analisti ve dashboard uzmanısın. Türkçe olarak stratejik içgörüler üret.");

  // A user without the finance subject: that chart never reaches the prompt.
  std::tie(status, body) = get(ayse, "/api/get_ai_insights?dashboard_id=d1");
  ASSERT_EQ(status, 200) << body.dump();
  // The administrator's approval serves this reader too, although it names a dataset that the
  // reader may not read. Access is decided per chart, so of the two charts one is left.
  EXPECT_EQ(body["chart_count"], 1);
  sent = prompt(1);
  EXPECT_EQ(sent.find("Gizli bütçe"), std::string::npos);
  EXPECT_EQ(sent.find("Ar-Ge"), std::string::npos);
  // Makes sure that the chart the user may read is there; otherwise a prompt without charts would
  // satisfy the two checks above.
  EXPECT_NE(sent.find("Müşteri tutarları"), std::string::npos);

  // The default provider moves online: the approval lapses.
  online_provider();
  std::tie(status, body) = get(admin, "/api/get_ai_insights?dashboard_id=d1");
  ASSERT_EQ(status, 409) << body.dump();
  // A policy is stored, but with provider_scope "local", which no longer fits the provider in use.
  // The reason therefore differs from the "not_approved" of the first request.
  EXPECT_EQ(body["reason"], "policy_changed");
  EXPECT_NE(body["error"], not_approved_text) << "the message of the changed scope";
  // Still the two calls from before: the lapsed approval is noticed before the model is asked.
  EXPECT_EQ(server.requests().size(), 2u);

  // Approved again under the hosted provider: masking is forced whatever was asked.
  std::tie(status, body) = post(admin, "/api/dashboards/d1/approve_ai_monitoring", {{"mask_identifiers", "no"}});
  ASSERT_EQ(status, 200);
  EXPECT_EQ(body["policy"]["mask_identifiers"], true);
  std::tie(status, body) = get(ayse, "/api/get_ai_insights?dashboard_id=d1");
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(prompt(2).find("Ayşe"), std::string::npos);
}

TEST_F(InsightRoutes, FailuresAnswer400AndNothingIsSaved) {
  // The approval comes first, because without it the requests below would stop at 409 and not
  // reach the provider.
  ASSERT_EQ(post(admin, "/api/dashboards/d1/approve_ai_monitoring", Json::object()).first, 200);
  const std::string before = os::read_file(env->config_dir() / "dashboards.json");
  struct Case {
    const char* name;
    FakeModelReply reply;
  };
  // The second reply carries no text at all. It must count as a failure just like the status 500,
  // not as an empty insight.
  const Case cases[] = {{"server error", FakeModelReply::error(500)}, {"empty answer", FakeModelReply::text({})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.set_default(c.reply);
    const auto [status, body] = get(admin, "/api/get_ai_insights?dashboard_id=d1");
    EXPECT_EQ(status, 400) << body.dump();
    EXPECT_TRUE(body["error"].is_string() && !body["error"].get<std::string>().empty()) << body.dump();
    EXPECT_FALSE(body.contains("insight"));
  }
  // No provider at all: "AI Error" is an error, not an insight.
  settings(Json::object());
  auto [status, body] = get(admin, "/api/get_ai_insights?dashboard_id=d1");
  EXPECT_EQ(status, 409) << "the scope changed to unknown";
  // Approving works even with no provider configured, and it is needed here: the scope check comes
  // before the model call, so "AI Error" can be reached only through a fresh approval.
  ASSERT_EQ(post(admin, "/api/dashboards/d1/approve_ai_monitoring", Json::object()).first, 200);
  std::tie(status, body) = get(admin, "/api/get_ai_insights?dashboard_id=d1");
  EXPECT_EQ(std::make_pair(status, body), std::make_pair(400, J(R"({"error": "AI Error"})")));
  // Indexing a missing key yields null, so equality with an empty Json means that no
  // saved_insights were written.
  EXPECT_EQ(stored_dashboard("d1")["saved_insights"], Json()) << "nothing saved";
  (void)before;

  // Generation errors and lookups.
  EXPECT_EQ(get(admin, "/api/get_ai_insights?dashboard_id=d0"), std::make_pair(400, J(R"({"error": "Panoda grafik bulunamadı"})")));
  // A missing id is answered like an unknown one. The next check expects the same answer for a
  // dashboard of a subject that the user may not read, so the reply does not reveal that d9
  // exists.
  EXPECT_EQ(get(admin, "/api/get_ai_insights"), std::make_pair(404, J(R"({"error": "Pano bulunamadı"})")));
  EXPECT_EQ(get(ayse, "/api/get_ai_insights?dashboard_id=d9"), std::make_pair(404, J(R"({"error": "Pano bulunamadı"})")));
  EXPECT_EQ(get(nobody, "/api/get_ai_insights?dashboard_id=d1").first, 401);
  // Text, a fraction, an exponent beyond the range of a double and a number too long for 64 bits:
  // each has to end as a 400 on both insight routes, not as an exception or a wrapped value.
  for (const char* bad : {"abc", "1.5", "1e999999", "99999999999999999999999"}) {
    const auto [s, b] = get(admin, std::string("/api/get_ai_insights?dashboard_id=5&max_length=") + bad);
    EXPECT_EQ(s, 400) << bad << " " << b.dump();
    EXPECT_EQ(get(admin, std::string("/api/get_page_insight?chart_ids=system_1&max_length=") + bad).first, 400) << bad;
  }
}

TEST_F(InsightRoutes, SavingKeepsTheTextUnderTheWidget) {
  // A user who may see the shared dashboard but not edit it saves nothing.
  const std::string unsaved = os::read_file(env->config_dir() / "dashboards.json");
  EXPECT_EQ(post(ayse, "/api/save_dashboard_insight", {{"dashboard_id", "d1"}, {"widget_id", "w3"}, {"insight", "**A**"}}),
            std::make_pair(403, J(R"({"error": "Bu panoyu düzenleme yetkiniz olmadığından içgörü kaydedilmedi."})")));
  EXPECT_EQ(os::read_file(env->config_dir() / "dashboards.json"), unsaved);
  EXPECT_EQ(post(admin, "/api/save_dashboard_insight", {{"dashboard_id", "d1"}, {"widget_id", "w3"}, {"insight", "**A**"}}),
            std::make_pair(200, J(R"({"success": true})")));
  // Two spellings of one target. The number 5 without a widget_id and the text "5" with an empty
  // one both go to the key "main", so "second" replaces "first" and a single entry remains.
  EXPECT_EQ(post(admin, "/api/save_dashboard_insight", {{"dashboard_id", 5}, {"insight", "first"}}).first, 200);
  EXPECT_EQ(post(admin, "/api/save_dashboard_insight", {{"dashboard_id", "5"}, {"widget_id", ""}, {"insight", "second"}}).first, 200);
  const Json d1 = stored_dashboard("d1")["saved_insights"];
  EXPECT_EQ(d1["w3"]["text"], "**A**");
  EXPECT_TRUE(std::regex_match(d1["w3"]["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));
  const Json d5 = stored_dashboard("5")["saved_insights"];
  EXPECT_EQ(d5.size(), 1u);
  EXPECT_EQ(d5["main"]["text"], "second");
  EXPECT_EQ(stored_dashboard("d1")["layout"].size(), 3u) << "the rest of the record stays";

  // Taken after the successful saves; whatever the refused requests below do, the file must end up
  // byte for byte the same.
  const std::string before = os::read_file(env->config_dir() / "dashboards.json");
  const Json missing = J(R"({"error": "Eksik veri"})");
  // This user may not edit d1 and got 403 above. Getting 400 here shows that missing data is
  // reported before the right to edit is checked. In the next request the id 0 counts as missing,
  // not as unknown.
  EXPECT_EQ(post(ayse, "/api/save_dashboard_insight", {{"dashboard_id", "d1"}, {"insight", ""}}), std::make_pair(400, missing));
  EXPECT_EQ(post(ayse, "/api/save_dashboard_insight", {{"dashboard_id", 0}, {"insight", "x"}}), std::make_pair(400, missing));
  EXPECT_EQ(post(ayse, "/api/save_dashboard_insight", {{"dashboard_id", "d9"}, {"insight", "x"}}),
            std::make_pair(404, J(R"({"error": "Pano bulunamadı"})")));
  EXPECT_EQ(post(nobody, "/api/save_dashboard_insight", {{"dashboard_id", "d1"}, {"insight", "x"}}).first, 401);
  // Valid JSON that is not an object, and a number beyond the range of a double. Saving refuses
  // all four, while the preview takes null as an empty body and answers 200.
  for (const char* text : {"[1]", "\"x\"", "null", "1e999999"}) {
    web::TestRequestOptions o;
    o.body = text;
    o.content_type = "application/json";
    EXPECT_EQ(answer(ayse.post("/api/save_dashboard_insight", o)).first, 400) << text;
    EXPECT_EQ(answer(admin.post("/api/dashboard/prepare_ai_monitoring_policy", o)).first,
              std::string(text) == "null" ? 200 : 400) << text;
  }
  EXPECT_EQ(os::read_file(env->config_dir() / "dashboards.json"), before);
}

// No dashboard approval plays a part here; each dataset's own ai_insight_policy decides. A chart
// that is switched off, unknown or not readable drops out without an error, and when no chart is
// left the answer is 400.
TEST_F(InsightRoutes, PageInsightFollowsTheDatasetPolicies) {
  // The list decodes to blanks and commas. Entries are trimmed and empty ones dropped, which
  // leaves the same result as a request without the parameter.
  EXPECT_EQ(get(admin, "/api/get_page_insight?chart_ids=%20,%20,"),
            std::make_pair(400, J(R"({"error": "Hiçbir grafik seçilmedi"})")));
  EXPECT_EQ(get(admin, "/api/get_page_insight"), std::make_pair(400, J(R"({"error": "Hiçbir grafik seçilmedi"})")));
  EXPECT_EQ(get(nobody, "/api/get_page_insight?chart_ids=system_1").first, 401);

  struct Case {
    const char* name;
    Json fin_policy;  // the finance dataset's ai_insight_policy (null: none)
    int chart_count;
  };
  // A dataset without a policy takes part. The flag is read by meaning: the text "no" switches the
  // dataset off although it is a non-empty string, and " Yes " switches it on despite the blanks
  // and the capital letter.
  const Case cases[] = {
      {"no policy", nullptr, 2},
      {"enabled true", J(R"({"enabled": true})"), 2},
      {"enabled false", J(R"({"enabled": false})"), 1},
      {"enabled text no", J(R"({"enabled": "no"})"), 1},
      {"enabled 0", J(R"({"enabled": 0})"), 1},
      {"enabled text yes", J(R"({"enabled": " Yes "})"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json subjects = J(kSubjects);
    if (!c.fin_policy.is_null()) subjects["subjects"][1]["etl"][0]["ai_insight_policy"] = c.fin_policy;
    test_support::write_json_file(env->config_dir() / "subjects.json", subjects);
    // Clears the requests of the case before, so the count of 1 and prompt(0) belong to this case
    // alone.
    server.reset();
    server.set_default(FakeModelReply::text({"insight"}));
    // system_2 arrives with blanks around it and must still be found; system_99 does not exist and
    // is passed over. Two is therefore the highest possible count.
    const auto [status, body] = get(admin, "/api/get_page_insight?chart_ids=system_1,%20system_2%20,system_99");
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["chart_count"], c.chart_count);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(prompt(0).find("Gizli bütçe") != std::string::npos, c.chart_count == 2);
  }

  // No policy: masked; a policy that lets identifiers through on a local provider: not masked;
  // the same policy under a hosted provider: masked again.
  Json subjects = J(kSubjects);
  test_support::write_json_file(env->config_dir() / "subjects.json", subjects);
  // One reset and then three calls: prompt(0), prompt(1) and prompt(2) stand for the three
  // situations named above, in that order.
  server.reset();
  ASSERT_EQ(get(admin, "/api/get_page_insight?chart_ids=system_1").first, 200);
  EXPECT_EQ(prompt(0).find("Ayşe"), std::string::npos);
  subjects["subjects"][0]["etl"][0]["ai_insight_policy"] = J(R"({"enabled": true, "mask_identifiers": false})");
  test_support::write_json_file(env->config_dir() / "subjects.json", subjects);
  ASSERT_EQ(get(admin, "/api/get_page_insight?chart_ids=system_1").first, 200);
  EXPECT_NE(prompt(1).find("Ayşe"), std::string::npos);
  // The hosted provider stays in force until the end of the test.
  online_provider();
  ASSERT_EQ(get(admin, "/api/get_page_insight?chart_ids=system_1").first, 200);
  EXPECT_EQ(prompt(2).find("Ayşe"), std::string::npos);

  // A user's page: charts of subjects the user may not read add nothing.
  EXPECT_EQ(get(ayse, "/api/get_page_insight?chart_ids=system_2"), std::make_pair(400, J(R"({"error": "Analiz edilecek veri yok"})")));
  // A personal chart serves its owner and an administrator, no other user.
  test_support::write_json_file(env->config_dir() / "user_charts.json", J(R"({"user_charts": [
    {"id": 4, "user_id": 7, "title": "Ayşe'nin grafiği", "subject_id": 1, "etl_id": "etl-pg", "chart_type": "bar",
     "metric_spec": {"chart_family": "bar", "x_dimension": "customer_name", "measures": [{"column": "amount"}]}}]})"));
  // The added user 8 may read the same subject as the owner of the chart. A refusal can then come
  // only from ownership, not from access to the subject.
  test_support::write_json_file(env->config_dir() / "users.json", J(R"({
    "admin": {"id": 1, "role": "admin"},
    "ayse": {"id": 7, "role": "user", "allowed_subjects": ["1"]},
    "veli": {"id": 8, "role": "user", "allowed_subjects": ["1"]}})"));
  web::TestClient veli(app());
  test_support::sign_in_as(veli, 8, "veli", "user");
  struct Reader {
    const char* name;
    web::TestClient* client;
    int status;
  } readers[] = {{"owner", &ayse, 200}, {"administrator", &admin, 200}};
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    const auto [status, body] = get(*r.client, "/api/get_page_insight?chart_ids=user_4");
    EXPECT_EQ(status, r.status) << body.dump();
    EXPECT_EQ(body["chart_count"], 1);
  }
  EXPECT_EQ(get(veli, "/api/get_page_insight?chart_ids=user_4").first, 400);
  // While this flag is set the administrator counts as user 1, who does not own the chart of user
  // 7.
  admin.session_transaction([](web::Session& s) { s.set("view_as_user", true); });
  EXPECT_EQ(get(admin, "/api/get_page_insight?chart_ids=user_4").first, 400) << "viewing as a user, the owner's rule holds";
  admin.session_transaction([](web::Session& s) { s.erase("view_as_user"); });
  // SetUp does not remove this file, so it would stay behind for later tests.
  fs::remove(env->config_dir() / "user_charts.json");
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const auto [status, body] = get(ayse, "/api/get_page_insight?chart_ids=system_1,system_2");
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body["chart_count"], 1);
  // Takes the latest request, because several calls have been recorded since the last reset and an
  // index would depend on their number.
  EXPECT_EQ(server.last_request().body_json()["messages"][0]["content"],
            "You are a senior data analyst and dashboard expert. Produce strategic insights in English.");
  EXPECT_NE(server.last_request().body_json()["messages"].back()["content"].get<std::string>().find("All your output MUST BE IN ENGLISH."),
            std::string::npos);
}

}  // namespace
}  // namespace vx::ai
