// Updating datasets from a PostgreSQL table of scripts/test-services: automatic generation
// applies a plug-in, calc and dsl steps are added, the update upserts 25,000 rows with its
// progress, the column checks before an update and before a query change, the plug-in switched
// off, and a python step that ends its interpreter fails only its task.
#include "admin_test_support.h"
#include "data/plugins/plugins.h"
#include "data/sources/admin/dataset_update.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "support/finished_task.h"
#include "support/temp_dir.h"
#include "support/test_services.h"

#include <gmock/gmock.h>
#include <libpq-fe.h>

#include <chrono>
#include <unistd.h>
#include <mutex>

namespace vx::sources::admin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs dataset generation and updates end to end: rows go from a real PostgreSQL table through the
// dataset's steps into a store in a temporary directory. SetUp builds the table, the stored
// connection and subject 5; generate() then makes a dataset, set_steps() swaps its steps and
// update() runs the refresh. Both generate() and update() wait for the background task, so a test
// can read the result at once. sql() talks to the source and rows() to the store, and a test
// changes the one to see the effect in the other.
class DatasetUpdate : public AdminTest {
 protected:
  // The source table, one per test process (ctest runs tests side by side).
  static std::string source_table() { return "upd_orders_" + std::to_string(::getpid()); }
  // The server login comes before any sql() call, since that dereferences pg_. The thread's store
  // connection is closed before the base directory changes, so none stays open on the former
  // place. Emptying the plug-in directory keeps a plug-in left by another test from adding steps
  // to generated datasets; a directory that isn't there is no failure, as the error code is
  // ignored.
  void SetUp() override {
    AdminTest::SetUp();
    pg_ = vx::testing::test_server("PG");
    ASSERT_TRUE(pg_) << vx::testing::missing_server_message("PG");
    store::close_thread_connection();
    store_dir_.emplace("vx-update-store");
    store::set_store_base_dir(store_dir_->path.string());
    std::error_code ec;
    fs::remove_all(plugins::plugins_dir(), ec);
    sql("DROP TABLE IF EXISTS " + source_table());
    // The values follow from the id, so expected results can be worked out by hand: id 1 has
    // 2024-01-02, amount 1 and region R1. Amounts run from 0 to 999. The dates are stored as text,
    // which is what the plug-in's conversion starts from.
    sql("CREATE TABLE " + source_table() + " AS SELECT g AS id, (DATE '2024-01-01' + (g % 365))::text AS order_date,"
        " (g % 1000)::float8 AS amount, 'R' || (g % 7) AS region FROM generate_series(1, 25000) g");
    source_ = stored("postgresql", Json{{"server", pg_->host}, {"port", pg_->port}, {"database", pg_->database},
                                        {"username", pg_->user}, {"password", pg_->password}});
    ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 5, "name": "Satış"}]})")));
  }
  // The order matters. The observer may hold references to locals of the finished test body, so it
  // goes first; the workers then settle before the store connection is closed and the base
  // directory reset. store_dir_ is a member and outlives these steps.
  void TearDown() override {
    set_update_progress_observer({});
    test_support::settle_background_workers();
    store::close_thread_connection();
    store::set_store_base_dir(std::nullopt);
    if (pg_) sql("DROP TABLE IF EXISTS " + source_table());  // none when its server is missing
  }
  // Opens a connection of its own for each statement, so the change is committed before the
  // application reads the table. It suits statements that return no rows: a SELECT would not give
  // PGRES_COMMAND_OK. A failed ASSERT leaves this function only, and the caller goes on.
  void sql(const std::string& statement) {
    const std::string conninfo = "host=" + pg_->host + " port=" + pg_->port + " dbname=" + pg_->database +
                                 " user=" + pg_->user + " password=" + pg_->password;
    PGconn* c = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, statement.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
  }
  // Gives the result as an array of row arrays without column names, so expectations depend on the
  // order in the SELECT.
  static Json rows(const std::string& query) {
    auto conn = store::get_connection();
    auto result = conn->query(query);
    const frame::Frame f = store::result_to_frame(result);
    Json out = Json::array();
    for (std::size_t i = 0; i < f.num_rows(); ++i) {
      Json row = Json::array();
      for (std::size_t c = 0; c < f.num_columns(); ++c) row.push_back(f.column_at(c).json_at(i));
      out.push_back(std::move(row));
    }
    return out;
  }
  // Generates the dataset of the source table; its record, or null (and a failure) when the
  // build made none.
  Json generate() {
    auto res = client().post("/datasource/auto_generate_etl",
                             json_body({{"connection_id", source_}, {"subject_id", 5}, {"tables", {source_table()}}}));
    EXPECT_EQ(res.status(), 200) << res.body();
    const Json answer = res.json();
    // An answer without a task id would leave nothing to wait for. Null is returned, and the
    // callers' own checks then fail instead of an exception ending the test.
    if (!answer.is_object() || !answer.contains("task_id") || !answer["task_id"].is_string()) return nullptr;
    const Json task = test_support::finished_task(answer["task_id"].get<std::string>());
    EXPECT_EQ(task["status"], "completed") << task.dump();
    return last_dataset();
  }
  // The subject's last dataset record, or null (and a failure) when it has none.
  static Json last_dataset() {
    // Index 0 is enough because SetUp saves a single subject. New datasets are expected at the end
    // of its list, which is how generate() finds the one it has just made.
    const Json subjects = subjects::load_subjects();
    if (subjects.is_array() && !subjects.empty() && subjects[0].contains("etl") && subjects[0]["etl"].is_array() &&
        !subjects[0]["etl"].empty())
      return subjects[0]["etl"].back();
    ADD_FAILURE() << "the subject holds no dataset: " << subjects.dump();
    return nullptr;
  }
  // Replaces the whole step list in the stored record, so steps from an earlier case do not
  // linger. The change goes through update_dataset, and anything but a saved outcome is a failure.
  void set_steps(const Json& etl_id, const Json& steps) {
    ASSERT_EQ(subjects::update_dataset(etl_id, [&](Json& etl, Json&) { etl["steps"] = steps; }), subjects::WriteOutcome::saved);
  }
  // The subject id is sent as a string here and as a number in other requests; both must find
  // subject 5. The second table name must have no effect, and index_columns names the key by which
  // rows are matched. If no task was started, the returned status equals neither completed nor
  // failed, so the caller's check fails with a readable value.
  Json update(const Json& etl_id) {
    auto res = client().post("/datasource/update_etl", json_body({{"etl_id", etl_id}, {"subject_id", "5"}, {"connection_id", source_},
                                                                  {"tables", {source_table(), "ignored"}}, {"index_columns", {"id"}}}));
    EXPECT_EQ(res.status(), 200) << res.body();
    Json answer = res.json();
    EXPECT_EQ(answer["message"], t("db_config.etl_update_started"));
    if (!answer["task_id"].is_string()) return Json{{"status", "not started"}};
    return test_support::finished_task(answer["task_id"].get<std::string>());
  }

  std::optional<vx::testing::ServerLogin> pg_;
  std::optional<test_support::TempDir> store_dir_;
  std::string source_;
};

