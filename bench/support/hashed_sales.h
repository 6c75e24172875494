// The chart benches' table: an amount per row over GROUPS hashed text categories (md5 of the row
// number modulo GROUPS), made in the bench's store.
#pragma once

#include "data/store/store.h"
#include "data/store/internal/connections.h"

#include <string>

namespace vx::bench {

inline void make_hashed_sales(const std::string& table, long rows, long groups) {
  auto conn = store::get_connection(false);
  conn->execute("CREATE OR REPLACE TABLE " + table + " AS SELECT md5(CAST(range % " + std::to_string(groups) +
                " AS VARCHAR)) AS region, CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(" +
                std::to_string(rows) + ")");
  store::_safe_close_connection(conn);
}

}  // namespace vx::bench
