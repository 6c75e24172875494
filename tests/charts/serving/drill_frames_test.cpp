// Drill-down on frames: the derived grouping columns, and drill filters applied in memory
// keeping exactly the rows the store's SQL drill-down keeps from the same rows.
#include "charts/serving/drill_frames.h"

#include "data/store/store.h"
#include "platform/frame/records.h"
#include "serving_test_support.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using frame::Column;
using frame::Frame;

Json J(const char* text) { return json::loads(text); }

// Tarih is text, so every date has to be parsed. Row 4 has a date that cannot be read and no
// amount, row 5 has neither date nor region, and "ege " carries a trailing blank; the expected
// values below depend on these details.
Frame fixture() {
  return frame::from_records(J(R"([
    {"id": 1, "Tarih": "2024-03-05", "region": "Ege",      "amount": 10.0},
    {"id": 2, "Tarih": "2024-11-02", "region": "ege ",     "amount": 2.5},
    {"id": 3, "Tarih": "2023-01-15", "region": "Marmara",  "amount": 100.0},
    {"id": 4, "Tarih": "not a date", "region": "İç Anadolu", "amount": null},
    {"id": 5, "Tarih": null,         "region": null,       "amount": 7.0},
    {"id": 6, "Tarih": "2024-03-30", "region": "istanbul", "amount": 55.5}])"));
}

// Sorted, so that the frame and the store can be compared by which rows they keep, whatever order
// they return them in.
std::vector<std::int64_t> ids(const Frame& df) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < df.num_rows(); ++i) out.push_back(frame::cell_json(df.column("id"), i).get<std::int64_t>());
  std::sort(out.begin(), out.end());
  return out;
}

