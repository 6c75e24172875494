// The SQL-first family, measure and dimension rules.
#include "charts/render/sql_rules.h"
#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

TEST(SqlRules, Families) {
  // Held in a local copy so that the insert below can be checked against a second call.
  std::set<std::string> families = get_supported_families();
  EXPECT_EQ(families.size(), 11u);
  families.insert("bubble");
  EXPECT_EQ(get_supported_families().count("bubble"), 0u) << "a fresh set each call";
  EXPECT_TRUE(supports_multi_measure("combo"));
  EXPECT_FALSE(requires_single_measure("combo"));
  EXPECT_TRUE(requires_single_measure("map_choropleth"));
  // None of these names is in the set. "Bar" shows that the match is case-sensitive. Both
  // predicates answer false for such names, so a false from one must not be read as a true from
  // the other.
  for (const char* f : {"Bar", "bubble", "radar", "treemap", "waterfall", "map_scatter"}) {
    EXPECT_FALSE(supports_multi_measure(f)) << f;
    EXPECT_FALSE(requires_single_measure(f)) << f;
    EXPECT_EQ(get_supported_families().count(f), 0u) << f;
  }
}

TEST(SqlRules, MeasureColumns) {
  EXPECT_EQ(resolve_measure_columns(Json::object()), Json::array());
  EXPECT_EQ(resolve_measure_columns({{"measures", {{"column", "x"}}}}), Json::array()) << "a mapping, not a list";
  // A flat metric_col with its agg is not turned into a measure; the columns come from the
  // "measures" list.
  EXPECT_EQ(resolve_measure_columns({{"metric_col", "x"}, {"agg", "sum"}}), Json::array());
  // Five entries give four results, because the text "junk" is skipped. It still counts as a
  // position: the blank column is the third entry, hence its label "Measure3".
  const Json spec = {
      {"measures",
       {Json::object(),
        "junk",
        {{"column", "   "}},
        {{"column", " amount "}, {"aggregation", " AVG "}, {"label", "   "}, {"role", " Target "}, {"axis", "  "}},
        {{"column", "n"}, {"aggregation", "count_distinct"}}}}};
  // A missing key and a blank one differ. Without a column the entry becomes "*", while a blank
  // column is trimmed to an empty name. A blank label or axis likewise stays empty and does not
  // fall back to the column or to "primary". The aggregation is trimmed and lowercased, but the
  // role keeps its case.
  EXPECT_EQ(resolve_measure_columns(spec), Json::parse(R"J([
    {"column": "*", "agg": "sum", "label": "*", "role": "value", "axis": "primary"},
    {"column": "", "agg": "sum", "label": "Measure3", "role": "value", "axis": "primary"},
    {"column": "amount", "agg": "avg", "label": "", "role": "Target", "axis": ""},
    {"column": "n", "agg": "count_distinct", "label": "n", "role": "value", "axis": "primary"}])J"));
  EXPECT_THROW(resolve_measure_columns(Json::array()), vx::py::TypeError);
}

TEST(SqlRules, MeasureConfigs) {
  const Json measures = {{{"column", "a"}, {"aggregation", "Mean"}, {"chart_type", " LINE "}, {"axis", "Secondary"}},
                         {{"column", "b"}, {"aggregation", "distinct"}},
                         {{"column", "c"}, {"agg", "max"}},
                         7};
  // The third measure spells its key "agg", which is not read here, so "max" is lost and the
  // default "sum" applies. "Mean" and "distinct" are mapped to "avg" and "nunique". The chart type
  // is lowercased, the axis is not, and the number 7 yields no entry.
  EXPECT_EQ(build_measure_config_list(measures), Json::parse(R"J([
    {"column": "a", "agg": "avg", "label": "a", "type": "line", "axis": "Secondary"},
    {"column": "b", "agg": "nunique", "label": "b", "type": "bar", "axis": "primary"},
    {"column": "c", "agg": "sum", "label": "c", "type": "bar", "axis": "primary"}])J"));
  // The second argument is the default aggregation, and it goes through the same trimming and
  // renaming as one given by a measure.
  EXPECT_EQ(build_measure_config_list(Json::array({Json::object()}), " mean ")[0]["agg"], "avg");
  EXPECT_THROW(build_measure_config_list(nullptr), vx::py::TypeError);
}

TEST(SqlRules, ValidMeasures) {
  // The empty name is there on purpose: a blank column is trimmed to "" and then found in this
  // list. The last check of the test drops it, and the same measure becomes invalid.
  const std::vector<std::string> cols = {"Amount", ""};
  struct Case {
    Json measure;
    bool valid;
  } cases[] = {{"Amount", false},
               {Json::object(), true},
               {{{"column", " * "}}, true},
               {{{"column", "amount"}}, false},
               {{{"column", " Amount "}}, true},
               {{{"column", "  "}}, true}};
  // A bare string is refused even though it names a column. An empty object passes, as does a star
  // with spaces around it. Names are trimmed before the lookup but compared with their case, so
  // "amount" does not match "Amount".
  for (const Case& c : cases) EXPECT_EQ(is_valid_measure(c.measure, cols), c.valid) << c.measure;
  EXPECT_FALSE(is_valid_measure({{"column", "  "}}, {"Amount"}));
}

TEST(SqlRules, Dimension) {
  // A blank x_dimension is still text, so it ends the search with no dimension although time_dim
  // is set. The next check has the number 5 there instead, which is passed over in favour of
  // time_dim.
  EXPECT_EQ(resolve_dimension({{"x_dimension", "   "}, {"time_dim", "day"}}, Json::object(), "bar"), nullptr);
  EXPECT_EQ(resolve_dimension({{"x_dimension", 5}, {"time_dim", " day "}, {"time_grain", " Month "}}, nullptr, "bar"),
            Json({{"column", "day"}, {"alias", "day"}, {"op", "month"}}));
  // With nothing usable in the first argument, the column comes from x_column in the second. No
  // grain is given, so op is null.
  EXPECT_EQ(resolve_dimension(Json::object(), {{"x_column", " region "}}, "line"),
            Json({{"column", "region"}, {"alias", "region"}, {"op", nullptr}}));
  EXPECT_EQ(resolve_dimension(Json::object(), Json::object(), "line"), nullptr);
  EXPECT_EQ(resolve_dimension({{"x_dimension", "a"}}, nullptr, "bar"),
            resolve_dimension({{"x_dimension", "a"}}, nullptr, "pie"));
  // A null second argument fails when the search has to look into it. The checks above that pass
  // null find their column in the first argument and return before that.
  EXPECT_THROW(resolve_dimension(Json::object(), nullptr, "bar"), vx::py::TypeError);
}

}  // namespace
}  // namespace vx::charts
