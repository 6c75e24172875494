// Shared chart helpers: family names, palettes, column pickers, guards and code literals.
#include "charts/common/code_literals.h"
#include "charts/common/column_profile.h"
#include "charts/common/family.h"
#include "charts/common/palette.h"
#include "platform/frame/frame.h"
#include "platform/py/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace vx::charts {
namespace {

// These tests feed loosely typed JSON values to the shared helpers and compare the results with
// tables, dumping the failing input in the message. They fix two things above all: which rule wins
// when several apply, and which default comes back when an input cannot be used. The list below is
// the default palette, expected whenever a style names no usable colour.
Json vivid() { return {"#4F46E5", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#06B6D4"}; }

// The rows with two keywords fix the order of the rules: "bar_line" is a line, "combo_bar" a bar,
// "bubble_map" a bubble and "box_map" a map. Moving a rule changes these answers. Empty values and
// names without a keyword, such as "column", give "line".
TEST(ChartFamily, FirstKeywordRuleWins) {
  struct Case {
    Json type;
    const char* family;
  } cases[] = {
      {nullptr, "line"}, {"", "line"}, {false, "line"}, {0, "line"}, {"column", "line"},
      {"treemap", "treemap_sunburst"}, {"heatmap", "heatmap"}, {"bubble_map", "bubble"},
      {"map_scatter", "map_scatter"}, {"scatter_geo", "map_scatter"}, {"mapbox", "map_choropleth"},
      {"box_map", "map_choropleth"}, {"choropleth", "map_choropleth"}, {"scatter", "scatter"},
      {"bar_line", "line"}, {"combo_bar", "bar"}, {"combo", "combo"}, {"mixed", "combo"},
      {"  Candlestick OHLC ", "candlestick"}, {"DONUT", "pie"}, {"polar", "radar"}, {"stacked_area", "area"},
      {"Histogram", "distribution"}, {"violin", "distribution"}, {"indicator", "gauge"}, {"gauge", "gauge"},
      {"waterfall", "waterfall"}, {"funnel", "funnel"}, {"sunburst", "treemap_sunburst"}, {"HBAR", "bar"},
  };
  for (const auto& c : cases) EXPECT_EQ(family(c.type), c.family) << c.type.dump();
}

// A non-empty colours list comes first and is returned unchecked, then the single-colour keys,
// skipping blanks and non-text, then the monochrome scheme, then the named palette. Monochrome
// keeps the palette's first colour: #0EA5E9 for ocean, #4F46E5 when the name is unknown.
TEST(ChartPalette, StyleKeysInOrder) {
  struct Case {
    Json style;
    Json palette;
  } cases[] = {
      {Json::object(), vivid()},
      {{{"colors", Json::array()}}, vivid()},
      {{{"colors", "#111111"}}, vivid()},
      {{{"colors", {"x", 3}}, {"barColor", "#FF0000"}}, {"x", 3}},
      {{{"barColor", "   "}, {"color", "  #10B981 "}}, {"#10B981"}},
      {{{"barColor", 5}, {"seriesColor", "red"}, {"palette", "ocean"}}, {"red"}},
      {{{"primaryColor", "#123456"}, {"color_scheme", "monochrome"}}, {"#123456"}},
      {{{"color_scheme", "  MonoChrome "}, {"palette", "ocean"}}, {"#0EA5E9"}},
      {{{"color_scheme", "monochrome"}, {"palette", "nosuch"}}, {"#4F46E5"}},
      {{{"palette", " OCEAN "}}, {"#0EA5E9", "#2563EB", "#3B82F6", "#60A5FA", "#93C5FD", "#BAE6FD"}},
      {{{"palette", "vibrant"}}, {"#FF00C1", "#9600FF", "#4900FF", "#00B8FF", "#00FFF9"}},
      {{{"palette", "unknown"}}, vivid()},
      {{{"palette", nullptr}, {"color_scheme", 0}}, vivid()},
  };
  for (const auto& c : cases) EXPECT_EQ(_resolve_palette(c.style), c.palette) << c.style.dump();
  // The sizes follow the order of PALETTES(). The loop runs over that list and indexes this array,
  // so a new palette needs its size added here.
  const std::size_t sizes[] = {7, 6, 6, 7, 5, 6};
  for (std::size_t i = 0; i < PALETTES().size(); ++i) EXPECT_EQ(PALETTES()[i].colors.size(), sizes[i]);
  EXPECT_THROW(_resolve_palette(Json::array()), vx::py::TypeError);
}

TEST(ChartPickers, ProfileListsAndFallbacks) {
  ColumnProfile p;
  p.all = {"Region", "Sales", "Day"};
  p.num = {"Sales"};
  p.dt = {"Day"};
  EXPECT_EQ(pick(p, "num"), "Sales");
  // An empty list and an unknown key are treated alike: both give the caller's default.
  EXPECT_EQ(pick(p, "cat", "x"), "x");
  EXPECT_EQ(pick(p, "no_such_key", "d"), "d");
  EXPECT_EQ(pick_alt(p, {"time_pref", "dt", "cat"}), "Day");
  // Both named lists are empty, so the default is used, here the first of all columns.
  EXPECT_EQ(pick_alt(p, {"cat", "metric_pref"}, pick(p, "all")), "Region");
  EXPECT_EQ(pick_alt(p, {}, "z"), "z");
}

TEST(ChartGuards, SafeColumnAndInteger) {
  const auto df = vx::frame::Frame::from_columns({{"Sales", vx::frame::Column::int64({1})}});
  EXPECT_EQ(safe_col(df, "Sales"), "Sales");
  // The match is exact: a different case or a leading space counts as a missing column.
  EXPECT_EQ(safe_col(df, "sales", "Fallback"), "Fallback");
  EXPECT_EQ(safe_col(df, " Sales", ""), "");
  EXPECT_EQ(safe_col(df, "", ""), "");
  EXPECT_EQ(safe_col(df, nullptr, "Not checked"), "Not checked");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Json value;
    std::int64_t expected;
  } cases[] = {
      {"12", 12}, {" 7 ", 7}, {"7.5", 15}, {7.9, 7}, {-3.9, 1}, {0, 1}, {500, 200}, {nullptr, 15},
      {true, 1}, {false, 1}, {"", 15}, {Json::array({3}), 15}, {nan, 15},
      {std::numeric_limits<double>::infinity(), 15}, {"+42", 42}, {"99999999999999999999999", 200},
      {1e300, 200}, {-1e300, 1},
  };
  // Conversion comes first, then clamping to 1..200. So -3.9 becomes -3 and then 1, and 1e300
  // becomes 200, but infinity, NaN and the text "7.5" cannot be converted and give the default 15.
  for (const auto& c : cases) EXPECT_EQ(safe_int(c.value), c.expected) << c.value.dump();
  EXPECT_EQ(safe_int("abc", 999, 1, 50), 999);  // the default is not clamped
  EXPECT_EQ(safe_int(60, 10, 1, 50), 50);
}

TEST(ChartCodeLiterals, QuotingAndAggregations) {
  EXPECT_EQ(q("a\"b\\c\nd"), R"("a\"b\\c\nd")");
  EXPECT_EQ(q("Şehir Ürün İl"), "\"Şehir Ürün İl\"");
  EXPECT_EQ(q(std::string("\x01\t\b\f\r", 5)), R"("\u0001\t\b\f\r")");
  // Null is quoted as the word None, the text Python's str() gives for it.
  EXPECT_EQ(q(nullptr), "\"None\"");
  EXPECT_EQ(q(12), "\"12\"");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, the three bytes EF BF BD, so the literal
  // stays valid text.
  EXPECT_EQ(q(std::string("bad\xff")), "\"bad\xEF\xBF\xBD\"");

  struct Case {
    Json agg;
    const char* expr;
  } cases[] = {
      {" Total ", ".sum()"}, {"SUM", ".sum()"}, {"min", ".min()"}, {"max", ".max()"}, {"count", ".count()"},
      {"distinct", ".nunique()"}, {"distinct_count", ".nunique()"}, {"nunique", ".nunique()"},
      {"avg", ".mean()"}, {"median", ".mean()"}, {"count_distinct", ".mean()"}, {nullptr, ".mean()"},
      {"summary", ".mean()"},
  };
  // Names must match in full after trimming and lower-casing: "summary" is not a sum, and anything
  // unlisted becomes a mean.
  for (const auto& c : cases) EXPECT_EQ(agg_expr(c.agg), c.expr) << c.agg.dump();
}

}  // namespace
}  // namespace vx::charts
