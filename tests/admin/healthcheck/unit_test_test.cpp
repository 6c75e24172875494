// The health-check unit-test framework: where set-up, the method and tear-down record what they
// raise, the status and issue order of a result, a slot guard on every way out, and the suites'
// timing summary.
#include "admin/healthcheck/report_helpers.h"
#include "admin/healthcheck/unit_test.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx::admin::unit {
namespace {

using vx::json::Json;

// A test case whose steps do what the test tells them.
struct Scripted : TestCase {
  // Static because the framework creates the Scripted object itself, so a test has no instance to
  // set them on. An empty function means a step that does nothing.
  static inline std::function<void(TestCase&)> set_up, tear_down;
  static inline int tear_downs = 0;
  void setUp() override {
    if (set_up) set_up(*this);
  }
  void tearDown() override {
    // Counted before the hook runs, so that a tear-down that raises is counted as well.
    ++tear_downs;
    if (tear_down) tear_down(*this);
  }
  // Exists only to be registered; run_one puts the test's own function in its place.
  void test_body() {}
};

TestResult run_one(std::function<void(TestCase&)> body, std::function<void(TestCase&)> set_up = nullptr,
                   std::function<void(TestCase&)> tear_down = nullptr) {
  TestCaseClass cls = test_case_class<Scripted>("tests.unit", "Scripted", {{"test_body", &Scripted::test_body}});
  // The name "test_body" stays and only its function is exchanged, so the body runs through the
  // framework's normal path between setUp and tearDown.
  cls.methods.front().second = std::move(body);
  Scripted::set_up = std::move(set_up);
  Scripted::tear_down = std::move(tear_down);
  TestResult result;
  run({Test{&cls, "test_body"}}, result);
  // The hooks are static and would otherwise act on the next run, with captures that may be gone
  // by then.
  Scripted::set_up = Scripted::tear_down = nullptr;
  return result;
}

const auto pass = [](TestCase&) {};
// A failed assertion and any other exception, as in the next line, are recorded apart: the first
// as "failed", the second as "error".
const auto fails = [](TestCase& t) { t.assertEqual(1, 2); };
const auto raises = [](TestCase&) { throw std::runtime_error("boom"); };
const auto skips = [](TestCase& t) { t.skipTest("not here"); };

TEST(UnitFramework, StatusPrecedenceAndIssueOrder) {
  struct Case {
    const char* name;
    std::function<void(TestCase&)> set_up, body, tear_down;
    std::string status;
    std::vector<std::string> issues;
  };
  // An error outweighs a failure, a failure a skip, and a skip a pass. Issues stand in the order
  // they arose, the method's before the tear-down's. In the two set-up cases the body would fail,
  // so the missing "1 != 2" shows that it did not run.
  const std::vector<Case> cases = {
      {"passes", nullptr, pass, nullptr, "passed", {}},
      {"assertion fails", nullptr, fails, nullptr, "failed", {"AssertionError: 1 != 2"}},
      {"raises", nullptr, raises, nullptr, "error", {"Error: boom"}},
      {"skips", nullptr, skips, nullptr, "skipped", {"not here"}},
      {"fails, tear-down raises", nullptr, fails, raises, "error", {"AssertionError: 1 != 2", "Error: boom"}},
      // A skip after a recorded failure does not hide the failure.
      {"fails, tear-down skips", nullptr, fails, skips, "failed", {"AssertionError: 1 != 2", "not here"}},
      {"raises, tear-down skips", nullptr, raises, skips, "error", {"Error: boom", "not here"}},
      {"set-up raises", raises, fails, nullptr, "error", {"Error: boom"}},
      {"set-up skips", skips, fails, nullptr, "skipped", {"not here"}},
  };
  for (const auto& c : cases) {
    Scripted::tear_downs = 0;
    const auto [status, issues] = status_of(run_one(c.body, c.set_up, c.tear_down));
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(issues, c.issues) << c.name;
    // tear-down runs whenever set-up finished, whatever the method did
    EXPECT_EQ(Scripted::tear_downs, c.set_up ? 0 : 1) << c.name;
  }
}

TEST(UnitFramework, AssertionsFailWithTheirValues) {
  struct Case {
    const char* name;
    std::function<void(TestCase&)> check;
    std::string issue;  // empty: passes
  };
  // Equality shows its values as JSON, with texts in double quotes, while assertIn puts them in
  // single quotes. assertIn looks for a part of the text, so "aşım" is found in "aşımı".
  const std::vector<Case> cases = {
      {"equal", [](TestCase& t) { t.assertEqual(Json{{"a", 1}}, Json{{"a", 1}}); }, ""},
      {"not equal", [](TestCase& t) { t.assertEqual("bar", "line"); }, "AssertionError: \"bar\" != \"line\""},
      {"greater", [](TestCase& t) { t.assertGreater(1, 0); }, ""},
      {"not greater", [](TestCase& t) { t.assertGreater(0, 0); }, "AssertionError: 0 not greater than 0"},
      {"greater equal", [](TestCase& t) { t.assertGreaterEqual(3, 3); }, ""},
      {"in", [](TestCase& t) { t.assertIn("zaman aşım", "bir zaman aşımı"); }, ""},
      {"not in", [](TestCase& t) { t.assertIn("x", "abc"); }, "AssertionError: 'x' not found in 'abc'"},
      {"false", [](TestCase& t) { t.assertFalse(true, "empty"); }, "AssertionError: empty is not false"},
  };
  for (const auto& c : cases) {
    const auto [status, issues] = status_of(run_one(c.check));
    EXPECT_EQ(status, c.issue.empty() ? "passed" : "failed") << c.name;
    if (!c.issue.empty()) {
      EXPECT_EQ(issues, std::vector<std::string>{c.issue}) << c.name;
    }
  }
}

// A process-wide slot of the shape the gateway's slots have.
std::string slot_value = "real";
// Gives back the value it replaces, which is what the guard has to keep in order to restore it.
std::string replace_slot(std::string value) { return std::exchange(slot_value, std::move(value)); }

TEST(UnitFramework, SlotGuardPutsTheSlotBackOnEveryWayOut) {
  const std::vector<std::pair<const char*, std::function<void(TestCase&)>>> bodies = {
      {"passes", pass}, {"fails", fails}, {"raises", raises}, {"skips", skips}};
  for (const auto& [name, then] : bodies) {
    std::string seen;
    run_one([&, then = then](TestCase& t) {
      // Lives inside the body, so an assertion, an exception or a skip leaves through its
      // destructor before the framework records the outcome.
      SlotGuard<std::string> guard(replace_slot, "substitute");
      seen = slot_value;
      then(t);
    });
    EXPECT_EQ(seen, "substitute") << name;
    EXPECT_EQ(slot_value, "real") << name;
  }
  {  // nested guards come off in the opposite order
    // Each guard restores the value it found: inner puts back "outer", and outer puts back "real".
    SlotGuard<std::string> outer(replace_slot, "outer");
    {
      SlotGuard<std::string> inner(replace_slot, "inner");
      EXPECT_EQ(slot_value, "inner");
    }
    EXPECT_EQ(slot_value, "outer");
  }
  EXPECT_EQ(slot_value, "real");
}

TEST(TimingSummary, TotalsAverageAndSlowest) {
  struct Case {
    const char* name;
    Json items;
    Json expected;
  };
  const auto summary = [](int total, int avg, int units, Json slowest) {
    return Json{{"total_elapsed_ms", total}, {"avg_elapsed_ms", avg}, {"measured_units", units}, {"slowest_unit", slowest}};
  };
  // On a tie the later unit is the slowest; if that one has no id, the slowest is null although
  // its time still counts. Averages drop the fraction, 11 / 2 = 5. In the mixed case 12.9 becomes
  // 12, the missing time 0 and the text "7" is read as 7: 19 in all over 3 units, average 6. A
  // negative time counts as 0.
  const std::vector<Case> cases = {
      {"null", nullptr, summary(0, 0, 0, nullptr)},
      {"empty", Json::array(), summary(0, 0, 0, nullptr)},
      {"one unit of 0", Json::array({{{"id", "a"}, {"elapsed_ms", 0}}}), summary(0, 0, 1, {{"id", "a"}, {"elapsed_ms", 0}})},
      {"tie goes later", Json::array({{{"id", "a"}, {"elapsed_ms", 5}}, {{"id", "b"}, {"elapsed_ms", 5}}}),
       summary(10, 5, 2, {{"id", "b"}, {"elapsed_ms", 5}})},
      {"fraction dropped", Json::array({{{"id", "a"}, {"elapsed_ms", 10}}, {{"id", "b"}, {"elapsed_ms", 1}}}),
       summary(11, 5, 2, {{"id", "a"}, {"elapsed_ms", 10}})},
      {"slowest without id", Json::array({{{"id", "a"}, {"elapsed_ms", 5}}, {{"elapsed_ms", 5}}}), summary(10, 5, 2, nullptr)},
      {"non-objects skipped, missing time 0, id trimmed",
       Json::array({1, "x", nullptr, {{"id", " x "}, {"elapsed_ms", 12.9}}, {{"id", "y"}}, {{"id", "z"}, {"elapsed_ms", "7"}}}),
       summary(19, 6, 3, {{"id", "x"}, {"elapsed_ms", 12}})},
      {"negative is 0", Json::array({{{"id", "a"}, {"elapsed_ms", -4}}}), summary(0, 0, 1, {{"id", "a"}, {"elapsed_ms", 0}})},
  };
  for (const auto& c : cases) EXPECT_EQ(build_timing_summary(c.items), c.expected) << c.name;
  // The field names can be chosen for the input, but the slowest unit is still given under id and
  // elapsed_ms.
  EXPECT_EQ(build_timing_summary(Json::array({{{"name", "s"}, {"duration_ms", 3}}}), "duration_ms", "name"),
            summary(3, 3, 1, {{"id", "s"}, {"elapsed_ms", 3}}));
}

}  // namespace
}  // namespace vx::admin::unit