// The plug-in declares a column_select parameter without a value, so generation has to pick the
// column itself. Its run turns 2024-01-02 into the text 02.01.2024.
constexpr const char* kDateStandardizer =
    "import pandas as pd\n"
    "from app.utils.plugin_manager import BasePlugin\n"
    "class DateStandardizer(BasePlugin):\n"
    "    name = 'Tarih standardı'\n"
    "    params = [{'id': 'date_column', 'type': 'column_select'}]\n"
    "    def run(self, df, params=None):\n"
    "        col = params['date_column']\n"
    "        df[col] = pd.to_datetime(df[col]).dt.strftime('%d.%m.%Y')\n"
    "        return df\n";

TEST_F(DatasetUpdate, GenerateWithAPluginThenUpsertWithCalcAndDslSteps) {
  test_support::write_file(plugins::plugins_dir() / "date_standardizer.py", kDateStandardizer);
  // The settings file shares the plug-in's file stem, and this flag is what lets it take part in
  // automatic generation.
  test_support::write_file(plugins::plugins_dir() / "date_standardizer.json", R"({"run_on_auto_etl": true})");

  Json etl = generate();  // not const: a field a failed step left out reads as null
  ASSERT_TRUE(etl.is_object());
  const Json etl_id = etl["id"];
  const std::string table = etl.value("duckdb_table", "");
  ASSERT_EQ(etl["steps"].size(), 1u) << etl.dump();
  // Of the four source columns, order_date was chosen for the parameter.
  EXPECT_EQ(etl["steps"][0]["params"]["plugin_params"], Json::parse(R"({"date_column": "order_date"})"));
  EXPECT_EQ(etl["steps"][0]["desc"], "Tarih standardı (Auto ETL)");
  // Reads the stored table, which shows that the step was applied to the data during generation
  // and not just noted in the record.
  EXPECT_EQ(rows("SELECT order_date FROM " + table + " WHERE id = 1"), Json::parse(R"([["02.01.2024"]])"));

  Json steps = etl["steps"];
  // The column name "Double Amount" is stored as double_amount, and the formula reaches amount
  // although it says Amount. The dsl step reads double_amount, so it must follow the calc step.
  steps.push_back(Json::parse(R"({"type": "calc", "params": {"col_name": "Double Amount", "formula": "Amount * 2"}})"));
  steps.push_back(Json::parse(R"({"type": "dsl", "params": {"code": "column big = double_amount > 1000"}})"));
  set_steps(etl_id, steps);
  // Shifts the amounts to 1 through 1000, so a store that kept its old rows would be noticed.
  sql("UPDATE " + source_table() + " SET amount = amount + 1");

  std::mutex m;
  std::vector<std::pair<int, std::string>> seen;
  // The observer is called while the task runs, not from this code, hence the lock. Reading seen
  // later needs none, as update() returns after the task has finished.
  set_update_progress_observer([&](const std::string&, int p, const std::string& message) {
    std::lock_guard guard(m);
    seen.emplace_back(p, message);
  });
  Json task = update(etl_id);
  ASSERT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["type"], "etl_update");
  EXPECT_EQ(task["description"], "ETL Güncelle: " + source_table());
  EXPECT_EQ(task["result"], Json::parse(R"({"updated_rows": 25000})"));
  std::vector<int> progress;
  for (const auto& [p, message] : seen) progress.push_back(p);
  // The last stretch, from 60 to 100, is shared out by rows written in parts of 10,000. Before the
  // parts these are 0, 10,000 and 20,000 of 25,000 rows, so 60, 60 + 16 = 76 and 60 + 32 = 92. The
  // writing ends at 100, and the task's closing message reports 100 once more.
  EXPECT_EQ(progress, (std::vector<int>{0, 10, 20, 40, 50, 60, 60, 76, 92, 100, 100})) << ::testing::PrintToString(seen);
  // Counts in the task's language's marks.
  if (seen.size() == 11) {
    // Indexing is guarded by the size, because the failed EXPECT above would not stop the test.
    // The dot in 25.000 groups thousands.
    EXPECT_EQ(seen[6].second, "Parça 1/3 (0/25.000)");
    EXPECT_EQ(seen[7].second, "Parça 2/3 (10.000/25.000)");
    EXPECT_EQ(seen[9].second, "Tamamlandı (25.000/25.000)");
    EXPECT_EQ(seen[10].second, t("progress_modal.completed_title") + ": 25.000 " + t("progress_modal.rows_upserted"));
  }

  // The count stays at 25,000, so matching ids were overwritten and not added again. The smallest
  // amount is 0 + 1, and the largest double is 2 * (999 + 1) = 2000.
  EXPECT_EQ(rows("SELECT COUNT(*), MIN(amount), MAX(double_amount) FROM " + table), Json::parse("[[25000, 1.0, 2000.0]]"));
  // For id 999 the date is 999 % 365 = 269 days after 1 January 2024, which is 26 September in a
  // leap year. Its amount is 1000, so double_amount is 2000 and big is true.
  EXPECT_EQ(rows("SELECT order_date, big FROM " + table + " WHERE id = 999"), Json::parse(R"([["26.09.2024", true]])"));
  Json stored_etl = last_dataset();
  ASSERT_TRUE(stored_etl.is_object());
  EXPECT_EQ(stored_etl["row_count"], 25000);
  EXPECT_TRUE(stored_etl["last_refreshed"].is_string());

  // The check before an update names a dropped source column.
  auto check = [&](const Json& body) { return client().post("/datasource/validate_etl_update", json_body(body)); };
  // Sent unchanged before and after the column is dropped, so the differing answers come from the
  // source table alone.
  const Json request{{"etl_id", etl_id}, {"subject_id", 5}, {"connection_id", source_}, {"tables", {source_table()}}};
  auto fine = check(request);
  ASSERT_EQ(fine.status(), 200) << fine.body();
  EXPECT_EQ(fine.json()["valid"], true) << fine.body();
  sql("ALTER TABLE " + source_table() + " DROP COLUMN region");
  auto dropped = check(request);
  ASSERT_EQ(dropped.status(), 200);
  EXPECT_EQ(dropped.json()["valid"], false);
  // No step reads region, yet it counts as missing. double_amount and big, which the steps make
  // themselves, are not expected from the source.
  EXPECT_EQ(dropped.json()["missing_columns"], Json::parse(R"(["region"])"));
  EXPECT_EQ(dropped.json()["error"], "Eksik kolonlar: region");
  // A body of the wrong shape is refused with 400, including tables given as a plain string
  // instead of an array. A well-formed request for an unknown dataset gets 404 below.
  for (const Json& bad : {Json::array({1}), Json("x"), Json{{"etl_id", etl_id}}, Json{{"etl_id", etl_id}, {"subject_id", 5}, {"connection_id", source_}, {"tables", source_table()}}})
    EXPECT_EQ(check(bad).status(), 400) << bad.dump();
  Json unknown = request;
  unknown["etl_id"] = "nope";
  EXPECT_EQ(check(unknown).status(), 404);
  Json no_table = request;
  no_table["tables"] = Json::array({""});
  EXPECT_EQ(check(no_table).json()["error"], "Tablo adı gerekli");
  Json broken = request;
  broken["tables"] = Json::array({"no_such_table"});
  // Just the prefix is compared, since the rest depends on what the failed read reports.
  EXPECT_THAT(check(broken).json()["error"].get<std::string>(), StartsWith("Dosya okuma hatası: "));

  // The check before a query change: the new SQL lacks the date column a step reads.
  const Json query_id = stored_etl["source_query_id"];
  // Asks whether the query behind the dataset could be replaced by the given SQL; the id comes
  // from the dataset's source_query_id.
  auto probe = [&](const std::string& text) {
    return client().post("/query_builder/validate_update", json_body({{"query_id", query_id}, {"sql", text}, {"connection_id", source_}}));
  };
  // Unlike the check before an update, this one looks at the columns the steps read. The new SQL
  // lacks region as well, but the error names order_date alone, while amount for the calc step is
  // present. The trailing semicolon is accepted, and so is one between blanks further down.
  auto lost = probe("SELECT id, amount FROM " + source_table() + ";");
  ASSERT_EQ(lost.status(), 200) << lost.body();
  EXPECT_EQ(lost.json()["valid"], false);
  EXPECT_EQ(lost.json()["error"], "Kolon uyuşmazlığı tespit edildi:\ndataset '" + stored_etl["name"].get<std::string>() +
                                       "' için ETL'de kullanılan kaynak kolonlar eksik: order_date");
  EXPECT_EQ(probe("SELECT id, order_date, amount FROM " + source_table() + " ; ").json(), Json::parse(R"({"valid": true})"));
  EXPECT_THAT(probe("SELECT nope FROM " + source_table()).json()["error"].get<std::string>(), StartsWith("SQL Hatası: "));
  // No dataset uses this query id, so there is nothing to break. The answer is valid although
  // neither the SQL nor the connection could work, which means they are not tried.
  auto other = client().post("/query_builder/validate_update", json_body({{"query_id", "other"}, {"sql", "broken"}, {"connection_id", "x"}}));
  EXPECT_EQ(other.json(), Json::parse(R"({"valid": true})"));
  for (const Json& bad : {Json::array({1}), Json("x"), Json(nullptr), Json{{"query_id", query_id}, {"sql", ""}, {"connection_id", source_}}})
    EXPECT_EQ(client().post("/query_builder/validate_update", json_body(bad)).status(), 400) << bad.dump();

  // Switched off on the plug-in page, the plug-in proposes nothing for the next dataset.
  auto off = client().post("/api/plugins/toggle", json_body({{"plugin_id", "date_standardizer"}, {"is_active", false}}));
  ASSERT_EQ(off.status(), 200);
  sql("ALTER TABLE " + source_table() + " ADD COLUMN region text");
  // Checks the newest dataset; the earlier one keeps its steps.
  EXPECT_EQ(generate()["steps"], Json::array());
}

