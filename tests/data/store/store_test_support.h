// Shared fixture of the store tests: a private store under a temporary base directory, short
// reader waits, captured log lines and a reset fail hook.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/store/internal/connections.h"
#include "data/store/internal/rebuild_steps.h"
#include "data/store/internal/schema_cache.h"
#include "data/store/internal/table_names.h"
#include "data/store/internal/upsert_sql.h"
#include "data/store/internal/write_lock.h"
#include "data/store/store.h"
#include "platform/log/logger.h"
#include "platform/sql/fail_hook.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace vx::store::testing {

using test_support::LogLines;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("vx-store-test");
    dir_ = temp_->path;
    set_store_base_dir(dir_.string());
    set_write_mode_wait(std::chrono::milliseconds(20));
    logs_ = std::make_shared<LogLines>();
    log::root_logger().set_level(log::Level::INFO);
    log::root_logger().add_handler(logs_);
  }
  void TearDown() override {
    sql::set_fail_hook({});
    log::root_logger().remove_handler(logs_);
    close_thread_connection();
    release_store_database();
    set_store_base_dir(std::nullopt);
    temp_.reset();
  }

  // A query on a fresh connection of the store instance, answered as a frame.
  frame::Frame read(const std::string& sql) {
    auto conn = get_connection();
    auto result = conn->query(sql);
    return result_to_frame(result);
  }
  std::int64_t count(const std::string& table) {
    return read("SELECT COUNT(*) AS n FROM " + quote_identifier(table)).column("n").ints().at(0);
  }

  std::optional<test_support::TempDir> temp_;
  std::filesystem::path dir_;
  std::shared_ptr<LogLines> logs_;
};

// Standard output of `fn`, as printed lines.
template <class Fn>
std::string captured_stdout(Fn&& fn) {
  ::testing::internal::CaptureStdout();
  fn();
  return ::testing::internal::GetCapturedStdout();
}

inline frame::Frame numbers_frame(std::int64_t n, std::int64_t offset = 0) {
  std::vector<std::int64_t> ids(n);
  std::vector<double> values(n);
  for (std::int64_t i = 0; i < n; ++i) ids[i] = i + offset, values[i] = (i + offset) * 0.5;
  return frame::Frame::from_columns({{"id", frame::Column::int64(std::move(ids))},
                                     {"value", frame::Column::float64(std::move(values))}});
}

}  // namespace vx::store::testing
