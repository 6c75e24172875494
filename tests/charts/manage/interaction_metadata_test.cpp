// Chart interaction metadata: axes and key from metric specs, the hierarchy compatibility
// test, the fallback to the dataset's inferred hierarchy, and that inference over a real store
// table; then the runtime drill-step check and the chart type hint.
#include "charts/manage/interaction_metadata.h"
#include "charts/manage/runtime_hierarchy.h"

#include "data/store/store.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vx::charts {
namespace {

// Checks how chart metadata, drill steps and type hints are derived, mostly by running tables of
// cases through one call and printing the failing row. FakeInference stands in for reading a
// dataset, so a test sets what would be inferred and counts how often it was asked. Calls that may
// log run inside captured(), and count_of() then turns the printed text into a number of log
// lines. The dataset inference test is the exception: it creates a store table and writes
// subjects.json through this environment, then drops the table again.
testing::FoundationEnvironment* const env = testing::foundation_environment();

Json J(const char* text) { return Json::parse(text); }

// Returns what fn printed to standard output. GoogleTest allows one stdout capture at a time, so
// fn must not call captured() itself. The failure text of an expectation inside fn may land in the
// returned string as well.
std::string captured(const std::function<void()>& fn) {
  ::testing::internal::CaptureStdout();
  fn();
  return ::testing::internal::GetCapturedStdout();
}

// The search resumes one character after the last hit, so overlapping hits count: "aa" is found
// twice in "aaa". The log tags searched for here cannot overlap themselves, so for them the result
// is the plain number of occurrences.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// The first level decides whether a hierarchy fits a chart. This one serves as the date-like
// example, and the region levels below as the plain one.
const Json kStdYear = J(R"([{"column": "std_year", "type": "string", "operation": "full", "min": "", "max": ""}])");
const Json kRegionLevels = J(R"([{"column": "region", "type": "string", "operation": "full", "min": "", "max": ""}])");

// An inference that answers `levels` and counts its calls.
struct FakeInference {
  // An empty array, not null, so a test that sets nothing gets an inference that ran and found no
  // levels.
  Json levels = Json::array();
  int calls = 0;
  // The returned function holds a pointer to this object, so the object must outlive it. Copies of
  // the function share the one counter, and levels is read at call time, so a later change to it
  // is seen.
  HierarchyInference fn() {
    return [this](const Json&) {
      ++calls;
      return levels;
    };
  }
};

// Each inner pair starts with a text, which makes the JSON library build an object and not a list.
// The breakout is written even when it is empty, so these specs hold the same four members and
// differ in values alone.
Json spec(const char* family, const char* x, Json measures, const char* breakout = "") {
  return {{"chart_family", family}, {"x_dimension", x}, {"breakout_dimension", breakout}, {"measures", std::move(measures)}};
}

TEST(InteractionMetadata, AxesAndKeyFromTheMetricSpec) {
  const Json revenue = J(R"([{"column": "revenue", "label": "Ciro", "agg": "sum"}])");
  struct Case {
    const char* name;
    // Filled by position: dataset id, x column, y column, existing hierarchy, metric spec. A row
    // that shifts by one place still compiles, because each place takes JSON.
    InteractionInputs in;
    const char *x, *y, *key;
  } cases[] = {
      {"bar by region", {nullptr, nullptr, nullptr, nullptr, spec("bar", "region", revenue)}, "region", "Ciro", "region"},
      {"an explicit x wins", {nullptr, " city ", nullptr, nullptr, spec("bar", "region", revenue)}, "city", "Ciro", "city"},
      {"gauge: no x, key from the breakout", {nullptr, nullptr, nullptr, nullptr, spec("gauge", "region", revenue, "segment")}, "", "Ciro", "segment"},
      {"gauge without breakout", {nullptr, nullptr, nullptr, nullptr, spec("gauge", "region", revenue)}, "", "Ciro", ""},
      // Canonical measures always carry a label ("Measure 1" when none was given).
      {"histogram of amount", {nullptr, nullptr, nullptr, nullptr, spec("histogram", "", J(R"([{"column": "amount", "label": ""}])"))}, "amount", "Measure 1", "amount"},
      {"histogram of rows", {nullptr, nullptr, nullptr, nullptr, spec("histogram", "", J(R"([{"column": "*", "label": "", "agg": "count"}])"))}, "", "Measure 1", ""},
      // A metric spec without measures normalises to the empty record.
      {"no measures", {nullptr, nullptr, nullptr, nullptr, spec("bar", "region", Json::array())}, "", "metric_value", ""},
      {"an explicit y wins", {nullptr, nullptr, " Tutar ", nullptr, spec("line", "month", revenue)}, "month", "Tutar", "month"},
      {"no metric spec: axes trimmed, no key", {nullptr, " month ", " total ", nullptr, nullptr}, "month", "total", ""},
      {"a metric spec that is not a record", {nullptr, "month", "total", nullptr, "bar"}, "month", "total", ""},
  };
  for (const auto& c : cases) {
    FakeInference inference;
    Json m;
    // The call prints nothing that matters here; capturing keeps the test output quiet while m is
    // filled through the reference.
    captured([&] { m = _build_interaction_metadata(c.in, inference.fn()); });
    EXPECT_EQ(m["x_column"], c.x) << c.name;
    EXPECT_EQ(m["y_column"], c.y) << c.name;
    EXPECT_EQ(m["interaction_key_column"], c.key) << c.name;
    // Cross filtering must follow the key exactly: the gauge with the breakout "segment" supports
    // it, and the same gauge without a breakout has an empty key and does not.
    EXPECT_EQ(m["supports_cross_filter"], std::string(c.key) != "") << c.name;
    EXPECT_EQ(m["recommended_hierarchy"], Json::array()) << c.name;
    EXPECT_EQ(inference.calls, 0) << c.name;  // no dataset id: never inferred
  }
  std::vector<std::string> keys;
  // Default inputs still have to produce the complete record, so readers can rely on the members
  // being present.
  const Json bare = _build_interaction_metadata({});
  for (const auto& [k, v] : bare.items()) keys.push_back(k);
  // The expected order is not alphabetical, so this holds only while the JSON type keeps its
  // members in the order they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"x_column", "y_column", "interaction_key_column", "supports_cross_filter",
                                             "recommended_hierarchy"}));
}

