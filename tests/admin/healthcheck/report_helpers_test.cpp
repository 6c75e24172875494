#include "admin/healthcheck/report_helpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace vx::admin {
namespace {

using vx::json::Json;

TEST(TimingSummary, CountsEveryRecordAndNamesTheLastSlowest) {
  const Json none = nullptr;
  struct Case {
    std::string name;
    Json items;
    Json expected;
  };
  const auto summary = [](int total, int avg, int units, Json slowest) {
    return Json{{"total_elapsed_ms", total}, {"avg_elapsed_ms", avg}, {"measured_units", units}, {"slowest_unit", slowest}};
  };
  const std::vector<Case> cases = {
      {"null", nullptr, summary(0, 0, 0, none)},
      {"empty", Json::array(), summary(0, 0, 0, none)},
      {"one unit of 0 ms", Json::parse(R"([{"id": "a", "elapsed_ms": 0}])"), summary(0, 0, 1, {{"id", "a"}, {"elapsed_ms", 0}})},
      {"ties go to the later", Json::parse(R"([{"id": "a", "elapsed_ms": 5}, {"id": "b", "elapsed_ms": 5}])"),
       summary(10, 5, 2, {{"id", "b"}, {"elapsed_ms", 5}})},
      {"average cut", Json::parse(R"([{"id": "a", "elapsed_ms": 10}, {"id": "b", "elapsed_ms": 1}])"),
       summary(11, 5, 2, {{"id", "a"}, {"elapsed_ms", 10}})},
      {"later unit without id", Json::parse(R"([{"id": "a", "elapsed_ms": 5}, {"elapsed_ms": 5}])"), summary(10, 5, 2, none)},
      {"unreadable times count 0",
       Json::parse(R"([{"id": "a", "elapsed_ms": 3}, {"id": "b"}, {"id": "c", "elapsed_ms": "abc"}, {"id": "d", "elapsed_ms": -4},
                      {"id": "e", "elapsed_ms": "12.5"}, {"id": "f", "elapsed_ms": [1]}])"),
       summary(3, 0, 6, {{"id", "a"}, {"elapsed_ms", 3}})},
      {"id trimmed, fraction cut", Json::parse(R"([{"id": " x ", "elapsed_ms": 12.9}])"),
       summary(12, 12, 1, {{"id", "x"}, {"elapsed_ms", 12}})},
      {"number id, text time, true", Json::parse(R"([{"id": 7, "elapsed_ms": " +8 "}, {"id": "t", "elapsed_ms": true}])"),
       summary(9, 4, 2, {{"id", "7"}, {"elapsed_ms", 8}})},
      {"id 0 is empty", Json::parse(R"([{"id": 0, "elapsed_ms": 2}])"), summary(2, 2, 1, none)},
      {"non-records skipped", Json::parse(R"(["x", 3, {"id": "u", "elapsed_ms": 4}])"),
       summary(4, 4, 1, {{"id", "u"}, {"elapsed_ms", 4}})},
      {"10, 10, 11", Json::parse(R"([{"id": "a", "elapsed_ms": 10}, {"id": "b", "elapsed_ms": 10}, {"id": "c", "elapsed_ms": 11}])"),
       summary(31, 10, 3, {{"id", "c"}, {"elapsed_ms", 11}})},
  };
  for (const auto& c : cases) EXPECT_EQ(build_timing_summary(c.items), c.expected) << c.name;
  // Other keys when asked; non-finite times count 0.
  const Json other = Json::array({Json{{"name", "n"}, {"ms", 4}}, Json{{"name", "i"}, {"ms", std::numeric_limits<double>::infinity()}}});
  EXPECT_EQ(build_timing_summary(other, "ms", "name"), summary(4, 2, 2, {{"id", "n"}, {"elapsed_ms", 4}}));
}

}  // namespace
}  // namespace vx::admin
