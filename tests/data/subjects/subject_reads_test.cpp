// The reads beside get_subject_data over a real store and the real PostgreSQL of the test
// services: the saved-query fallback with its text filters, the saved query run on its own
// source (never on the store), and chosen columns of a dataset under filters with a row cap.
#include "app/foundation/stored_secrets.h"
#include "data/sources/connection_registry.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/subjects/subject_reads.h"
#include "platform/frame/records.h"
#include "subjects_test_support.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx::subjects {
namespace {

using namespace testing;

Json J(const char* text) { return json::loads(text); }

bool printed(const std::string& line) {
  const auto lines = printed_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SubjectReads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto conn = store::get_connection(false);
    conn->execute(R"(CREATE OR REPLACE TABLE sr_sales AS SELECT * FROM (VALUES ('North', 1, 'a'), ('South', 2, 'b'),
                     ('North', 3, 'c')) t("Region", "Qty", "Note"))");
    store::_safe_close_connection(conn);
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }
  void SetUp() override { reset_installation(); }

  // A subject whose saved query reads from the test PostgreSQL; the same SQL would fail on the
  // store (no such schema there).
  void subject_with_query(const std::string& sql) {
    const std::optional<vx::testing::ServerLogin> pg = vx::testing::test_server("PG");
    ASSERT_TRUE(pg) << "scripts/test-services start";
    put_config_json("subjects.json", J(R"({"subjects": []})"));  // the configuration folder
    foundation::set_secret_key("subject-reads-test-secret-key");  // stored passwords are encrypted
    const auto saved = sources::save_connection("postgresql", std::nullopt,
                                                {{"name", "Kaynak"}, {"server", pg->host}, {"port", pg->port},
                                                 {"database", pg->database}, {"username", pg->user},
                                                 {"password", pg->password}});
    ASSERT_TRUE(saved.success) << saved.message;
    put_config_json("subjects.json",
                    {{"subjects",
                      {{{"id", 5}, {"name", "S"}, {"stats", {{"kpi", 1}}},
                        {"queries", {{{"sql", sql}, {"diagram_data", {{"connectionId", saved.connection_id}}}}}},
                        {"etl", {{{"id", "e-sales"}, {"duckdb_table", "sr_sales"}}, {{"id", "e-none"}}}}},
                       {{"id", 6}, {"name", "T"}, {"queries", {{{"sql", "SELECT 1"}}}}}}}});
  }
};

TEST_F(SubjectReads, SavedQueryOnItsSourceAndTheFallback) {
  subject_with_query("SELECT * FROM (VALUES ('Ege', 2024), ('Marmara', 2025), ('Ege', 2025)) AS t(region, year) "
                     "WHERE current_setting('server_version_num')::int > 0");
  std::optional<frame::Frame> rows = execute_subject_query(5);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->num_rows(), 3u);
  EXPECT_EQ(rows->columns(), (std::vector<std::string>{"region", "year"}));
  EXPECT_FALSE(execute_subject_query("5"));  // compared as a value
  EXPECT_TRUE(printed("[ERROR] Subject 5 has no queries defined"));
  EXPECT_FALSE(execute_subject_query(6));
  EXPECT_TRUE(printed("[ERROR] Query has no connection ID"));

  // With a dataset: the dataset. Without one and with statistics: the query, narrowed as texts.
  EXPECT_EQ(get_subject_data_with_fallback(5, "e-sales")->num_rows(), 3u);
  EXPECT_FALSE(get_subject_data_with_fallback(5, "e-none"));  // no statistics given
  const std::pair<Json, std::size_t> cases[] = {
      {nullptr, 3}, {J(R"({"REGION": "Ege"})"), 2}, {J(R"({"region": ["Marmara", "Ege"], "year": 2025})"), 2},
      {J(R"({"region": []})"), 3}, {J(R"({"nope": "x"})"), 3}, {J(R"({"year": "2025.0"})"), 0},
  };
  for (const auto& [filters, count] : cases) {
    SCOPED_TRACE(filters.dump());
    std::optional<frame::Frame> df = get_subject_data_with_fallback(5, "e-none", J(R"({"kpi": 1})"), filters);
    ASSERT_TRUE(df);
    EXPECT_EQ(df->num_rows(), count);
  }
  EXPECT_TRUE(printed("[INFO] ETL data not available, falling back to raw query"));

  // A statement that changes the source is refused by the source rules.
  subject_with_query("DELETE FROM pg_class");
  EXPECT_FALSE(execute_subject_query(5));
}

