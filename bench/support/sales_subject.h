// The sales subject several page and chart benchmarks read: a store table of orders (50
// regions, 8 categories, two years of days, amounts and quantities) as the one dataset of
// subject 1, and the configuration files that name it.
#pragma once

#include "app/foundation/directories.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"

#include <filesystem>
#include <string>

namespace vx::bench {

inline void put_config(const char* name, const json::Json& value) {
  os::atomic_write_file(std::filesystem::path(foundation::directories().CONFIG_DIR) / name, value.dump(2));
}

// The table `table` of `rows` orders, and subjects.json naming it as dataset `etl_id`.
inline void seed_sales_subject(const char* table, long rows, const char* etl_id) {
  {
    auto conn = store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + table +
                  " AS SELECT 'Bölge ' || CAST(range % 50 AS VARCHAR) AS region, "
                  "'Kategori ' || CAST(range % 8 AS VARCHAR) AS category, "
                  "DATE '2025-01-01' + CAST(range % 730 AS INTEGER) AS order_date, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount, CAST(1 + range % 9 AS BIGINT) AS quantity "
                  "FROM range(" + std::to_string(rows) + ")");
    store::_safe_close_connection(conn);
  }
  using json::Json;
  put_config("subjects.json",
             Json{{"subjects", Json::array({{{"id", 1}, {"name", "Satış"}, {"enabled", true},
                                             {"etl", Json::array({{{"id", etl_id}, {"name", "Siparişler"},
                                                                   {"duckdb_table", table}, {"row_count", rows}}})}}})}});
}

}  // namespace vx::bench
