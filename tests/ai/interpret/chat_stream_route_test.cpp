// /api/chat_stream through the whole application on the health-check fixture, against the fake
// language-model server: the refusals in their order, hostile bodies, a new chart, an edit of the
// current chart, a style-only edit, rule-based charts with no provider, failures of the intent
// call, and what the online prompt holds.
#include "data/subjects/fixture_dataset.h"
#include "ai/gateway/provider_call.h"
#include "app/users/heavy_requests.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "platform/text/regex.h"
#include "platform/web/test_client.h"
#include "support/fake_model_server.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::ai {
namespace {

namespace fs = std::filesystem;
using test_support::FakeModelReply;
using test_support::json_body;
using vx::json::Json;

// Posts chat turns to the complete application and reads back either a JSON refusal or a stream of
// chunks, both gathered in one Turn. The app and the stored tables are shared by the tests, while
// the config files are rewritten before each test and the clients and fake model server are new
// each time. A test starts with no provider; it calls provider() to write settings that point at
// the fake server, and then counts the requests received there to show how many model calls a turn
// made. Dataset access follows from the subjects and users written in the set-up.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

// Built on first use, when the first fixture creates its clients, and then kept for the tests
// after it.
web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "chat-stream-secret");
  return *made;
}

// A request body for the built-in health-check dataset. Members of extra are copied last, so they
// add to the body or replace one of the two ids.
Json fixture(Json extra = Json::object()) {
  Json body{{"subject_id", -99901}, {"etl_id", "health-check-sales-fixture-v1"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
  return body;
}

// A refusal fills error and leaves chunks empty; a stream does the reverse. Markers runs parallel
// to chunks, and a chunk that is neither status nor error is entered as "ANSWER".
struct Turn {
  int status = 0;
  std::vector<std::string> chunks;
  Json error;  // the JSON answer of a refusal
  Json spec;   // the specification block, null without one
  std::string content_type, cache_control, buffering;
  std::vector<std::string> markers;  // "STATUS" / "ERROR" in order
};

// The scripted reply to the first model call: a chart plan with an empty text member.
const char* kIntent = R"({"response_mode": "chart", "text": "", "chart_intent": {"edit_mode": "rebuild",
  "chart_family": "bar", "x_dimension": "country", "measure_requests": [{"label": "Sales", "column": "sales", "aggregation": "sum"}]}})";
// Serves both as the reply to the second model call and as the current chart of an edit. It has no
// style and no edit_mode, so those members in a result were added by the application.
const char* kSpec = R"({"title": "Sales by country", "chart_family": "bar", "x_dimension": "country",
  "measures": [{"label": "Sales", "column": "sales", "aggregation": "sum"}]})";