TEST_F(SubjectReads, ChosenColumnsUnderFiltersWithACap) {
  put_config_json("subjects.json", J(R"({"subjects": [{"id": 1, "etl": [{"id": 4, "duckdb_table": "sr_sales"}]},
                                                      {"id": 2, "etl": [{"id": "e-x"}]}]})"));
  struct Case {
    Json etl_id, columns, limit, filters;
    const char* records;  // null: the error
    const char* error;
  } cases[] = {
      {"4", nullptr, 1000, nullptr, R"([{"Region": "North", "Qty": 1, "Note": "a"}, {"Region": "South", "Qty": 2, "Note": "b"},
                                      {"Region": "North", "Qty": 3, "Note": "c"}])", nullptr},
      {4, "Qty,Region, Note,qty", 2, nullptr, R"([{"Qty": 1, "Region": "North"}, {"Qty": 2, "Region": "South"}])", nullptr},
      {4, J(R"(["Note"])"), "1", J(R"({"region": "NORTH "})"), R"([{"Note": "a"}])", nullptr},
      {4, "nope", nullptr, J(R"({"REGION": ["south"], "nope": "x", "qty": ""})"), R"([{"Region": "South", "Qty": 2, "Note": "b"}])", nullptr},
      {nullptr, nullptr, 1000, nullptr, nullptr, "Missing etl_id"},
      {"e-x", nullptr, 1000, nullptr, nullptr, "ETL not found"},
      {4, nullptr, "2.5", nullptr, nullptr, "invalid literal for int() with base 10: 2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.etl_id.dump() + " " + c.columns.dump());
    auto [df, error] = fetch_etl_data_internal(c.etl_id, c.columns, c.limit, c.filters);
    if (c.records) {
      ASSERT_TRUE(df) << error.value_or("");
      EXPECT_EQ(frame::to_records(*df), J(c.records));
      EXPECT_FALSE(error);
    } else {
      EXPECT_FALSE(df);
      EXPECT_EQ(error, c.error);
    }
  }
}

// A dataset of a million rows read as the PDF grid reads it (its first 1,000 rows and one more):
// every read starts at the table's first row and keeps its order, whichever row groups the
// store's threads scan first.
TEST_F(SubjectReads, FirstRowsInTheTablesOrder) {
  {
    auto conn = store::get_connection(false);
    store::TableOrder order(*conn);
    conn->execute("CREATE OR REPLACE TABLE sr_million AS SELECT 'n' || range AS label, range AS i FROM range(1000000)");
    store::_safe_close_connection(conn);
  }
  put_config_json("subjects.json", J(R"({"subjects": [{"id": 1, "etl": [{"id": "e-million", "duckdb_table": "sr_million"}]}]})"));
  for (int run = 0; run < 100; ++run) {
    auto [df, error] = fetch_etl_data_internal("e-million", nullptr, 1001);
    ASSERT_TRUE(df) << error.value_or("");
    ASSERT_EQ(df->num_rows(), 1001u);
    const Json records = frame::to_records(df->head(2));
    ASSERT_EQ(records, J(R"([{"label": "n0", "i": 0}, {"label": "n1", "i": 1}])")) << "read " << run;
    ASSERT_EQ(frame::to_records(df->tail(1)), J(R"([{"label": "n1000", "i": 1000}])")) << "read " << run;
  }
}

}  // namespace
}  // namespace vx::subjects
