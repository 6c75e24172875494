// The wizard's whole run with a scripted provider (no HTTP) over datasets whose rows come from
// the PostgreSQL of scripts/test-services: "generate" over two datasets ends with the new system
// charts, one Filter widget and a matrix between widgets of the layout, the charts stored with
// fresh ids while another writer keeps adding charts; the existing-charts method; an architect
// answer without widgets; and, through the route, the masked rows the analyst is shown under a
// hosted provider.
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_call.h"
#include "ai/prompts/prompts.h"
#include "ai/wizard/routes.h"
#include "ai/wizard/run.h"
#include "app/foundation/directories.h"
#include "app/foundation/stored_secrets.h"
#include "charts/manage/chart_ids.h"
#include "data/etl/writer.h"
#include "data/sources/connection_registry.h"
#include "data/store/store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_reads.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "support/finished_task.h"
#include "support/fixture_files.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vx::ai::wizard {
namespace {

namespace fs = std::filesystem;
Json J(const char* text) { return json::loads(text); }

std::string config(const char* name) { return foundation::directories().CONFIG_DIR + "/" + name; }

// Opened in binary so the tests can compare a file's bytes before and after a run. A file that
// cannot be opened gives an empty string, not an error.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two datasets read from PostgreSQL and written into the store, in one subject.
void seed_datasets() {
  // A failed ASSERT leaves only this function. It is the last call of SetUp, and gtest does not
  // run a test's body after a fatal failure in SetUp, so no test goes on with half-seeded
  // datasets.
  const std::optional<vx::testing::ServerLogin> pg = vx::testing::test_server("PG");
  ASSERT_TRUE(pg) << "scripts/test-services start";
  foundation::set_secret_key("wizard-run-test-secret-key");
  const auto saved = sources::save_connection("postgresql", std::nullopt,
                                              {{"name", "Kaynak"}, {"server", pg->host}, {"port", pg->port},
                                               {"database", pg->database}, {"username", pg->user}, {"password", pg->password}});
  ASSERT_TRUE(saved.success) << saved.message;
  // The rows are literal VALUES, so the server needs no tables of its own. The two datasets share
  // no column name, which lets the scripted provider tell them apart by finding "salary" in a
  // prompt; keep it that way when adding columns.
  const std::pair<const char*, const char*> queries[] = {
      {"wz_sales",
       "SELECT * FROM (VALUES ('2024-01-05'::date, 'Ege', 'Ayşe Yılmaz', 120.5), ('2024-02-11'::date, 'Marmara', 'Mehmet Kaya', 80.0),"
       " ('2024-03-02'::date, 'Ege', 'Ayşe Yılmaz', 45.25)) AS t(order_date, region, customer_name, amount)"},
      {"wz_staff", "SELECT * FROM (VALUES ('Ankara', 3, 4100), ('İzmir', 5, 3900)) AS t(city, team, salary)"},
  };
  for (const auto& [table, sql] : queries) {
    // Each pass overwrites subjects.json with a single subject 1 holding just this query, so that
    // execute_subject_query(1) reads the right rows. These documents are temporary: the write
    // after the loop puts the real subject in their place.
    test_support::write_json_file(config("subjects.json"),
                                  {{"subjects", {{{"id", 1}, {"queries", {{{"sql", sql}, {"diagram_data", {{"connectionId", saved.connection_id}}}}}}}}}});
    const std::optional<frame::Frame> rows = subjects::execute_subject_query(1);
    ASSERT_TRUE(rows && rows->num_rows() > 0) << table;
    ASSERT_TRUE(etl::write_dataframe_to_table(*rows, table).success) << table;
  }
  // The ids are mixed on purpose: "e-sales" is text and 8 is a number, so matching by id has to
  // cope with both. "e-gone" names a table that is not written here and stands for a dataset that
  // cannot be used.
  test_support::write_json_file(
      config("subjects.json"),
      J(R"({"subjects": [{"id": 1, "name": "Satış", "etl": [{"id": "e-sales", "name": "Siparişler", "duckdb_table": "wz_sales"},
                                                            {"id": 8, "name": "Personel", "duckdb_table": "wz_staff"},
                                                            {"id": "e-gone", "name": "Yok", "duckdb_table": "wz_missing"}]}]})"));
}

