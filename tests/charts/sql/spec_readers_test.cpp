// How the store chart builder reads a metric spec before any query: its single-measure form,
// its own filters in the store's two filter shapes, the primary dimension of its queries and the
// check of its columns against the table.
#include "charts/sql/column_validation.h"
#include "charts/sql/legacy_form.h"
#include "charts/sql/query_dimension.h"
#include "charts/sql/runtime_filters.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }
// Dumping both sides makes key order part of each comparison, while the spacing of the expected
// text does not matter.
std::string D(const Json& v) { return json::dumps(v); }

// A spec takes one of three paths: anything but a mapping becomes an empty object, a record with a
// legacy mark is handed back as it is, and the rest are projected from their first measure.
TEST(LegacyForm, PassesTheSingleMeasureFormThroughAndProjectsEverythingElse) {
  EXPECT_EQ(*_coerce_metric_spec_legacy(J(R"(["a"])")), Json::object());
  EXPECT_EQ(*_coerce_metric_spec_legacy(Json("bar")), Json::object());

  // The mere presence of "layers" is enough to pass a record through; its value here is null.
  const Json layers = J(R"({"layers": null})");
  const LegacySpecView same = _coerce_metric_spec_legacy(layers);
  EXPECT_TRUE(same.passed_through());
  // Comparing addresses shows that the view points at the caller's object instead of a copy, so
  // that object must outlive the view.
  EXPECT_EQ(&*same, &layers);
  const Json legacy_with_measures = J(R"({"metric_col": "amount", "measures": [{"column": "qty"}]})");
  // metric_col outweighs a measures list: with both present the record still counts as legacy and
  // is not projected.
  EXPECT_EQ(&*_coerce_metric_spec_legacy(legacy_with_measures), &legacy_with_measures);

  // "filters" alone is no mark of the legacy form: the record is projected.
  const LegacySpecView filters_only = _coerce_metric_spec_legacy(J(R"({"filters": [{"column": "r", "value": "EU"}]})"));
  EXPECT_FALSE(filters_only.passed_through());

  // Just the first measure is carried over: amount and sum arrive as metric_col and agg, qty is
  // dropped, and the x dimension of this bar chart becomes series_dim. The input is a temporary,
  // gone by the time the fields are read, so a projected view has to hold its own result.
  const LegacySpecView first = _coerce_metric_spec_legacy(J(R"({"chart_family": "bar", "x_dimension": "region",
      "measures": [{"column": "amount", "aggregation": "sum"}, {"column": "qty", "aggregation": "avg"}]})"));
  EXPECT_EQ(first->at("metric_col"), "amount");
  EXPECT_EQ(first->at("agg"), "sum");
  EXPECT_EQ(first->at("series_dim"), "region");

  ::testing::internal::CaptureStdout();
  // A chart spec with an empty measure list has nothing to project. It gives an empty object and
  // reports on stdout instead of throwing.
  EXPECT_EQ(*_coerce_metric_spec_legacy(J(R"({"chart_family": "bar", "measures": []})")), Json::object());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;  // once here, once in the projection
}

// One spec with the two filter shapes expected from it, all as JSON text. eq maps a column to a
// value or a list of values; drill is a list of records with col, op and val.
struct FilterCase {
  const char* name;
  const char* spec;
  const char* eq;     // expected eq_filters
  const char* drill;  // expected extra_drill_filters
};

