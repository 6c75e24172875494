// The dataset writer against the real PostgreSQL test server and the analytical store: streamed
// writes with progress and a profile, a source that fails before or after the first chunk (the
// previous table stays, the caller gets the source's own error), empty results, steps replayed
// per chunk or on the whole result, frame writes and upserts.
#include "data/etl/statistics_store.h"
#include "data/etl/steps.h"
#include "data/etl/writer.h"
#include "data/query_builder/source_query.h"
#include "etl_test_support.h"

namespace vx::etl {
namespace {

using testing::StoreTest;
using frame::Column;
using frame::Frame;

class Writer : public StoreTest {
 protected:
  void TearDown() override {
    set_step_engine({});
    StoreTest::TearDown();
  }
  struct Progress {
    std::vector<std::pair<std::int64_t, std::string>> calls;
    RowProgress fn() {
      return [this](std::int64_t rows, const std::string& message) { calls.emplace_back(rows, message); };
    }
  };
};

TEST_F(Writer, AStreamedWriteBuildsTheTableReportsProgressAndProfilesIt) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  Progress progress;
  const EtlWriteResult r = write_stream_query_to_table(source, "SELECT * FROM orders ORDER BY order_id", "etl_1_3f2a9c1e",
                                                       "3f2a9c1e-aaaa", nullptr, 2, progress.fn());
  ASSERT_TRUE(r.success) << r.to_json().dump();
  EXPECT_EQ(r.row_count, 3);
  ASSERT_TRUE(r.table_info);
  EXPECT_EQ(r.table_info->columns, (std::vector<std::string>{"order_id", "customer_id", "amount", "note"}));
  EXPECT_EQ(progress.calls, (std::vector<std::pair<std::int64_t, std::string>>{{2, "İşlenen satır: 2"}, {3, "İşlenen satır: 3"}}));
  EXPECT_EQ(count("etl_1_3f2a9c1e"), 3);
  // A missing amount stays missing in the store (no 0 filled in).
  EXPECT_EQ(read("SELECT COUNT(*) AS n FROM etl_1_3f2a9c1e WHERE amount IS NULL").column("n").ints()[0], 1);
  // The profile is refreshed from the new table and stored.
  EXPECT_EQ(r.etl_stats["row_count"], 3);
  EXPECT_EQ(r.etl_stats["etl_id"], "3f2a9c1e-aaaa");
  const auto stored = get_etl_statistics("3f2a9c1e-aaaa");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["column_count"], 4);
  const Json j = r.to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "row_count", "table_info", "etl_stats"}));

  // Without a dataset id nothing is profiled.
  const EtlWriteResult plain = write_stream_query_to_table(source, "SELECT order_id FROM orders", "etl_1_other");
  EXPECT_TRUE(plain.success);
  EXPECT_TRUE(plain.etl_stats.is_null());
  EXPECT_EQ(get_etl_statistics(nullptr, "etl_1_other"), std::nullopt);
}

TEST_F(Writer, ASourceFailingMidStreamLeavesThePreviousTableAndReportsTheDriversMessage) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  ASSERT_TRUE(write_stream_query_to_table(source, "SELECT * FROM orders", "etl_2_aaaa", "ds2").success);
  const std::string stamp = (*get_etl_statistics("ds2"))["updated_at"];

  // Rows come in chunks of 500 until the server reaches row 3000 and fails there.
  Progress progress;
  const EtlWriteResult r = write_stream_query_to_table(
      source, "SELECT g AS id, CASE WHEN g < 3000 THEN g ELSE 1 / (g - g) END AS v FROM generate_series(1, 6000) g",
      "etl_2_aaaa", "ds2", nullptr, 500, progress.fn());
  EXPECT_FALSE(progress.calls.empty());  // some chunks were taken before the failure
  EXPECT_FALSE(r.success);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("division by zero"), std::string::npos) << *r.error;
  EXPECT_EQ(r.row_count, 0);
  EXPECT_FALSE(r.table_info);
  EXPECT_EQ(r.to_json()["error"], *r.error);
  // The live table and its profile are the previous ones; no half-built table is left.
  EXPECT_EQ(count("etl_2_aaaa"), 3);
  EXPECT_EQ(read("SELECT * FROM etl_2_aaaa").columns(), (std::vector<std::string>{"order_id", "customer_id", "amount", "note"}));
  EXPECT_FALSE(store::table_exists("etl_2_aaaa__rebuild"));
  EXPECT_EQ((*get_etl_statistics("ds2"))["updated_at"], stamp);
}

TEST_F(Writer, ASourceThatFailsBeforeTheFirstChunkChangesNothing) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  ASSERT_TRUE(write_stream_query_to_table(source, "SELECT * FROM orders", "etl_3_aaaa").success);
  struct Case {
    std::string connection, sql, error;  // error: a part of the answer's error text
  } cases[] = {
      {"no-such-connection", "SELECT 1", query_builder::kConnectionNotFoundMessage},
      {source, "DELETE FROM orders", query_builder::kSelectOnlyMessage},
      {source, "SELECT 1; DROP TABLE orders", query_builder::kSelectOnlyMessage},
      {source, "SELECT no_such_column FROM orders", "no_such_column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const EtlWriteResult r = write_stream_query_to_table(c.connection, c.sql, "etl_3_aaaa", "ds3");
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_NE(r.error->find(c.error), std::string::npos) << *r.error;
    EXPECT_EQ(count("etl_3_aaaa"), 3);
  }
  EXPECT_EQ(get_etl_statistics("ds3"), std::nullopt);
}