class ChatStreamRoute : public ::testing::Test {
 protected:
  // The two tables are made once for the suite, and the tests reach them through the dataset ids
  // that SetUp writes to subjects.json.
  static void SetUpTestSuite() {
    frame::Frame df = frame::Frame::from_columns({{"country", frame::Column::strings({"TR", "DE"})},
                                                  {"amount", frame::Column::float64({1.5, 3})}});
    ASSERT_TRUE(store::create_table_from_dataframe(df, "chat_sales"));
    // An uploaded dataset as a Turkish export gives it: Turkish column names, text dates.
    frame::Frame satis = frame::Frame::from_columns(
        {{"tarih", frame::Column::strings({"28.11.2023", "02.01.2024", "15.03.2024", "28.11.2023"})},
         {"şehir", frame::Column::strings({"İstanbul", "İzmir", "Ankara", "İstanbul"})},
         {"ürün", frame::Column::strings({"Çay", "Kahve", "Çay", "Şeker"})},
         {"tutar", frame::Column::float64({10.5, 20, 30, 40})},
         {"miktar", frame::Column::int64({1, 2, 3, 4})}});
    ASSERT_TRUE(store::create_table_from_dataframe(satis, "chat_satis"));
  }
  // Gives up this thread's store connection, which creating the tables above used.
  static void TearDownTestSuite() { store::close_thread_connection(); }
  // Removes ai_settings.json without writing a new one, so a test has no provider until it calls
  // provider(). The other two files are put back to a known state.
  void SetUp() override {
    for (const char* f : {"subjects.json", "users.json", "ai_settings.json"}) fs::remove(env->config_dir() / f);
    test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 3, "name": "Satış", "etl": [{"id": "etl-chat", "duckdb_table": "chat_sales"},
                                          {"id": "etl-satis", "duckdb_table": "chat_satis"}]},
      {"id": 4, "name": "Finans", "etl": []}]})"));
    // Ayse may read subject 4, which has no datasets, and Mehmet subject 3, which has both. That
    // is why Ayse is the one refused etl-chat, and why the tests on the Turkish table ask as
    // Mehmet.
    test_support::write_json_file(env->config_dir() / "users.json", J(R"({
      "ayse": {"id": 5, "role": "user", "allowed_subjects": ["4"]},
      "mehmet": {"id": 6, "role": "user", "allowed_subjects": ["3"]}})"));
    test_support::sign_in_as(ayse, 5, "ayse", "user");
    test_support::sign_in_as(mehmet, 6, "mehmet", "user");
  }
  // Keeps provider settings from leaking into tests that run later on the same config directory.
  void TearDown() override { fs::remove(env->config_dir() / "ai_settings.json"); }
  // Both forms lead to the same fake server. The online one is an entry under "providers" with a
  // base URL and a key, the other an entry under "local_providers" with host and port. What
  // differs for the tests is that an online provider needs dataset_approved in the request.
  void provider(bool online) {
    Json entry{{"base_url", server.base_url() + "/v1"}, {"model", "m1"}, {"api_key", "k"}, {"enabled", true}};
    if (!online) entry = Json{{"host", "127.0.0.1"}, {"port", std::to_string(server.port())}, {"model", "m1"}, {"enabled", true}};
    const char* name = online ? "local" : "ollama";
    test_support::write_json_file(env->config_dir() / "ai_settings.json",
                                  Json{{"default_provider", name}, {online ? "providers" : "local_providers", Json{{name, entry}}}});
  }
  Turn ask(web::TestClient& c, const Json& body) {
    web::TestResponse r = c.post("/api/chat_stream", json_body(body));
    return read(r);
  }
  // Sends the text untouched, so a body can be broken JSON or hold a number that a Json value
  // could not carry.
  Turn ask_raw(web::TestClient& c, const std::string& text) {
    web::TestRequestOptions o;
    o.body = text;
    o.content_type = "application/json";
    web::TestResponse r = c.post("/api/chat_stream", o);
    return read(r);
  }
  // Status and headers are read for either kind of answer. A plain response ends here with error
  // filled; a stream is pulled to its end before the chunks are sorted.
  static Turn read(web::TestResponse& r) {
    Turn t;
    t.status = r.status();
    t.content_type = r.content_type();
    t.cache_control = r.header("Cache-Control");
    t.buffering = r.header("X-Accel-Buffering");
    if (!r.is_streamed()) {
      try {
        // An empty body is read as null, so it does not count as a parse failure.
        t.error = json::loads(r.body().empty() ? "null" : r.body());
      } catch (const json::ParseError&) {
        // Keeps the start of a body that is not JSON as a string, so that a failed check can print
        // it.
        t.error = r.body().substr(0, 80);
      }
      return t;
    }
    while (auto chunk = r.next_chunk()) t.chunks.push_back(*chunk);
    for (const std::string& c : t.chunks) {
      if (c.starts_with("<!-- VEXORANT_STATUS:")) t.markers.push_back("STATUS");
      else if (c.starts_with("<!-- VEXORANT_ERROR:")) t.markers.push_back("ERROR");
      else t.markers.push_back("ANSWER");
    }
    if (!t.chunks.empty()) {
      // The specification is looked for in the last chunk alone. Without a block spec stays null,
      // which is how a text answer is told from a chart.
      const auto found = text::search("<!-- METRIC_SPEC_START (.+?) METRIC_SPEC_END -->", t.chunks.back(), text::DOTALL);
      if (found) t.spec = json::loads(found->group(1));
    }
    return t;
  }
  // The last message of a request is the prompt; the first holds the system text. The at() throws
  // when fewer calls were made than the test expects.
  std::string prompt_of(std::size_t i) {
    const Json sent = server.requests().at(i).body_json();
    return sent["messages"].back()["content"];
  }

  test_support::FakeModelServer server;
  // The third client is never signed in and stands for a visitor without a session.
  web::TestClient ayse{app()}, mehmet{app()}, nobody{app()};
};