// The new column's name keeps the caller's spelling, as in drill_tarih_quarter, although the
// lookup ignores case. Missing dates become "N/A" for year, quarter and year-quarter but null for
// month, year-month and date. Letters are raised without Turkish rules: istanbul gives I, while İç
// keeps its İ. Numbers are cut from their text, so 2.5 gives "2.".
TEST(DrillFrames, DerivedColumns) {
  struct Case {
    const char* col;
    const char* op;
    const char* name;
    Json values;
  } cases[] = {
      {"Tarih", "year", "drill_Tarih_year", J(R"(["2024", "2024", "2023", "N/A", "N/A", "2024"])")},
      {"tarih", "quarter", "drill_tarih_quarter", J(R"(["Q1", "Q4", "Q1", "N/A", "N/A", "Q1"])")},
      {"TARIH", "year-quarter", "drill_TARIH_year-quarter", J(R"(["2024Q1", "2024Q4", "2023Q1", "N/A", "N/A", "2024Q1"])")},
      {"Tarih", "month", "drill_Tarih_month", J(R"(["03", "11", "01", null, null, "03"])")},
      {"Tarih", "year-month", "drill_Tarih_year-month", J(R"(["2024-03", "2024-11", "2023-01", null, null, "2024-03"])")},
      {"Tarih", "date", "drill_Tarih_date", J(R"(["2024-03-05", "2024-11-02", "2023-01-15", null, null, "2024-03-30"])")},
      {"REGION", "first_letter", "drill_REGION_first_letter", J(R"(["E", "E", "M", "İ", null, "I"])")},
      {"region", "first_2", "drill_region_first_2", J(R"(["EG", "EG", "MA", "İÇ", null, "IS"])")},
      {"amount", "first_2", "drill_amount_first_2", J(R"(["10", "2.", "10", null, "7.", "55"])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " " + c.op);
    // A fresh frame for each case, because the call adds its column to the frame it is given.
    Frame df = fixture();
    ASSERT_EQ(transform_column_for_drilldown(df, c.col, c.op), c.name);
    EXPECT_EQ(frame::column_json(df.column(c.name)), c.values);
  }
  // An unknown column, an unknown operation and an operation in the wrong case all return the
  // column name as passed and leave the four columns alone. The operation, unlike the column, is
  // case-sensitive.
  for (auto [col, op] : {std::pair{"nope", "year"}, {"Tarih", "week"}, {"Tarih", "Year"}}) {
    Frame df = fixture();
    EXPECT_EQ(transform_column_for_drilldown(df, col, op), col);
    EXPECT_EQ(df.num_columns(), 4u);
  }
}

// Each operator of the store's drill rules over the same rows: in memory and in SQL alike.
TEST(DrillFrames, MemoryKeepsTheRowsTheStoreKeeps) {
  // Text compares ignore case and the blanks around stored values ("ege " is Ege).
  const Frame df = fixture();
  // The store gets the very frame that is filtered in memory, so a difference between the two
  // results can only come from the rules.
  testing::put_table(df, "drill_rows_fixture");
  // Rows with a missing value are kept by no operator, not even by != or not_in, which is why row
  // 5 is absent there. Amounts compare as numbers although the filter sends text: below "7" only
  // 2.5 remains, where a text comparison would also keep 10 and 100. For "date", a bare "05"
  // matches the day of the month.
  struct Case {
    const char* filter;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {R"({"col": "REGION", "val": "ege"})", {1, 2}},
      {R"({"col": "region", "val": "EGE", "op": "="})", {1, 2}},
      {R"({"col": "region", "val": "Ege", "op": "!="})", {3, 4, 6}},
      {R"({"col": "region", "op": "in", "values": ["marmara", " ege "]})", {1, 2, 3}},
      {R"({"col": "region", "op": "not_in", "values": ["Marmara"]})", {1, 2, 4, 6}},
      {R"({"col": "amount", "val": "10", "op": ">"})", {3, 6}},
      {R"({"col": "amount", "val": "10", "op": "<="})", {1, 2, 5}},
      {R"({"col": "amount", "val": "55.5", "op": ">="})", {3, 6}},
      {R"({"col": "amount", "val": "7", "op": "<"})", {2}},
      {R"({"col": "Tarih", "val": "2024", "op": "year"})", {1, 2, 6}},
      {R"({"col": "Tarih", "val": "Q1", "op": "quarter"})", {1, 3, 6}},
      {R"({"col": "Tarih", "val": "03", "op": "month"})", {1, 6}},
      {R"({"col": "Tarih", "val": "2024Q4", "op": "year-quarter"})", {2}},
      {R"({"col": "Tarih", "val": "2024-03", "op": "year-month"})", {1, 6}},
      {R"({"col": "Tarih", "val": "2023-01-15", "op": "date"})", {3}},
      {R"({"col": "Tarih", "val": "05", "op": "date"})", {1}},
      {R"({"col": "region", "val": "e", "op": "first_letter"})", {1, 2}},
      {R"({"col": "region", "val": "IS", "op": "first_2"})", {6}},
      {R"({"col": "region", "val": "Ege", "op": "like"})", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const Json filters = Json::array({J(c.filter)});
    const auto [kept_rows, kept] = _apply_safe_drill_filters(df, filters);
    ASSERT_TRUE(kept_rows);
    EXPECT_EQ(kept, filters);
    EXPECT_EQ(ids(*kept_rows), c.expected);
    // Both sides are held to the same list, so a rule changed in memory alone or in SQL alone
    // fails here.
    EXPECT_EQ(ids(store::load_table_as_dataframe("drill_rows_fixture", {.drill_filters = filters})), c.expected);
  }
  // Filters the frame cannot take are dropped, never emptying the rows; the others still apply.
  const Json mixed = J(R"([{"col": "nope", "val": "x"}, "not a filter", {"col": "region", "op": "in", "values": []},
                           {"col": "Tarih", "val": "2024", "op": "year"}, {"col": "region", "val": "", "op": "="}])");
  const auto [rows, kept] = _apply_safe_drill_filters(df, mixed);
  EXPECT_EQ(kept, J(R"([{"col": "Tarih", "val": "2024", "op": "year"}])"));
  EXPECT_EQ(ids(*rows), (std::vector<std::int64_t>{1, 2, 6}));
  EXPECT_EQ(rows->column("amount").type(), frame::Type::float64);  // the frame keeps its types

  // Neither null nor a single object counts as a list of filters; all rows stay and the kept list
  // is an empty array.
  for (const Json& none : {J("[]"), J("null"), J(R"({"col": "region"})")}) {
    const auto [same, nothing] = _apply_safe_drill_filters(df, none);
    EXPECT_EQ(same->num_rows(), 6u);
    EXPECT_EQ(nothing, Json::array());
  }
  // Without a frame there is nothing to filter, and the result holds no frame either, rather than
  // an empty one.
  EXPECT_FALSE(_apply_safe_drill_filters(std::nullopt, mixed).first);
  // Comes last, after the final read from the store on this thread.
  store::close_thread_connection();
}

}  // namespace
}  // namespace vx::charts