TEST(InteractionMetadata, HierarchyCompatibility) {
  struct Case {
    const char* key;
    const char* x;
    Json levels;
    // True when the levels come back unchanged, false when they are replaced by an empty array.
    // Nothing is ever kept in part: in the row with null before a good region level, the first
    // level fails and the second is lost with it.
    bool kept;
  } cases[] = {
      {"status", "", kStdYear, false},
      {"order_date", "", kStdYear, true},      // both date-like
      {"std_month", "", kStdYear, true},       // family std
      {"Region ", "", kRegionLevels, true},    // equal ignoring case and blanks
      {"holiday_flag", "", kStdYear, true},    // holiday contains "day"
      {"customer_name", "", J(R"([{"column": "customer_city"}])"), true},
      {"region", "", J(R"([{"column": "std_city"}])"), false},
      {"std_country", "", J(R"([{"column": "std_city"}])"), true},
      {"", "region", kRegionLevels, true},     // no key: the x column decides
      {"", "region", J(R"([{"column": "region_code"}])"), true},
      {"", "", kStdYear, false},
      {"region", "", J(R"([{}])"), false},
      {"region", "", J(R"(["region"])"), false},  // a first level that is no record has no column
      {"region", "", J(R"([null, {"column": "region"}])"), false},
  };
  // Key and first level fit when they are equal, both date-like, or share the word before the
  // underscore. "customer_name" and "customer_city" share "customer" and are kept; "region" and
  // "std_city" share nothing and are dropped. A date word counts anywhere in the name, which is
  // why "holiday_flag" passes against "std_year".
  for (const auto& c : cases) {
    std::string out;
    Json result;
    out = captured([&] { result = _sanitize_recommended_hierarchy(c.levels, c.key, c.x); });
    EXPECT_EQ(result, c.kept ? c.levels : Json::array()) << c.key << "/" << c.x << " " << c.levels;
    // A rejection must print its line exactly once and an accepted hierarchy must print nothing,
    // so the log can be read as a count of dropped hierarchies.
    EXPECT_EQ(count_of(out, "[ChartMeta] Incompatible hierarchy ignored."), c.kept ? 0 : 1) << c.key;
  }
  // The line shows the arguments as they were passed: the key keeps its blanks although the
  // comparison trims it, and x may be a number.
  const std::string line = captured([] { _sanitize_recommended_hierarchy(kStdYear, " Status ", 7); });
  EXPECT_NE(line.find("[ChartMeta] Incompatible hierarchy ignored. interaction_key= Status , x=7, hierarchy_first=std_year"),
            std::string::npos)
      << line;
  // Null, an empty list, an object and a text offer no levels to reject, so they give an empty
  // array silently. A list whose first entry has no column is different: the table above expects a
  // log line for it.
  for (const Json& nothing : {Json(), Json::array(), Json::object(), Json("std_year")})
    EXPECT_EQ(captured([&] { EXPECT_EQ(_sanitize_recommended_hierarchy(nothing, "status"), Json::array()); }), "");
}