using Markers = std::vector<std::string>;

TEST_F(ChatStreamRoute, RefusalsInTheirOrder) {
  provider(true);
  // The body is otherwise valid, so the 401 comes from the missing session alone.
  EXPECT_EQ(ask(nobody, fixture()).error, J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));
  EXPECT_EQ(ask(nobody, fixture()).status, 401);
  const Json none = J(R"({"error": "Veri seti seçilmedi."})");
  const Json unknown = J(R"({"error": "Veri seti yüklenemedi."})");
  // Three ways of naming no dataset: nothing at all, an empty id with a blank period, and a
  // subject without a dataset. The blank period shows that spaces do not count as a name.
  for (const char* body : {"{}", R"({"etl_id": "", "period": "  "})", R"({"subject_id": 3})"}) {
    const Turn t = ask(ayse, J(body));
    EXPECT_EQ(std::make_pair(t.status, t.error), std::make_pair(400, none)) << body;
  }
  env->take_lines();
  // The provider is online and the request has no approval, so a 404 here shows that the dataset
  // is looked up first.
  const Turn missing = ask(ayse, J(R"({"subject_id": 3, "etl_id": "no-such-dataset", "message": "bar chart"})"));
  EXPECT_EQ(std::make_pair(missing.status, missing.error), std::make_pair(404, unknown)) << "before the approval";
  // Another user's dataset reads as unknown; its owner's subject may read it.
  const Turn foreign = ask(ayse, J(R"({"subject_id": 3, "etl_id": "etl-chat", "dataset_approved": true})"));
  EXPECT_EQ(std::make_pair(foreign.status, foreign.error), std::make_pair(404, unknown));
  EXPECT_EQ(ask(mehmet, J(R"({"subject_id": 3, "etl_id": "etl-chat", "message": "bar chart"})")).status, 400)
      << "found, then the approval is missing";
  bool missing_logged = false, ready_logged = false;
  // The captured lines are taken once, so both expected lines are looked for in the same pass.
  for (const std::string& l : env->take_lines()) {
    missing_logged |= l == "[AI_CHAT_STREAM] dataset_missing subject_id=3 etl_id=no-such-dataset";
    ready_logged |= l == "[AI_CHAT_STREAM] dataset_ready subject_id=3 etl_id=etl-chat rows=2 cols=2";
  }
  EXPECT_TRUE(missing_logged);
  EXPECT_TRUE(ready_logged);
  // The text "no" does not count as approval, whereas true, "on" and "Yes" are accepted elsewhere
  // in these tests.
  const Turn unapproved = ask(ayse, fixture({{"message", "bar chart"}, {"dataset_approved", "no"}}));
  EXPECT_EQ(unapproved.status, 400);
  EXPECT_EQ(unapproved.error["error"], "Lütfen önce veri setinin AI sağlayıcısına gönderilmesini onaylayın.");
  // Bodies that are valid JSON but no object, numbers beyond the range of a double, ids that are
  // lists, objects or numbers, and broken JSON. Either refusal status will do; what matters is
  // that none gives a server error or starts a stream.
  for (const char* text : {"[1]", "\"x\"", "null", "1e999999", R"({"etl_id": [1, 2]})", R"({"etl_id": {"a": 1}})",
                           R"({"subject_id": 1e400, "etl_id": 5})", "not json", "{"}) {
    const Turn t = ask_raw(ayse, text);
    EXPECT_TRUE(t.status == 400 || t.status == 404) << text << " -> " << t.status;
  }
  EXPECT_TRUE(server.requests().empty()) << "no model call for a refusal";

  // `period` names the dataset when `etl_id` is missing or empty; `etl_id` wins over it.
  server.set_default(FakeModelReply::text({R"({"response_mode": "text", "text": "Merhaba"})"}));
  // An empty etl_id counts as missing, so period names the dataset. There is no subject_id here
  // either.
  const Json by_period{{"period", "health-check-sales-fixture-v1"}, {"etl_id", ""}, {"dataset_approved", "Yes"}};
  EXPECT_EQ(ask(ayse, by_period).status, 200);
  Json both = by_period;
  both["etl_id"] = "no-such-dataset";
  // The period is still valid, so the 404 proves that it is not tried once etl_id names something.
  EXPECT_EQ(ask(ayse, both).status, 404);
  both["etl_id"] = "health-check-sales-fixture-v1";
  both["period"] = "no-such-dataset";
  // The reverse case: a wrong period does no harm beside a valid etl_id.
  EXPECT_EQ(ask(ayse, both).status, 200);
}