// No operator, "=" and "in" end up in eq_filters, the first two as a bare text and "in" as a list.
// The other accepted operators become drill records. Values turn into text, so 100 is "100" and 0
// is "0", which keeps zero from being taken for a missing value. Blank list items are dropped:
// ["EU", "   ", 5] gives ["EU", "5"]. A filter with an unknown operator or a blank column is left
// out without an error.
TEST(RuntimeFilters, TranslateEveryOperatorIntoTheStoresTwoShapes) {
  // Two rows show how filters combine. For column r, the list ["B"] replaces the earlier "A" but
  // keeps its place ahead of s, while both conditions on n stay because drill records are
  // appended. In the canonical row the base filter on year and the first measure's filter on
  // region apply; the second measure's region filter leaves no trace.
  const FilterCase cases[] = {
      {"no filters", R"({"metric_col": "a"})", "{}", "[]"},
      {"not a mapping", R"([1, 2])", "{}", "[]"},
      {"in, trimmed and lower-cased", R"({"filters": [{"column": " region ", "operator": " IN ", "values": ["EU", "   ", 5]}]})",
       R"({"region": ["EU", "5"]})", "[]"},
      {"in from a single value", R"({"filters": [{"column": "region", "operator": "in", "value": "EU"}]})",
       R"({"region": ["EU"]})", "[]"},
      {"in without a value", R"({"filters": [{"column": "region", "operator": "in", "value": ""},
                                             {"column": "city", "operator": "in", "value": null}]})", "{}", "[]"},
      {"not_in", R"({"filters": [{"column": "region", "operator": "not_in", "values": ["EU"]}]})", "{}",
       R"([{"col": "region", "op": "not_in", "values": ["EU"], "val": ""}])"},
      {">= with a number", R"({"filters": [{"column": "amount", "operator": ">=", "value": 100}]})", "{}",
       R"([{"col": "amount", "op": ">=", "val": "100"}])"},
      {"zero stays in force", R"({"filters": [{"column": "qty", "operator": "!=", "value": 0}]})", "{}",
       R"([{"col": "qty", "op": "!=", "val": "0"}])"},
      {"no operator, value from the list", R"({"filters": [{"column": "country", "value": "", "values": ["TR", "DE"]}]})",
       R"({"country": "TR"})", "[]"},
      {"refused operators and columns", R"({"filters": [{"column": "a", "operator": "between", "value": 1},
           {"column": "a", "operator": "==", "value": 1}, {"column": "a", "operator": "not in", "value": 1},
           {"column": "a", "operator": "<>", "value": 1}, {"column": "  ", "value": 1}, {"value": 1}, "x"]})",
       "{}", "[]"},
      {"later equality wins, comparisons add up", R"({"filters": [{"column": "r", "value": "A"}, {"column": "s", "value": "S"},
           {"column": "r", "operator": "in", "values": ["B"]}, {"column": "n", "operator": ">", "value": 1},
           {"column": "n", "operator": ">", "value": 2}]})",
       R"({"r": ["B"], "s": "S"})", R"([{"col": "n", "op": ">", "val": "1"}, {"col": "n", "op": ">", "val": "2"}])"},
      {"canonical: base then first measure", R"({"chart_family": "bar", "x_dimension": "region",
           "base_filters": [{"column": "year", "operator": "=", "value": 2024}],
           "measures": [{"column": "amount", "filters": [{"column": "region", "operator": "!=", "value": "EU"}]},
                        {"column": "qty", "filters": [{"column": "region", "operator": "=", "value": "US"}]}]})",
       R"({"year": "2024"})", R"([{"col": "region", "op": "!=", "val": "EU"}])"},
  };
  for (const auto& c : cases) {
    const RuntimeFilters out = _metric_spec_runtime_filters(J(c.spec));
    // The expected text is parsed and dumped again, so both sides have the same formatting.
    EXPECT_EQ(D(out.eq_filters), D(J(c.eq))) << c.name;
    EXPECT_EQ(D(out.extra_drill_filters), D(J(c.drill))) << c.name;
  }
}

