// Measure configurations: defaults, the top-N and direction readings, distinct labels.
#include "charts/sql/measure_configs.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Each row feeds one measure through the builder and checks one field. A readable top_n is held to
// 1..50, so 80 gives 50 and -5 gives 1. Text must be a whole number once trimmed: "7.5" and "1e3"
// give null, while the number 7.9 is cut to 7.
TEST(MeasureConfigs, FieldsFromEachMeasure) {
  const struct {
    const char* measure;
    const char* field;
    Json expected;
  } cases[] = {
      {R"({"top_n": 0})", "top_n", 1},
      {R"({"top_n": -5})", "top_n", 1},
      {R"({"top_n": 80})", "top_n", 50},
      {R"({"top_n": "7"})", "top_n", 7},
      {R"({"top_n": " 12 "})", "top_n", 12},
      {R"({"top_n": 7.9})", "top_n", 7},
      {R"({"top_n": true})", "top_n", 1},
      {R"({"top_n": ""})", "top_n", nullptr},
      {R"({"top_n": null})", "top_n", nullptr},
      {R"({"top_n": "abc"})", "top_n", nullptr},
      {R"({"top_n": "7.5"})", "top_n", nullptr},
      {R"({"top_n": "1e3"})", "top_n", nullptr},
      {R"({"top_n": 1e300})", "top_n", nullptr},
      {R"({"top_n": [3]})", "top_n", nullptr},
      {R"({})", "top_n", nullptr},
      {R"({"sort_direction": "ASC"})", "sort_direction", "asc"},
      {R"({"sort_direction": " asc"})", "sort_direction", "desc"},
      {R"({"sort_direction": null})", "sort_direction", "desc"},
      {R"({"axis": "Secondary"})", "axis", "secondary"},
      {R"({"axis": "secondary "})", "axis", "primary"},
      {R"({"axis": 2})", "axis", "primary"},
      {R"({"chart_type": " Line "})", "type", "line"},
      {R"({"chart_type": null})", "type", "bar"},
      {R"({"aggregation": "AVG "})", "agg", "avg"},
      {R"({"aggregation": null})", "agg", "sum"},
      {R"({})", "column", "*"},
      {R"({})", "label", "*"},
      {R"({"column": " amount ", "label": " Ciro "})", "label", "Ciro"},
      {R"({"column": " amount "})", "label", "amount"},
      {R"({"label": "   "})", "label", ""},
      {R"({"filters": {"column": "x"}})", "filters", Json::array()},
      {R"({"filters": "x"})", "filters", Json::array()},
      {R"({"filters": [{"column": "region", "operator": "=", "value": "EU"}]})", "filters",
       Json::parse(R"([{"column": "region", "operator": "=", "value": "EU"}])")},
  };
  for (const auto& c : cases) {
    const Json configs = build_measure_configs(Json::array({Json::parse(c.measure)}), true);
    // Stops the test before configs[0] is read, since indexing an empty const array is undefined.
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0][c.field], c.expected) << c.measure << " -> " << c.field;
  }
}

// The text entry "x" yields no record but still uses up a position, so the blank column after it
// is labelled "Measure2", not "Measure1".
TEST(MeasureConfigs, PositionsAndFieldOrder) {
  const Json configs = build_measure_configs(Json::parse(R"(["x", {"column": "  "}])"), true);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0]["column"], "");
  EXPECT_EQ(configs[0]["label"], "Measure2");
  std::vector<std::string> keys;
  // Key order is part of the check: a Json type that sorted its keys would put agg before column
  // and fail here.
  for (const auto& [k, v] : configs[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"column", "agg", "label", "type", "axis", "top_n", "sort_direction",
                                            "filters"}));
  // With the second argument false, type and axis are left out altogether rather than set to null.
  const Json plain = build_measure_configs(Json::parse(R"([{"column": "a"}])"), false);
  EXPECT_FALSE(plain[0].contains("type"));
  EXPECT_FALSE(plain[0].contains("axis"));
  EXPECT_TRUE(build_measure_configs(Json::object(), true).empty());
}

// Labels are settled from first to last, each against those already given out. The label equal to
// the dimension "region" gets "_value". The third Sales becomes "Sales (3)", so the last entry,
// which arrives as "Sales (2)", finds that name taken and becomes "Sales (2) (2)".
TEST(MeasureConfigs, LabelsMadeDistinct) {
  Json configs = Json::parse(R"j([{"label": "Sales"}, {"label": "Sales"}, {"label": "region"}, {"label": "Sales"},
                                   {"label": "Sales (2)"}])j");
  // Rewrites the labels inside configs itself, which is why configs is not const.
  make_labels_distinct(configs, "region");
  std::vector<std::string> labels;
  for (const Json& c : configs) labels.push_back(c["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"Sales", "Sales (2)", "region_value", "Sales (3)", "Sales (2) (2)"}));
}

}  // namespace
}  // namespace vx::charts