TEST_F(ChatStreamRoute, NewChartThenAnEditOfIt) {
  provider(true);
  // Replies are queued in the order of the calls: the plan for the intent call first, then the
  // specification.
  server.push(FakeModelReply::text({kIntent}));
  // The JSON comes in a code fence after a line of prose, so the specification has to be picked
  // out of the text.
  server.push(FakeModelReply::text({"Here it is:\n```json\n", kSpec, "\n```"}));
  const Turn first = ask(ayse, fixture({{"message", "ülkelere göre satışlar"}, {"dataset_approved", true}}));
  ASSERT_EQ(first.status, 200) << first.error.dump();
  EXPECT_EQ(first.content_type, "text/plain");
  EXPECT_EQ(first.cache_control, "no-cache");
  EXPECT_EQ(first.buffering, "no");
  // Analyzing, understanding, building the plan and preparing the answer, then the chart. The
  // fourth status is the mark of a turn that made the second call.
  EXPECT_EQ(first.markers, (Markers{"STATUS", "STATUS", "STATUS", "STATUS", "ANSWER"}));
  // The status text is percent-encoded inside the comment: its spaces arrive as %20 while the dots
  // stay as they are.
  EXPECT_EQ(first.chunks[0], "<!-- VEXORANT_STATUS:Veri%20seti%20inceleniyor... -->\n");
  EXPECT_EQ(first.spec["chart_family"], "bar");
  EXPECT_EQ(first.spec["x_dimension"], "country");
  EXPECT_TRUE(first.chunks.back().starts_with("### Sales by country\n\nAI Gerekçesi:\n")) << first.chunks.back();
  ASSERT_EQ(server.requests().size(), 2u);

  // The online prompts: masked sample, so no customer name of the fixture; the intent prompt
  // asks for a plan, the second carries it.
  const frame::Frame df = admin::build_health_check_fixture_dataframe();
  // The names are read from the dataset itself, so the check follows the fixture if its rows
  // change.
  const frame::Column& names = df.column("customername");
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string prompt = prompt_of(i);
    for (std::size_t r = 0; r < df.num_rows(); ++r)
      ASSERT_EQ(prompt.find(names.json_at(r).get<std::string>()), std::string::npos) << names.json_at(r);
    // The user's own words have to be in both prompts, the plan's and the specification's.
    EXPECT_NE(prompt.find("ülkelere göre satışlar"), std::string::npos);
  }
  EXPECT_EQ(server.requests()[0].body_json()["messages"][0]["content"].get<std::string>().rfind("Sen Vexorant", 0), 0u);

  // "make it a line chart": the edit keeps the axis and the title of the current chart.
  server.reset();
  // Switches the page language for this client's session, so the heading over the reasoning
  // changes from "AI Gerekçesi" to "AI Reasoning" in the second answer.
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  server.push(FakeModelReply::text({kIntent}));
  server.push(FakeModelReply::text({kSpec}));
  // The assistant's turn is the complete last chunk, with the specification block still in it. The
  // prompt check at the end relies on that.
  const Json history = Json::array({Json{{"role", "user"}, {"content", "ülkelere göre satışlar"}},
                                    Json{{"role", "assistant"}, {"content", first.chunks.back()}}});
  const Turn edit = ask(ayse, fixture({{"message", "make it a line chart"}, {"dataset_approved", "on"},
                                       {"current_metric_spec", first.spec}, {"conversation_history", history}}));
  ASSERT_EQ(edit.status, 200);
  EXPECT_EQ(edit.markers, (Markers{"STATUS", "STATUS", "STATUS", "STATUS", "ANSWER"}));
  // Both scripted replies still say bar, so the line comes from the words of the message.
  EXPECT_EQ(edit.spec["chart_family"], "line");
  EXPECT_EQ(edit.spec["x_dimension"], "country");
  EXPECT_EQ(edit.spec["title"], "Sales by country");
  EXPECT_TRUE(edit.chunks.back().starts_with("### Sales by country\n\nAI Reasoning:\n"));
  ASSERT_EQ(server.requests().size(), 2u);
  const std::string intent_prompt = prompt_of(0);
  EXPECT_NE(intent_prompt.find("\"chart_family\": \"bar\""), std::string::npos) << "the current chart reaches the prompt";
  EXPECT_EQ(intent_prompt.find("METRIC_SPEC_START"), std::string::npos) << "comments leave the history";
}

