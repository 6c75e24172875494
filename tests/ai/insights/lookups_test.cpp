// Lookups by text-form id, the fixed context reduction and the guarded model call.
#include "ai/insights/lookups.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::ai {
namespace {

using vx::json::Json;

// Set before any test runs; both tests' files go into this environment's config folder.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

TEST(Lookups, ChartsAndDashboardsByTextFormId) {
  test_support::write_json_file(env->config_dir() / "charts_config.json",
                                J(R"({"charts": [{"id": 5, "t": "a"}, {"id": "7", "t": "b"}, {"id": "x_y", "t": "c"}]})"));
  test_support::write_json_file(env->config_dir() / "dashboards.json", J(R"([{"id": 7, "n": "seven"}, {"id": "d", "n": "d"}])"));
  struct Case {
    Json ref;
    const char* found;  // the chart's "t"; nullptr for none
  };
  // The id is what follows the first underscore: "x_x_y" leaves "x_y" and finds "c". Numbers and
  // text match each other both ways, so "system_05" finds id 5 and the number 7 finds the id
  // stored as "7". A prefix with nothing after it finds none.
  const Case cases[] = {{"system_5", "a"}, {"system_05", "a"}, {"5", "a"}, {5, "a"}, {"user_5", "a"},
                        {"system_7", "b"}, {7, "b"},           {"system_abc", nullptr}, {"system_", nullptr},
                        {"x_x_y", "c"}};
  for (const Case& c : cases) {
    const auto chart = get_chart_config_by_id(c.ref);
    EXPECT_EQ(chart ? (*chart)["t"] : Json(), c.found ? Json(c.found) : Json()) << c.ref.dump();
  }
  EXPECT_EQ((*load_dashboard_by_id(7))["n"], "seven");
  EXPECT_EQ((*load_dashboard_by_id("7"))["n"], "seven");
  EXPECT_FALSE(load_dashboard_by_id("8"));
}

TEST(Lookups, AggressiveReduceAndGuardedCall) {
  Json contexts = J(R"([
    {"sample_data": [1, 2, 3, 4, 5, 6], "statistics": {"row_count": 9, "numeric_summary": {"a": {"min": 1}, "b": {"min": 2}, "c": {"min": 3}}, "top_values": {}}, "id": "k"},
    {"sample_data": [1, 2, 3, 4, 5], "statistics": {}},
    {"statistics": {"column_count": 2}}])");
  // Changes the contexts in place: at most five sample rows stay, and of the statistics only the
  // row count and the first two numeric summaries, now a list without column names. Empty
  // statistics stay empty, while others lacking a row count get 0.
  aggressive_reduce(contexts);
  EXPECT_EQ(contexts, J(R"([
    {"sample_data": [1, 2, 3, 4, 5], "statistics": {"row_count": 9, "numeric_summary": [{"min": 1}, {"min": 2}]}, "id": "k"},
    {"sample_data": [1, 2, 3, 4, 5], "statistics": {}},
    {"statistics": {"row_count": 0, "numeric_summary": []}}])"));

  // The replacement holds while this named object lives, so it must outlast the call below. The
  // exception must come back as a reply with confidence 0 and not reach the caller.
  ScopedProviderCall failing([](const std::string&, const std::optional<std::string>&, double) -> ProviderReply {
    throw std::runtime_error("gateway down");
  });
  const ProviderReply reply = call_ai_with_provider("p", "s", 10);
  EXPECT_EQ(reply.text, "AI hatası: gateway down");
  EXPECT_EQ(reply.confidence, 0);
}

}  // namespace
}  // namespace vx::ai
