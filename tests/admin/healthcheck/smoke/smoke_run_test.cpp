// The smoke walk through the whole application of this process, over the health-check fixture
// dataset in the local store: the steps in their order, what a failing endpoint does to the walk,
// and the stores left as they were.
#include "data/subjects/fixture_dataset.h"
#include "admin/healthcheck/report_summary.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "admin/healthcheck/smoke/messages.h"
#include "admin/healthcheck/smoke/run.h"
#include "ai/gateway/provider_call.h"
#include "app/users/user_store.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "platform/os/files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace vx::admin {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;

// Its base() folder is where the application of these tests keeps its data and where the scripted
// run writes its report.
auto* const kEnv = vx::testing::foundation_environment();

// In run order, which the tests compare as a whole. Later steps use what earlier ones made: a
// chart is saved before it is opened, marked as a favorite and put on a dashboard, and the three
// clean-ups come last, the chart after the favorite and the dashboard that refer to it.
const std::vector<std::string> kStepIds = {
    "chart_wizard_page",    "chart_wizard_single_page", "manage_charts_page",     "dashboard_page",
    "dashboard_manager_page", "subjects_api",           "etls_api",               "all_charts_api",
    "dashboards_api",       "wizard_create",            "wizard_preview",         "save_user_chart",
    "edit_chart_page",      "get_user_chart",           "render_saved_chart",     "saved_chart_data_preview",
    "my_charts_page_render", "user_chart_detail_render", "favorite_toggle_add",   "favorites_page_render",
    "create_dashboard",     "dashboard_page_render",    "dashboard_api_layout",   "wizard_modify",
    "update_user_chart",    "cleanup_favorite",         "cleanup_dashboard",      "cleanup_chart"};

// The endpoint a test makes fail with a bare 500 page, by path prefix; empty: none.
std::mutex failing_lock;
// Set by FailingEndpoint and read by the application's hook on each request, both under
// failing_lock.
std::string failing_prefix;

// What the scripted provider answers; the gateway's slot holds it before the runtime wraps it.
std::mutex script_lock;
// Empty means no scripted answer: the provider then replies "AI Error".
std::function<ai::ProviderReply(const std::string&)> script;

// Built on first use and shared by the tests of this process, so what a test changes in the
// stores, the prefix or the script must be put back by that test.
web::App& app() {
  static std::unique_ptr<web::App> a = [] {
    auto made = test_support::make_main_app(kEnv->base(), fs::path(VX_SOURCE_DIR) / "resources", "smoke-test-secret");
    // Returning nullopt lets the request go on to its handler; returning a response answers it
    // here, so the real endpoint does not run.
    made->before_request([](web::Request& request) -> std::optional<web::Response> {
      std::lock_guard<std::mutex> g(failing_lock);
      // rfind with position 0 is a starts-with test: "/api/get_chart_data_preview/" matches that
      // path with whatever id follows it.
      if (failing_prefix.empty() || request.path().rfind(failing_prefix, 0) != 0) return std::nullopt;
      web::Response r("<h1>Internal Server Error</h1>");
      r.status = 500;
      return r;
    });
    // Has to come before suite_runtime() below, which wraps whatever the slot holds at that
    // moment.
    ai::replace_provider_call([](const std::string& prompt, const std::optional<std::string>&, double) {
      std::lock_guard<std::mutex> g(script_lock);
      return script ? script(prompt) : ai::ProviderReply{"AI Error", 0, std::nullopt};
    });
    // The process gets a plain pointer while the static unique_ptr keeps ownership. Moving made
    // out of the lambda does not move the application itself, so the pointer stays valid.
    set_process_app(made.get());
    suite_runtime();
    return made;
  }();
  return *a;
}

// What the walk must leave as it found it: the stores as their readers give them (a store file
// that did not exist reads as empty, as one the walk emptied again does).
Json stores() {
  // Of the users only admin's favorites are compared, so other changes to the user record do not
  // matter. A missing user reads as an empty list.
  const Json users = users::load_users();
  return Json{{"charts_config", subjects::load_charts_config()},
              {"user_charts", subjects::load_user_charts()},
              {"dashboards", dashboards::load_dashboards()},
              {"favorites", users.contains("admin") ? users["admin"].value("favorites", Json::array()) : Json::array()}};
}

// What one walk gave: the result returned at the end, and the output lines collected while it ran.
struct WalkRun {
  Json result;
  std::vector<std::string> lines;
};

WalkRun walk(SmokeRunArgs args) {
  // run_smoke works on the process's application, so it must have been built and registered first.
  app();
  WalkRun run;
  run.result = run_smoke(args, [&](const std::string& line) { run.lines.push_back(line); });
  return run;
}