TEST_F(DatasetUpdate, FailuresEndTheTask) {
  Json etl = generate();
  ASSERT_TRUE(etl.is_object());
  const Json etl_id = etl["id"];
  struct Case {
    Json steps;
    // Null stands for the translated upsert_failed text, which is looked up when the case runs.
    const char* error;
  };
  // Three ways to fail: a step that exits its interpreter, one that leaves no rows to write, and a
  // formula with an unknown column. The delimiter j is needed where the code ends in a parenthesis
  // followed by a quote, which would close a plain raw string early.
  const Case cases[] = {
      {Json::parse(R"j([{"type": "python", "params": {"code": "raise SystemExit(2)"}}])j"), "SystemExit: 2"},
      {Json::parse(R"j([{"type": "python", "params": {"code": "df = df.head(0)"}}])j"), nullptr},
      {Json::parse(R"([{"type": "calc", "params": {"col_name": "x", "formula": "nope * 2"}}])"),
       "ETL adımları uygulanırken hata oluştu: İşlem hatası (calc): Unknown column: nope"},
  };
  // The cases share one dataset. That the second and third report their own errors shows that the
  // exit in the first did not take the task workers down with it.
  for (const Case& c : cases) {
    set_steps(etl_id, c.steps);
    Json task = update(etl_id);
    EXPECT_EQ(task["status"], "failed") << task.dump();
    EXPECT_THAT(task.value("error", std::string()), StartsWith(c.error ? c.error : t("progress_modal.upsert_failed"))) << task.dump();
  }
  // None of the failed updates may make the dataset look freshly loaded.
  EXPECT_EQ(last_dataset()["last_refreshed"], etl["last_refreshed"]);

  // On a request thread the exit ends that request alone; the next one is answered as usual.
  set_steps(etl_id, Json::parse(R"j([{"type": "python", "params": {"code": "raise SystemExit(2)"}}])j"));
  const Json check{{"etl_id", etl_id}, {"subject_id", 5}, {"connection_id", source_}, {"tables", {source_table()}}};
  // This check runs the steps while answering, so the exit surfaces as status 500 and not as a
  // failed task.
  EXPECT_EQ(client().post("/datasource/validate_etl_update", json_body(check)).status(), 500);
  // Takes the exiting step away, so the next request shows whether the server itself is still in
  // order.
  set_steps(etl_id, Json::array());
  auto after = client().post("/datasource/validate_etl_update", json_body(check));
  EXPECT_EQ(after.status(), 200);
  EXPECT_EQ(after.json()["valid"], true);

  // Besides a body that is no object, a missing index_columns and a null subject id are refused
  // with 400, before a task could be started.
  for (const Json& bad : {Json::array({1}), Json{{"etl_id", etl_id}, {"subject_id", 5}, {"connection_id", source_}, {"tables", {source_table()}}},
                          Json{{"etl_id", etl_id}, {"subject_id", nullptr}, {"connection_id", source_}, {"tables", {source_table()}}, {"index_columns", {"id"}}}})
    EXPECT_EQ(client().post("/datasource/update_etl", json_body(bad)).status(), 400) << bad.dump();
  // The empty body lacks the required fields, yet the answer is 401 and not 400: the role is
  // checked before the content.
  EXPECT_EQ(client("user").post("/datasource/update_etl", json_body(Json::object())).status(), 401);
}

