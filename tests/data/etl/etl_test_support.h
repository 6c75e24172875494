// Test support for the dataset writer and profiles: the process-wide foundation (a temporary
// base directory holding the store file and the configuration), a fresh store per test, saved
// connections of the real PostgreSQL test server, and the printed lines.
#pragma once

#include "data/sources/connection_registry.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "support/foundation_env.h"
#include "support/temp_dir.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::etl::testing {

namespace fs = std::filesystem;
using Json = vx::json::Json;

inline vx::testing::FoundationEnvironment* env() { return vx::testing::foundation_environment(); }
// Installed before main runs, as gtest wants its environments.
inline vx::testing::FoundationEnvironment* const g_environment = env();

#define VX_REQUIRE_SERVER(var, name)               \
  const auto var = vx::testing::test_server(name); \
  ASSERT_TRUE(var.has_value()) << vx::testing::missing_server_message(name)

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env();
    store::close_thread_connection();
    std::error_code ec;
    fs::remove_all(env()->config_dir(), ec);
    // A store file of its own per test (the store opens a new instance for a new path).
    store_dir_.emplace("vx-etl-store");
    store::set_store_base_dir(store_dir_->path.string());
    env()->take_lines();
  }
  void TearDown() override {
    store::close_thread_connection();
    store::set_store_base_dir(std::nullopt);
  }

  std::optional<test_support::TempDir> store_dir_;

  static std::string pg_source(const vx::testing::ServerLogin& s) {
    const auto r = sources::save_connection(
        "postgresql", std::nullopt,
        Json{{"name", "pg"}, {"server", s.host}, {"port", s.port}, {"database", s.database}, {"username", s.user}, {"password", s.password}});
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }

  // A query on the store answered as a frame.
  static frame::Frame read(const std::string& sql) {
    auto conn = store::get_connection();
    auto result = conn->query(sql);
    return store::result_to_frame(result);
  }
  static std::int64_t count(const std::string& table) {
    return read("SELECT COUNT(*) AS n FROM " + store::quote_identifier(table)).column("n").ints().at(0);
  }

  static std::vector<std::string> printed() {
    std::vector<std::string> out;
    for (auto& line : env()->take_lines())
      if (line.rfind("DEBUG: ", 0) != 0) out.push_back(std::move(line));
    return out;
  }
  static bool printed_line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

inline frame::Frame int_frame(std::vector<std::pair<std::string, std::vector<std::int64_t>>> cols) {
  std::vector<std::pair<std::string, frame::Column>> out;
  for (auto& [n, v] : cols) out.emplace_back(n, frame::Column::int64(std::move(v)));
  return frame::Frame::from_columns(std::move(out));
}

}  // namespace vx::etl::testing