// The spec's own filters win over the request for the same column: region changes from EU to US
// and year stays. Drill filters have no such replacement; the spec's record for city is added
// after the one already there.
TEST(RuntimeFilters, LayOverTheRequestWithoutChangingIt) {
  const Json request = J(R"({"region": "EU", "year": "2024"})");
  const Json drills = J(R"([{"col": "city", "val": "A"}])");
  // One equality and one comparison, so that each of the two merges below has something to add.
  const RuntimeFilters own = _metric_spec_runtime_filters(
      J(R"({"filters": [{"column": "region", "value": "US"}, {"column": "city", "operator": "!=", "value": "B"}]})"));
  EXPECT_EQ(D(merge_runtime_filters(request, own)), R"({"region": "US", "year": "2024"})");
  EXPECT_EQ(D(merge_runtime_drill_filters(drills, own)),
            R"([{"col": "city", "val": "A"}, {"col": "city", "op": "!=", "val": "B"}])");
  // The merges return new values. The request and its drill list must come out untouched, since a
  // caller may go on using them.
  EXPECT_EQ(request["region"], "EU");
  EXPECT_EQ(drills.size(), 1u);
  // A null request or drill list counts as empty, and default-made filters add nothing.
  EXPECT_EQ(D(merge_runtime_filters(nullptr, {})), "{}");
  EXPECT_EQ(D(merge_runtime_drill_filters(nullptr, {})), "[]");
}

// Inputs for one dimension lookup. An empty next_col or next_op means no drill step, and cols
// holds the table's column names, left empty where a row does not depend on them.
struct DimensionCase {
  const char* name;
  const char* spec;
  const char* config;
  const char* family;
  const char* next_col;
  const char* next_op;
  std::vector<std::string> cols;
  const char* expected;  // "null" for no dimension
};

