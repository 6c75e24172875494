// The full AI suite: its catalogue in both languages, the readers of an answer, the evaluation
// and its categories, and runs through the whole application with the gateway's slot scripted
// per stage (intent, then specification), the report and the command line.
#include "admin/healthcheck/full_ai/catalogue.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "ai/gateway/provider_call.h"
#include "platform/os/files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

namespace vx::admin {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;

// Lives at namespace scope so that app() can take its base directory from it on first use.
auto* const kEnv = vx::testing::foundation_environment();

// The scripted model: the family its intent and specification answers name (empty: "AI Error").
std::mutex script_lock;
// script() replaces family and filters together under script_lock and scripted() reads them under
// the same lock, so one reply cannot mix the family of one script with the filters of another.
std::string scripted_family;
Json scripted_filters = Json::array();  // the specification answer's base filters

// Ignores its arguments: the stage comes from the call counter alone. That works as long as the
// counter starts again for each unit; a third call within a unit would be given the specification
// answer again.
ai::ProviderReply scripted(const std::string&, const std::optional<std::string>&, double) {
  std::lock_guard<std::mutex> g(script_lock);
  // This return comes before the counter is read, so an empty family gives the same error reply at
  // either stage.
  if (scripted_family.empty()) return ai::ProviderReply{"AI Error", 0, std::nullopt};
  // Both stages name the same measure, so the specification agrees with the intent and a test
  // varies just the family and the filters.
  const Json measures = Json::array({{{"label", "Sales"}, {"column", "sales"}, {"aggregation", "sum"}}});
  // The runtime's wrapper counts before it calls here: 1 is the intent stage, 2 the specification.
  if (AI_CALL_METRICS().load() <= 1)
    return ai::ProviderReply{Json{{"response_mode", "chart"},
                                  {"chart_intent", {{"edit_mode", "rebuild"}, {"chart_family", scripted_family},
                                                    {"x_dimension", "country"}, {"measure_requests", measures}}}}
                                 .dump(),
                             90, std::nullopt};
  // The scripted filters appear in this answer and not in the intent, so a filter set through
  // script() reaches the evaluation by way of the specification.
  return ai::ProviderReply{
      Json{{"chart_family", scripted_family}, {"x_dimension", "country"}, {"measures", measures}, {"base_filters", scripted_filters}}
          .dump(),
      90, std::nullopt};
}

// A script stays in force until the next call, even into the next test, so a test that runs the
// suite sets its own first. Leaving out the filters clears those of the script before.
void script(std::string family, Json filters = Json::array()) {
  std::lock_guard<std::mutex> g(script_lock);
  scripted_family = std::move(family);
  scripted_filters = std::move(filters);
}

// Built on first use and shared by all runs. The scripted model goes in before suite_runtime(), so
// that the runtime's counting wrapper lies around it; without that count scripted() could not tell
// the stages apart. run_full_suite and full_ai_main are handed no application, so this one is
// registered for the process.
web::App& app() {
  static std::unique_ptr<web::App> a = [] {
    auto made = test_support::make_main_app(kEnv->base(), fs::path(VX_SOURCE_DIR) / "resources", "full-ai-secret");
    ai::replace_provider_call(scripted);
    set_process_app(made.get());
    suite_runtime();
    return made;
  }();
  return *a;
}

// What one run leaves behind: the value run_full_suite returned, and the JSON objects it printed
// to standard output, in their order.
struct FullRun {
  Json result;
  std::vector<Json> lines;
};

// Builds the application before the capture starts, so that output from its start-up is not taken
// for output of the run. GoogleTest allows one capture of standard output at a time, so a caller
// must not have one open.
FullRun run(FullTestRunArgs args) {
  app();
  ::testing::internal::CaptureStdout();
  FullRun r;
  r.result = run_full_suite(args);
  std::istringstream out(::testing::internal::GetCapturedStdout());
  // Text before the first brace and quote on a line is cut off, and a line without them is
  // skipped, so log text does not disturb the count of JSON lines. What follows the brace has to
  // be one whole JSON value.
  for (std::string line; std::getline(out, line);)
    if (auto at = line.find("{\""); at != std::string::npos) r.lines.push_back(vx::json::loads(line.substr(at)));
  return r;
}

// An empty case list selects the whole catalogue; a list that names no known case selects nothing.
// The strict flag matters for the exit code, as the run tests show.
FullTestRunArgs fixture_args(std::string cases, bool strict = false, std::string lang = "tr") {
  FullTestRunArgs a;
  a.subject_id = -99901;
  a.etl_id = "health-check-sales-fixture-v1";
  a.case_filter = std::move(cases);
  a.strict = strict;
  a.lang = std::move(lang);
  return a;
}

// Compares the two catalogues with their prompts taken out: texts must differ, while ids,
// expectations and order must agree, since other tests reach cases by their index.
TEST(FullTestCatalogue, SameCasesInBothLanguagesDifferentPrompts) {
  const Json tr = build_cases("tr"), en = build_cases("en");
  ASSERT_EQ(tr.size(), 26u);
  ASSERT_EQ(en.size(), 26u);
  std::vector<std::string> two_turn;
  for (std::size_t i = 0; i < tr.size(); ++i) {
    // Copies, because the prompts are erased from them before the comparison.
    Json a = tr[i], b = en[i];
    EXPECT_NE(a["message"], b["message"]) << a["id"];
    a.erase("message"), b.erase("message");
    // A follow-up carries its own prompt, which is erased too; otherwise the translated text would
    // make the comparison below fail. It has no id and belongs to the case around it.
    if (a.contains("follow_up")) {
      two_turn.push_back(a["id"]);
      EXPECT_FALSE(a["follow_up"].contains("id"));
      a["follow_up"].erase("message"), b["follow_up"].erase("message");
    }
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(two_turn, (std::vector<std::string>{"modify_line_keep_filter", "modify_bar_style_only",
                                                "rebuild_bar_to_pie_keep_filter", "rebuild_line_to_area_series"}));
  EXPECT_EQ(tr[0]["message"], "Sehre gore toplam satis tutarini cubuk grafik olarak ver. En yuksek 10 sehir.");
  EXPECT_EQ(en[0]["message"], "Create a bar chart of total sales amount by country. Show the top 10 countries.");
  EXPECT_EQ(tr[2], (Json{{"id", "line_daily_total_guard"}, {"message", tr[2]["message"]}, {"expected_family", "line"},
                         {"expect_filters", false}, {"expect_single_series", true}, {"expect_day_grain", true}}));
  EXPECT_EQ(tr[21]["expected_time_grain"], "month");
  EXPECT_EQ(tr[21]["expected_measure_count"], 2);
  EXPECT_EQ(en[24]["follow_up"], (Json{{"message", "Keep the filter, convert this into a pie chart, and show the top 5 countries."},
                                       {"expected_family", "pie"}, {"expected_edit_mode", "rebuild"}, {"expect_filters", true}}));
  // A language that begins with "en" in either letter case gives English. Nothing is trimmed, so "
  // en" falls back to Turkish, as do the empty, an unsupported and a null language.
  for (const char* lang : {"EN-us", "English"}) EXPECT_EQ(build_cases(lang), en) << lang;
  for (const char* lang : {" en", "", "de"}) EXPECT_EQ(build_cases(lang), tr) << lang;
  EXPECT_EQ(build_cases(nullptr), tr);
  for (const char* lang : {"tr", "en", "xx"}) EXPECT_EQ(get_full_test_count(lang), 26);
}

// The prompt of the multi-measure case depends on the columns of the dataset: with status and
// sales but without ActionType and Puan a fixed text replaces the catalogue's, so that the request
// names columns the data has.
TEST(FullTestCatalogue, MultiMeasurePromptByTheDatasetColumns) {
  // The columns hold no rows, so the choice can rest on nothing but their names.
  const auto frame_of = [](std::vector<std::string> names) {
    std::vector<std::pair<std::string, frame::Column>> columns;
    for (const auto& n : names) columns.emplace_back(n, frame::Column::strings({}));
    return frame::Frame::from_columns(std::move(columns));
  };
  const std::string catalogue_tr = full_test_msg("tr", "multi_measure_actiontype00_monthly");
  const std::string fixed_tr = "Ay bazinda Status = Shipped kayit sayisi ile Status = Shipped kayitlari icinde sales 5000 ustu "
                               "kayit sayisini yan yana cubuk grafik olarak ver.";
  // Blanks and capitals in the names show that they are trimmed and compared without regard to
  // case.
  const frame::Frame status_sales = frame_of({" Status ", "SALES", "orderdate"});
  // This frame has Status and Sales as well, so it shows that the catalogue text wins when both
  // pairs are there.
  const frame::Frame all_four = frame_of({"ActionType", "Puan", "Status", "Sales"});
  const frame::Frame status_only = frame_of({"status"});
  EXPECT_EQ(resolve_multi_measure_message("tr", &status_sales), fixed_tr);
  EXPECT_EQ(resolve_multi_measure_message("en", &status_sales).rfind("Create a grouped monthly bar chart with two bars per month: count of Status = Shipped", 0), 0u);
  EXPECT_EQ(resolve_multi_measure_message("tr", &all_four), catalogue_tr);
  EXPECT_EQ(resolve_multi_measure_message("tr", &status_only), catalogue_tr);
  EXPECT_EQ(resolve_multi_measure_message("tr", nullptr), catalogue_tr);
}

TEST(FullTestReaders, FamilyFromBodyAndFilters) {
  // Blanks and line breaks after the marker are skipped, then the value runs to the next \r or \n
  // and is trimmed. So a marker followed by two line breaks and "  bar " gives "bar". With two
  // markers the first one counts, and a marker with nothing after it gives an empty family.
  const std::pair<std::string, std::string> bodies[] = {
      {"no marker", ""},
      {"x # chart_family:", ""},
      {"x # chart_family:   \n  ", ""},
      {"# chart_family: line  \nmore", "line"},
      {"# chart_family:\n\n  bar \n", "bar"},
      {"# chart_family: line\n# chart_family: bar", "line"},
      {"# chart_family: pie\rrest", "pie"},
  };
  for (const auto& [body, family] : bodies) EXPECT_EQ(extract_chart_family_from_body(body), family) << body;
  // A filter counts when base_filters is a list that holds an object. An empty list, an object or
  // a text in its place does not count, and neither does a measure whose filters hold just a
  // number.
  const std::pair<Json, bool> specs[] = {
      {nullptr, false}, {Json::array({1}), false}, {Json::object(), false},
      {{{"base_filters", Json::array()}}, false}, {{{"base_filters", Json::object()}}, false},
      {{{"base_filters", "x"}}, false}, {{{"base_filters", Json::array({{{"column", "status"}}})}}, true},
      {{{"measures", Json::array({{{"filters", Json::array({1})}}})}}, false},
  };
  for (const auto& [spec, yes] : specs) EXPECT_EQ(contains_filter(spec), yes) << spec.dump();
}

// Builds the part of a measured answer that evaluate_result reads. With the default empty body
// family no body_family issue arises, so most rows test the specification alone.
Json reply(Json spec, int status = 200, std::string body_family = "") {
  return Json{{"status_code", status}, {"metric_spec", spec}, {"family_from_body", body_family}};
}

TEST(FullTestEvaluation, IssuesInTheirOrderAndCategories) {
  const Json filter = Json::array({{{"column", "status"}}});
  struct Case {
    const char* name;
    Json reply;
    FullTestExpectations expected;
    std::vector<std::string> issues;
  };
  // A bad status or a missing specification ends the evaluation: the first row also has the wrong
  // family, yet status=500 is its single issue. The family is trimmed but keeps its case, so " Bar
  // " fails against bar, while edit mode and time grain ignore case. In the row with both grains
  // the named grain is the one reported, printed with its blank as given.
  const std::vector<Case> cases = {
      {"status", reply({{"chart_family", "line"}}, 500), {"bar"}, {"status=500"}},
      {"no spec", reply(nullptr), {"bar"}, {"missing_metric_spec_header"}},
      {"spec is a list", reply(Json::array()), {"bar"}, {"missing_metric_spec_header"}},
      {"no family", reply(Json::object()), {"bar"}, {"family= expected=bar"}},
      {"family case", reply({{"chart_family", " Bar "}}), {"bar"}, {"family=Bar expected=bar"}},
      {"body family", reply({{"chart_family", "bar"}}, 200, " pie "), {"bar"}, {"body_family=pie expected=bar"}},
      {"unexpected filters", reply({{"chart_family", "bar"}, {"base_filters", filter}}), {"bar"}, {"unexpected_filters"}},
      {"filters missing", reply({{"chart_family", "bar"}}), {"bar", true}, {"filters_missing"}},
      {"edit mode passes", reply({{"chart_family", "bar"}, {"edit_mode", " Modify "}}), {"bar", false, "modify"}, {}},
      {"edit mode missing", reply({{"chart_family", "bar"}}), {"bar", false, "modify"}, {"edit_mode= expected=modify"}},
      {"breakout", reply({{"chart_family", "line"}, {"breakout_dimension", "productline"}, {"time_grain", "DAY"}}),
       {"line", false, std::nullopt, true, true}, {"breakout_dimension=productline expected_empty"}},
      {"day grain", reply({{"chart_family", "line"}, {"time_grain", "date"}}), {"line", false, std::nullopt, false, true},
       {"time_grain=date expected=day"}},
      {"month grain", reply({{"chart_family", "bar"}, {"time_grain", "Month"}, {"measures", Json::array({1, 2})}}),
       {"bar", false, std::nullopt, false, false, "month", 2}, {}},
      {"both grains", reply({{"chart_family", "bar"}, {"time_grain", "day"}}), {"bar", false, std::nullopt, false, true, " Month"},
       {"time_grain=day expected= Month"}},
      {"measure count", reply({{"chart_family", "bar"}, {"measures", Json::array({1})}}),
       {"bar", false, std::nullopt, false, false, std::nullopt, 2}, {"measure_count=1 expected=2"}},
      {"measure count 0", reply({{"chart_family", "bar"}}), {"bar", false, std::nullopt, false, false, std::nullopt, 0}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate_result(c.reply, c.expected), c.issues) << c.name;

  // Each failure adds to one category, so the ten entries give counts that sum to ten. The first
  // entry also has unexpected_filters but counts as chart_family alone. A status in a follow-up is
  // transport, a missing specification there is follow_up, and the same issue in a first pass is
  // other, together with the null entry.
  const std::pair<Json, Json> categories[] = {
      {nullptr, Json::object()},
      {Json::array(), Json::object()},
      {Json::array({"a: family=pie expected=bar; unexpected_filters", "b follow_up: missing_metric_spec_header",
                    "c: missing_metric_spec_header", "d follow_up: status=504", "e: EDIT_MODE=x expected=modify", nullptr,
                    "f: time_grain=day expected=month", "g: measure_count=1 expected=2", "h: breakout_dimension=x expected_empty",
                    "i: filters_missing"}),
       Json{{"chart_family", 1}, {"follow_up", 1}, {"other", 2}, {"transport", 1}, {"edit_mode", 1}, {"time_grain", 1},
            {"measure_shape", 1}, {"series_shape", 1}, {"filters", 1}}},
  };
  for (const auto& [failures, expected] : categories) EXPECT_EQ(full_test_failure_categories(failures), expected) << failures;
}

TEST(FullTestRun, OneCaseWithTheScriptedModelPassesAndAWrongFamilyFails) {
  script("bar");
  // Blank parts of the list are dropped and a repeated id runs once, which leaves one line for the
  // case and one for the summary.
  const FullRun ok = run(fixture_args(" bar_basic, ,bar_basic", true));
  ASSERT_EQ(ok.lines.size(), 2u) << ok.result.dump();
  const Json& first = ok.result["results"][0]["first_pass"];
  EXPECT_EQ(first["status_code"], 200);
  EXPECT_EQ(first["chart_family"], "bar");
  EXPECT_EQ(first["issues"], Json::array());
  // One call for the intent and one for the specification; scripted() relies on exactly this
  // order.
  EXPECT_EQ(first["ai_call_count"], 2);
  EXPECT_EQ(first["ai_fix_called"], true);
  EXPECT_EQ(first["ai_fix_resolved"], true);
  EXPECT_EQ(ok.result["exit_code"], 0);
  EXPECT_EQ(ok.lines[0], ok.result["results"][0]);
  EXPECT_EQ(ok.result["summary"]["slowest_unit"]["id"], "bar_basic:first_pass");

  // A family the model names against the request's own words is put right by the assistant
  // (the request says bar), so that answer still passes; a filter nobody asked for fails.
  script("line");
  EXPECT_EQ(run(fixture_args("bar_basic", true)).result["exit_code"], 0);
  script("bar", Json::array({{{"column", "status"}, {"operator", "="}, {"value", "Shipped"}}}));
  // The family is right here, so the filter is the single issue and the exit code of 1 comes from
  // it.
  const FullRun wrong = run(fixture_args("bar_basic", true));
  EXPECT_EQ(wrong.result["summary"]["failures"], Json::array({"bar_basic: unexpected_filters"}));
  EXPECT_EQ(wrong.result["summary"]["failure_categories"], (Json{{"filters", 1}}));
  EXPECT_EQ(wrong.result["exit_code"], 1);
  // The same failing script is still in force. Without strict a failed case does not change the
  // exit code.
  EXPECT_EQ(run(fixture_args("bar_basic", false)).result["exit_code"], 0);

  script("");  // no usable model: the assistant's own rules answer or the turn is a text turn
  // Unknown and blank names select no case, and a strict run of nothing counts as passed.
  const FullRun none = run(fixture_args("nothing, ,", true));
  EXPECT_EQ(none.result["summary"]["total_cases"], 0);
  EXPECT_EQ(none.result["exit_code"], 0);
}

// The model names line for every case, and strict is off: this run checks that the whole catalogue
// is carried out and reported, not that each case passes.
TEST(FullTestRun, TheWholeCatalogueInBothLanguagesWithFollowUps) {
  script("line");
  for (const char* lang : {"tr", "en"}) {
    const FullRun r = run(fixture_args("", false, lang));
    // 26 case lines and the summary line.
    ASSERT_EQ(r.lines.size(), 27u) << lang;
    const Json& summary = r.result["summary"];
    EXPECT_EQ(summary["total_cases"], 26) << lang;
    EXPECT_EQ(summary["lang"], lang);
    // every first pass carried a specification, so the four follow-ups ran with it
    EXPECT_EQ(summary["measured_units"], 30) << lang;
    const Json& modify = r.result["results"][22];
    EXPECT_EQ(modify["id"], "modify_line_keep_filter");
    EXPECT_EQ(modify["follow_up"]["request"], full_test_msg(lang, "modify_line_keep_filter_follow"));
    EXPECT_EQ(modify["follow_up"]["status_code"], 200);
    // Entry 21 is the multi-measure case, just ahead of the two-turn cases.
    EXPECT_NE(r.result["results"][21]["request"], full_test_msg(lang, "multi_measure_actiontype00_monthly"))
        << "the fixture has status and sales: the fixed multi-measure text";
  }
}

TEST(FullTestCommandLine, ReportNamesThePassedCaseAndThePathIsTheLastLine) {
  script("bar");
  app();
  test_support::TempDir dir{"vx-full-ai-report"};
  // The reports directory does not exist yet, so the command has to create it before it writes.
  const fs::path path = dir.path / "reports" / "full.md";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The program name comes first, as in argv. No language is given, and the report below shows
  // that Turkish is the default.
  const int status = full_ai_main({"vexorant", "--subject-id", "-99901", "--etl-id", "health-check-sales-fixture-v1", "--cases",
                                   "bar_basic", "--strict", "--report-path", path.string()});
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.rfind("{\"report_path\": \"" + path.string() + "\"}"), std::string::npos);
  const std::string report = vx::os::read_file(path);
  EXPECT_EQ(report.rfind("# Chart Wizard Full Test Report\n\n- Generated at: `", 0), 0u);
  // Durations and times differ between runs, so the expected pieces stop where such a value
  // begins.
  for (const char* line : {"- Subject ID: `-99901`\n- ETL ID: `health-check-sales-fixture-v1`\n- Lang: `tr`\n- Total cases: `1`\n"
                           "- Failed checks: `0`\n",
                           "- Slowest unit: `bar_basic:first_pass` in `", "- Failure categories: `none`\n\n## Results\n\n### bar_basic\n\n",
                           "- First pass status: `200` in `", "- First pass AI fix called: `True`\n", "- First pass family: `bar`\n",
                           "- First pass issues: `none`\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line;

  // A missing subject id, one that is not a whole number and an unknown option each end with
  // status 2. Each round closes its own capture, because a second one cannot be opened over it.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"vexorant", "--etl-id", "x"},
                                              {"vexorant", "--subject-id", "x1", "--etl-id", "x"},
                                              {"vexorant", "--subject-id", "1", "--etl-id", "x", "--bogus"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(full_ai_main(bad), 2);
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace vx::admin
