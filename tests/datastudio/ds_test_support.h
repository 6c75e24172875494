// Test support for the data studio: the query builder's test base (the server's own application,
// a store of its own per test, signed-in clients, SQLite and PostgreSQL sources, waiting for
// tasks) with saved queries, store tables and the data studio's folders.
#pragma once

#include "data/etl/writer.h"
#include "data/query_builder/admin/qb_test_support.h"
#include "support/fixture_files.h"

namespace vx::datastudio::testing {

namespace fs = std::filesystem;
using Json = vx::json::Json;
using query_builder::admin::testing::app;
using query_builder::admin::testing::env;
using query_builder::admin::testing::subjects_path;
using query_builder::admin::testing::subjects_text;
using query_builder::admin::testing::t;
using test_support::json_body;

inline nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }
inline fs::path temp_folder() { return env()->base() / "DataSet" / "temp"; }
inline fs::path exports_folder() { return env()->base() / "DataSet" / "exports"; }

class DataStudioTest : public query_builder::admin::testing::QueryBuilderTest {
 protected:
  void SetUp() override {
    QueryBuilderTest::SetUp();
    std::error_code ec;
    fs::remove_all(exports_folder(), ec);
  }

  static Json query(const std::string& id, const std::string& connection_id, const std::string& sql) {
    return Json{{"id", id}, {"name", "Q " + id}, {"sql", sql}, {"diagram_data", {{"connectionId", connection_id}}}};
  }
  static Json subject(std::size_t i) { return subjects::load_subjects().at(i); }

  // A store table holding `df`.
  static void make_table(const std::string& table, const frame::Frame& df) {
    ASSERT_TRUE(etl::write_dataframe_to_table(df, table).success);
  }
};

}  // namespace vx::datastudio::testing
