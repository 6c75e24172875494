// The resilience suite through the whole application of this process over the fixture dataset:
// the six tests with no provider configured, a test that raises while the provider slot is
// replaced, the statuses and categories of failed tests, the report and the command line.
#include "data/subjects/fixture_dataset.h"
#include "admin/healthcheck/resilience/cases.h"
#include "admin/healthcheck/resilience/suite.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "ai/gateway/provider_call.h"
#include "platform/os/files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vx::admin {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;

auto* const kEnv = vx::testing::foundation_environment();

// What the provider slot held before the runtime wrapped it: the "real" provider of these tests.
ai::ProviderReply real_provider(const std::string& prompt, const std::optional<std::string>&, double) {
  return ai::ProviderReply{"real:" + prompt, 80, std::nullopt};
}

web::App& app() {
  static std::unique_ptr<web::App> a = [] {
    auto made = test_support::make_main_app(kEnv->base(), fs::path(VX_SOURCE_DIR) / "resources", "resilience-secret");
    ai::replace_provider_call(real_provider);
    set_process_app(made.get());
    suite_runtime();
    return made;
  }();
  return *a;
}

// Whether the chart assistant's chat turn is served (it answers 501 while it is not built).
bool chat_stream_built() {
  web::TestClient client(app());
  const Json user = resilience_session(Json::object());
  client.session_transaction([&](web::Session& s) {
    for (auto it = user.begin(); it != user.end(); ++it) s.set(it.key(), it.value());
  });
  web::TestRequestOptions options;
  options.json = Json::object();
  return client.post("/api/chat_stream", options).status() != 501;
}

struct SuiteRun {
  Json result;
  std::vector<Json> lines;
};

SuiteRun run(const std::vector<ResilienceEntry>& tests = RESILIENCE_TESTS(), bool strict = false) {
  app();
  ::testing::internal::CaptureStdout();
  SuiteRun r;
  r.result = run_resilience_suite(HEALTH_CHECK_FIXTURE_SUBJECT_ID, std::string(HEALTH_CHECK_FIXTURE_ETL_ID), strict, tests);
  std::istringstream out(::testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(out, line);)
    if (!line.empty() && line[0] == '{') r.lines.push_back(vx::json::loads(line));
  return r;
}

std::vector<std::string> statuses(const Json& results) {
  std::vector<std::string> out;
  for (const Json& r : results) out.push_back(r["id"].get<std::string>() + "=" + r["status"].get<std::string>());
  return out;
}

TEST(ResilienceSuite, SixTestsInOrderWithNoProviderConfigured) {
  const SuiteRun r = run();
  const bool chat = chat_stream_built();
  const std::string chat_status = chat ? "passed" : "failed";
  EXPECT_EQ(statuses(r.result["results"]),
            (std::vector<std::string>{"test_fixture_target_resolves_and_loads=passed",
                                      "test_fixture_contract_domains_are_stable=passed",
                                      "test_preview_chart_empty_result_returns_explicit_message=passed",
                                      "test_preview_chart_invalid_spec_returns_explicit_message=passed",
                                      "test_chat_stream_falls_back_to_intent_when_spec_is_malformed=" + chat_status,
                                      "test_chat_stream_returns_504_on_provider_timeout=" + chat_status}))
      << r.result.dump();
  // Six test lines as they finished, then the summary line; the lines are the records returned.
  ASSERT_EQ(r.lines.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.lines[i], r.result["results"][i]);
  EXPECT_EQ(r.lines[6], (Json{{"summary", r.result["summary"]}}));
  const Json& summary = r.result["summary"];
  EXPECT_EQ(summary["subject_id"], -99901);
  EXPECT_EQ(summary["total_cases"], 6);
  EXPECT_EQ(summary["measured_units"], 6);
  const Json first_name = "app.test_suite.resilience_cases.HealthCheckFixtureTest.test_fixture_target_resolves_and_loads";
  EXPECT_EQ(r.result["results"][0]["test_name"], first_name);
  if (chat) {
    EXPECT_EQ(summary["failed_checks"], 0);
    EXPECT_EQ(summary["failure_categories"], Json::object());
    EXPECT_EQ(run({}, true).result["exit_code"], 0);
  } else {
    EXPECT_EQ(summary["failure_categories"], (Json{{"chat_stream", 1}, {"provider_timeout", 1}}));
    EXPECT_EQ(r.result["exit_code"], 0);
    GTEST_SKIP() << "the chat turn answers 501 here: its two tests could only be seen failing";
  }
}

