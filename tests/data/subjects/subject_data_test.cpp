// Subject dataset reads over a real store and real workbook files: the dataset searches (the
// requested subject first, then any subject), ids by text form, lower-cased names, filters, the
// fixture dataset, and the legacy year-month workbooks with their refusals.
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_data.h"
#include "platform/frame/records.h"
#include "platform/py/errors.h"
#include "subjects_test_support.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx::subjects {
namespace {

using namespace testing;
namespace fs = std::filesystem;

Json J(const char* text) { return json::loads(text); }

bool printed(const std::string& line) {
  const auto lines = printed_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

SubjectDataRequest of_dataset(const Json& etl_id, const Json& filters = nullptr) {
  SubjectDataRequest r;
  r.etl_id = etl_id;
  r.filters = filters;
  return r;
}

SubjectDataRequest of_period(const Json& year, const Json& month) {
  SubjectDataRequest r;
  r.year = year;
  r.month = month;
  return r;
}

class SubjectData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto conn = store::get_connection(false);
    conn->execute(R"(CREATE OR REPLACE TABLE sd_a AS SELECT * FROM (VALUES ('North', 1), ('South', 2)) t("Region", "Qty"))");
    conn->execute(R"(CREATE OR REPLACE TABLE sd_b AS SELECT * FROM (VALUES ('East', 30.5)) t("Region", "Amount"))");
    store::_safe_close_connection(conn);
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }
  void SetUp() override {
    reset_installation();
    put_config_json("subjects.json", J(R"({"subjects": [
      {"id": 7, "name": "A", "etl": [{"id": 70, "duckdb_table": "sd_a"}, {"id": "shared", "duckdb_table": ""}]},
      {"id": "8", "name": "B", "etl": [{"id": "e-b", "duckdb_table": "sd_b"}, {"id": "shared", "duckdb_table": "sd_b"}]},
      {"id": 9, "name": "C", "etl": [{"id": "orphan"}]},
      {"id": 10, "name": "D"}]})"));
  }
};

TEST_F(SubjectData, DatasetsOfTheSubjectFirstThenOfAnySubject) {
  std::optional<frame::Frame> a = get_subject_data("7", of_dataset("70"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->columns(), (std::vector<std::string>{"region", "qty"}));  // names lower-cased
  EXPECT_EQ(a->num_rows(), 2u);
  EXPECT_EQ(get_subject_data(8, of_dataset("e-b"))->num_rows(), 1u);  // 8 and "8" are one id

  // A's request for B's dataset reads B's, and says so.
  std::optional<frame::Frame> moved = get_subject_data(7, of_dataset("e-b"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->columns(), (std::vector<std::string>{"region", "amount"}));
  EXPECT_TRUE(printed("[INFO] ETL e-b found in subject B (requested for 7)"));
  // A's own dataset without a table is passed over for the one of B that has a table.
  EXPECT_EQ(get_subject_data(7, of_dataset("shared"))->columns()[1], "amount");
  EXPECT_TRUE(printed("[INFO] ETL shared found in subject A (requested for 7)"));
  // No dataset of that id with a table anywhere: no data.
  EXPECT_FALSE(get_subject_data(9, of_dataset("orphan")));
  EXPECT_TRUE(printed("[INFO] ETL orphan found in subject C (requested for 9)"));
  EXPECT_FALSE(get_subject_data(10, of_dataset("none")));

  // Filters go to the store.
  std::optional<frame::Frame> north = get_subject_data(7, of_dataset(70, J(R"({"Region": "North"})")));
  ASSERT_TRUE(north);
  EXPECT_EQ(frame::to_records(*north), J(R"([{"region": "North", "qty": 1}])"));

  // A table the store cannot read is the store's empty frame.
  put_config_json("subjects.json", J(R"({"subjects": [{"id": 1, "etl": [{"id": "gone", "duckdb_table": "sd_missing"}]}]})"));
  std::optional<frame::Frame> gone = get_subject_data(1, of_dataset("gone"));
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
}

TEST_F(SubjectData, TheFixtureDataset) {
  // The fixture subject reads the fixture table whatever dataset id comes with it.
  std::optional<frame::Frame> fixture = get_subject_data(-99901, of_dataset("anything"));
  ASSERT_TRUE(fixture);
  EXPECT_EQ(fixture->num_rows(), 216u);
  EXPECT_EQ(get_subject_data(7, of_dataset(" health-check-sales-fixture-v1 "))->num_rows(), 216u);
  // Without a dataset id it is a legacy read, which needs texts.
  EXPECT_THROW(get_subject_data(-99901), py::TypeError);
}

TEST_F(SubjectData, LegacyWorkbooks) {
  const fs::path readers = fs::path(VX_FIXTURES_DIR) / "platform/frame/readers";
  const fs::path folder = base_dir() / "DataSet" / "Satış" / "2024" / "05";
  fs::remove_all(base_dir() / "DataSet" / "Satış");
  fs::create_directories(folder);
  test_support::write_file(folder / "notes.txt", "not a workbook");
  fs::copy_file(readers / "damaged.xls", folder / "broken.xls");

  EXPECT_FALSE(get_subject_data("Satış", of_period("2024", "05")));
  // The reason is the reader's own (how its child process ended); the line names the file.
  const std::string prefix = "Error reading Excel file '" + (folder / "broken.xls").string() + "': ";
  const auto lines = printed_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind(prefix, 0) == 0 && l.size() > prefix.size();
  }));

  fs::remove(folder / "broken.xls");
  fs::copy_file(readers / "small.xls", folder / "SMALL.XLS");  // extensions in capitals count
  std::optional<frame::Frame> sheet = get_subject_data("Satış", of_period("2024", "05"));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->columns(), (std::vector<std::string>{"bölge", "adet", "tutar", "tarih", "aktif"}));
  EXPECT_EQ(sheet->num_rows(), 2u);

  // Workbooks are tried in name order: the damaged "A" first, then "SMALL"; "Z" is never read.
  fs::copy_file(readers / "damaged.xls", folder / "A.xls");
  fs::copy_file(readers / "damaged.xls", folder / "Z.xls");
  const std::size_t before = printed_lines().size();
  ASSERT_TRUE(get_subject_data("Satış", of_period("2024", "05")));
  const auto all = printed_lines();
  const std::vector<std::string> tried(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(std::count_if(tried.begin(), tried.end(), [](const std::string& l) { return l.find("A.xls") != std::string::npos; }), 1);
  EXPECT_EQ(std::count_if(tried.begin(), tried.end(), [](const std::string& l) { return l.find("Z.xls") != std::string::npos; }), 0);

  // Only plain folder names; nothing is read through anything else.
  for (const auto& [subject, year, month] : {std::tuple{"Satış", "..", "05"}, std::tuple{"..", "Satış", "2024"},
                                             std::tuple{"Satış/2024", "05", "."}, std::tuple{"Satış", "2024", ""}}) {
    SCOPED_TRACE(std::string(subject) + "|" + year + "|" + month);
    EXPECT_FALSE(get_subject_data(subject, of_period(year, month)));
  }
  EXPECT_FALSE(get_subject_data("Satış", of_period("2023", "05")));  // no folder
  EXPECT_THROW(get_subject_data(7, of_period("2024", "05")), py::TypeError);
  EXPECT_THROW(get_subject_data("Satış", of_period(2024, "05")), py::TypeError);
  fs::remove_all(base_dir() / "DataSet" / "Satış");
}

}  // namespace
}  // namespace vx::subjects
