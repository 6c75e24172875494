// Prepares an installation for the chart click walk: a CSV file read by the CSV reader and
// written into a subject's dataset table of the store by the ETL table writer (which profiles
// its columns), as an uploaded file's dataset is written. Run before the server starts on the
// same base directory (the store file is the server's once it runs).
//
//   browser_csv_dataset <base dir> <csv file>
//
// Prints {"subject_id", "etl_id", "table", "row_count"}.
#include "data/etl/writer.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "platform/frame/csv_reader.h"
#include "platform/json/json.h"

#include "installation.h"

#include <iostream>
#include <string>

using vx::json::Json;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: browser_csv_dataset <base dir> <csv file>\n";
    return 2;
  }
  init_installation(argv[1]);

  const vx::frame::Frame df = vx::frame::read_csv(argv[2]).frame;
  const std::string etl_id = "3c9d2b14-5e6f-4a71-9b80-1d2e3f4a5b6c";
  const std::string table = "etl_1_3c9d2b14";
  const vx::etl::EtlWriteResult written = vx::etl::write_dataframe_to_table(df, table, etl_id);
  if (!written.success) {
    std::cerr << "writing the dataset failed: " << written.error.value_or("") << "\n";
    return 1;
  }
  const Json subject = {{"id", 1},
                        {"name", "Siparişler"},
                        {"enabled", true},
                        {"order", 1},
                        {"etl", Json::array({{{"id", etl_id},
                                              {"name", "Sipariş dosyası"},
                                              {"duckdb_table", table},
                                              {"row_count", written.row_count}}})}};
  if (!vx::subjects::save_subjects(Json::array({subject}))) return 1;
  vx::store::close_thread_connection();
  std::cout << Json{{"subject_id", 1}, {"etl_id", etl_id}, {"table", table}, {"row_count", written.row_count}}.dump()
            << std::endl;
  return 0;
}
