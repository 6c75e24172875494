// The lenient readers of widget attributes and the system chart references of a layout: what
// the designer and stored layouts may send, and what each reader makes of it.
#include "dashboards/api/layout_refs.h"
#include "dashboards/api/widget_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::dashboards {
namespace {

// The tests feed tables of values to the readers and compare each result with an expected one.
// Input that cannot be used never raises an error here: the number reader returns the caller's
// fallback, the list readers an empty list, and the layout reader an empty set. The layout cases
// bring the rules together, as they need trimmed texts, lists given as JSON text and whole numbers
// after the prefix.
Json J(const char* text) { return Json::parse(text); }

TEST(WidgetValues, WholeNumbers) {
  struct Case {
    Json value;
    std::int64_t expected;
  };
  // The fallback 99 differs from the other expected values, so it shows when a value was refused.
  // A number is cut toward zero (12.9 gives 12, -2.5 gives -2), but a text must be a whole number,
  // so "12.5" and "1e3" are refused. The twenty nines do not fit into 64 bits and give the
  // fallback too.
  const Case cases[] = {
      {12, 12},           {" 12 ", 12},       {"-3", -3},         {"+7", 7},          {12.9, 12},
      {-2.5, -2},         {true, 1},          {false, 0},         {"12.5", 99},       {"1e3", 99},
      {"", 99},           {"abc", 99},        {nullptr, 99},      {J("[1]"), 99},     {J("{}"), 99},
      {std::nan(""), 99}, {std::numeric_limits<double>::infinity(), 99},
      {"99999999999999999999", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(_to_int(c.value, 99), c.expected) << c.value.dump();
  EXPECT_EQ(_to_int(nullptr, 4), 4) << "an absent value";
}

TEST(WidgetValues, JsonArrays) {
  const Json list = J(R"(["system_1", "user_2"])");
  EXPECT_EQ(_parse_json_array(list), list);
  // Json around a literal makes a JSON text that contains a list, whereas J parses the literal
  // into the list itself. Both forms must give the same result.
  EXPECT_EQ(_parse_json_array(Json(R"(["system_1", "user_2"])")), list);
  for (const Json& other : {Json(R"({"a": 1})"), Json("[broken"), Json(""), Json(5), Json(nullptr), Json(true), J("{}")})
    EXPECT_EQ(_parse_json_array(other), Json::array()) << other.dump();
}

TEST(WidgetValues, HierarchyLevels) {
  // Column names are trimmed and the type is put into lower case.
  EXPECT_EQ(_parse_hierarchy_levels(Json(R"([{"column": " Region ", "type": "STRING", "operation": "first_letter"}])")),
            J(R"([{"column": "Region", "operation": "first_letter", "type": "string"}])"));
  EXPECT_EQ(_parse_hierarchy_levels(J(R"([{"column": "d", "type": "geo", "min": null}, {"column": "x", "max": 5,
                                           "operation": "  "}])")),
            J(R"([{"column": "d", "operation": "value", "min": null}, {"column": "x", "operation": "", "max": 5}])"))
      << "an unknown type is left out, min and max copied as given, an operation of blanks stays empty";
  // A column of 5 turns into the text "5", but 0 and an empty text count as no column, and entries
  // that are not objects are skipped.
  EXPECT_EQ(_parse_hierarchy_levels(J(R"([{"column": 5}, {"column": 0}, {"column": ""}, "x", 3])")),
            J(R"([{"column": "5", "operation": "value"}])"));
  for (const Json& other : {J(R"({"column": "a"})"), Json(R"({"column": "a"})"), Json("not json"), Json(nullptr)})
    EXPECT_EQ(_parse_hierarchy_levels(other), Json::array()) << other.dump();

  // Ten levels, as many as a valid hierarchy holds; unusable entries do not count.
  Json twelve = Json::array({"skip", Json::object()});
  // Two unusable entries stand before the twelve levels. If they counted toward the limit of ten,
  // the last level kept would be c7 instead of c9.
  for (int i = 0; i < 12; ++i) twelve.push_back({{"column", "c" + std::to_string(i)}});
  const Json kept = _parse_hierarchy_levels(twelve);
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept[0]["column"], "c0");
  EXPECT_EQ(kept[9]["column"], "c9");
}

TEST(LayoutReferences, SystemChartsOfChartAndSlideshowWidgets) {
  using Ids = std::set<std::int64_t>;
  // The expected value is a set, so a chart named twice, such as system_3 in the slideshow case,
  // is counted once and the order in the layout does not matter.
  struct Case {
    const char* name;
    Json layout;
    Ids expected;
  };
  const Case cases[] = {
      {"not a list", J(R"({"data-widget-type": "Chart", "data-chart-id": "system_1"})"), {}},
      {"a text", Json("system_1"), {}},
      {"chart with blanks", J(R"([{"data-widget-type": " Chart ", "data-chart-id": " system_12 "}])"), {12}},
      {"blank before the number", J(R"([{"data-widget-type": "Chart", "data-chart-id": "system_ 7"}])"), {7}},
      {"no whole number, user charts, bare ids",
       J(R"([{"data-widget-type": "Chart", "data-chart-id": "system_abc"}, {"data-widget-type": "Chart", "data-chart-id": "system_"},
             {"data-widget-type": "Chart", "data-chart-id": "user_5"}, {"data-widget-type": "Chart", "data-chart-id": "12"},
             {"data-widget-type": "Chart", "data-chart-id": 12}])"),
       {}},
      {"type compared with case", J(R"([{"data-widget-type": "chart", "data-chart-id": "system_1"}])"), {}},
      {"slideshow as JSON text",
       J(R"([{"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"system_3\", \"user_4\", \"system_3\", 9]"}])"), {3}},
      {"slideshow as a list, with the chart of a chart widget",
       J(R"([{"data-widget-type": "Slideshow", "data-slideshow-charts": [" system_9 ", "system_2"]},
             {"data-widget-type": "Chart", "data-chart-id": "system_2"}, "junk", 4])"),
       {2, 9}},
      {"slideshow that is no list", J(R"([{"data-widget-type": "Slideshow", "data-slideshow-charts": "{\"a\": 1}"},
                                          {"data-widget-type": "Slideshow"}])"),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(_extract_system_chart_ids_from_layout(c.layout), c.expected) << c.name;
}

}  // namespace
}  // namespace vx::dashboards