// Uses AdminTest directly, as it needs neither the PostgreSQL table nor the store.
TEST_F(AdminTest, SubjectDatasetListNamesTheirQueries) {
  // The records hold the awkward cases. Query id q1 occurs twice and the later name wins, e2
  // points to a query that doesn't exist, and the query with id 7 has no name. The missing table
  // names and row counts must come back as an empty string and 0.
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [
    {"id": 3, "name": "A", "queries": [{"id": "q1", "name": "Eski"}, {"id": "q1", "name": "Yeni"}, {"id": 7}],
     "etl": [{"id": "e1", "name": "Bir", "source_query_id": "q1", "duckdb_table": "etl_3_a", "row_count": 12},
             {"id": "e2", "name": "İki", "source_query_id": "gone"},
             {"id": "e3", "name": "Üç", "source_query_id": "7"}]},
    {"id": "4", "name": "B"}]})")));
  // Subject ids match across types: the string 3 finds the number here, and below the number 4
  // finds the string. Subject 4 has no etl field, which gives an empty list, while an unknown
  // subject gives 404.
  auto res = client().post("/datasource/get_subject_etls", json_body({{"subject_id", "3"}}));
  ASSERT_EQ(res.status(), 200) << res.body();
  EXPECT_EQ(plain(res.json()), plain(Json::parse(R"({"success": true, "etls": [
    {"id": "e1", "name": "Bir", "query_name": "Yeni", "duckdb_table": "etl_3_a", "row_count": 12},
    {"id": "e2", "name": "İki", "query_name": "Bilinmiyor", "duckdb_table": "", "row_count": 0},
    {"id": "e3", "name": "Üç", "query_name": "Bilinmiyor", "duckdb_table": "", "row_count": 0}]})")));
  EXPECT_EQ(plain(client().post("/datasource/get_subject_etls", json_body({{"subject_id", 4}})).json()),
            plain(Json::parse(R"({"success": true, "etls": []})")));
  auto missing = client().post("/datasource/get_subject_etls", json_body({{"subject_id", 9}}));
  EXPECT_EQ(missing.status(), 404);
  EXPECT_EQ(plain(missing.json()), plain(Json{{"error", "Konu bulunamadı"}}));
  EXPECT_EQ(client("user").post("/datasource/get_subject_etls", json_body({{"subject_id", 3}})).status(), 401);
}

}  // namespace
}  // namespace vx::sources::admin::testing
