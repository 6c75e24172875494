// Ad-hoc queries, CSV and XLSX exports, maintenance and file statistics.
#include <fstream>

#include "platform/frame/workbook.h"
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

using frame::Column;
using frame::Frame;

Frame mixed(std::int64_t n) {
  Frame df = numbers_frame(n);
  std::vector<std::string> names;
  for (std::int64_t i = 0; i < n; ++i) names.push_back(i % 3 ? "ad, \"soyad\" " + std::to_string(i) : "");
  df.set_column("name", Column::strings(names));
  return df;
}

TEST_F(StoreTest, ExecuteQueryReadsAndRefusesWrites) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(4), "q"));
  Frame f = execute_query("SELECT SUM(id)::BIGINT AS s FROM q", "any-connection");
  EXPECT_EQ(f.column("s").ints().at(0), 6);
  Frame none = execute_query("SELECT id FROM q WHERE id > 100");
  EXPECT_EQ(none.num_columns(), 1u);
  EXPECT_EQ(none.num_rows(), 0u);
  std::string out = captured_stdout([&] { EXPECT_EQ(execute_query("DROP TABLE q").num_columns(), 0u); });
  EXPECT_NE(out.find("DuckDB sorgu hatası: "), std::string::npos);
  EXPECT_TRUE(table_exists("q"));
}

TEST_F(StoreTest, CsvAndXlsxExportsReadBackEqual) {
  ASSERT_TRUE(create_table_from_dataframe(mixed(500), "exp"));
  const std::string csv = (dir_ / "it's.csv").string();
  ASSERT_TRUE(export_table_to_csv("exp", csv));
  Frame from_csv = read("SELECT * FROM read_csv('" + std::string(dir_ / "it''s.csv") + "', header=true) ORDER BY id");
  Frame from_store = read("SELECT * FROM exp ORDER BY id");
  ASSERT_EQ(from_csv.columns(), from_store.columns());
  for (std::size_t c = 0; c < from_store.num_columns(); ++c)
    EXPECT_TRUE(from_csv.column_at(c).equals(from_store.column_at(c))) << from_store.columns()[c];

  const std::string xlsx = (dir_ / "exp.xlsx").string();
  ASSERT_TRUE(export_table_to_excel("exp", xlsx));
  auto sheets = frame::read_workbook(xlsx);
  ASSERT_EQ(sheets.size(), 1u);
  const Frame& book = sheets[0].data;
  ASSERT_EQ(book.columns(), from_store.columns());
  ASSERT_EQ(book.num_rows(), 500u);
  // Rows come in the store's order; match them by id.
  std::vector<std::int64_t> order(500);
  for (std::size_t r = 0; r < 500; ++r) {
    const auto& idc = book.column("id");
    order[r] = idc.type() == frame::Type::int64 ? idc.ints()[r] : static_cast<std::int64_t>(idc.floats()[r]);
  }
  for (std::size_t r = 0; r < 500; ++r) {
    const std::int64_t id = order[r];
    EXPECT_DOUBLE_EQ(book.column("value").floats()[r], id * 0.5);
    const auto& name = book.column("name");
    if (id % 3) EXPECT_EQ(name.str(r), "ad, \"soyad\" " + std::to_string(id));
    else EXPECT_TRUE(name.is_null(r)) << r;
  }

  // Empty table: header-only CSV and workbook; missing table: false with a line.
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(0), "empty"));
  ASSERT_TRUE(export_table_to_csv("empty", (dir_ / "e.csv").string()));
  std::ifstream in(dir_ / "e.csv");
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "id,value");
  EXPECT_TRUE(export_table_to_excel("empty", (dir_ / "e.xlsx").string()));
  EXPECT_EQ(frame::read_workbook(dir_ / "e.xlsx")[0].data.columns(), (std::vector<std::string>{"id", "value"}));
  std::string out = captured_stdout([&] {
    EXPECT_FALSE(export_table_to_csv("nope", (dir_ / "n.csv").string()));
    EXPECT_FALSE(export_table_to_excel("nope", (dir_ / "n.xlsx").string()));
  });
  EXPECT_NE(out.find("DuckDB CSV export hatası: "), std::string::npos);
  EXPECT_NE(out.find("DuckDB Excel export hatası: "), std::string::npos);
}

TEST_F(StoreTest, MaintenanceReportsItsStepsAndSizes) {
  auto stats = get_duckdb_file_stats();
  EXPECT_EQ(stats.db_size_bytes, 0);
  EXPECT_EQ(stats.wal_path, stats.db_path + ".wal");
  std::vector<std::pair<int, std::string>> calls;
  MaintenanceReport report = run_database_maintenance([&](int p, const std::string& m) { calls.emplace_back(p, m); });
  EXPECT_TRUE(report.success);
  EXPECT_EQ(report.before.db_size_bytes, 0);
  EXPECT_GT(report.after.db_size_bytes, 0);
  std::vector<std::string> expected{"DuckDB maintenance started.", "Running CHECKPOINT...", "Running VACUUM...",
                                    "Running final CHECKPOINT..."};
  if (std::filesystem::exists(report.after.wal_path))
    expected.push_back("Maintenance completed but WAL still exists. A process restart may be required to fully reclaim space.");
  expected.push_back("Database maintenance completed.");
  EXPECT_EQ(report.steps, expected);
  ASSERT_EQ(calls.size(), expected.size());
  EXPECT_EQ(calls.front().first, 5);
  EXPECT_EQ(calls.back().first, 100);
  EXPECT_TRUE(logs_->contains("[DuckDBMaintenance] progress=45 message=Running VACUUM..."));

  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(100), "m"));
  // A callback failing at 5 % fails before the lock, without the failure line.
  EXPECT_THROW(run_database_maintenance([](int p, const std::string&) {
                 if (p == 5) throw std::runtime_error("cb5");
               }),
               std::runtime_error);
  EXPECT_FALSE(logs_->contains("[DuckDBMaintenance] failed"));
  EXPECT_THROW(run_database_maintenance([](int p, const std::string&) {
                 if (p == 45) throw std::runtime_error("cb45");
               }),
               std::runtime_error);
  EXPECT_TRUE(logs_->contains("[DuckDBMaintenance] failed: cb45"));
  EXPECT_FALSE(write_pending());
  EXPECT_EQ(count("m"), 100);
}

}  // namespace
}  // namespace vx::store::testing