TEST(InteractionMetadata, ExistingOrInferredHierarchy) {
  const Json revenue = J(R"([{"column": "revenue", "label": "Ciro"}])");
  const Json by_status = J(R"([{"column": "status"}])");
  struct Case {
    const char* name;
    Json etl_id;
    Json existing;
    Json metric_spec;
    Json expected;
    // Tells the sources apart. The existing and the inferred levels can both be the region levels,
    // so only the call count shows which one was used.
    int inferences;
  } cases[] = {
      {"an existing hierarchy that fits", "e1", kRegionLevels, spec("bar", "region", revenue), kRegionLevels, 0},
      {"dropped for a line chart: the inferred one", "e1", by_status, spec("line", "region", revenue), kRegionLevels, 1},
      {"dropped for a gauge: nothing", "e1", by_status, spec("gauge", "region", revenue, "segment"), Json::array(), 0},
      {"dropped for a combo: nothing", "e1", by_status, spec("combo", "region", revenue), Json::array(), 0},
      {"dropped for a radar: nothing", "e1", by_status, spec("radar", "region", revenue), Json::array(), 0},
      {"treemap is not one of the drill families", "e1", by_status, spec("treemap", "region", revenue), Json::array(), 0},
      {"dropped without a dataset: nothing", nullptr, by_status, spec("bar", "region", revenue), Json::array(), 0},
      {"empty existing list: inferred", "e1", Json::array(), spec("bar", "region", revenue), kRegionLevels, 1},
      {"existing not a list: inferred", "e1", "region", spec("bar", "region", revenue), kRegionLevels, 1},
      {"no metric spec: inferred against x", "e1", nullptr, nullptr, kRegionLevels, 1},
      {"an inferred one that does not fit stands empty", "e1", nullptr, spec("bar", "status", revenue), Json::array(), 1},
  };
  for (const auto& c : cases) {
    // The inference always answers the region levels. A row that expects them with one call took
    // them from here, while a row that expects an empty array with one call had them rejected by
    // the same compatibility test: x is "status" there.
    FakeInference inference{kRegionLevels};
    // x is passed on its own only in the row without a metric spec. In the other rows it stays
    // null, so the spec alone supplies the column the hierarchy is judged against.
    InteractionInputs in{c.etl_id, c.metric_spec.is_null() ? Json("region") : Json(), nullptr, c.existing, c.metric_spec};
    Json m;
    captured([&] { m = _build_interaction_metadata(in, inference.fn()); });
    EXPECT_EQ(m["recommended_hierarchy"], c.expected) << c.name;
    EXPECT_EQ(inference.calls, c.inferences) << c.name;
  }
}

TEST(InteractionMetadata, InferenceFromTheDatasetColumns) {
  // The two std_ columns are expected back as levels in table order, the second in lower case. The
  // date and the number column must be left out, so a date type alone does not make a level.
  const frame::Frame df = frame::Frame::from_columns({
      {"std_year", frame::Column::strings({"2024"})},
      {"STD_Month", frame::Column::strings({"2024-01"})},
      {"order_date", frame::Column::datetime({0})},
      {"sales", frame::Column::float64({1.0})},
  });
  // Asserted, because without the table each later expectation would fail for the wrong reason.
  ASSERT_TRUE(store::create_table_from_dataframe(df, "im_sales"));
  // The id is stored as the number 12 and asked for below both as the text "12" and as the number,
  // so the lookup must not depend on the JSON type.
  test_support::write_json_file(env->config_dir() / "subjects.json",
                                J(R"({"subjects": [{"id": 1, "etl": [{"id": 12, "duckdb_table": "im_sales"}]}]})"));
  EXPECT_EQ(_infer_recommended_hierarchy_for_etl("12"), J(R"([
      {"column": "std_year", "type": "string", "operation": "full", "min": "", "max": ""},
      {"column": "std_month", "type": "string", "operation": "full", "min": "", "max": ""}])"));
  // Null, an empty text and zero all count as no dataset id.
  for (const Json& none : {Json(), Json(""), Json(0)}) EXPECT_EQ(_infer_recommended_hierarchy_for_etl(none), Json::array());
  EXPECT_EQ(_infer_recommended_hierarchy_for_etl("unknown"), Json::array());

  // The default inference of the metadata reads the same table.
  const Json m = _build_interaction_metadata(
      {12, nullptr, nullptr, nullptr, spec("bar", "order_date", J(R"([{"column": "sales", "label": "Satış"}])"))});
  // No inference is passed, so the default one runs. The chart's x is order_date and the first
  // inferred level std_year; both are date-like, so both levels survive the compatibility test.
  EXPECT_EQ(m["recommended_hierarchy"].size(), 2u);
  EXPECT_EQ(m["y_column"], "Satış");

  // A dropped table leaves nothing to infer from, without a failure line.
  store::drop_table("im_sales");
  // subjects.json still points dataset 12 at the dropped table, so the lookup succeeds and the
  // missing table itself is what gets tested. Output without the tag would be accepted.
  EXPECT_EQ(captured([] { EXPECT_EQ(_infer_recommended_hierarchy_for_etl(12), Json::array()); }).find("[ChartMeta]"),
            std::string::npos);
  store::close_thread_connection();
}