// A test that raises while it holds the provider slot, then one that calls the gateway.
struct SlotCase : unit::TestCase {
  void test_raises_while_patched() {
    unit::SlotGuard<ai::ProviderCall> guard(ai::replace_provider_call, [](auto&&...) { return ai::ProviderReply{"sub", 1, {}}; });
    assertEqual(ai::call_default_provider_with_prompt("x").text, "sub");
    throw std::runtime_error("raised inside the block");
  }
  void test_fails_while_patched() {
    unit::SlotGuard<ai::ProviderCall> guard(ai::replace_provider_call, [](auto&&...) { return ai::ProviderReply{"sub", 1, {}}; });
    assertEqual(ai::call_default_provider_with_prompt("x").text, "not what it says");
  }
  void test_real_slot_is_back() {
    const auto before = AI_CALL_METRICS().load();
    assertEqual(ai::call_default_provider_with_prompt("y").text, "real:y");
    assertEqual(AI_CALL_METRICS().load(), before + 1);  // the runtime's counting wrapper is back too
  }
};

TEST(ResilienceSuite, ATestThatRaisesWhilePatchedLeavesTheRealSlot) {
  static const unit::TestCaseClass cls = unit::test_case_class<SlotCase>(
      "", "", {{"test_raises_while_patched", &SlotCase::test_raises_while_patched},
               {"test_fails_while_patched", &SlotCase::test_fails_while_patched},
               {"test_real_slot_is_back", &SlotCase::test_real_slot_is_back}});
  const SuiteRun r = run({{&cls, "test_raises_while_patched"}, {&cls, "test_real_slot_is_back"},
                     {&cls, "test_fails_while_patched"}, {&cls, "test_real_slot_is_back"}},
                    true);
  EXPECT_EQ(statuses(r.result["results"]),
            (std::vector<std::string>{"test_raises_while_patched=error", "test_real_slot_is_back=passed",
                                      "test_fails_while_patched=failed", "test_real_slot_is_back=passed"}));
  EXPECT_EQ(r.result["results"][0]["test_name"], "app.test_suite.resilience_cases.UnknownTestCase.test_raises_while_patched");
  EXPECT_EQ(r.result["summary"]["failures"],
            Json::array({"test_raises_while_patched: Error: raised inside the block",
                         "test_fails_while_patched: AssertionError: \"sub\" != \"not what it says\""}));
  EXPECT_EQ(r.result["summary"]["failure_categories"], (Json{{"other", 2}}));
  EXPECT_EQ(r.result["exit_code"], 1);
  EXPECT_EQ(ai::call_default_provider_with_prompt("z").text, "real:z");
}

TEST(ResilienceSuite, AMissingMethodStopsTheRunAtItsEntry) {
  const SuiteRun r0 = run({});
  EXPECT_EQ(r0.result["summary"]["total_cases"], 0);
  try {
    run({{&health_check_fixture_test_class(), "test_nothing"}});
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(e.what(), "Test method not found: HealthCheckFixtureTest.test_nothing");
  }
  EXPECT_EQ(get_resilience_test_count(), 6);
}

