// Prepares an installation for the chart pages walks: store tables for two subjects (sales by
// region with a hostile region name, a daily series, last year's sales by region, and the second
// subject's rows), the subjects and three system charts (a bar and a daily line of the first
// subject, a bar of the second). Run before the server starts on the same base directory.
//
//   browser_pages_dataset <base dir>
#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "data/store/rebuild.h"
#include "data/store/store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_store.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/os/files.h"

#include <iostream>
#include <string>

using vx::json::Json;
using vx::frame::Column;
using vx::frame::Frame;

// Builds the base directory's contents in dependency order: foundation and secrets first, then the
// store tables, then the subject and chart records that point at them. The links are plain text
// and numbers: an etl entry names its table through duckdb_table, and a chart names its data
// through subject_id and etl_id, so a rename has to be made on both sides. A wrong argument count
// returns 2 and a failed write returns 1. The JSON summary is printed only after the writes
// succeeded and the store connection is closed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: browser_pages_dataset <base dir>\n";
    return 2;
  }
  vx::foundation::StartupInputs in;
  in.vexorant_env = "production";
  in.vexorant_base_dir = argv[1];
  in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
  in.executable = vx::os::executable_path().string();
  in.working_dir = "/";
  // The foundation is set up from the inputs before the secrets and the store are touched, because
  // both belong to the base directory given here. The empty callback drops the messages it is
  // handed.
  vx::foundation::init(in, [](const std::string&) {});
  vx::foundation::init_secrets();

  std::vector<std::int64_t> days;
  std::vector<double> values;
  const std::int64_t start = vx::frame::civil::days_from_civil(2024, 1, 1);
  // Forty consecutive days from 2024-01-01 to 2024-02-09. The value climbs by 3 a day with a
  // weekly ripple on top: d = 0 gives 100, and d = 39 gives 100 + 117 + 4 = 221.
  for (int d = 0; d < 40; ++d) {
    days.push_back((start + d) * vx::frame::civil::kNsPerDay);
    values.push_back(100 + 3 * d + (d % 7));
  }
  // The && chain writes the tables in order and stops at the first failure; tables written before
  // it stay. Ege appears twice in pages_sales, so a sum by region has to merge 80 and 30 into 110.
  const bool ok =
      vx::store::create_table_from_dataframe(
          Frame::from_columns({{"region", Column::strings({"Marmara", "Ege", "<img src=x onerror=alert(1)>", "Ege"})},
                               {"amount", Column::float64({120, 80, 40, 30})},
                               {"note", Column::from_json(std::vector<Json>{"ilk", nullptr, "üçüncü", nullptr})}}),
          "pages_sales") &&
      vx::store::create_table_from_dataframe(
          Frame::from_columns({{"day", Column::datetime(days)}, {"value", Column::float64(values)}}), "pages_daily") &&
      vx::store::create_table_from_dataframe(
          Frame::from_columns({{"region", Column::strings({"Akdeniz", "Karadeniz"})}, {"amount", Column::float64({55, 25})}}),
          "pages_sales_2023") &&
      vx::store::create_table_from_dataframe(
          Frame::from_columns({{"region", Column::strings({"Gizli bölge"})}, {"amount", Column::float64({7})}}),
          "pages_secret");
  if (!ok) {
    std::cerr << "writing the tables failed\n";
    return 1;
  }
  // The row_count values are written by hand and must follow the frames above: 4, 40, 2 and 1.
  const Json subjects = vx::json::loads(R"([
      {"id": 1, "name": "Satış", "enabled": true, "etl": [
          {"id": "sales", "name": "Bölge satışları", "duckdb_table": "pages_sales", "row_count": 4},
          {"id": "daily", "name": "Günlük seri", "duckdb_table": "pages_daily", "row_count": 40},
          {"id": "sales_2023", "name": "Bölge satışları 2023", "duckdb_table": "pages_sales_2023", "row_count": 2}]},
      {"id": 2, "name": "Gizli", "enabled": true, "etl": [
          {"id": "secret", "name": "Gizli veri", "duckdb_table": "pages_secret", "row_count": 1}]}])");
  // Chart 2 carries no "enabled" key, unlike the other two, and the sales_2023 dataset has no
  // chart.
  const Json charts = vx::json::loads(R"([
      {"id": 1, "subject_id": 1, "etl_id": "sales", "title": "Bölge satışları", "enabled": true, "order": 1,
       "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]}},
      {"id": 2, "subject_id": 1, "etl_id": "daily", "title": "Günlük değer", "description": "Kırk günlük seri", "order": 2,
       "metric_spec": {"chart_family": "line", "x_dimension": "day", "x_role": "time", "time_grain": "day",
                       "measures": [{"column": "value", "aggregation": "sum"}]}},
      {"id": 3, "subject_id": 2, "etl_id": "secret", "title": "Gizli grafik", "enabled": true, "order": 1,
       "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]}}])");
  // Subjects are saved first, so a failure there leaves the charts unsaved.
  if (!vx::subjects::save_subjects(subjects) || !vx::subjects::save_charts_config(charts)) return 1;
  vx::store::close_thread_connection();
  // The counts are literals, not taken from the arrays, and need changing along with them.
  std::cout << Json{{"subjects", 2}, {"charts", 3}}.dump() << std::endl;
  return 0;
}