// Gives the JSON text of one chart object with a single summed measure. The caller adds the array
// brackets, and a code fence where it wants one.
std::string spec(const char* title, const char* family, const char* x, const char* column) {
  return Json{{"title", title}, {"chart_family", family}, {"x_dimension", x},
              {"measures", Json::array({Json{{"column", column}, {"aggregation", "sum"}}})}}
      .dump();
}

// One request as the provider received it. The system message is optional, and a call without one
// counts as an analyst call in the script.
struct Call {
  std::string prompt;
  std::optional<std::string> system;
  double timeout;
};

// Each test starts from an emptied configuration directory with both datasets seeded again, then
// writes its own chart files, installs a script and starts a run. What the provider was asked
// collects in calls for the checks afterwards.
class WizardRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The gateway's prompt slots, once per process (its routes go to an app of their own).
    static const bool installed = [] {
      // Static, so that the app the gateway's routes were registered on lives until the process
      // ends and not just until this lambda returns.
      static web::App app(web::AppConfig{.secret_key = "wizard-run"});
      init_ai_provider(app, "", nullptr, nullptr, nullptr, prompts::single_chart_prompt_from_arguments,
                       prompts::batch_chart_prompt_from_arguments, nullptr, nullptr, nullptr);
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    std::error_code ec;
    // Has to come before the seeding, which writes subjects.json into this directory. With the
    // error code a failed removal does not throw.
    fs::remove_all(foundation::directories().CONFIG_DIR, ec);
    fs::create_directories(foundation::directories().CONFIG_DIR);
    seed_datasets();
  }
  // The analyst's answer by dataset (told by its columns), the architect's as given.
  ScopedProviderCall script(std::string architect, std::function<void()> while_architect = {}) {
    // The script stands in for the provider as long as the returned object lives, so a test must
    // keep it in a local variable until its run is over. It captures this and records into the
    // fixture's calls.
    return ScopedProviderCall([this, architect, while_architect](const std::string& prompt,
                                                                 const std::optional<std::string>& system, double timeout) {
      {
        // The lock covers the recording alone. The hook called further down may wait for another
        // thread, and holding the mutex meanwhile would block any other provider call.
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({prompt, system, timeout});
      }
      // An empty optional compares unequal to a string, so a call without a system message falls
      // through to the analyst's answers.
      if (system == std::string(kArchitectSystemMessage)) {
        if (while_architect) while_architect();
        return ProviderReply{architect, 85, std::nullopt};
      }
      // The staff dataset gets one chart as a bare array, the sales dataset two in a fenced block,
      // so both shapes of answer are read. With sales requested first, the bar by region becomes
      // gen_0_0, the monthly line gen_0_1 and the staff chart gen_1_0, the references the
      // architect's answers use.
      if (prompt.find("salary") != std::string::npos)
        return ProviderReply{"[" + spec("Şehre göre maaş", "bar", "city", "salary") + "]", 85, std::nullopt};
      return ProviderReply{"```json\n[" + spec("Bölgelere göre ciro", "bar", "region", "amount") + ", " +
                               spec("Aylık ciro", "line", "order_date", "amount") + "]\n```",
                           85, std::nullopt};
    });
  }
  Json run(WizardRequest request) {
    // The task must exist before the run, which reports to it by id. The worker function is called
    // directly on this thread, so the status read afterwards is the final one. The request is a
    // copy: a test can run the same one again and gets a new task each time.
    request.task_id = tasks::create_task("dashboard_wizard", "Dashboard Sihirbazı Çalışıyor", 100);
    _wizard_generate_bg(request);
    return *tasks::get_task_status(request.task_id);
  }
  std::mutex mutex;
  // Grows over all runs of a test, so a test that counts calls per run clears it in between. The
  // tests read it without the mutex, which is fine only once the run has ended.
  std::vector<Call> calls;
};

