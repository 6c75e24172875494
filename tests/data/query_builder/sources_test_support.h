// Test support for the query service: the process-wide foundation, saved connections for the
// real test servers, SQLite files and uploads, and the lines the service printed.
#pragma once

#include "data/sources/connection_registry.h"
#include "platform/sql/sqlite_database.h"
#include "support/foundation_env.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vx::query_builder::testing {

namespace fs = std::filesystem;
using Json = vx::json::Json;

inline vx::testing::FoundationEnvironment* env() { return vx::testing::foundation_environment(); }

// Fails the test (never skips) when the server is not running.
#define VX_REQUIRE_SERVER(var, name)                   \
  const auto var = vx::testing::test_server(name);     \
  ASSERT_TRUE(var.has_value()) << vx::testing::missing_server_message(name)

class SourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(env()->config_dir(), ec);
    fs::remove_all(uploads(), ec);
    fs::create_directories(uploads());
    env()->take_lines();
  }

  static fs::path uploads() { return env()->base() / "DataSet" / "uploads"; }

  static std::string save(const std::string& provider, Json record) {
    if (!record.contains("name")) record["name"] = provider + " source";
    const auto r = vx::sources::save_connection(provider, std::nullopt, record);
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }

  static Json login_record(const vx::testing::ServerLogin& s) {
    return Json{{"server", s.host}, {"port", s.port}, {"database", s.database}, {"username", s.user}, {"password", s.password}};
  }
  static std::string pg_source(const vx::testing::ServerLogin& s) { return save("postgresql", login_record(s)); }
  static std::string mariadb_source(const vx::testing::ServerLogin& s) { return save("mariadb", login_record(s)); }

  // An SQLite file under the uploads holding `script`, saved as an "sqlite" source.
  static std::string sqlite_source(const std::string& file_name, const std::string& script) {
    const fs::path path = uploads() / file_name;
    {
      vx::sql::sqlite::Database db(path);
      db.exec(script);
    }
    return save("sqlite", Json{{"database", path.string()}});
  }

  static std::string write_upload(const std::string& name, const std::string& bytes) {
    const fs::path p = uploads() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  // The lines printed since the last call, without the configuration store's debug lines.
  static std::vector<std::string> printed() {
    std::vector<std::string> out;
    for (auto& line : env()->take_lines())
      if (line.rfind("DEBUG: ", 0) != 0) out.push_back(std::move(line));
    return out;
  }
};

// The fixture table of the database servers, for SQLite files.
inline constexpr const char* kSqliteCustomers =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT UNIQUE, credit_limit REAL);"
    "INSERT INTO customers VALUES (1, 'Ayşe', 'ayse@example.com', 1500.5), (2, 'Bora', NULL, NULL),"
    " (3, 'Cem', 'cem@example.com', 20);"
    "CREATE TABLE victim (x INTEGER); INSERT INTO victim VALUES (1);";

}  // namespace vx::query_builder::testing
