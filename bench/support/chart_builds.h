// For the chart load benchmarks: configuration files of a base directory with a completed
// company setup and one subject over one store table, and the statements a chart's build sends
// to the store, captured from the build itself (for the bare side of a comparison).
#pragma once

#include "charts/sql/metric_sql.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/sql/fail_hook.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::bench {

inline void put_config(const std::filesystem::path& base, const char* name, const json::Json& value) {
  os::atomic_write_file(base / "config" / name, value.dump(2));
}

// The company profile of a completed setup and subject 1 with the dataset "bench-sales" on `table`.
inline void put_subject_configs(const std::filesystem::path& base, const std::string& table, long rows) {
  using json::Json;
  std::filesystem::create_directories(base / "config");
  put_config(base, "company_profile.json",
             Json::parse(R"({"name": "Yük Taşıma A.Ş.", "address": "", "email": "bilgi@example.com", "phone": "",
                             "password_policy": {"min_length": 6, "change_period_days": 90}})"));
  put_config(base, "subjects.json",
             Json{{"subjects", Json::array({{{"id", 1}, {"name", "Satış"}, {"enabled", true},
                                             {"etl", Json::array({{{"id", "bench-sales"}, {"name", "Siparişler"},
                                                                   {"duckdb_table", table}, {"row_count", rows}}})}}})}});
}

// The distinct SELECT statements one build of `chart` over `table` sends (the connection probe
// left out), in order; throws when the build draws nothing.
inline std::vector<std::string> chart_build_statements(json::Json chart, const std::string& table,
                                                       std::size_t* points = nullptr) {
  std::vector<std::string> statements;
  std::mutex lock;
  sql::set_fail_hook([&](std::string_view text) {
    std::lock_guard guard(lock);
    if (text.starts_with("SELECT") && text != "SELECT 1" &&
        std::find(statements.begin(), statements.end(), text) == statements.end())
      statements.emplace_back(text);
    return false;
  });
  charts::ChartResult result;
  try {
    result = charts::_build_metric_sql_chart_result(chart, table, {});
  } catch (...) {
    sql::set_fail_hook({});
    throw;
  }
  sql::set_fail_hook({});
  if (!result) throw std::runtime_error("the chart's build drew nothing");
  if (points) *points = result->dataframe.num_rows();
  return statements;
}

}  // namespace vx::bench
