// Recorded dataset row counts set from their tables at start-up.
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/row_count_reconcile.h"
#include "subjects_test_support.h"

#include <gtest/gtest.h>

namespace vx::subjects {
namespace {

using namespace testing;

// Builds two store tables of 7 and 3 rows, records datasets whose stored counts are too low,
// right, unset or impossible to check, and runs the reconcile twice. The first run must correct
// what differs and leave every other value alone; the second must find nothing to do and leave the
// file's text identical.
TEST(RowCountReconcile, CountsThatDifferFromTheTableAreSetFromItAndNothingElseChanges) {
  reset_installation();
  auto conn = store::get_connection(false);
  conn->execute("CREATE OR REPLACE TABLE rc_a AS SELECT range AS id FROM range(7)");
  conn->execute("CREATE OR REPLACE TABLE rc_b AS SELECT range AS id FROM range(3)");
  store::_safe_close_connection(conn);
  put_config_json("subjects.json", json::loads(R"({"subjects": [
    {"id": 1, "name": "A", "etl": [
      {"id": "behind", "duckdb_table": "rc_a", "row_count": 5, "last_refreshed": "old"},
      {"id": "right", "duckdb_table": "rc_b", "row_count": 3},
      {"id": "unset", "duckdb_table": "rc_b"},
      {"id": "no-table", "duckdb_table": "rc_missing", "row_count": 9},
      {"id": "no-name", "row_count": 4}, "not a dataset"]},
    {"id": 2, "name": "B", "etl": {"odd": true}}]})"));
  // Two corrections are counted: "behind" goes from 5 to 7 and "unset" gains 3. "right" already
  // agrees, "no-name" names no table, and neither the text entry nor subject B's object in place
  // of a list may stop the run.
  EXPECT_EQ(reconcile_dataset_row_counts(), 2u);
  const Json etls = read_config_json("subjects.json")["subjects"][0]["etl"];
  EXPECT_EQ(etls[0]["row_count"], 7);
  EXPECT_EQ(etls[0]["last_refreshed"], "old");
  EXPECT_EQ(etls[1]["row_count"], 3);
  EXPECT_EQ(etls[2]["row_count"], 3);
  EXPECT_EQ(etls[3]["row_count"], 9);  // a missing table tells nothing
  EXPECT_EQ(etls[4]["row_count"], 4);
  EXPECT_EQ(etls[5], "not a dataset");
  // In step now: nothing to write.
  const auto before = read_config_text("subjects.json");
  EXPECT_EQ(reconcile_dataset_row_counts(), 0u);
  EXPECT_EQ(read_config_text("subjects.json"), before);
  store::close_thread_connection();
}

}  // namespace
}  // namespace vx::subjects