// A drill step wins when both its column and operation are given; with an empty operation it is
// ignored. After that the x column comes before the time dimension, and a lone series dimension is
// used as it stands. A time grain applies on the line, area and scatter rows but not on bar. Its
// alias turns the hyphen into an underscore, drill_OrderDate_year_month, whereas a drill step
// keeps it, drill_OrderDate_year-month.
TEST(QueryDimension, DrillStepTimeGrainAndStandardisedColumns) {
  // Shared by the rows that differ in something other than the spec, such as family, x column or
  // drill step.
  const char* month = R"({"time_dim": "OrderDate", "_compiler_hints": {"time_grain": "month"}})";
  // A line chart without a grain, and one by week, both fall back to year-month. A day grain
  // switches to std_date with no operation when the table has that column, matched despite case
  // and blanks; otherwise it applies "date" to OrderDate. Year does not settle for std_date when
  // std_year is absent. An x column gets no grain, even where it matches the time dimension but
  // for letter case.
  const DimensionCase cases[] = {
      {"drill step, nothing else read", R"({"metric_col": "a"})", "{}", "bar", "Region", "first_letter", {},
       R"({"column": "Region", "alias": "drill_Region_first_letter", "op": "first_letter"})"},
      {"drill op keeps its hyphen", month, "{}", "line", "OrderDate", "year-month", {},
       R"({"column": "OrderDate", "alias": "drill_OrderDate_year-month", "op": "year-month"})"},
      {"drill column without an operation", R"({"series_dim": "Segment"})", "{}", "bar", "Region", "", {},
       R"({"column": "Segment", "alias": "Segment", "op": null})"},
      {"line without a grain", R"({"time_dim": "OrderDate"})", "{}", "line", "", "", {},
       R"({"column": "OrderDate", "alias": "drill_OrderDate_year_month", "op": "year-month"})"},
      {"week", R"({"time_dim": "OrderDate", "_compiler_hints": {"time_grain": "week"}})", "{}", "area", "", "", {},
       R"({"column": "OrderDate", "alias": "drill_OrderDate_year_month", "op": "year-month"})"},
      {"quarter", R"({"time_dim": "OrderDate", "_compiler_hints": {"time_grain": " Quarter "}})", "{}", "scatter", "",
       "", {}, R"({"column": "OrderDate", "alias": "drill_OrderDate_year_quarter", "op": "year-quarter"})"},
      {"day", R"({"time_dim": "OrderDate", "_compiler_hints": {"time_grain": "day"}})", "{}", "line", "", "", {},
       R"({"column": "OrderDate", "alias": "drill_OrderDate_date", "op": "date"})"},
      {"day over std_date", R"({"time_dim": "OrderDate", "_compiler_hints": {"time_grain": "date"}})", "{}", "line", "",
       "", {"id", " STD_DATE "}, R"({"column": "std_date", "alias": "std_date", "op": null})"},
      {"month has no standardised column", month, "{}", "line", "", "", {"STD_DATE", "std_year"},
       R"({"column": "OrderDate", "alias": "drill_OrderDate_year_month", "op": "year-month"})"},
      {"year without std_year", R"({"time_dim": "OrderDate", "_compiler_hints": {"time_grain": "year"}})", "{}", "line",
       "", "", {"std_date"}, R"({"column": "OrderDate", "alias": "drill_OrderDate_year", "op": "year"})"},
      {"a standardised time dimension", R"({"time_dim": "std_date", "_compiler_hints": {"time_grain": "month"}})", "{}",
       "line", "", "", {}, R"({"column": "std_date", "alias": "std_date", "op": null})"},
      {"bar charts get no grain", month, "{}", "bar", "", "", {}, R"({"column": "OrderDate", "alias": "OrderDate", "op": null})"},
      {"x column first", month, R"({"x_column": "Region"})", "line", "", "", {},
       R"({"column": "Region", "alias": "Region", "op": null})"},
      {"x column in other letter case", month, R"({"x_column": "orderdate"})", "line", "", "", {},
       R"({"column": "orderdate", "alias": "orderdate", "op": null})"},
      {"x column trimmed", "{}", R"({"x_column": " Region "})", "bar", "", "", {},
       R"({"column": "Region", "alias": "Region", "op": null})"},
      {"nothing", R"({"metric_col": "a"})", "{}", "line", "", "", {}, "null"},
      {"series only", R"({"series_dim": "Segment"})", "{}", "line", "", "", {},
       R"({"column": "Segment", "alias": "Segment", "op": null})"},
      {"spec not a mapping", "\"text\"", R"({"x_column": "Region"})", "line", "", "", {},
       R"({"column": "Region", "alias": "Region", "op": null})"},
      {"spec not a mapping, no x column", "[]", "{}", "line", "", "", {}, "null"},
  };
  for (const auto& c : cases) {
    // Absent drill values reach the function as empty text here, not as null.
    const auto dim = _metric_sql_dimension_for_chart(J(c.spec), J(c.config), c.family, Json(c.next_col),
                                                     Json(c.next_op), c.cols);
    // An absent dimension is turned into the text "null", which the expected "null" also parses
    // and dumps to, so one comparison serves both outcomes.
    EXPECT_EQ(dim ? D(*dim) : std::string("null"), D(J(c.expected))) << c.name;
  }
}

// One spec checked against one column list. Just a single message is expected, as the check
// reports one problem and not a list.
struct ValidationCase {
  const char* name;
  const char* spec;
  const char* family;
  std::vector<std::string> cols;
  const char* expected;  // "" for success
};

