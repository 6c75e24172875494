// The table catalogue: existence, info, schema and drop.
#include <atomic>
#include <thread>

#include "store_test_support.h"

namespace vx::store::testing {
namespace {

TEST_F(StoreTest, CatalogueAnswersAndDropsOnlyTables) {
  EXPECT_TRUE(list_all_tables().empty());
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(0), "sales_2024"));
  for (const char* name : {"SALES_2024", " sales_2024 ", "Sales-2024"}) EXPECT_TRUE(table_exists(name)) << name;
  EXPECT_FALSE(table_exists("  "));
  EXPECT_FALSE(table_exists(std::nullopt));

  auto info = get_table_info("sales-2024");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->row_count, 0);
  EXPECT_EQ(info->columns, (std::vector<std::string>{"id", "value"}));
  auto schema = get_table_schema_info("sales_2024");
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(schema->columns, info->columns);
  EXPECT_EQ(schema->types, info->types);

  std::string out = captured_stdout([&] {
    EXPECT_FALSE(get_table_info("missing").has_value());
    EXPECT_FALSE(get_table_schema_info("missing").has_value());
  });
  EXPECT_NE(out.find("DuckDB tablo bilgisi hatası: "), std::string::npos);
  EXPECT_NE(out.find("DuckDB tablo schema bilgisi hatası: "), std::string::npos);

  auto conn = get_connection(false);
  conn->execute("CREATE VIEW sales_view AS SELECT * FROM sales_2024");
  _safe_close_connection(conn);
  EXPECT_TRUE(table_exists("sales_view"));
  out = captured_stdout([&] { EXPECT_FALSE(drop_table("sales_view")); });
  EXPECT_NE(out.find("DuckDB tablo silme hatası: "), std::string::npos);
  EXPECT_TRUE(table_exists("sales_view"));
  EXPECT_FALSE(write_pending());
}

TEST_F(StoreTest, AWaitingReaderGoesOnWhenWriteModeClears) {
  set_write_mode_wait(std::chrono::milliseconds(60000));
  auto first = get_connection();
  close_all_connections();
  EXPECT_TRUE(first->closed());
  std::atomic<bool> got{false};
  std::thread reader([&] {
    get_connection();
    got = true;
    close_thread_connection();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  _release_write_mode();
  reader.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace vx::store::testing
