// Upserts by key columns, in one MERGE and in slices.
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

using frame::Column;
using frame::Frame;

// Upserts small frames by key and checks the merged rows, the added columns, the progress calls
// and what is left after a failure. Frames built here carry labels such as "Order ID" while the
// stored column is order_id, so the upserts also go through the renaming of columns and keys. Both
// tests end by checking that no write is left pending.
Frame orders(std::vector<std::int64_t> ids, std::vector<double> amounts) {
  return Frame::from_columns({{"Order ID", Column::int64(std::move(ids))}, {"Net-Amount", Column::float64(std::move(amounts))}});
}

TEST_F(StoreTest, UpsertMergesByKeyAndAddsMissingColumns) {
  ASSERT_TRUE(create_table_from_dataframe(orders({1, 2}, {10, 20}), "etl_sales"));
  // The key column appears in the ON condition and in the INSERT but not in UPDATE SET, so a
  // matched row keeps its key.
  EXPECT_EQ(build_merge_sql("etl_sales", "staging_etl_sales_7", {"order_id", "net_amount"}, {"order_id"}),
            "MERGE INTO \"etl_sales\"\nUSING \"staging_etl_sales_7\" AS source\n"
            "ON \"etl_sales\".\"order_id\" = source.\"order_id\"\nWHEN MATCHED THEN\n"
            "UPDATE SET \"net_amount\" = source.\"net_amount\"\nWHEN NOT MATCHED THEN\n"
            "INSERT (\"order_id\", \"net_amount\") VALUES (source.\"order_id\", source.\"net_amount\")");
  // Without a suffix the name ends in "temp"; dots and dashes in either part become underscores.
  EXPECT_EQ(staging_table_name("etl.sales", std::nullopt), "staging_etl_sales_temp");
  EXPECT_EQ(staging_table_name("etl_sales", "a-b"), "staging_etl_sales_a_b");

  // Id 2 is already stored and changes from 20 to 25, id 3 is new, and id 1 is absent from the
  // update and must keep its 10.
  Frame update = orders({2, 3}, {25, 30});
  update.set_column("Region Code", Column::strings({"", "TR"}));
  std::string out = captured_stdout([&] { EXPECT_TRUE(upsert_dataframe_to_table(update, "ETL_Sales", {"Order ID"}, "7")); });
  EXPECT_NE(out.find("DuckDB: Yeni kolon eklendi region_code (VARCHAR)"), std::string::npos) << out;
  Frame back = read("SELECT * FROM etl_sales ORDER BY order_id");
  EXPECT_EQ(back.column("order_id").ints(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(back.column("net_amount").floats(), (std::vector<double>{10, 25, 30}));
  // The empty region sent for id 2 is stored as null, yet the caller's own frame still holds the
  // empty text afterwards.
  EXPECT_TRUE(back.column("region_code").is_null(1));
  EXPECT_EQ(back.column("region_code").str(2), "TR");
  EXPECT_FALSE(table_exists("staging_etl_sales_7"));
  EXPECT_EQ(update.column("Region Code").str(0), "");

  // Rows without a key are left out; a key the frame lacks fails the merge.
  Frame no_key = Frame::from_columns({{"order_id", Column::float64({std::nan(""), 4})}, {"net_amount", Column::float64({1, 2})}});
  // Only the row with key 4 is merged, the NaN key being skipped, so the count goes from 3 to 4.
  EXPECT_TRUE(upsert_dataframe_to_table(no_key, "etl_sales", {"order_id"}));
  EXPECT_EQ(count("etl_sales"), 4);
  // A failed merge is reported by a false result and a printed line, not by an exception, and
  // leaves the row count as it was.
  out = captured_stdout([&] { EXPECT_FALSE(upsert_dataframe_to_table(orders({5}, {1}), "etl_sales", {"missing"})); });
  EXPECT_NE(out.find("DuckDB upsert hatası: "), std::string::npos);
  EXPECT_EQ(count("etl_sales"), 4);
  EXPECT_FALSE(write_pending());
}

TEST_F(StoreTest, ChunkedUpsertReportsChunksAndTamamlandi) {
  ASSERT_TRUE(create_table_from_dataframe(orders({0}, {-1}), "t"));
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> calls;
  auto record = [&](std::int64_t a, std::int64_t b, const std::string& m) { calls.emplace_back(a, b, m); };
  // Ids run from 0 to 24999, so slices of 10000 give three chunks, the last with 5000 rows. Each
  // call reports the rows finished before its chunk, and a last call reports the total.
  Frame df = numbers_frame(25000).with_names({"Order ID", "Net-Amount"});
  ASSERT_TRUE(upsert_dataframe_to_table_chunked(df, "t", {"Order ID"}, "7", 10000, record));
  EXPECT_EQ(calls, (decltype(calls){{0, 25000, "Chunk 1/3"},
                                    {10000, 25000, "Chunk 2/3"},
                                    {20000, 25000, "Chunk 3/3"},
                                    {25000, 25000, "Tamamlandı"}}));
  // Id 0 was stored beforehand with -1. It is matched and overwritten with 0.0, so the total is
  // 25000 and not 25001.
  EXPECT_EQ(count("t"), 25000);
  EXPECT_EQ(read("SELECT net_amount FROM t WHERE order_id = 0").column("net_amount").floats()[0], 0.0);

  calls.clear();
  // With no rows the only call is the final one, but the new column "extra" is still added to the
  // table, which then has three.
  ASSERT_TRUE(upsert_dataframe_to_table_chunked(numbers_frame(0).with_names({"order_id", "extra"}), "t", {"order_id"},
                                                std::nullopt, 10000, record));
  EXPECT_EQ(calls, (decltype(calls){{0, 0, "Tamamlandı"}}));
  EXPECT_EQ(get_table_schema_info("t")->columns.size(), 3u);

  // A failed second slice rolls the first back too.
  sql::set_fail_hook([](std::string_view sql) { return sql.find("USING \"staging_t_7_1\"") != std::string_view::npos; });
  // The 15000 rows make two slices, numbered from 0, and the hook fails the one numbered 1. Their
  // ids start at 100000, so none matches a stored row and a first slice left behind would raise
  // the count by 10000.
  std::string out = captured_stdout([&] {
    EXPECT_FALSE(upsert_dataframe_to_table_chunked(numbers_frame(15000, 100000).with_names({"order_id", "net_amount"}), "t",
                                                   {"order_id"}, "7", 10000));
  });
  sql::set_fail_hook({});
  EXPECT_NE(out.find("DuckDB chunked upsert hatası: injected failure"), std::string::npos);
  EXPECT_EQ(count("t"), 25000);
  EXPECT_FALSE(write_pending());
}

}  // namespace
}  // namespace vx::store::testing