TEST_F(WizardRun, GenerateOverTwoDatasetsWhileAnotherWriterAddsCharts) {
  // One chart is already stored, so the wizard's new ids must differ from 41 as well as from those
  // the other writer takes.
  test_support::write_json_file(config("charts_config.json"), J(R"({"charts": [{"id": 41, "title": "Eski", "etl_id": "e-sales"}]})"));
  // The answer is flawed on purpose. Prose surrounds the JSON, the preset is unknown, "ciro" is no
  // column of wz_sales, the pivot has no rows and sums a text column, and the matrix holds a link
  // to a missing widget, a link of a widget to itself and a mode in the wrong case.
  const std::string architect = R"(Tabii, işte pano:
{"css_preset": "POWERBI", "css": ".grid-stack { gap: 4px }",
 "interaction_matrix": {"w_main": {"w_staff": "filter", "w_nope": "filter", "w_main": "highlight"}, "w_pivot": {"w_main": "Highlight"}},
 "layout": [
  {"id": "w_stat", "x": 0, "y": 0, "w": 3, "h": 2, "data-widget-type": "Statistic", "data-etl-id": "e-sales",
   "data-stat-operation": "sum", "data-stat-column": "ciro"},
  {"id": "w_main", "x": 0, "y": 2, "w": 6, "h": 4, "data-widget-type": "Chart", "data-chart-id": "gen_0_1", "data-etl-id": "e-sales"},
  {"id": "w_staff", "x": 6, "y": 2, "w": 6, "h": 4, "data-widget-type": "Chart", "data-chart-id": "gen_1_0", "data-etl-id": "8"},
  {"id": "w_pivot", "x": 0, "y": 6, "w": 6, "h": 4, "data-widget-type": "Pivot", "data-etl-id": "e-sales",
   "data-pivot-cols": "region", "data-pivot-value": "customer_name", "data-pivot-agg": "sum"}
 ]}
Umarım beğenirsiniz.)";
  // Another request keeps adding charts from the moment the architect answers until the run ends.
  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  std::thread writer;
  auto scripted = script(architect, [&] {
    // The writer starts inside the architect's call, and the reply is held back until three charts
    // were added. The store has therefore surely changed between the analyst's answers and the
    // moment the wizard saves its charts. The hook must run exactly once, since assigning to a
    // std::thread that is still joinable ends the process.
    writer = std::thread([&] {
      while (!stop) {
        // The next id is worked out inside the update, from the same list the chart is appended
        // to, so choosing the id and using it belong to one change of the store.
        subjects::update_charts_config([&](Json& charts) {
          charts.push_back(Json{{"id", charts::next_chart_id(charts)}, {"title", "Başka istek"}});
        });
        ++added;
      }
    });
    while (added < 3) std::this_thread::yield();
  });
  WizardRequest request;
  // "e-gone" is listed in the subject but has no table, and "unknown" is not listed at all.
  // Neither stops the run. The usable two come first, which gives them the indexes 0 and 1 in the
  // gen_ references.
  request.etl_ids = J(R"(["e-sales", 8, "e-gone", "unknown"])");
  request.method = "generate";
  request.dashboard_type = "report";
  request.custom_request = "Bölge odaklı";
  request.lang = "en";
  const Json task = run(request);
  // The writer is stopped and joined before the first ASSERT: leaving the test with a joinable
  // thread would end the whole process. It also makes added final, which the count of stored
  // charts relies on.
  stop = true;
  writer.join();

  ASSERT_EQ(task["status"], "completed") << task.dump();
  // A completed task keeps the progress and message of the last step reported; completion itself
  // does not raise the number to 100.
  EXPECT_EQ(task["progress"], 98);
  EXPECT_EQ(task["message"], "Finishing the dashboard…");
  const Json& result = task["result"];
  // Compares the order of the first four keys, not just their presence.
  EXPECT_EQ(std::vector<std::string>({result.begin().key(), std::next(result.begin()).key(), std::next(result.begin(), 2).key(),
                                      std::next(result.begin(), 3).key()}),
            (std::vector<std::string>{"layout", "interaction_matrix", "css_preset", "css"}));
  EXPECT_EQ(result["css_preset"], "tableau") << "POWERBI is not a preset; the report type's default";
  EXPECT_EQ(result["css"], ".grid-stack { gap: 4px }");

  // Calls: one analyst call per usable dataset (both gave at least two specs or were topped up),
  // then the architect's, 60 s, with the hint in the analyst's request.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back().system, std::string(kArchitectSystemMessage));
  EXPECT_EQ(calls.back().timeout, 60);
  EXPECT_NE(calls[0].prompt.find("Recommended chart families by data profile: "), std::string::npos);
  const std::string& architect_prompt = calls.back().prompt;
  EXPECT_NE(architect_prompt.find("### DATASET: Siparişler (ID: e-sales)\nColumns: order_date, region, customer_name, amount"),
            std::string::npos);
  EXPECT_NE(architect_prompt.find("### DATASET: Personel (ID: 8)"), std::string::npos);
  EXPECT_EQ(architect_prompt.find("Yok (ID"), std::string::npos) << "a dataset without a table is skipped";
  EXPECT_NE(architect_prompt.find("\"id\": \"gen_1_0\""), std::string::npos);
  EXPECT_NE(architect_prompt.find("\"suitability_score\""), std::string::npos);

  // The layout: the model's widgets repaired, the generated charts now system charts, one Filter.
  const Json& layout = result["layout"];
  // The four widgets of the model and the Filter added at the end.
  ASSERT_EQ(layout.size(), 5u);
  EXPECT_EQ(layout[0]["data-stat-column"], "*") << "no such column";
  const Json& pivot = layout[3];
  // The model named no row field. "region" already serves as the column, so the pick is
  // order_date, and both fields come back as JSON lists in text form.
  EXPECT_EQ(pivot["data-pivot-rows"], R"(["order_date"])") << "the row pick avoids the column dimension";
  EXPECT_EQ(pivot["data-pivot-cols"], R"(["region"])");
  // customer_name holds text, so the sum the model asked for becomes a count.
  EXPECT_EQ(pivot["data-pivot-agg"], "count");
  const Json& filter = layout[4];
  EXPECT_EQ(filter["data-widget-type"], "Filter");
  // The number is the widget's place in the layout counted from 1: four widgets came before it, so
  // 5. Its y is the first free row below them, where the pivot ends: 6 + 4 = 10.
  EXPECT_EQ(filter["id"], "widget_wizard_filter_5");
  EXPECT_EQ(filter["y"], 10);
  EXPECT_EQ(filter["data-etl-id"], "e-sales");
  int filters = 0;
  std::set<std::string> ids;
  for (const Json& w : layout) {
    ids.insert(w["id"].get<std::string>());
    filters += w["data-widget-type"] == "Filter";
  }
  EXPECT_EQ(filters, 1);
  // The model's matrix, cleaned: only links between widgets of the layout with exact modes.
  EXPECT_EQ(result["interaction_matrix"], J(R"({"w_main": {"w_staff": "filter"}})"));
  // Of the model's four links one is left. "w_nope" is not in the layout, w_main may not point at
  // itself, and "Highlight" is not the exact mode, which leaves w_pivot without targets and so
  // without an entry.
  for (auto& [source, targets] : result["interaction_matrix"].items()) {
    EXPECT_TRUE(ids.count(source));
    for (auto& [target, mode] : targets.items()) EXPECT_TRUE(ids.count(target));
  }

  // The new charts are stored with ids no other chart has, and the layout names them.
  const Json stored = subjects::load_charts_config();
  // One chart from the start, those of the other writer, and two from the wizard. The analyst
  // proposed at least three, but the layout uses only gen_0_1 and gen_1_0, and a chart no widget
  // shows is not stored. A lost update on either side would make the total too small.
  EXPECT_EQ(stored.size(), 1u + added + 2u);
  std::map<std::string, Json> by_ref;
  std::set<std::int64_t> stored_ids;
  for (const Json& c : stored) {
    EXPECT_TRUE(stored_ids.insert(c["id"].get<std::int64_t>()).second) << "duplicate id " << c["id"];
    // Keyed the way a layout refers to a stored chart: id 50 becomes "system_50".
    by_ref["system_" + std::to_string(c["id"].get<std::int64_t>())] = c;
  }
  // ASSERT, because operator[] on the map below would quietly insert a null chart for a missing
  // reference.
  ASSERT_TRUE(by_ref.count(layout[1]["data-chart-id"].get<std::string>())) << layout[1].dump();
  ASSERT_TRUE(by_ref.count(layout[2]["data-chart-id"].get<std::string>())) << layout[2].dump();
  const Json& main_chart = by_ref[layout[1]["data-chart-id"].get<std::string>()];
  EXPECT_EQ(main_chart["title"], "Aylık ciro");
  EXPECT_EQ(main_chart["etl_id"], "e-sales");
  EXPECT_EQ(main_chart["subject_id"], 1);
  EXPECT_EQ(main_chart["description"], "AI generated for report dashboard.");
  EXPECT_EQ(main_chart["metric_spec"]["chart_family"], "line");
  // The dataset's id keeps its own type: the widget carried the text "8", while the stored chart
  // has the number 8 from the subject.
  EXPECT_EQ(by_ref[layout[2]["data-chart-id"].get<std::string>()]["etl_id"], 8);
  EXPECT_GT(main_chart["id"].get<std::int64_t>(), 41);
}

