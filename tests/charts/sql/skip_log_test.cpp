// The skip record and skip line of the store chart builder, and the numeric-column test its
// scatter dispatch uses.
#include "charts/sql/build_context.h"
#include "charts/sql/skip_log.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }
// Results are compared as dumped text, so the order of keys counts as well as their values.
std::string D(const Json& v) { return json::dumps(v); }

// Returns what one log call prints. The call also writes the reason and details into the config
// the log was built on, so callers read both results. Ending the capture here lets the next call
// start its own.
std::string printed_by(const SqlSkipLog& log, std::string_view reason, const SkipDetails& details) {
  ::testing::internal::CaptureStdout();
  log(reason, details);
  return ::testing::internal::GetCapturedStdout();
}

TEST(SqlSkipLog, RecordsAndPrintsTheReasonWithItsKeptDetails) {
  Json config = J(R"({"id": 7, "title": "Sales"})");
  // The log keeps working on this config rather than on a copy: the checks below read its writes
  // straight from config. Null drill values print as empty text.
  const SqlSkipLog log(config, 7, "Sales", std::string("sales_tbl"), nullptr, nullptr);
  EXPECT_EQ(printed_by(log, "missing_measures", {}),
            "[ChartSQL] SQL-first skipped: missing_measures | chart_id=7, title=Sales, table=sales_tbl, next_col=, "
            "next_op=\n");
  // A skip without details still records an empty mapping.
  EXPECT_EQ(D(config["_sql_skip_details"]), "{}");

  // Absent, empty text, empty list and empty mapping leave; false and 0 stay. Containers print
  // as Python prints them; a detail named like a fixed entry takes that entry's place.
  EXPECT_EQ(printed_by(log, "missing_primary_dimension",
                       {{"family", "line"},
                        {"x_column", nullptr},
                        {"time_dim", ""},
                        {"series_dim", "Segment"},
                        {"count", 0},
                        {"flag", false},
                        {"dimensions", J(R"([{"column": "region", "op": null}])")},
                        {"filters", Json::object()},
                        {"drill_filters", Json::array()},
                        {"table", "other"}}),
            "[ChartSQL] SQL-first skipped: missing_primary_dimension | chart_id=7, title=Sales, table=other, "
            "next_col=, next_op=, family=line, series_dim=Segment, count=0, flag=False, "
            "dimensions=[{'column': 'region', 'op': None}]\n");
  EXPECT_EQ(config["_sql_skip_reason"], "missing_primary_dimension");
  // The record holds just the kept details, in the order given. So "table" comes last here,
  // although in the printed line it takes the fixed third place.
  EXPECT_EQ(D(config["_sql_skip_details"]),
            R"({"family": "line", "series_dim": "Segment", "count": 0, "flag": false, )"
            R"("dimensions": [{"column": "region", "op": null}], "table": "other"})");

  // A second skip replaces the first whole; clearing removes both keys.
  printed_by(log, "renderer_returned_none", {{"family", "funnel"}});
  EXPECT_EQ(D(config["_sql_skip_details"]), R"({"family": "funnel"})");
  log.clear();
  // The keys that were there before the first skip survive the clearing.
  EXPECT_EQ(D(config), R"({"id": 7, "title": "Sales"})");

  // A missing table name prints as None, whereas the empty title prints as nothing. This config
  // must outlive the log built on it.
  Json anonymous = Json::object();
  const SqlSkipLog drilled(anonymous, "unknown", "", std::nullopt, "Region", "year-month");
  EXPECT_EQ(printed_by(drilled, "x", {{"has_metric_spec", true}}),
            "[ChartSQL] SQL-first skipped: x | chart_id=unknown, title=, table=None, next_col=Region, "
            "next_op=year-month, has_metric_spec=True\n");
}

// The type decides, not the name. Names are matched without regard to case or outer blanks, so "
// PRICE " finds price, and decimal(18,2) counts with its precision attached. A column absent from
// the map is not numeric.
TEST(MetricSqlBuild, NumericColumnsByTheirStoreType) {
  Json config = Json::object();
  // The build and its log are given the same config object.
  MetricSqlBuild b(config, "unknown", std::nullopt, nullptr, nullptr,
                   SqlSkipLog(config, "unknown", "", std::nullopt, nullptr, nullptr));
  // The map is filled by hand, so the test needs no store.
  b.available_type_map = {{"price", "decimal(18,2)"}, {"n", "bigint"},  {"x", "double"},    {"gap", "interval"},
                          {"name", "varchar"},        {"d", "date"},    {"t", "timestamp"}, {"r", "real"}};
  for (const char* yes : {"price", " PRICE ", "n", "x", "gap", "r"}) EXPECT_TRUE(b.is_numeric_column(Json(yes))) << yes;
  for (const char* no : {"name", "d", "t", "missing", ""}) EXPECT_FALSE(b.is_numeric_column(Json(no))) << no;
  // A null column is answered with false, like an unknown one.
  EXPECT_FALSE(b.is_numeric_column(nullptr));
}

}  // namespace
}  // namespace vx::charts