// Strict by default here, unlike the command line, so that a failed step shows in the exit code.
// Fields not set keep the defaults of SmokeRunArgs.
SmokeRunArgs fixture_args(bool strict = true) {
  SmokeRunArgs args;
  args.subject_id = HEALTH_CHECK_FIXTURE_SUBJECT_ID;
  args.etl_id = std::string(HEALTH_CHECK_FIXTURE_ETL_ID);
  args.strict = strict;
  return args;
}

std::vector<std::string> ids_of(const Json& steps) {
  std::vector<std::string> ids;
  for (const auto& s : steps) ids.push_back(s["id"]);
  return ids;
}

std::vector<std::string> failed_ids(const Json& steps) {
  std::vector<std::string> ids;
  for (const auto& s : steps)
    if (!s["ok"].get<bool>()) ids.push_back(s["id"]);
  return ids;
}

// Returns a reference into steps, which must outlive it. A missing id throws with its name, which
// ends the test with a clear message.
const Json& step(const Json& steps, const std::string& id) {
  for (const auto& s : steps)
    if (s["id"] == id) return s;
  throw std::out_of_range(id);
}

// Sets the endpoint that answers a bare 500 page for as long as it lives.
struct FailingEndpoint {
  // There is a single prefix for the process, so two of these must not be alive together: the
  // second would replace the first one's prefix, and its end would clear it.
  explicit FailingEndpoint(std::string prefix) {
    std::lock_guard<std::mutex> g(failing_lock);
    failing_prefix = std::move(prefix);
  }
  // Cleared in the destructor so that later tests get a working endpoint even when an ASSERT
  // leaves the test early.
  ~FailingEndpoint() {
    std::lock_guard<std::mutex> g(failing_lock);
    failing_prefix.clear();
  }
};

TEST(SmokeRun, WithoutAnAssistantAnswerTheWalkGoesOnWithTheBuiltInChart) {
  // Taken once for both passes, so the second comparison also shows that the first walk left
  // nothing behind.
  const Json before = stores();
  ASSERT_TRUE(before["user_charts"].is_array());
  FailingEndpoint chat("/api/chat_stream");
  // Strictness may change the exit code and nothing else; the steps, lines and failures are
  // expected to be the same in both passes.
  for (const bool strict : {true, false}) {
    const WalkRun run = walk(fixture_args(strict));
    const Json& steps = run.result["steps"];
    EXPECT_EQ(ids_of(steps), kStepIds);
    // One line per step in run order, then the summary line with every record again.
    ASSERT_EQ(run.lines.size(), 29u);
    for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(run.lines[i], progress_json(Json{{"step", steps[i]}})) << i;
    const Json summary_line = vx::json::loads(run.lines[28]);
    EXPECT_EQ(summary_line["steps"], steps);
    const Json& summary = run.result["summary"];
    EXPECT_EQ(summary_line["summary"], summary);

    // The assistant's two steps fail under their category and the walk goes on with the built-in chart.
    EXPECT_EQ(failed_ids(steps), (std::vector<std::string>{"wizard_create", "wizard_modify"}));
    for (const char* id : {"wizard_create", "wizard_modify"}) {
      EXPECT_EQ(step(steps, id)["status_code"], 500) << id;
      EXPECT_EQ(step(steps, id)["used_fallback"], true) << id;
      EXPECT_EQ(step(steps, id)["family"], "line") << id;
      // The hook answers in place of the chat endpoint, so the provider is not called for either
      // turn.
      EXPECT_EQ(step(steps, id)["ai_call_count"], 0) << id;
    }
    EXPECT_EQ(step(steps, "wizard_modify")["edit_mode"], "modify");
    EXPECT_EQ(step(steps, "create_dashboard")["status_code"], 201);
    EXPECT_EQ(step(steps, "favorite_toggle_add")["favorite_action"], "added");
    EXPECT_GT(step(steps, "saved_chart_data_preview")["row_count"].get<int>(), 0);
    // These two records carry exactly 0 ms, yet measured_units below is still 28: a unit of 0
    // counts as measured.
    EXPECT_EQ(step(steps, "get_user_chart")["elapsed_ms"], 0);
    EXPECT_EQ(step(steps, "cleanup_chart")["elapsed_ms"], 0);
    // Both steps were answered with 500, but the reason shown is their detail, which wins over the
    // status.
    EXPECT_EQ(summary["failures"], Json::parse(R"(["wizard_create:chart_family_mismatch_or_status",
                                                   "wizard_modify:metric_spec_missing_or_status"])"));
    EXPECT_EQ(summary["total_steps"], 28);
    EXPECT_EQ(summary["failed_checks"], 2);
    EXPECT_EQ(summary["failure_categories"], (Json{{"ai", 2}}));
    EXPECT_EQ(summary["measured_units"], 28);
    EXPECT_EQ(run.result["exit_code"], strict ? 1 : 0);
    // The walk has to remove its chart, dashboard and favorite even though two of its steps
    // failed.
    EXPECT_EQ(stores(), before) << "strict " << strict;
  }
}