TEST_F(ChatStreamRoute, StyleOnlyEditMakesNoSpecificationCall) {
  // Together with the missing dataset_approved below, this shows that a local provider is asked
  // without the approval an online one needs.
  provider(false);  // a local provider: no approval needed
  // A default reply would answer a second call just as well, so such a call would pass unnoticed
  // but for the request count at the end.
  server.set_default(FakeModelReply::text({R"({"response_mode": "text", "text": "Tamam"})"}));
  const Json current = J(kSpec);
  const Turn t = ask(ayse, fixture({{"message", "renkleri kırmızı ve mavi yap"}, {"current_metric_spec", current}}));
  ASSERT_EQ(t.status, 200) << t.error.dump();
  EXPECT_EQ(t.markers, (Markers{"STATUS", "STATUS", "STATUS", "ANSWER"}));
  // The model's reply was plain text; the edit is built from the current chart and the colour
  // words in the message.
  EXPECT_EQ(t.spec["edit_mode"], "modify");
  EXPECT_EQ(t.spec["style"]["colors"], J(R"(["#0000FF", "#FF0000"])"));
  EXPECT_EQ(t.spec["x_dimension"], "country");
  EXPECT_EQ(server.requests().size(), 1u) << "the intent call only";
}

TEST_F(ChatStreamRoute, NoProviderStillDrawsRuleBasedCharts) {
  // No provider is set up and no approval is given, and the turn is still accepted. The message
  // asks in Turkish for a bar chart by country.
  const Turn t = ask(ayse, fixture({{"message", "ülkelere göre çubuk grafik"}}));
  ASSERT_EQ(t.status, 200) << t.error.dump();
  EXPECT_EQ(t.markers, (Markers{"STATUS", "STATUS", "STATUS", "ANSWER"}));
  EXPECT_EQ(t.spec["chart_family"], "bar");
  EXPECT_EQ(t.spec["x_dimension"], "country");
  // The message names no measure, so the rules had to choose this column themselves.
  EXPECT_EQ(t.spec["measures"][0]["column"], "sales");
  EXPECT_TRUE(t.chunks.back().starts_with("### AI Grafik\n"));

  // A greeting names no chart family, so no rule applies and the turn ends in text.
  const Turn text = ask(ayse, fixture({{"message", "merhaba"}}));
  EXPECT_EQ(text.chunks.back(),
            "Yapılandırılmış bir AI sağlayıcısı yok; yine de grafik türünü adlandıran istekler (örn. \"ülkelere göre "
            "çubuk grafik\") kurallarla çizilir.")
      << "a text turn says in the page's language what still works";
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_TRUE(ask(ayse, fixture({{"message", "hello"}})).chunks.back().starts_with("No AI provider is configured;"));
  // The fake server is running, but no settings point to it.
  EXPECT_TRUE(server.requests().empty());
}

// The intent prompt's whole skeleton, filled in.
const char* kSkeletonEcho = R"({
  "response_mode": "chart",
  "text": "",
  "chart_intent": {
    "edit_mode": "rebuild",
    "chart_family": "bar",
    "orientation": "vertical",
    "x_dimension": "şehir",
    "base_filters": [],
    "measure_requests": [{"label": "Tutar", "column": "tutar", "aggregation": "sum", "chart_type": "bar", "axis": "primary", "top_n": 10, "sort_direction": "desc"}],
    "style": {"color_scheme": "default", "palette": "vivid", "colors": []}
  }
})";

