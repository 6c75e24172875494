// Per-thread connections, table write locks and write mode.
#include <atomic>
#include <thread>

#include "store_test_support.h"

namespace vx::store::testing {
namespace {

TEST_F(StoreTest, ReadConnectionsAreCachedPerThreadAndReplacedWhenDead) {
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DataSet"));
  auto a = get_connection();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DataSet"));
  EXPECT_EQ(get_duckdb_path(), (dir_ / "DataSet" / "datastudio.duckdb").string());
  const std::size_t tracked = open_connection_count();
  EXPECT_EQ(get_connection(), a);
  EXPECT_EQ(open_connection_count(), tracked);

  ConnectionPtr other;
  std::thread([&] {
    other = get_connection();
    close_thread_connection();
  }).join();
  EXPECT_NE(other, a);
  EXPECT_TRUE(other->closed());

  // A write connection closes the thread's cached one and is tracked but not cached.
  auto w = get_connection(false);
  EXPECT_TRUE(a->closed());
  EXPECT_EQ(thread_cached_connection(), nullptr);
  EXPECT_EQ(open_connection_count(), tracked);
  _safe_close_connection(w);

  // A connection closed under its thread fails the probe and is replaced.
  auto b = get_connection();
  b->close();
  auto c = get_connection();
  EXPECT_NE(b, c);
  EXPECT_FALSE(c->closed());
  EXPECT_EQ(open_connection_count(), tracked);
}

TEST_F(StoreTest, WriteLockLogsAndNamesThatNormaliseAlikeShareOneLock) {
  { TableWriteLock lock(" Sales-2024 "); }
  EXPECT_TRUE(logs_->contains("[DuckDBLock] acquired operation=write table=sales_2024"));
  EXPECT_TRUE(logs_->contains("[DuckDBLock] released operation=write table=sales_2024"));
  EXPECT_FALSE(logs_->contains("waiting"));

  std::atomic<bool> inside{false};
  std::atomic<bool> second_done{false};
  std::thread holder;
  {
    TableWriteLock lock("SALES_2024", "first");
    holder = std::thread([&] {
      TableWriteLock second("sales-2024", "second");
      inside = true;
      second_done = true;
    });
    while (!logs_->contains("[DuckDBLock] waiting operation=second table=sales_2024")) std::this_thread::yield();
    EXPECT_FALSE(inside.load());
  }
  holder.join();
  EXPECT_TRUE(second_done.load());

  // A failing body releases the lock and the failure passes on.
  EXPECT_THROW(table_write_lock("t", "boom", [](const std::string&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_TRUE(logs_->contains("[DuckDBLock] released operation=boom table=t"));
  EXPECT_EQ(table_write_lock("t", "again", [](const std::string& ref) { return ref; }), "t");
}

TEST_F(StoreTest, ReadersWaitForWriteModeAtMostTheSetting) {
  close_all_connections();
  EXPECT_TRUE(write_pending());
  ConnectionPtr got;
  std::thread reader([&] { got = get_connection(); });  // waits out the short setting
  reader.join();
  EXPECT_NE(got, nullptr);
  // Writers never wait on the signal.
  auto w = get_connection(false);
  _safe_close_connection(w);
  _release_write_mode();
  _release_write_mode();
  EXPECT_FALSE(write_pending());
}

TEST_F(StoreTest, WritersLeaveWriteModeClearAndTheLockFreeOnEveryWayOut) {
  EXPECT_FALSE(append_dataframe_to_table(numbers_frame(2), "missing_table"));
  EXPECT_FALSE(write_pending());
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(2), "t"));
  EXPECT_TRUE(append_dataframe_to_table(numbers_frame(3), "T"));
  EXPECT_TRUE(append_dataframe_to_table(numbers_frame(3), "t"));
  EXPECT_EQ(count("t"), 8);
  EXPECT_FALSE(write_pending());
  // By position, names ignored; one column too many fails and changes nothing.
  auto renamed = numbers_frame(1).with_names({"a", "b"});
  EXPECT_TRUE(append_dataframe_to_table(renamed, "t"));
  frame::Frame wide = numbers_frame(1);
  wide.set_column("extra", frame::Column::int64({1}));
  std::string out = captured_stdout([&] { EXPECT_FALSE(append_dataframe_to_table(wide, "t")); });
  EXPECT_NE(out.find("DuckDB append hatası: "), std::string::npos);
  EXPECT_EQ(count("t"), 9);
  EXPECT_EQ(table_write_lock("t", "probe", [](const std::string&) { return 1; }), 1);
}

}  // namespace
}  // namespace vx::store::testing