TEST(RuntimeDrillStep, StepsJudgedAgainstTheChart) {
  const Json revenue = J(R"([{"column": "revenue", "label": "Ciro"}])");
  // The charts below differ in where their column comes from: most take it from the spec's x, the
  // date chart has an empty x in its spec and relies on x_column, and the last has no spec at all.
  const Json by_region = {{"id", 7}, {"etl_id", ""}, {"metric_spec", spec("bar", "region", revenue)}};
  const Json by_date = {{"id", 8}, {"x_column", "order_date"}, {"metric_spec", spec("line", "", revenue)}};
  const Json by_customer = {{"id", 9}, {"metric_spec", spec("bar", "customer_name", revenue)}};
  const Json by_country = {{"id", 10}, {"metric_spec", spec("pie", "std_country", revenue)}};
  const Json gauge = {{"id", 11}, {"metric_spec", spec("gauge", "region", revenue)}};
  const Json no_spec = {{"id", 12}, {"x_column", "region"}};
  using Step = RuntimeDrillStep;
  struct Case {
    const char* name;
    Json chart;
    Json col, op;
    // A refused step has no value in either member. That differs from a missing input, which comes
    // back as an empty text beside the other half of the step.
    Step step;
    // A refusal prints two tagged lines and an accepted or passed-through step none, so a lost or
    // doubled message fails the row.
    int log_lines;
  } cases[] = {
      {"key matches, trimmed, case kept", by_region, " Region ", " full ", {"Region", "full"}, 0},
      {"no operation: passed through", by_region, " std_city ", nullptr, {"std_city", ""}, 0},
      {"no column: passed through", by_region, nullptr, " year ", {"", "year"}, 0},
      {"not a chart record", nullptr, "std_city", "full", {"std_city", "full"}, 0},
      {"date words, any operation", by_date, "ship_month", "whatever", {"ship_month", "whatever"}, 0},
      {"same family", by_customer, "customer_city", "full", {"customer_city", "full"}, 0},
      {"region refuses std_city", by_region, "std_city", "full", {std::nullopt, std::nullopt}, 2},
      {"std columns are one family", by_country, "std_city", "full", {"std_city", "full"}, 0},
      {"a gauge refuses every step", gauge, "region", "full", {std::nullopt, std::nullopt}, 2},
      {"without a metric spec: by x alone", no_spec, "region", "full", {"region", "full"}, 0},
      {"without a metric spec: other columns refused", no_spec, "std_city", "full", {std::nullopt, std::nullopt}, 2},
  };
  for (const auto& c : cases) {
    FakeInference inference;
    RuntimeDrillStep step;
    const std::string out = captured([&] { step = _sanitize_runtime_hierarchy_request(c.chart, c.col, c.op, inference.fn()); });
    EXPECT_EQ(step, c.step) << c.name;
    EXPECT_EQ(count_of(out, "[ChartMeta]"), c.log_lines) << c.name << "\n" << out;
  }
  // Run again for its text: the line must name the chart and the refused step, which is what lets
  // a reader of the log find the chart.
  const std::string refused = captured([&] { _sanitize_runtime_hierarchy_request(by_region, "std_city", "full"); });
  EXPECT_NE(refused.find("[ChartMeta] Ignored incompatible runtime hierarchy. chart_id=7, next_col=std_city, next_op=full"),
            std::string::npos)
      << refused;
}

TEST(ChartTypeHint, KeywordsInTheirOrder) {
  // Each row holds question, code and expected hint. Keywords match inside words, so "online"
  // gives line and "barrier" gives bar. Order matters too: "sales trend as bars" holds words for
  // both types and must give line, so the line words have to be tried before the bar words.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "", ""},
      {"sales trend as bars", "", "line"},
      {"online orders", "", "line"},
      {"a barrier", "", "bar"},
      {"", "fig = px.scatter(df)", "scatter"},
      {"Müşteri dağilim grafiği", "", "scatter"},
      {"SÜTUN grafik", "", "bar"},
      {"ÇİZGİ grafik", "", ""},  // İ lowers to i and a combining dot
      {"Çizgi grafik", "", "line"},
      {"time", "series", "line"},  // question and code are joined by a blank
      {"Column chart", "", "bar"},
  };
  for (const auto& [question, code, hint] : cases) EXPECT_EQ(_infer_chart_type_hint(question, code), hint) << question;
}

}  // namespace
}  // namespace vx::charts