TEST_F(WizardRun, ExistingChartsAndAnswersWithoutWidgets) {
  test_support::write_json_file(config("charts_config.json"),
                                J(R"({"charts": [{"id": 3, "title": "Ciro", "etl_id": 8, "chart_type": "bar", "recommended_hierarchy": "x"},
                                                 {"id": 4, "title": "Başka", "etl_id": "other"}]})"));
  test_support::write_json_file(config("user_charts.json"),
                                J(R"({"user_charts": [{"id": 9, "user_id": 1, "title": "Benim", "etl_id": "e-sales"},
                                                      {"id": 10, "user_id": 2, "title": "Onun", "etl_id": "e-sales"}]})"));
  const std::string before = file_text(config("charts_config.json"));
  // The layout is usable but everything around it has the wrong type: text for the matrix, a list
  // for the preset, a number for the css. Each must fall back to a default without failing the
  // run.
  auto scripted = script(R"({"layout": [{"id": "c", "x": 0, "y": 0, "w": 6, "h": 4, "data-chart-id": "system_3"},
                                        {"id": "u", "x": 6, "y": 0, "w": 6, "h": 4, "data-chart-id": "user_9"}],
                             "interaction_matrix": "none", "css_preset": ["glass"], "css": 5})");
  // Method and language stay at their defaults, which here means the existing charts and Turkish
  // texts.
  WizardRequest request;
  request.etl_ids = J(R"([8, "e-sales"])");
  request.user_id = 1;
  const Json task = run(request);
  ASSERT_EQ(task["status"], "completed") << task.dump();
  ASSERT_EQ(calls.size(), 1u) << "no analyst call for existing charts";
  EXPECT_NE(calls[0].prompt.find("\"id\": \"system_3\""), std::string::npos) << "a numeric id finds its charts by text";
  EXPECT_NE(calls[0].prompt.find("\"id\": \"user_9\""), std::string::npos);
  EXPECT_EQ(calls[0].prompt.find("user_10"), std::string::npos) << "another user's chart";
  EXPECT_EQ(calls[0].prompt.find("system_4"), std::string::npos);
  EXPECT_NE(calls[0].prompt.find("## KULLANILABİLECEK GRAFİKLER"), std::string::npos);
  const Json& result = task["result"];
  EXPECT_EQ(result["css_preset"], "powerbi") << "a list is no preset";
  EXPECT_EQ(result["css"], "");
  ASSERT_EQ(result["layout"].size(), 3u);
  EXPECT_EQ(result["layout"][2]["data-widget-type"], "Filter");
  // Text, although the subject and the chart hold the number 8.
  EXPECT_EQ(result["layout"][2]["data-etl-id"], "8");
  // No usable matrix from the model: the widgets' own modes.
  EXPECT_EQ(result["interaction_matrix"], J(R"({"c": {"u": "highlight"}, "u": {"c": "highlight"},
                                               "widget_wizard_filter_3": {"c": "filter", "u": "filter"}})"));
  EXPECT_EQ(file_text(config("charts_config.json")), before) << "nothing new, nothing written";

  // An answer that holds no widget fails the task with its own text.
  for (const char* answer : {"AI Error", R"({"layout": {"id": 1}})", R"({"layout": ["text"]})", R"({"css": "x"})"}) {
    // The answers cover no JSON at all, a layout that is an object, a list without any object in
    // it, and a document without a layout.
    SCOPED_TRACE(answer);
    calls.clear();
    // This script takes over from the outer one, which is still in scope.
    auto empty = script(answer);
    const Json failed = run(request);
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["error"], "Yapay zekâ sağlayıcısı boş yanıt döndü. Lütfen API ayarlarını kontrol edin.");
    EXPECT_EQ(failed["result"], nullptr);
  }
  // "generate" with nothing usable.
  calls.clear();
  // Answers every call with prose that holds no JSON, and records nothing in calls.
  ScopedProviderCall nothing([](const std::string&, const std::optional<std::string>&, double) {
    return ProviderReply{"Üzgünüm, öneri yok.", 85, std::nullopt};
  });
  request.method = "generate";
  const Json none = run(request);
  EXPECT_EQ(none["status"], "failed");
  EXPECT_EQ(none["error"], "AI grafik üretemedi. Veri setinizi veya AI ayarlarınızı kontrol edin.");
  request.lang = "en";  // the request's language
  EXPECT_EQ(run(request)["error"], "The AI could not produce any chart. Check your dataset or your AI settings.");
  request.lang = "tr";
  // A failure anywhere ends the run failed, with the failure's text.
  test_support::write_json_file(config("charts_config.json"), J(R"({"charts": [{"title": "no id", "etl_id": 8}]})"));
  // This method reads the stored charts, and the one without an id belongs to the requested
  // dataset 8, so the run meets it. The error is a fixed prefix followed by the text of the
  // failure.
  request.method = "existing";
  const Json broken = run(request);
  EXPECT_EQ(broken["status"], "failed");
  EXPECT_EQ(broken["error"], "Orchestration Error: a stored chart has no id");
}