TEST(SmokeRun, WithNoProviderTheRunCompletesAndOnlyTheAssistantStepsMayFail) {
  // The slot answers as the gateway does without a usable provider.
  const WalkRun run = walk(fixture_args());
  const Json& steps = run.result["steps"];
  EXPECT_EQ(ids_of(steps), kStepIds);
  // Whether the assistant's steps fail without a provider is left open; the test only demands that
  // nothing outside the "ai" category does, and that the exit code agrees.
  const auto failed = failed_ids(steps);
  for (const auto& id : failed) EXPECT_EQ(step(steps, id)["category"], "ai") << id;
  EXPECT_EQ(run.result["exit_code"], failed.empty() ? 0 : 1);
  // Whichever way the two steps ended, the walk must have had a line chart to go on with.
  for (const char* id : {"wizard_create", "wizard_modify"}) EXPECT_EQ(step(steps, id)["family"], "line") << id;
}

// The assistant's two calls of a turn, scripted: the plan (whose title marks the second prompt),
// then the specification the plan asks for; a modify turn's plan keeps the chart and says so.
ai::ProviderReply scripted_assistant(const std::string& prompt) {
  // Put into the plan as its title and looked for in each prompt. A prompt without it is the first
  // call of a turn, one with it the second, so the script needs no counter or other state.
  static const char* const kMark = "smoke-plan-4f1c";
  // A phrase of the walk's modify prompt. If that prompt is reworded without it, the script takes
  // the modify turn for a create turn.
  const bool modify = prompt.find("son noktayi etiketle") != std::string::npos;
  if (prompt.find(kMark) == std::string::npos) {
    Json intent = {{"response_mode", "chart"},
                   {"text", ""},
                   {"chart_intent",
                    {{"edit_mode", modify ? "modify" : "rebuild"},
                     {"title", kMark},
                     {"chart_family", "line"},
                     {"x_dimension", "orderdate"},
                     {"time_grain", "day"},
                     {"measure_requests", Json::array({Json{{"label", "Satış"}, {"column", "sales"}, {"aggregation", "sum"}}})}}}};
    return {intent.dump(), 90, std::nullopt};
  }
  // The final title is not the mark. Otherwise a later prompt that quotes the saved chart could
  // contain the mark and be taken for a second call.
  Json spec = {{"title", "Günlük satış"},
               {"chart_family", "line"},
               {"x_dimension", "orderdate"},
               {"time_grain", "day"},
               {"measures", Json::array({Json{{"label", "Satış"}, {"column", "sales"}, {"aggregation", "sum"}}})}};
  // The same additions as build_smoke_modify_metric_spec makes: the edit mode, the label on the
  // last point and the line width.
  if (modify) {
    spec["edit_mode"] = "modify";
    spec["presentation"] = {{"label_last_point", true}};
    spec["style"] = {{"lineWidth", 4}};
  }
  // The specification comes inside a code fence and the plan above as bare JSON, so the
  // application has to cope with both forms.
  return {"```json\n" + spec.dump() + "\n```", 90, std::nullopt};
}

