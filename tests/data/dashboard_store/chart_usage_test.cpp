// The chart usage map: which names each system chart id collects from the stored dashboards.
#include "data/dashboard_store/chart_usage.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

// Feeds a table of dashboard lists to _build_chart_dashboard_usage_map and compares the whole
// returned object with the expected one. Three small builders shape the input: a chart widget
// carries one reference, a slideshow carries a list or its JSON text, and a board pairs a name
// with a layout. In the result a key is the chart id as text, without a leading "system_", and its
// value is the array of names of the dashboards showing that chart.
Json chart(const Json& ref) { return {{"data-widget-type", "Chart"}, {"data-chart-id", ref}}; }
Json slideshow(const Json& refs) { return {{"data-widget-type", "Slideshow"}, {"data-slideshow-charts", refs}}; }
Json board(const Json& name, const Json& layout) { return {{"name", name}, {"layout", layout}}; }
// Brace lists of one element would not make an array.
template <class... T>
Json list(T&&... items) {
  // Arguments become Json one by one, so texts, numbers and finished objects can stand in one
  // list, as in list("system_3", 5, "user_5").
  return Json::array({Json(std::forward<T>(items))...});
}

// The text in what labels the case in a failure message.
struct UsageCase {
  const char* what;
  Json dashboards;
  Json expected;
};

TEST(ChartUsageMap, CollectsTheNamesOfTheDashboardsThatShowEachSystemChart) {
  // No usage is an empty object, not null; the two do not compare equal.
  const Json none = Json::object();
  // Ids are trimmed but not read as numbers: "system_ 12", " 12 " and 12 all give "12", while
  // "system_012" stays "012". The prefix is case-sensitive, so "System_12" is kept whole. The
  // number 0 counts nothing, though 3 does. Name order follows code points: B (U+0042), Zeta
  // (U+005A), alpha (U+0061), Çarşı (U+00C7).
  const UsageCase cases[] = {
      {"no dashboards", nullptr, none},
      {"an empty list", Json::array(), none},
      {"names trimmed", list(board("  Sales \t", list(chart("system_3")))), {{"3", list("Sales")}}},
      {"a name missing, empty or blank counts for nothing",
       list(Json{{"layout", list(chart(3))}}, board("", list(chart(3))), board("   ", list(chart(3))),
            board(nullptr, list(chart(3)))),
       none},
      {"duplicate names once; one dashboard showing a chart twice once",
       list(board("A", list(chart("system_3"), slideshow(R"(["system_3"])"))), board("A", list(chart("3")))),
       {{"3", list("A")}}},
      {"names sorted by code point",
       list(board("alpha", list(chart(1))), board("Zeta", list(chart(1))), board("Çarşı", list(chart(1))),
            board("B", list(chart(1)))),
       {{"1", list("B", "Zeta", "alpha", "Çarşı")}}},
      {"bare, padded and numeric ids",
       list(board("A", list(chart("system_12"))), board("B", list(chart(" system_12 "))),
            board("C", list(chart("system_ 12"))), board("D", list(chart("12"))), board("E", list(chart(12))),
            board("F", list(chart(" 12 ")))),
       {{"12", list("A", "B", "C", "D", "E", "F")}}},
      {"zero-padded and capitalised references keep their own keys",
       list(board("A", list(chart("system_012"))), board("B", list(chart("System_12")))),
       {{"012", list("A")}, {"System_12", list("B")}}},
      {"user charts, empty system references and empty ids count nothing",
       list(board("A", list(chart("user_7"), chart("system_"), chart(""), chart(nullptr), chart(0),
                            Json{{"data-widget-type", "Chart"}}))),
       none},
      {"slideshow JSON text", list(board("A", list(slideshow(R"(["system_3", "user_4", "5"])")))),
       {{"3", list("A")}, {"5", list("A")}}},
      {"slideshow list", list(board("A", list(slideshow(list("system_3", 5, "user_5"))))),
       {{"3", list("A")}, {"5", list("A")}}},
      {"slideshow absent, invalid JSON, or JSON that is no list",
       list(board("A", list(Json{{"data-widget-type", "Slideshow"}}, slideshow("[system_3"), slideshow(R"({"a": "3"})"),
                            slideshow(R"("3")"), slideshow(nullptr), slideshow(7)))),
       none},
      {"types matched exactly after trimming",
       list(board("A", list(Json{{"data-widget-type", " Chart "}, {"data-chart-id", "1"}},
                            Json{{"data-widget-type", "chart"}, {"data-chart-id", "2"}},
                            Json{{"data-widget-type", "slideshow"}, {"data-slideshow-charts", "[\"3\"]"}},
                            Json{{"data-widget-type", "Grid"}, {"data-chart-id", "4"}}))),
       {{"1", list("A")}}},
      {"dashboards and widgets that are no records, layouts that are no lists",
       list(7, "x", board("A", "not a list"), board("B", list(nullptr, 3, chart("9"))), Json{{"name", "C"}}),
       {{"9", list("B")}}},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Arrays compare element by element, so a wrong order or a repeated name fails the case.
    // EXPECT lets the remaining cases run.
    EXPECT_EQ(_build_chart_dashboard_usage_map(c.dashboards), c.expected);
  }
}

}  // namespace
}  // namespace vx::dashboards