// A chart store that cannot be written (a damaged file is never overwritten) ends the run failed
// with the save failure's text, never "completed" with charts that were not stored.
TEST_F(WizardRun, AChartStoreThatCannotBeWrittenFailsTheRun) {
  test_support::write_file(config("charts_config.json"), "{\"charts\": [");
  // The layout has to name a generated chart: without one there would be nothing to store and the
  // damaged file would not matter.
  auto scripted = script(R"({"layout": [{"id": "a", "data-chart-id": "gen_0_0"}]})");
  WizardRequest request;
  request.etl_ids = J(R"(["e-sales"])");
  request.method = "generate";
  const Json task = run(request);
  EXPECT_EQ(task["status"], "failed") << task.dump();
  EXPECT_EQ(task["error"], "Değişiklikler kaydedilemedi. Lütfen tekrar deneyin.");
  EXPECT_EQ(task["result"], nullptr);
  // The damaged bytes are still there, so whatever can be recovered from them by hand is not lost.
  EXPECT_EQ(file_text(config("charts_config.json")), "{\"charts\": [");
}

// Through the route: with a hosted default provider, the rows the analyst is shown carry masked
// identifiers, never the names themselves.
TEST_F(WizardRun, TheAnalystSeesNoIdentifierValueUnderAHostedProvider) {
  test_support::write_json_file(config("ai_settings.json"),
                                {{"default_provider", "openai"}, {"providers", {{"openai", {{"model", "x"}}}}}});
  web::App app(web::AppConfig{.secret_key = "wizard-run-route"});
  std::map<std::string, web::Handler> handlers;
  // The registrar only collects the handlers, each wrapped in its access check, so the test can
  // mount the one it needs on its own app and still pass through that check.
  register_wizard_routes([&](std::string_view endpoint, users::Access access, web::Handler handler) {
    handlers.emplace(std::string(endpoint), users::guarded(std::move(access), std::move(handler)));
  });
  app.route("/api/dashboard/wizard_generate", {"POST"}, "wizard_generate", handlers.at("wizard_generate"));
  web::TestClient admin(app);
  test_support::sign_in_as(admin, 1, "admin", "admin");
  auto scripted = script(R"({"layout": [{"id": "a", "data-chart-id": "gen_0_0"}]})");
  // The request itself asks for no masking and approves the dataset; the names must stay out of
  // the prompts all the same.
  web::TestResponse r = admin.post("/api/dashboard/wizard_generate",
                                   test_support::json_body({{"etl_ids", {"e-sales"}}, {"method", "generate"},
                                                            {"mask_identifiers", false}, {"ai_dataset_approved", true},
                                                            {"approved_etl_ids", {"e-sales"}}}));
  ASSERT_EQ(r.status(), 200) << r.body();
  const Json task = test_support::finished_task(json::loads(r.body())["task_id"]);
  // The run is on a background thread here. Waiting for the workers makes it correct to read calls
  // without the mutex, and keeps the script alive until nobody can call it any more.
  ASSERT_TRUE(tasks::wait_for_background_workers(std::chrono::seconds(10)));
  EXPECT_EQ(task["status"], "completed") << task.dump();
  ASSERT_GE(calls.size(), 2u);
  // Covers the architect's prompt as well as the analyst's.
  for (const Call& c : calls) {
    EXPECT_EQ(c.prompt.find("Ayşe"), std::string::npos);
    EXPECT_EQ(c.prompt.find("Mehmet Kaya"), std::string::npos);
  }
  // Shows that masked values really were in the prompt; without this check, a prompt with no rows
  // at all would pass the loop above.
  EXPECT_NE(calls[0].prompt.find("IDCOL"), std::string::npos) << calls[0].prompt;
}

}  // namespace
}  // namespace vx::ai::wizard