TEST_F(Writer, AnEmptyResultKeepsTheTableThatIsThere) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  const std::string empty = "SELECT * FROM orders WHERE order_id < 0";
  EtlWriteResult r = write_stream_query_to_table(source, empty, "etl_4_aaaa");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.row_count, 0);
  EXPECT_FALSE(r.table_info);
  EXPECT_FALSE(store::table_exists("etl_4_aaaa"));

  ASSERT_TRUE(write_stream_query_to_table(source, "SELECT * FROM orders", "etl_4_aaaa").success);
  r = write_stream_query_to_table(source, empty, "etl_4_aaaa", "ds4");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.row_count, 3);
  EXPECT_EQ(count("etl_4_aaaa"), 3);
}

// A stand-in step engine that answers one row holding the number of rows it was given: a step
// replayed per chunk yields one row per chunk, one applied to the whole result a single row.
Frame count_rows(const Frame& df, const Json&) {
  return Frame::from_columns({{"n", Column::int64({static_cast<std::int64_t>(df.num_rows())})}});
}

TEST_F(Writer, StepsRunPerChunkUnlessTheyNeedTheWholeResult) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  set_step_engine(count_rows);
  const std::string sql = "SELECT * FROM orders ORDER BY order_id";
  const Json per_chunk = Json::parse(R"([{"type": "dsl", "params": {"script": "filter amount > 0"}}])");
  const Json whole = Json::parse(R"j([{"type": "dsl", "params": {"script": "group by customer_id:\n  metric s = sum(amount)"}}])j");
  Progress progress;
  ASSERT_TRUE(write_stream_query_to_table(source, sql, "etl_5_chunk", nullptr, per_chunk, 2).success);
  EXPECT_EQ(read("SELECT n FROM etl_5_chunk ORDER BY n").column("n").ints(), (std::vector<std::int64_t>{1, 2}));
  ASSERT_TRUE(write_stream_query_to_table(source, sql, "etl_5_whole", nullptr, whole, 2, progress.fn()).success);
  EXPECT_EQ(read("SELECT n FROM etl_5_whole").column("n").ints(), (std::vector<std::int64_t>{3}));
  // Progress follows the rows read while the whole result is gathered, then the row written.
  EXPECT_EQ(progress.calls.front().first, 2);

  // Steps that leave a chunk without rows skip it; a failing step fails the write.
  set_step_engine([](const Frame& df, const Json&) { return df.num_rows() == 2 ? df.head(0) : df; });
  EXPECT_EQ(write_stream_query_to_table(source, sql, "etl_5_chunk", nullptr, per_chunk, 2).row_count, 1);
  set_step_engine([](const Frame&, const Json&) -> Frame { throw std::runtime_error("İşlem hatası (dsl): bad"); });
  const EtlWriteResult failed = write_stream_query_to_table(source, sql, "etl_5_chunk", nullptr, per_chunk, 2);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "İşlem hatası (dsl): bad") << "the step's own failure, not the store's";
  EXPECT_EQ(count("etl_5_chunk"), 1);
  // One row a chunk: the source is read ahead of the failing write and still has rows to give
  // when the write gives up; the write ends anyway and the table stays.
  const EtlWriteResult early = write_stream_query_to_table(source, sql, "etl_5_chunk", nullptr, per_chunk, 1);
  EXPECT_FALSE(early.success);
  EXPECT_EQ(count("etl_5_chunk"), 1);
}

TEST_F(Writer, AFailingProfileRefreshDoesNotFailTheWrite) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  // A statistics table of another shape cannot be read back: the refresh fails.
  ASSERT_TRUE(store::create_table_from_dataframe(testing::int_frame({{"x", {1}}}), kStatsTable));
  const EtlWriteResult r = write_stream_query_to_table(source, "SELECT * FROM orders", "etl_6_aaaa", "ds6");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.row_count, 3);
  EXPECT_TRUE(r.etl_stats.is_null());
  EXPECT_TRUE(printed_line_starting(printed(), "ETL stats refresh warning (stream): "));
  EXPECT_EQ(count(kStatsTable), 1);  // the other rows were not wiped
}

TEST_F(Writer, FrameWritesAndUpserts) {
  const Frame df = testing::int_frame({{"Order Id", {1, 2, 3}}, {"qty", {5, 6, 7}}});
  EtlWriteResult r = write_dataframe_to_table(df, "etl_7_aaaa", "ds7");
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.row_count, 3);
  ASSERT_TRUE(r.dataframe);
  EXPECT_EQ(r.dataframe->columns(), df.columns());  // no step ran: the caller's names
  EXPECT_EQ(read("SELECT * FROM etl_7_aaaa").columns(), (std::vector<std::string>{"order_id", "qty"}));
  EXPECT_EQ((*get_etl_statistics("ds7"))["columns"][0]["name"], "Order Id");  // measured on the frame

  // A table name the store refuses: the processed frame still comes back.
  r = write_dataframe_to_table(df, "  ", "ds7");
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.dataframe);
  EXPECT_TRUE(r.etl_stats.is_null());

  // A merge of two rows into the table is profiled from the whole table.
  ASSERT_TRUE(upsert_dataframe_to_table(testing::int_frame({{"order_id", {3, 4}}, {"qty", {70, 80}}}), "etl_7_aaaa",
                                        {"order_id"}, std::nullopt, "ds7"));
  EXPECT_EQ(count("etl_7_aaaa"), 4);
  EXPECT_EQ((*get_etl_statistics("ds7"))["row_count"], 4);
  EXPECT_FALSE(upsert_dataframe_to_table(df, "etl_7_aaaa", {"no_such_key"}, std::nullopt, "ds8"));
  EXPECT_EQ(get_etl_statistics("ds8"), std::nullopt);
}

}  // namespace
}  // namespace vx::etl
