// Dataset profiles stored in the analytical store: refresh from a frame or from the table,
// reads by id and by table, deletion, whole-table rewrites that keep the other datasets' rows
// (also when refreshes run at the same time), and what is stored exactly.
#include "data/etl/profile.h"
#include "data/etl/statistics_store.h"
#include "etl_test_support.h"

#include <thread>

namespace vx::etl {
namespace {

using testing::StoreTest;
using frame::Column;
using frame::Frame;

class Statistics : public StoreTest {
 protected:
  static Frame numbered(std::int64_t n) {
    std::vector<std::int64_t> ids(n);
    std::vector<std::string> names(n);
    for (std::int64_t i = 0; i < n; ++i) ids[i] = i, names[i] = i % 2 ? "Ayşe" : "Cem";
    return Frame::from_columns({{"id", Column::int64(ids)}, {"Müşteri", Column::strings(names)}});
  }
  static std::int64_t stats_rows() { return count(kStatsTable); }
};

TEST_F(Statistics, RefreshFromTheTableOrFromAFrame) {
  EXPECT_EQ(refresh_etl_statistics("", "t"), std::nullopt);
  EXPECT_EQ(refresh_etl_statistics(0, "t"), std::nullopt);
  EXPECT_FALSE(store::table_exists(kStatsTable));  // an empty id touches nothing
  EXPECT_EQ(refresh_etl_statistics("e1", "   "), std::nullopt);
  EXPECT_TRUE(store::table_exists(kStatsTable));
  EXPECT_EQ(stats_rows(), 0);

  ASSERT_TRUE(store::create_table_from_dataframe(numbered(250), "etl_1_aaaa"));
  const Json from_table = *refresh_etl_statistics("e1", "  etl_1_aaaa ");
  EXPECT_EQ(from_table["row_count"], 250);
  EXPECT_EQ(from_table["sample_size"], 100);
  EXPECT_EQ(from_table["columns"][0]["sample_count"], 100);
  EXPECT_EQ(from_table["table_name"], "etl_1_aaaa");
  EXPECT_EQ(from_table["etl_id"], "e1");
  // The store's names are normalised: the identifier column is found under its stored name.
  EXPECT_EQ(from_table["columns"][1]["name"], "müşteri");
  EXPECT_EQ(from_table["identifier_candidate_count"], 1);

  // A frame with rows is profiled itself; the table it names need not exist.
  const Frame three = numbered(3);
  const Json from_frame = *refresh_etl_statistics(7, "not_in_store", &three);
  EXPECT_EQ(from_frame["row_count"], 3);
  EXPECT_EQ(from_frame["etl_id"], "7");
  // A frame without rows makes the refresh read the table, here a missing one.
  const Frame empty = numbered(0);
  const Json missing = *refresh_etl_statistics("e9", "no_such_table", &empty);
  EXPECT_EQ(missing["row_count"], 0);
  EXPECT_EQ(missing["column_count"], 0);
  EXPECT_EQ(missing["sample_size"], 0);
  EXPECT_EQ(missing["columns"], Json::array());
  EXPECT_EQ(stats_rows(), 3);
}

TEST_F(Statistics, WhatIsStoredAndReadBack) {
  ASSERT_TRUE(store::create_table_from_dataframe(numbered(5), "etl_2_bbbb"));
  const Json profile = *refresh_etl_statistics("e2", "etl_2_bbbb");
  const Frame row = read("SELECT * FROM ai_etl_statistics WHERE etl_id = 'e2'");
  ASSERT_EQ(row.num_rows(), 1u);
  EXPECT_EQ(row.columns(), (std::vector<std::string>{kStatsColumns, kStatsColumns + 10}));
  const std::string stats_json(row.column("stats_json").str(0));
  EXPECT_NE(stats_json.find("\"müşteri\""), std::string::npos);  // written unescaped
  const Json parsed = json::loads(stats_json);
  EXPECT_FALSE(parsed.contains("etl_id") || parsed.contains("table_name") || parsed.contains("updated_at"));
  EXPECT_EQ(row.column("row_count").ints()[0], 5);
  EXPECT_EQ(row.column("numeric_column_count").ints()[0], 1);
  // updated_at keeps the very text the refresh wrote.
  const std::string updated(row.column("updated_at").str(0));
  EXPECT_EQ(updated, profile["updated_at"]);
  EXPECT_EQ(updated[10], 'T');

  Json read_back = *get_etl_statistics("e2");
  EXPECT_EQ(read_back, profile);
  // By id first: a table name is used only without an id.
  EXPECT_EQ(get_etl_statistics("nope", "etl_2_bbbb"), std::nullopt);
  EXPECT_EQ((*get_etl_statistics(nullptr, "etl_2_bbbb"))["etl_id"], "e2");
  EXPECT_EQ(get_etl_statistics(), std::nullopt);

  // Two datasets on one table: the newer row answers by table; unreadable JSON keeps the ids.
  {
    std::lock_guard guard(stats_write_lock());
    _rebuild_etl_stats_table({{"old", "shared", "2024-01-01T00:00:00", 1, 0, 0, 0, 0, 0, "{not json"},
                              {"new", "shared", "2024-06-01T10:00:00.5", 1, 0, 0, 0, 0, 0, "{\"row_count\": 1}"}});
  }
  EXPECT_EQ(*get_etl_statistics(nullptr, "shared"),
            (Json{{"row_count", 1}, {"etl_id", "new"}, {"table_name", "shared"}, {"updated_at", "2024-06-01T10:00:00.5"}}));
  EXPECT_EQ(*get_etl_statistics("old"), (Json{{"etl_id", "old"}, {"table_name", "shared"}, {"updated_at", "2024-01-01T00:00:00"}}));
}

TEST_F(Statistics, ReplacementsAndDeletionsKeepTheOtherRows) {
  ASSERT_TRUE(store::create_table_from_dataframe(numbered(4), "etl_3_cccc"));
  refresh_etl_statistics("A", "etl_3_cccc");
  refresh_etl_statistics("B", "etl_3_dddd");
  ASSERT_TRUE(store::create_table_from_dataframe(numbered(9), "etl_3_cccc"));
  refresh_etl_statistics("A", "etl_3_cccc");
  EXPECT_EQ(stats_rows(), 2);
  EXPECT_EQ((*get_etl_statistics("A"))["row_count"], 9);

  // A payload without every column changes nothing.
  EXPECT_ANY_THROW(_replace_etl_stats_row("A", Json{{"etl_id", "A"}}));
  EXPECT_EQ(stats_rows(), 2);
  _replace_etl_stats_row("B", std::nullopt);
  EXPECT_EQ(stats_rows(), 1);
  EXPECT_EQ(get_etl_statistics("B"), std::nullopt);

  refresh_etl_statistics("C", "etl_3_cccc");
  refresh_etl_statistics("D", "etl_3_eeee");
  EXPECT_FALSE(delete_etl_statistics());
  EXPECT_TRUE(delete_etl_statistics("nobody"));
  EXPECT_EQ(stats_rows(), 3);
  EXPECT_TRUE(delete_etl_statistics("D", "etl_3_cccc"));  // D by id, A and C by table
  EXPECT_EQ(stats_rows(), 0);
  EXPECT_TRUE(store::table_exists(kStatsTable));
  refresh_etl_statistics("E", "etl_3_cccc");
  EXPECT_EQ(stats_rows(), 1);
}

TEST_F(Statistics, ConcurrentRefreshesOfDifferentDatasetsAllStay) {
  ASSERT_TRUE(store::create_table_from_dataframe(numbered(20), "etl_4_ffff"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 3; ++i) refresh_etl_statistics("ds" + std::to_string(t), "etl_4_ffff");
      store::close_thread_connection();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(stats_rows(), 6);
}

}  // namespace
}  // namespace vx::etl