TEST(SmokeRun, WithTheAssistantScriptedEveryStepPasses) {
  {
    // The lock is held only for the assignment. The provider takes the same mutex on each call, so
    // keeping it during the walk would block the first answer.
    std::lock_guard<std::mutex> g(script_lock);
    script = scripted_assistant;
  }
  const Json before = stores();
  const WalkRun run = walk(fixture_args());
  {
    std::lock_guard<std::mutex> g(script_lock);
    // The script is shared by the process; left in place, it would answer for the assistant in the
    // tests that follow.
    script = nullptr;
  }
  const Json& steps = run.result["steps"];
  EXPECT_EQ(ids_of(steps), kStepIds);
  EXPECT_EQ(failed_ids(steps), std::vector<std::string>{}) << run.result["summary"]["failures"];
  EXPECT_EQ(run.result["exit_code"], 0);
  for (const char* id : {"wizard_create", "wizard_modify"}) {
    // A passing status alone would not show that the assistant's own chart was used, so the
    // fallback flag and the call count are checked too.
    EXPECT_EQ(step(steps, id)["used_fallback"], false) << id;
    EXPECT_GE(step(steps, id)["ai_call_count"].get<int>(), 1) << id;
  }
  EXPECT_EQ(step(steps, "wizard_modify")["edit_mode"], "modify");
  EXPECT_EQ(stores(), before);

  // Its report reads back as 28 steps, none failed.
  const fs::path report = kEnv->base() / "scripted_smoke_report.md";
  write_markdown_report(report, run.result);
  const auto summary = _parse_report_summary(report.string());
  ASSERT_TRUE(summary);
  EXPECT_EQ((*summary)["total_steps"], 28);
  EXPECT_EQ((*summary)["failed_checks"], 0);
  EXPECT_EQ((*summary)["failure_categories_text"], "none");
}

TEST(SmokeRun, AFailingEndpointIsRecordedWithItsDetailAndTheWalkGoesOn) {
  // Wrapped in a lambda so that the endpoint fails for this walk only: the guard's destructor runs
  // when the lambda returns.
  const WalkRun run = [] {
    FailingEndpoint preview("/api/get_chart_data_preview/");
    return walk(fixture_args());
  }();
  const Json& steps = run.result["steps"];
  EXPECT_EQ(ids_of(steps), kStepIds);
  const Json& failed = step(steps, "saved_chart_data_preview");
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["status_code"], 500);
  EXPECT_EQ(failed["row_count"], 0);
  const Json failures = run.result["summary"]["failures"];
  // Looked up in the list instead of comparing it whole, because the assistant's steps may fail as
  // well when no script is set.
  EXPECT_NE(std::find(failures.begin(), failures.end(), "saved_chart_data_preview:rows_missing"), failures.end()) << failures;
  EXPECT_EQ(run.result["summary"]["failure_categories"]["render"], 1);
  // Steps from after the failed one, down to the last clean-up, still have to pass.
  for (const char* later : {"my_charts_page_render", "favorites_page_render", "dashboard_api_layout", "cleanup_chart"})
    EXPECT_EQ(step(steps, later)["ok"], true) << later;
  EXPECT_EQ(run.result["exit_code"], 1);
}

TEST(SmokeRun, ASubjectThatIsNowhereIsAFailureOfItsOwn) {
  SmokeRunArgs args = fixture_args();
  // An id that has no subject in the stores, unlike the fixture's.
  args.subject_id = 424242;
  args.lang = "en";
  const WalkRun run = walk(args);
  const Json& summary = run.result["summary"];
  // First in the list: the missing subject is recorded ahead of any step's failure.
  EXPECT_EQ(summary["failures"][0], "subject_not_found:424242");
  EXPECT_EQ(summary["lang"], "en");
  EXPECT_EQ(run.result["exit_code"], 1);
  // The walk still ran its steps, asking for the chart list with no subject name.
  EXPECT_EQ(ids_of(run.result["steps"]).front(), "chart_wizard_page");
}

TEST(SmokeCommandLine, PrintsTheReportPathAsGiven) {
  app();
  test_support::TempDir dir{"vx-smoke-report"};
  const fs::path before = fs::current_path();
  // Two of the paths below are relative, so the working folder is moved into the temporary one,
  // where the reports then land and are removed with it.
  fs::current_path(dir.path);
  fs::create_directories(dir.path / "alt");
  const std::string absolute = (dir.path / "mutlak.md").string();
  // A bare name, a path starting with "./" and an absolute path. Each must be printed as typed,
  // neither made absolute nor tidied up.
  for (const std::string& given : {std::string("rapor.md"), std::string("./alt/rapor2.md"), absolute}) {
    ::testing::internal::CaptureStdout();
    // The unknown subject does not matter: the exit status is ignored, and a report is written for
    // a failed run too.
    browser_smoke_main({"vexorant", "--subject-id", "424242", "--etl-id", std::string(HEALTH_CHECK_FIXTURE_ETL_ID),
                        "--report-path", given});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.rfind(progress_json(Json{{"report_path", given}})), std::string::npos) << given << "\n" << out;
    // Joining with an absolute path gives that path alone, so the one expression serves the
    // relative and the absolute case.
    EXPECT_TRUE(fs::exists(dir.path / fs::path(given))) << given;
  }
  // The working folder belongs to the whole process, so it has to be put back for later tests.
  fs::current_path(before);
}

}  // namespace
}  // namespace vx::admin