// Without a dimension the check passes at once, even with a missing metric. Messages quote the
// trimmed name in its own letter case: " Orderdate " is reported as 'Orderdate'. A missing series
// column fails on a line chart but passes on a bar chart.
TEST(ColumnValidation, FirstMissingColumnInFixedOrder) {
  // Mixed case and outer blanks are deliberate: names are normalised on both sides, so "Region"
  // here matches " REGION " in a spec.
  const std::vector<std::string> cols = {"Region", "Amount", " segment ", "x", "label"};
  // A count, or the column "*", needs no metric column, yet "*" is refused as the x metric of a
  // scatter chart. A measures list takes the place of metric_col, so "nope" goes unnoticed beside
  // a valid measure. In a canonical spec the second measure is not looked up because projection
  // keeps just the first.
  const ValidationCase cases[] = {
      {"no columns", R"({"series_dim": "Region"})", "bar", {}, "No columns available for SQL-first validation"},
      {"only blank names", R"({"series_dim": "Region"})", "bar", {" ", ""}, "No columns available for SQL-first validation"},
      {"case and blanks ignored", R"({"series_dim": " REGION ", "metric_col": "amount"})", "bar", cols, ""},
      {"no dimension: nothing checked", R"({"metric_col": "missing"})", "bar", cols, ""},
      {"dimension missing", R"({"time_dim": " Orderdate "})", "bar", cols, "Dimension column 'Orderdate' not found"},
      {"series missing on a line chart", R"({"time_dim": "region", "series_dim": "Segmnt"})", "line", cols,
       "Series column 'Segmnt' not found"},
      {"series missing on a bar chart passes", R"({"time_dim": "region", "series_dim": "Segmnt"})", "bar", cols, ""},
      {"series equal to the dimension", R"({"time_dim": "Region", "series_dim": " region"})", "line", cols, ""},
      {"metric missing", R"({"time_dim": "region", "metric_col": "Revenue", "agg": "sum"})", "bar", cols,
       "Metric column 'Revenue' not found"},
      {"a count needs no column", R"({"time_dim": "region", "metric_col": "Revenue", "agg": " COUNT "})", "bar", cols, ""},
      {"a row count needs no column", R"({"time_dim": "region", "metric_col": "*", "agg": "sum"})", "bar", cols, ""},
      {"measure list: items that are not records", R"({"time_dim": "region", "metric_col": "nope",
           "measures": ["x", {"column": "amount"}]})", "bar", cols, ""},
      {"measure list: no column prints None", R"({"time_dim": "region", "measures": [{"aggregation": "sum"}]})", "bar",
       cols, "Metric column 'None' not found"},
      {"second measure of a canonical spec is not examined", R"({"chart_family": "bar", "x_dimension": "region",
           "measures": [{"column": "amount"}, {"column": "missing"}]})", "bar", cols, ""},
      {"scatter x metric", R"({"chart_family": "scatter", "x_dimension": "region", "x_metric": "*",
           "measures": [{"column": "amount"}]})", "scatter", cols, "Scatter x metric column '*' not found"},
      {"scatter label", R"({"chart_family": "scatter", "x_dimension": "region", "x_metric": "X",
           "label_dimension": "Lbl", "measures": [{"column": "amount"}]})", "scatter", cols,
       "Scatter label dimension 'Lbl' not found"},
      {"bubble columns are not looked up", R"({"chart_family": "bubble", "x_dimension": "region", "x_metric": "nope",
           "label_dimension": "nope", "measures": [{"column": "amount"}]})", "bubble", cols, ""},
  };
  for (const auto& c : cases) {
    const auto error = _metric_sql_validate_columns(J(c.spec), J("{}"), c.family, c.cols);
    // No error is read as empty text, which matches the success rows.
    EXPECT_EQ(error.value_or(""), c.expected) << c.name;
  }
}

// The drill column replaces the spec's own dimension before the lookup. City therefore fails
// although region, the time dimension, is in the table, and the metric is valid too.
TEST(ColumnValidation, TheDrillStepIsTheDimensionChecked) {
  const std::vector<std::string> cols = {"region", "amount"};
  const Json spec = J(R"({"time_dim": "region", "metric_col": "amount"})");
  EXPECT_EQ(_metric_sql_validate_columns(spec, J("{}"), "bar", cols, "City", "first_letter").value_or(""),
            "Dimension column 'City' not found");
  // The drill column is matched without regard to letter case, so REGION finds region.
  EXPECT_FALSE(_metric_sql_validate_columns(spec, J("{}"), "bar", cols, "REGION", "first_letter"));
}

}  // namespace
}  // namespace vx::charts