// A body for the Turkish table, already approved so that the same request works with an online and
// with a local provider. Send it as Mehmet, who may read subject 3.
Json uploaded(const char* message) {
  return Json{{"subject_id", 3}, {"etl_id", "etl-satis"}, {"message", message}, {"dataset_approved", true}};
}

TEST_F(ChatStreamRoute, AnIntentEchoingThePromptSkeletonGoesToTheSpecificationStage) {
  // Whatever other members the chart-mode reply carries, its plan is followed.
  const char* plan = R"("chart_intent": {"edit_mode": "rebuild", "chart_family": "bar", "x_dimension": "şehir",
    "measure_requests": [{"label": "Tutar", "column": "tutar", "aggregation": "sum"}]})";
  // The same plan in five wrappings: with empty text, null text, real text, inside a code fence,
  // and as the complete skeleton. A non-empty text member must not turn the reply into a text
  // answer.
  for (const std::string& intent : {std::string(R"({"response_mode": "chart", "text": "", )") + plan + "}",
                                    std::string(R"({"response_mode": "chart", "text": null, )") + plan + "}",
                                    std::string(R"({"response_mode": "chart", "text": "Şehirlere göre tutar", )") + plan + "}",
                                    std::string("```json\n{\"response_mode\": \"chart\", \"text\": \"\", ") + plan + "}\n```",
                                    std::string(kSkeletonEcho)}) {
    for (bool online : {true, false}) {
    provider(online);
    // Clears the requests counted for the previous round, so the count below covers one turn.
    server.reset();
    // The specification call therefore gets an intent where a specification is expected, and the
    // chart has to be completed from the plan.
    server.set_default(FakeModelReply::text({intent}));  // a model that echoes the skeleton at every stage
    const Turn t = ask(mehmet, uploaded("şehirlere göre tutar"));
    ASSERT_EQ(t.status, 200) << intent << t.error.dump();
    EXPECT_EQ(t.markers, (Markers{"STATUS", "STATUS", "STATUS", "STATUS", "ANSWER"})) << intent;
    EXPECT_EQ(t.spec["chart_family"], "bar") << intent << t.chunks.back();
    EXPECT_EQ(t.spec["x_dimension"], "şehir") << intent;
    // The replies carry measure_requests and no measures, so this value shows the plan's request
    // turned into a measure.
    EXPECT_EQ(t.spec["measures"][0]["column"], "tutar") << intent;
    // The intent call and the specification call, with no retry after the unsuitable second reply.
    EXPECT_EQ(server.requests().size(), 2u) << intent;
    }
  }
}

