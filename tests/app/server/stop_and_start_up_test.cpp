// What a stop and a start do for the data: a stop waits for running background work and then
// interrupts store rebuilds, ending their tasks failed with the live table unchanged; a start
// clears what a killed run left (temporary configuration files, shadow tables) and sets the
// recorded row counts from the tables.
#include "server_child.h"
#include "server_test_support.h"

#include "app/server/serve.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/json/json.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;

frame::Frame ids(std::int64_t n, std::int64_t from) {
  std::vector<std::int64_t> v(n);
  for (std::int64_t i = 0; i < n; ++i) v[i] = from + i;
  return frame::Frame::from_columns({{"id", frame::Column::int64(std::move(v))}});
}

std::int64_t store_count(const std::string& sql) {
  auto conn = store::get_connection();
  auto rows = conn->query(sql).fetch_all();
  return rows[0].ints[0];
}

class StopWork : public ::testing::Test {
 protected:
  void SetUp() override {
    store::set_store_base_dir(base.path.string());
    ASSERT_TRUE(store::create_table_from_dataframe(ids(5, 0), "sales"));
  }
  void TearDown() override {
    store::resume_store_writes();
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
  }
  // A task rebuilding "sales" from an endless stream, failing its task as the dataset writers do.
  std::string endless_rebuild(std::atomic<int>& chunks) {
    const std::string id = tasks::create_task("etl", "rebuild");
    tasks::run_in_background(id, [id, &chunks] {
      tasks::update_task_status(id, "running");
      const bool ok = store::create_table_from_chunks(
          [&](std::optional<frame::Frame>& out) {
            out = ids(100, 1000 + 100 * chunks++);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
          },
          "sales");
      store::close_thread_connection();
      tasks::update_task_status(id, ok ? "completed" : "failed", ok ? std::nullopt : std::optional<std::string>("DuckDB Update Error"));
    });
    return id;
  }
  TempDir base;
};

TEST_F(StopWork, AStopEndsARunningRebuildFailedWithTheLiveTableUnchanged) {
  std::atomic<int> chunks{0};
  const std::string id = endless_rebuild(chunks);
  while (chunks.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  finish_background_work(std::chrono::milliseconds(50));
  EXPECT_EQ(tasks::background_workers_running(), 0u);
  const auto status = tasks::get_task_status(id);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["status"], "failed");
  EXPECT_EQ((*status)["error"], "interrupted by server stop");
  EXPECT_EQ(store_count("SELECT COUNT(*) FROM sales"), 5);
  EXPECT_EQ(store_count("SELECT MAX(id) FROM sales"), 4);
  EXPECT_FALSE(store::table_exists("sales__rebuild"));
}

TEST_F(StopWork, WorkThatFinishesWithinTheWaitKeepsItsOutcome) {
  const std::string id = tasks::create_task("etl", "rebuild");
  tasks::run_in_background(id, [id] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const bool ok = store::create_table_from_dataframe(ids(9, 100), "sales");
    store::close_thread_connection();
    tasks::update_task_status(id, ok ? "completed" : "failed");
  });
  finish_background_work(std::chrono::seconds(30));
  EXPECT_EQ((*tasks::get_task_status(id))["status"], "completed");
  EXPECT_EQ(store_count("SELECT COUNT(*) FROM sales"), 9);
  EXPECT_FALSE(store::store_writes_interrupted());
  finish_background_work(std::chrono::seconds(0));  // nothing runs: returns at once
}

TEST(StartUp, WhatAKilledRunLeftIsClearedAndRowCountsFollowTheTables) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first";
  TempDir base;
  store::set_store_base_dir(base.path.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_sales AS SELECT range AS id FROM range(1000)");
    conn->execute("CREATE TABLE etl_1_sales__rebuild AS SELECT range AS id FROM range(700)");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  const fs::path config = base.path / "config";
  // The record of a run killed after its swap: the table holds 1000 rows, the record says 400.
  test_support::put_file(config / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "S", "enabled": true,
                              "etl": [{"id": "e1", "name": "D", "duckdb_table": "etl_1_sales", "row_count": 400}]}]})");
  test_support::put_file(config / ".user_charts.json.tmp-0a1b2c3d", "{\"half");
  test_support::put_file(config / ".dashboards.json.tmp-deadbeef", "{");
  test_support::put_file(config / "notes.tmp-keep", "mine");

  Child child(base.path, {}, {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0"});
  int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port).empty()) << child.console();
  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);
  const std::string console = child.console();
  EXPECT_THAT(console, HasSubstr("[Startup] Removed leftover temporary file " + (config / ".user_charts.json.tmp-0a1b2c3d").string()));
  EXPECT_THAT(console, HasSubstr("[Startup] Removed leftover temporary file " + (config / ".dashboards.json.tmp-deadbeef").string()));
  EXPECT_THAT(console, HasSubstr("[Startup] Dropped leftover shadow table etl_1_sales__rebuild"));
  EXPECT_THAT(console, HasSubstr("[Startup] Dataset e1 row_count 400 -> 1000"));
  EXPECT_FALSE(fs::exists(config / ".user_charts.json.tmp-0a1b2c3d"));
  EXPECT_FALSE(fs::exists(config / ".dashboards.json.tmp-deadbeef"));
  EXPECT_TRUE(fs::exists(config / "notes.tmp-keep"));
  EXPECT_EQ(json::loads(os::read_file(config / "subjects.json"))["subjects"][0]["etl"][0]["row_count"], 1000);
  EXPECT_FALSE(store::table_exists("etl_1_sales__rebuild"));
  EXPECT_EQ(store_count("SELECT COUNT(*) FROM etl_1_sales"), 1000);
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
}

}  // namespace
}  // namespace vx::server::testing