TEST(ResilienceSuite, FailureCategories) {
  const auto rec = [](Json id, Json status, Json name = nullptr) {
    Json r = Json::object();
    if (!id.is_null()) r["id"] = id;
    if (!status.is_null()) r["status"] = status;
    if (!name.is_null()) r["test_name"] = name;
    return r;
  };
  struct Case {
    const char* name;
    Json results;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"nothing", nullptr, Json::object()},
      {"empty", Json::array(), Json::object()},
      {"all six failed, in first-met order",
       Json::array({rec("test_fixture_target_resolves_and_loads", "failed"), rec("test_fixture_contract_domains_are_stable", "error"),
                    rec("test_preview_chart_empty_result_returns_explicit_message", "failed"),
                    rec("test_preview_chart_invalid_spec_returns_explicit_message", "failed"),
                    rec("test_chat_stream_falls_back_to_intent_when_spec_is_malformed", "failed"),
                    rec("test_chat_stream_returns_504_on_provider_timeout", "failed")}),
       Json{{"fixture", 2}, {"preview", 2}, {"chat_stream", 1}, {"provider_timeout", 1}}},
      {"passed, skipped, no status and non-records do not count",
       Json::array({rec("fixture_a", "passed"), rec("fixture_b", "skipped"), rec("fixture_c", nullptr), 3, "x", nullptr}),
       Json::object()},
      {"intent is chat_stream", Json::array({rec("uses_intent", "error")}), Json{{"chat_stream", 1}}},
      {"any other status counts", Json::array({rec("x", "weird")}), Json{{"other", 1}}},
      {"by test_name, lower-cased", Json::array({rec("", "failed", " A.FIXTURE.x ")}), Json{{"fixture", 1}}},
      {"neither", Json::array({rec(nullptr, "failed")}), Json{{"other", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(resilience_failure_categories(c.results), c.expected) << c.name;
}

Json payload(Json results, Json summary) { return Json{{"exit_code", 0}, {"results", results}, {"summary", summary}}; }

TEST(ResilienceReport, HeaderSectionsAndFirstIssueOnly) {
  const Json summary{{"subject_id", "-99901"}, {"etl_id", "e"}, {"total_cases", 2}, {"failed_checks", 1},
                     {"failures", Json::array({"b: Error: çok\nsatır"})}, {"failure_categories", {{"preview", 1}}},
                     {"total_elapsed_ms", 7}, {"avg_elapsed_ms", 3}, {"measured_units", 2},
                     {"slowest_unit", {{"id", "b"}, {"elapsed_ms", 5}}}};
  const Json results = Json::array({{{"id", "a"}, {"test_name", "m.C.a"}, {"status", "passed"}, {"elapsed_ms", 2}, {"issues", Json::array()}},
                                    {{"id", "b"}, {"test_name", "m.C.b"}, {"status", "error"}, {"elapsed_ms", 5},
                                     {"issues", Json::array({"Error: çok\nsatır", "second"})}}});
  const std::string text = resilience_report_text(payload(results, summary));
  const std::string after_stamp = text.substr(text.find("`\n- Subject ID") + 2);
  EXPECT_EQ(text.rfind("# Chart Wizard Resilience Health Report\n\n- Generated at: `", 0), 0u);
  EXPECT_EQ(after_stamp,
            "- Subject ID: `-99901`\n- ETL ID: `e`\n- Total cases: `2`\n- Failed checks: `1`\n"
            "- Total duration: `7ms`\n- Avg case duration: `3ms`\n\n- Slowest case: `b` in `5ms`\n"
            "- Failure categories: `{\"preview\": 1}`\n\n## Failures\n\n- b: Error: çok\nsatır\n\n## Results\n\n"
            "### a\n\n- Test: `m.C.a`\n- Status: `passed`\n- Elapsed: `2ms`\n- Issues: `none`\n\n"
            "### b\n\n- Test: `m.C.b`\n- Status: `error`\n- Elapsed: `5ms`\n- Issues: `Error: çok\nsatır`\n");
  const std::string empty = resilience_report_text(payload(
      Json::array(), {{"subject_id", nullptr}, {"etl_id", "e"}, {"total_cases", 0}, {"failed_checks", 0}, {"failures", nullptr}}));
  EXPECT_NE(empty.find("- Subject ID: `None`\n"), std::string::npos);
  EXPECT_NE(empty.find("- Total duration: `0ms`\n- Avg case duration: `0ms`\n\n- Failure categories: `none`\n\n## Results\n"),
            std::string::npos);
  EXPECT_EQ(empty.substr(empty.size() - 12), "\n## Results\n");
  EXPECT_THROW(resilience_report_text(Json{{"results", Json::array()}}), std::exception);
}

int main_of(std::vector<std::string> args, std::string* printed = nullptr) {
  app();
  args.insert(args.begin(), "vexorant");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = resilience_main(args);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  if (printed) *printed = out;
  return status;
}

TEST(ResilienceCommandLine, BadLinesEndWithStatusTwoBeforeAnyTest) {
  const std::vector<std::vector<std::string>> lines = {
      {"--subject-id", "-99901"},
      {"--etl-id", "x"},
      {"--subject-id", "-99901", "--etl-id", "x", "--cases", "bar_basic"},
      {"--subject-id", "-99901", "--etl-id"},
  };
  for (const auto& line : lines) {
    std::string out;
    EXPECT_EQ(main_of(line, &out), 2) << line.size();
    EXPECT_EQ(out.find("\"id\""), std::string::npos);
  }
}

TEST(ResilienceCommandLine, WritesTheReportAndPrintsItsPathLast) {
  test_support::TempDir dir{"vx-resilience-report"};
  const fs::path path = dir.path / "yeni klasör" / "rapor.md";
  fs::create_directories(path.parent_path());
  vx::os::atomic_write_file(path, "old");
  std::string out;
  const bool chat = chat_stream_built();
  // The subject id is reported as it was given, not as a number ("007" stays "007").
  EXPECT_EQ(main_of({"--subject-id", "007", "--etl-id", "health-check-sales-fixture-v1", "--lang", "en", "--strict",
                     "--report-path", path.string()},
                    &out),
            chat ? 0 : 1);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "{\"report_path\": \"" + path.string() + "\"}");
  const std::string report = vx::os::read_file(path);
  EXPECT_EQ(report.rfind("# Chart Wizard Resilience Health Report\n", 0), 0u);
  EXPECT_NE(report.find("- Subject ID: `007`\n- ETL ID: `health-check-sales-fixture-v1`\n- Total cases: `6`\n"),
            std::string::npos);
  EXPECT_NE(report.find("- Slowest case: `"), std::string::npos);
}

}  // namespace
}  // namespace vx::admin