TEST_F(ChatStreamRoute, NoProviderDrawsTheNamedFamilyOnAnUploadedDataset) {
  // Each row holds message, family, axis, measure and language. Inflected Turkish forms must still
  // find their column, as "şehirlere" finds "şehir". Rows that name no measure expect tutar,
  // although miktar is numeric too; rows that name miktar get it.
  for (const auto& [message, family, x, measure, lang] :
       {std::tuple{"şehirlere göre çubuk grafik", "bar", "şehir", "tutar", "tr"},
        {"ürünlere göre pasta grafik", "pie", "ürün", "tutar", "tr"},
        {"bar chart of tutar by şehir", "bar", "şehir", "tutar", "en"},
        {"bar chart of miktar by ürün", "bar", "ürün", "miktar", "en"},
        {"şehir bazında miktar çizgi grafik", "line", "şehir", "miktar", "tr"},
        {"pie chart by ürün", "pie", "ürün", "tutar", "en"}}) {
    // The language is set anew in each round because the client and its session are shared by the
    // loop.
    mehmet.session_transaction([lang = std::string(lang)](web::Session& s) { s.set("lang", lang); });
    const Turn t = ask(mehmet, uploaded(message));
    ASSERT_EQ(t.status, 200) << message << t.error.dump();
    // Stops with the answer's text in the message when no chart came back, before the checks below
    // look into a null specification.
    ASSERT_TRUE(t.spec.is_object()) << message << " " << t.chunks.back();
    EXPECT_EQ(t.markers, (Markers{"STATUS", "STATUS", "STATUS", "ANSWER"})) << message;
    EXPECT_EQ(t.spec["chart_family"], family) << message << " " << t.chunks.back();
    EXPECT_EQ(t.spec["x_dimension"], x) << message;
    EXPECT_EQ(t.spec["measures"][0]["column"], measure) << message;
    EXPECT_EQ(t.spec["measures"][0]["aggregation"], "sum") << message;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChatStreamRoute, FieldsOfTheWrongTypeAndABusyServer) {
  // Fields of the wrong type are read as text or as absent, never a failure.
  for (const char* extra : {R"({"message": [1], "conversation_history": "x", "current_metric_spec": 5, "mask_columns": 7})",
                            R"({"message": null, "conversation_history": [1, null, {"role": 2}], "current_metric_spec": "x"})",
                            R"({"message": 1e300, "mask_identifiers": "on", "mask_columns": ["customername", null, 3]})",
                            R"({"message": "bar chart", "current_metric_spec": {"chart_family": "bar", "measures": "x"}})"}) {
    // No provider is configured in this test, so neither an approval nor a model reply is needed
    // and the odd fields are what is being tried.
    const Turn t = ask(ayse, fixture(J(extra)));
    EXPECT_EQ(t.status, 200) << extra << " " << t.error.dump();
    EXPECT_FALSE(t.chunks.empty()) << extra;
  }
  // A turn reads a dataset: it waits for one of the shared slots like any heavy request.
  users::reset_heavy_slots({.total = 1, .per_user = 1, .wait = std::chrono::milliseconds(0)});
  {
    // Takes the single slot under Ayse's own id. With a wait of zero the request below is turned
    // away at once with 503 and does not queue.
    const auto held = users::heavy_slots().acquire("5");
    ASSERT_TRUE(held);
    EXPECT_EQ(ask(ayse, fixture({{"message", "bar chart"}})).status, 503);
  }
  // The slot was given back when the block ended, so the same request now succeeds.
  EXPECT_EQ(ask(ayse, fixture({{"message", "bar chart"}})).status, 200);
  // The slot limits are shared by the process, so the configured ones are put back for the tests
  // that follow.
  users::reset_heavy_slots(users::heavy_limits_from_environment());
}

TEST_F(ChatStreamRoute, FailuresOfTheIntentCall) {
  for (const auto& [what, status, text] :
       {std::tuple{"Read timed out", 504, "AI sağlayıcısı zamanında yanıt vermedi, zaman aşımı (intent). Lütfen tekrar deneyin."},
        std::tuple{"connection refused", 500, "AI sağlayıcısı yanıt veremedi (intent)."}}) {
    // Stands in for the provider during one round of the loop and is gone before the fake server
    // is used below.
    ScopedProviderCall failing([what](const std::string&, const std::optional<std::string>&, double) -> ProviderReply {
      throw std::runtime_error(what);
    });
    // The intent call fails before any chunk is sent, so the failure can still be a JSON answer
    // with its own status: 504 when the exception says "timed out", otherwise 500. A failure in
    // the later stage has to travel as an error chunk inside the stream.
    const Turn t = ask(ayse, fixture({{"message", "bar chart"}}));
    EXPECT_EQ(t.status, status);
    EXPECT_EQ(t.error["error"], text);
  }
  // A time-out reported in the reply is a text turn, unless a rule applies.
  provider(false);
  // Here the server itself answers 504 and no exception is thrown by a scripted call. The turn
  // then keeps status 200 and shows the error as its text.
  server.set_default(FakeModelReply::error(504));
  const Turn t = ask(ayse, fixture({{"message", "what is in here?"}}));
  ASSERT_EQ(t.status, 200);
  EXPECT_TRUE(t.chunks.back().starts_with("Error:")) << t.chunks.back();
  // The same failing server, but the message names a family, so the rules can draw the chart
  // without the model.
  EXPECT_EQ(ask(ayse, fixture({{"message", "line chart"}})).markers, (Markers{"STATUS", "STATUS", "STATUS", "ANSWER"}));
}

}  // namespace
}  // namespace vx::ai
