/*
 * Checks two parts of the health-check runtime: how a metric spec is read out of a web response,
 * and how calls to the AI provider are counted. The spec cases go through one table and need no
 * app. The counting test depends on order, because it expects suite_runtime() to throw until an
 * app is set, and it works on process-wide state: the provider slot, the environment and the
 * counter.
 */
#include "admin/healthcheck/runtime/runtime.h"

#include "app/foundation/directories.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::admin {
namespace {

using vx::json::Json;

auto* const kEnv = vx::testing::foundation_environment();

web::TestResponse answer(const std::string& header, const std::string& body) {
  web::Response r(body);
  if (!header.empty()) r.headers.add("X-Vexorant-Metric-Spec", header);
  return web::TestResponse(std::move(r));
}

TEST(SuiteRuntime, MetricSpecFromHeaderOrBodyMarker) {
  const std::string marker = "text <!-- METRIC_SPEC_START {\"measures\": [1]} METRIC_SPEC_END -->";
  struct Case {
    std::string name, header, body;
    std::optional<Json> spec;
  };
  // A header that parses decides alone, even as JSON null, which gives no spec although the body
  // has a marker. An empty or unparsable header falls back to the body. There the first marker
  // alone counts, so a broken one followed by a valid one gives nothing.
  const std::vector<Case> cases = {
      {"header", "%7B%22a%22%3A%20%22%C3%BC%2B%22%7D", "", Json{{"a", "ü+"}}},
      {"header wins", "%5B1%5D", marker, Json::array({1})},
      {"header null", "null", marker, std::nullopt},
      {"empty header", "", marker, Json{{"measures", {1}}}},
      {"header not json", "%7Bbroken", marker, Json{{"measures", {1}}}},
      {"multi-line marker", "", "<!-- METRIC_SPEC_START {\n\"a\":\n1} METRIC_SPEC_END -->", Json{{"a", 1}}},
      {"array marker", "", "<!-- METRIC_SPEC_START [1, 2] METRIC_SPEC_END -->", Json::array({1, 2})},
      {"first broken, second valid", "", "<!-- METRIC_SPEC_START {x METRIC_SPEC_END --> " + marker, std::nullopt},
      {"two markers", "", marker + " <!-- METRIC_SPEC_START [9] METRIC_SPEC_END -->", Json{{"measures", {1}}}},
      {"no marker", "", "plain answer", std::nullopt},
      {"empty marker", "", "<!-- METRIC_SPEC_START  METRIC_SPEC_END -->", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = answer(c.header, c.body);
    EXPECT_EQ(decode_metric_spec_header(r), c.spec) << c.name;
  }
}

TEST(SuiteRuntime, CountsEveryAiCallThroughTheGatewaySlot) {
  // This must run before set_process_app in the process, or nothing is thrown.
  EXPECT_THROW(suite_runtime(), std::logic_error);
  int made = 0;
  ai::replace_provider_call([&](const std::string& prompt, const std::optional<std::string>&, double) {
    ++made;
    if (prompt == "fail") throw std::runtime_error("provider down");
    return ai::ProviderReply{"ok:" + prompt, 90, std::nullopt};
  });
  web::App app;
  set_process_app(&app);
  ::unsetenv("VEXORANT_RESOURCE_DIR");
  ::setenv("VEXORANT_BASE_DIR", "", 1);
  const SuiteRuntime& runtime = suite_runtime();
  EXPECT_EQ(runtime.APP_MAIN, &app);
  EXPECT_EQ(runtime.ROOT_DIR, std::filesystem::weakly_canonical(vx::foundation::directories().BASE_DIR));
  EXPECT_STREQ(::getenv("VEXORANT_BASE_DIR"), "");  // set, even empty: left alone
  EXPECT_EQ(std::string(::getenv("VEXORANT_RESOURCE_DIR")), vx::foundation::directories().RESOURCE_DIR);
  EXPECT_EQ(&suite_runtime(), &runtime);

  // The reference stays good across reset_ai_metrics(), which zeroes the same counter: the later
  // count.load() reads 1, not 4.
  auto& count = AI_CALL_METRICS();
  EXPECT_EQ(count.load(), 0);
  for (const char* p : {"a", "b", "c"}) EXPECT_EQ(ai::call_default_provider_with_prompt(p).text, std::string("ok:") + p);
  EXPECT_EQ(count.load(), 3);
  reset_ai_metrics();
  EXPECT_EQ(AI_CALL_METRICS().load(), 0);
  EXPECT_THROW(ai::call_default_provider_with_prompt("fail"), std::runtime_error);
  // A call that throws is counted too. The fake has then run 3 + 1 = 4 times, since the reset does
  // not touch its own tally.
  EXPECT_EQ(count.load(), 1);
  EXPECT_EQ(made, 4);
}

}  // namespace
}  // namespace vx::admin
