// Automatic dataset generation from the tables of an uploaded SQLite file: the endpoint's checks,
// one saved query and one "(Auto)" dataset per table whose rows reach the store, tables that
// fail or are empty, the plug-ins' proposed steps (and one that fails), identifier quoting per
// source dialect, and an unknown subject.
#include "admin_test_support.h"
#include "data/plugins/plugins.h"
#include "data/query_builder/source_identifiers.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/sql/sqlite_database.h"
#include "data/subjects/subject_admin.h"
#include "support/finished_task.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"
#include "support/test_services.h"

#include <libpq-fe.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vx::sources::admin::testing {
namespace {

// Posts dataset generation requests to the application and checks what the run leaves behind: the
// task record, the subject's saved queries and datasets, and the rows in the store. The usual path
// is to register a source, save a subject, post the request and wait for the task before reading
// results, because the work goes on in the background after the answer. Test and workers share the
// subjects file and the store, so the fixture gives each test its own store and lets the workers
// settle before giving it up. The quoting test needs none of this and calls the statement builder
// directly.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Adds a store directory to the emptied configuration and upload folders of the base class. Tests
// that read results after a post have to go through finished first.
class AutoGenerate : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // A connection left open on this thread would still belong to the earlier store, so it is
    // closed before the directory changes.
    store::close_thread_connection();
    store_dir_.emplace("vx-auto-etl-store");
    store::set_store_base_dir(store_dir_->path.string());
  }
  void TearDown() override {
    // Workers may still be using the store, so they are waited for before the connection is closed
    // and the directory setting is undone.
    test_support::settle_background_workers();
    store::close_thread_connection();
    // This undoes the setting alone; the directory object lives on until the fixture itself is
    // destroyed, after this method.
    store::set_store_base_dir(std::nullopt);
  }
  static Json finished(const std::string& task_id) { return test_support::finished_task(task_id); }
  // Counts in the store itself, so that the row_count written in a dataset's record can be checked
  // against the rows really there.
  static std::int64_t count(const std::string& table) {
    auto conn = store::get_connection();
    auto result = conn->query("SELECT COUNT(*) AS n FROM " + store::quote_identifier(table));
    return store::result_to_frame(result).column("n").ints().at(0);
  }
  // An uploaded SQLite file saved as a source.
  std::string sqlite_upload(const std::string& script) {
    // The name has the form of an uploaded file: 32 hex digits, an underscore and the file's own
    // name. It is fixed, so a second call within one test would open the same database again.
    const fs::path path = uploads() / "0123456789abcdef0123456789abcdef_shop.db";
    // SetUp removes the DataSet folder, and SQLite creates a missing file but not a missing
    // folder.
    fs::create_directories(path.parent_path());
    {
      // The inner block ends the handle's life before the file is registered and read by the run.
      vx::sql::sqlite::Database db(path);
      db.exec(script);
    }
    // No name is given, so the connection is called "sqlite kaynağı", the ending of the labels
    // expected below.
    return stored("sqlite", Json{{"database", path.string()}});
  }
  std::optional<test_support::TempDir> store_dir_;
};

TEST_F(AutoGenerate, OneSavedQueryPerTableAndOneDatasetPerTableWithRows) {
  // The tables differ in what can go wrong: orders has a NULL, "Sales 2024" needs quoting for its
  // own name and for a column with quotes in it, and empty_one has no rows. The request also asks
  // for nope, which does not exist.
  const std::string source = sqlite_upload(
      "CREATE TABLE orders (id INTEGER PRIMARY KEY, amount REAL);"
      "INSERT INTO orders VALUES (1, 10.5), (2, 20), (3, NULL);"
      "CREATE TABLE \"Sales 2024\" (region TEXT, \"say \"\"hi\"\"\" INTEGER);"
      "INSERT INTO \"Sales 2024\" VALUES ('Ege', 1), ('Marmara', 2);"
      "CREATE TABLE empty_one (x INTEGER);");
  // The subject's id is the text "7" here and the number 7 in the request, so the two have to
  // match across types. The query old shows that generation adds to the list and does not replace
  // it.
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": "7", "name": "Satış", "queries": [{"id": "old"}]}]})")));

  auto res = client().post("/datasource/auto_generate_etl",
                           json_body({{"connection_id", source}, {"subject_id", 7}, {"tables", {"orders", "Sales 2024", "empty_one", "nope"}}}));
  ASSERT_EQ(res.status(), 200) << res.body();
  const Json answer = res.json();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["message"], "4 tablo için veri seti oluşturma başlatıldı.");
  const Json task = finished(answer["task_id"].get<std::string>());
  ASSERT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["type"], "auto_etl");
  EXPECT_EQ(task["description"], "Auto ETL: 4 tablo");
  EXPECT_EQ(task["total_steps"], 4);
  // Dataset ids are made during the run, so they are read from the saved subject and then compared
  // with the ones in the task's result.
  const Json made = subjects::load_subjects()[0]["etl"];
  ASSERT_EQ(made.size(), 2u) << made.dump();
  // The answer names the datasets made, so the page can lead on to a chart of them.
  EXPECT_EQ(plain(task["result"]),
            plain(Json{{"created_count", 2}, {"total_tables", 4}, {"subject_id", "7"},
                       {"datasets", Json::array({{{"id", made[0]["id"]}, {"name", "orders (Otomatik) · sqlite kaynağı"}},
                                                 {{"id", made[1]["id"]}, {"name", "Sales 2024 (Otomatik) · sqlite kaynağı"}}})}}));
  // The message gives datasets made over tables asked for: empty_one and nope count towards the 4
  // but not towards the 2.
  EXPECT_EQ(task["message"], t("progress_modal.completed_title") + ": 2/4 tablo");
  EXPECT_EQ(task["current_step"], 3);  // the last table made no dataset

  const Json subject = subjects::load_subjects()[0];
  const Json& queries = subject["queries"];
  // One earlier query plus one for each of the four tables, including the two that gave no
  // dataset.
  ASSERT_EQ(queries.size(), 5u);  // the earlier one stays first
  EXPECT_EQ(queries[0]["id"], "old");
  std::vector<std::string> names, sqls;
  // Starts at 1 to pass over the earlier query.
  for (std::size_t i = 1; i < queries.size(); ++i) {
    names.push_back(queries[i]["name"]);
    sqls.push_back(queries[i]["sql"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Auto_orders", "Auto_Sales 2024", "Auto_empty_one", "Auto_nope"}));
  EXPECT_EQ(sqls, (std::vector<std::string>{"SELECT * FROM \"orders\"", "SELECT * FROM \"Sales 2024\"",
                                            "SELECT * FROM \"empty_one\"", "SELECT * FROM \"nope\""}));
  // Members keep the order they were written in, so this checks order as well as presence.
  EXPECT_EQ(keys_of(queries[1]), (std::vector<std::string>{"id", "name", "sql", "diagram_data", "created_at", "created_by"}));
  // The diagram is empty but still names the connection, which ties the saved query to its source.
  EXPECT_EQ(plain(queries[1]["diagram_data"]), plain(Json{{"connectionId", source}, {"nodes", Json::array()}, {"links", Json::array()}}));

  const Json& etls = subject["etl"];
  ASSERT_EQ(etls.size(), 2u);
  EXPECT_EQ(keys_of(etls[0]), (std::vector<std::string>{"id", "name", "source_query_id", "steps", "duckdb_table", "row_count",
                                                         "created_at", "created_by", "last_refreshed", "is_auto_generated",
                                                         "label"}));
  // The stored name leaves the connection out; the label adds it after the dot.
  EXPECT_EQ(etls[0]["name"], "orders (Otomatik)");
  EXPECT_EQ(etls[0]["label"], "orders (Otomatik) · sqlite kaynağı");
  // This link leads from the dataset back to the query saved for the same table.
  EXPECT_EQ(etls[0]["source_query_id"], queries[1]["id"]);
  // The row whose amount is NULL counts like the others.
  EXPECT_EQ(etls[0]["row_count"], 3);
  EXPECT_EQ(etls[0]["steps"], Json::array());
  EXPECT_EQ(etls[0]["is_auto_generated"], true);
  EXPECT_EQ(etls[1]["name"], "Sales 2024 (Otomatik)");
  EXPECT_EQ(etls[1]["row_count"], 2);
  // The store table's name begins with the subject's id, 7 here. The rest is not fixed, so just
  // the prefix is tested.
  EXPECT_EQ(etls[1]["duckdb_table"].get<std::string>().rfind("etl_7_", 0), 0u);
  EXPECT_EQ(count(etls[0]["duckdb_table"]), 3);
  EXPECT_EQ(count(etls[1]["duckdb_table"]), 2);
}

// Two connections whose files hold a table of the same name give two datasets of one stored
// name; their labels carry the connection names.
TEST_F(AutoGenerate, SameNamedTablesOfTwoConnectionsAreToldApartByTheirLabels) {
  const std::string first = sqlite_upload("CREATE TABLE satislar (x INTEGER); INSERT INTO satislar VALUES (1);");
  // The path is read back from the registry so that both connections open the very same file. The
  // data then cannot be what tells the two datasets apart.
  const Json path = load_db_config()["sqlite"]["connections"][0]["database"];
  // A name is given here, so stored does not fill in its default.
  const std::string second = stored("sqlite", Json{{"name", "Şube B"}, {"database", path}});
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 3, "name": "S"}]})")));
  // Waiting for each task before the next post keeps the datasets in a known order, the first
  // connection's at index 0.
  for (const std::string& source : {first, second}) {
    auto res = client().post("/datasource/auto_generate_etl",
                             json_body({{"connection_id", source}, {"subject_id", 3}, {"tables", {"satislar"}}}));
    ASSERT_EQ(finished(res.json()["task_id"].get<std::string>())["status"], "completed");
  }
  const Json etls = subjects::load_subjects()[0]["etl"];
  ASSERT_EQ(etls.size(), 2u);
  EXPECT_EQ(etls[0]["name"], "satislar (Otomatik)");
  EXPECT_EQ(etls[1]["name"], "satislar (Otomatik)");
  EXPECT_EQ(etls[0]["label"], "satislar (Otomatik) · sqlite kaynağı");
  EXPECT_EQ(etls[1]["label"], "satislar (Otomatik) · Şube B");
}

// A CSV file and a workbook of one name give datasets whose names tell them apart by the file's
// type, wherever a page lists datasets by name; in the words of the reader who ran it.
TEST_F(AutoGenerate, FilesOfOneNameAreToldApartByTheirType) {
  // Both runs ask for the table satislar: for the CSV that is the file name without the hex digits
  // and the extension, for the workbook it is the name of the sheet.
  const fs::path csv = uploads() / "0123456789abcdef0123456789abcdef_satislar.csv";
  vx::test_support::write_file(csv, "sehir,tutar\nIzmir,10\nBursa,7\n");
  const fs::path xlsx = uploads() / "fedcba9876543210fedcba9876543210_satislar.xlsx";
  lxw_workbook* wb = workbook_new(xlsx.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "satislar");
  worksheet_write_string(ws, 0, 0, "sehir", nullptr);
  worksheet_write_string(ws, 1, 0, "Izmir", nullptr);
  // libxlsxwriter writes the file and frees the workbook in this call, so it has to succeed before
  // the file is registered.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 3, "name": "S"}]})")));
  // Both files are stored under the excel provider, so the provider cannot tell them apart; the
  // type in the dataset's name has to come from the file.
  const std::pair<std::string, std::string> runs[] = {{stored("excel", Json{{"name", "CSV"}, {"database", csv.string()}}), "tr"},
                                                      {stored("excel", Json{{"name", "Kitap"}, {"database", xlsx.string()}}), "en"}};
  for (const auto& [source, lang] : runs) {
    // The reader's language at the time of the run goes into the stored name: "Otomatik" for the
    // first run, "Auto" for the second.
    auto res = client("admin", lang).post("/datasource/auto_generate_etl",
                                          json_body({{"connection_id", source}, {"subject_id", 3}, {"tables", {"satislar"}}}));
    const Json task = finished(res.json()["task_id"].get<std::string>());
    ASSERT_EQ(task["status"], "completed") << task.dump();
  }
  const Json etls = subjects::load_subjects()[0]["etl"];
  ASSERT_EQ(etls.size(), 2u) << etls.dump();
  EXPECT_EQ(etls[0]["name"], "satislar (CSV, Otomatik)");
  EXPECT_EQ(etls[1]["name"], "satislar (XLSX, Auto)");
}

// A table of more rows than one chunk of the stream goes through the steps the plug-ins propose
// for its columns; a proposed step that fails leaves the dataset with the rows as loaded, no
// step recorded and the failure in the log.
TEST_F(AutoGenerate, ProposedStepsRunOverEveryChunkAndAFailingOneLeavesTheRowsAsLoaded) {
  // The counter gives ids 1 to 120000. The brackets around i % 365 are needed because || binds
  // tighter than % in SQLite. For the last row 120000 % 365 is 280, and 280 days after 2024-01-01
  // is 2024-10-07, the day the cases below look for.
  const std::string source = sqlite_upload(
      "CREATE TABLE events (id INTEGER PRIMARY KEY, day TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120000) "
      "INSERT INTO events SELECT i, date('2024-01-01', '+' || (i % 365) || ' days') FROM n;");
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 1, "name": "S"}]})")));
  std::error_code ec;
  // Clears the folder first, so that date_standardizer is the one plug-in there and a recorded
  // step can come from nowhere else.
  fs::remove_all(plugins::plugins_dir(), ec);
  // The settings file shares its base name with the code file written in the loop, and its flag
  // lets the plug-in take part in automatic runs.
  test_support::write_file(plugins::plugins_dir() / "date_standardizer.json", R"({"run_on_auto_etl": true})");
  // Picks the row by its id, since a store table promises no row order without an ORDER BY.
  auto day_of_row = [](const Json& dataset, int id) {
    auto conn = store::get_connection();
    auto result = conn->query("SELECT day FROM " + store::quote_identifier(dataset["duckdb_table"].get<std::string>()) +
                              " WHERE id = " + std::to_string(id));
    return std::string(store::result_to_frame(result).column("day").str(0));
  };
  // The cases differ in one line of Python, indented by eight spaces so that it falls inside run.
  // last_day is the day of row 120000, far past the first chunk: 07.10.2024 shows that the step
  // reached it, 2024-10-07 that the row is as loaded.
  struct Case {
    const char* name;
    const char* plugin;  // the plug-in's code
    std::size_t steps;   // recorded with the dataset
    const char* last_day;
    bool logged;
  } cases[] = {
      {"a step that runs", "        df[params['date_column']] = pd.to_datetime(df[params['date_column']]).dt.strftime('%d.%m.%Y')\n",
       1, "07.10.2024", false},
      {"a step that fails", "        raise ValueError('bozuk tarih')\n", 0, "2024-10-07", true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The code is written anew under the same file name for each case, so the second run must use
    // the new text and not a copy kept from the first.
    test_support::write_file(plugins::plugins_dir() / "date_standardizer.py",
                             std::string("import pandas as pd\n"
                                         "class DateStandardizer:\n"
                                         "    def run(self, df, params=None):\n") +
                                 c.plugin + "        return df\n");
    // Discards what was printed so far, so that the lines taken after the task belong to this run.
    env()->take_lines();
    auto res = client().post("/datasource/auto_generate_etl",
                             json_body({{"connection_id", source}, {"subject_id", 1}, {"tables", {"events"}}}));
    ASSERT_EQ(res.status(), 200);
    const Json task = finished(res.json()["task_id"].get<std::string>());
    const std::vector<std::string> printed = env()->take_lines();
    ASSERT_EQ(task["status"], "completed") << task.dump();
    EXPECT_EQ(task["result"]["created_count"], 1);
    // Both runs add to the same subject, so the dataset of case i stands at index i.
    const Json dataset = subjects::load_subjects()[0]["etl"][i];
    EXPECT_EQ(dataset["row_count"], 120000);
    EXPECT_EQ(count(dataset["duckdb_table"]), 120000);
    // A failed step must not be recorded, or the dataset would claim a change that its rows do not
    // show.
    EXPECT_EQ(dataset["steps"].size(), c.steps) << dataset["steps"].dump();
    EXPECT_EQ(day_of_row(dataset, 120000), c.last_day);
    // Checked both ways: the line must be there for the step that fails and absent for the one
    // that runs.
    EXPECT_EQ(std::any_of(printed.begin(), printed.end(),
                          [](const std::string& line) { return line.starts_with("Auto ETL Plugin Error for events: "); }),
              c.logged);
  }
  // A plug-in left here could propose its steps in the runs of later tests.
  fs::remove_all(plugins::plugins_dir(), ec);
}

// An uploaded file's column whose values change kind past the first chunk of the stream (whole
// numbers, then a text, then missing values) still gives its dataset, every row in it.
TEST_F(AutoGenerate, AColumnThatChangesKindPastTheFirstChunkStillGivesItsDataset) {
  // The column value has no declared type, so SQLite keeps each value in its own kind. Rows hold i
  // * 3, except the text 'yok' at 70000 and NULL from 120001 on, which makes 10000 missing values
  // at the end.
  const std::string source = sqlite_upload(
      "CREATE TABLE readings (id INTEGER PRIMARY KEY, value);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 130000) "
      "INSERT INTO readings SELECT i, CASE WHEN i = 70000 THEN 'yok' WHEN i > 120000 THEN NULL ELSE i * 3 END FROM n;");
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 1, "name": "S"}]})")));
  auto res = client().post("/datasource/auto_generate_etl",
                           json_body({{"connection_id", source}, {"subject_id", 1}, {"tables", {"readings"}}}));
  ASSERT_EQ(res.status(), 200);
  const Json task = finished(res.json()["task_id"].get<std::string>());
  ASSERT_EQ(task["status"], "completed") << task.dump();
  // A table that fails is skipped while the task still completes, so the status alone would not
  // show that the dataset was made.
  EXPECT_EQ(task["result"]["created_count"], 1) << task.dump();
  const Json etls = subjects::load_subjects()[0]["etl"];
  ASSERT_EQ(etls.size(), 1u);
  EXPECT_EQ(etls[0]["row_count"], 130000);
  EXPECT_EQ(count(etls[0]["duckdb_table"]), 130000);
}

TEST_F(AutoGenerate, RefusalsAndAnUnknownSubject) {
  const std::string source = sqlite_upload("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);");
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 1, "name": "S"}]})")));
  // Kept as raw text, so that a later comparison also notices a rewrite that changes nothing but
  // the layout.
  const std::string before = os::read_file(env()->config_dir() / "subjects.json");
  const std::size_t tasks_before = tasks::etl_task_tracker().size();
  // Each body lacks one of the three parts: the connection is absent or blank, the subject absent,
  // null or blank, the table list absent or empty.
  for (const Json& body : {Json{{"subject_id", 1}, {"tables", {"t"}}}, Json{{"connection_id", ""}, {"subject_id", 1}, {"tables", {"t"}}},
                           Json{{"connection_id", source}, {"tables", {"t"}}}, Json{{"connection_id", source}, {"subject_id", nullptr}, {"tables", {"t"}}},
                           Json{{"connection_id", source}, {"subject_id", ""}, {"tables", {"t"}}},
                           Json{{"connection_id", source}, {"subject_id", 1}}, Json{{"connection_id", source}, {"subject_id", 1}, {"tables", Json::array()}}}) {
    auto res = client().post("/datasource/auto_generate_etl", json_body(body));
    EXPECT_EQ(res.status(), 400) << body.dump();
    EXPECT_EQ(plain(res.json()), plain(Json{{"error", t("common.missing_info")}}));
  }
  // A refusal has to come before a task is registered, so the number of tasks stays the same.
  EXPECT_EQ(tasks::etl_task_tracker().size(), tasks_before);

  // An unknown subject is not refused at the request: the answer is 200, and the task then ends as
  // failed.
  auto res = client().post("/datasource/auto_generate_etl", json_body({{"connection_id", source}, {"subject_id", 9}, {"tables", {"t"}}}));
  ASSERT_EQ(res.status(), 200);
  const Json task = finished(res.json()["task_id"].get<std::string>());
  EXPECT_EQ(task["status"], "failed");
  EXPECT_EQ(task["error"], t("progress_modal.subject_not_found"));
  // Neither the refusals nor the failed run may have saved a query on the way.
  EXPECT_EQ(os::read_file(env()->config_dir() / "subjects.json"), before);
}

TEST_F(AutoGenerate, ASubjectEditDuringTheRunSurvivesItsWrites) {
  const auto pg = vx::testing::test_server("PG");
  // Without a server the test fails with a message; it is not skipped.
  ASSERT_TRUE(pg) << vx::testing::missing_server_message("PG");
  // A view that takes its time, so that the edit falls between the run's start and its write.
  const std::string conninfo = "host=" + pg->host + " port=" + pg->port + " dbname=" + pg->database + " user=" + pg->user +
                               " password=" + pg->password;
  PGconn* c = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  // pg_sleep in the FROM list yields a single row, so the join keeps the rows of orders as they
  // are and adds one wait of 0.4 seconds. OR REPLACE allows for a view left by an earlier run.
  PGresult* r = PQexec(c, "CREATE OR REPLACE VIEW slow_orders AS SELECT o.* FROM orders o, pg_sleep(0.4)");
  // The error text belongs to the result, so this check comes before PQclear.
  ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  const std::string source = stored("postgresql", Json{{"server", pg->host}, {"port", pg->port}, {"database", pg->database},
                                                       {"username", pg->user}, {"password", pg->password}});
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 1, "name": "S"}]})")));

  // slow_orders is first in the list, so the run meets the slow view before customers.
  auto res = client().post("/datasource/auto_generate_etl",
                           json_body({{"connection_id", source}, {"subject_id", 1}, {"tables", {"slow_orders", "customers"}}}));
  ASSERT_EQ(res.status(), 200);
  // 150 ms gives the run time to start, while the view still holds it for the rest of its 400 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(subjects::edit_subject("1", "Satış", "yeni", "1", std::nullopt).outcome, subjects::WriteOutcome::saved);
  const Json task = finished(res.json()["task_id"].get<std::string>());
  ASSERT_EQ(task["status"], "completed") << task.dump();
  const Json subject = subjects::load_subjects()[0];
  // A run that wrote back the subject as read at its start would bring back the name S and lose
  // the description. Its queries and datasets have to be added to the subject as it is saved at
  // that moment.
  EXPECT_EQ(subject["name"], "Satış");
  EXPECT_EQ(subject["description"], "yeni");
  EXPECT_EQ(subject["queries"].size(), 2u);
  ASSERT_EQ(subject["etl"].size(), 2u);
  // The count matches the three rows of orders: the sleeping join neither drops nor repeats any.
  EXPECT_EQ(subject["etl"][0]["row_count"], 3);
  EXPECT_EQ(subject["queries"][0]["sql"], "SELECT * FROM \"slow_orders\"");
}

// A dot parts schema from table, and each part is quoted by itself. The sign that closes a quoted
// name is doubled inside it: say "hi" becomes "say ""hi""", and in SQL Server's brackets a]b c
// becomes [a]]b c]. Spaces and hyphens need no more than the quotes.
TEST(SourceIdentifiers, EachPartQuotedInTheSourcesDialect) {
  struct Case {
    const char* provider;
    const char* table;
    const char* statement;
  } cases[] = {
      {"postgresql", "Orders", "SELECT * FROM \"Orders\""},
      {"postgresql", "sales.2024", "SELECT * FROM \"sales\".\"2024\""},
      {"sqlite", "say \"hi\"", "SELECT * FROM \"say \"\"hi\"\"\""},
      {"mysql", "sales-2024", "SELECT * FROM `sales-2024`"},
      {"mariadb", "shop.a`b", "SELECT * FROM `shop`.`a``b`"},
      {"mssql", "dbo.a]b c", "SELECT * FROM [dbo].[a]]b c]"},
  };
  for (const Case& c : cases) EXPECT_EQ(query_builder::select_all_statement(c.provider, c.table), c.statement) << c.provider;
}

// A reader of English reads the run's last word in English.
TEST_F(AutoGenerate, AnEnglishReaderReadsTheRunInEnglish) {
  // orders has rows and nope does not exist, so one dataset of two is expected in the message.
  const std::string source = sqlite_upload("CREATE TABLE orders (id INTEGER); INSERT INTO orders VALUES (1), (2);");
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 3, "name": "S"}]})")));
  // The last message is written by the background task, after this request has been answered, so
  // the reader's language has to travel with the task.
  auto res = client("admin", "en").post("/datasource/auto_generate_etl",
                                        json_body({{"connection_id", source}, {"subject_id", 3}, {"tables", {"orders", "nope"}}}));
  const Json task = finished(res.json()["task_id"].get<std::string>());
  ASSERT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["message"], "Completed: 1/2 tables");
}

// The start message counts the tables in the reader's words: one table, or more.
TEST_F(AutoGenerate, TheStartMessageCountsTheTables) {
  const std::string source = sqlite_upload("CREATE TABLE orders (id INTEGER); INSERT INTO orders VALUES (1);");
  ASSERT_TRUE(subjects::save_subjects_data(Json::parse(R"({"subjects": [{"id": 3, "name": "S"}]})")));
  struct Case {
    const char* lang;
    Json tables;
    const char* message;
  };
  // Braces around a single name make a list of one, not a text. nope counts although it does not
  // exist, because the message gives the number of tables asked for. English needs "table" and
  // "tables", while the Turkish noun stays the same after a number.
  const Case cases[] = {
      {"en", {"orders"}, "Dataset generation started for 1 table."},
      {"en", {"orders", "nope"}, "Dataset generation started for 2 tables."},
      {"tr", {"orders"}, "1 tablo için veri seti oluşturma başlatıldı."},
      {"tr", {"orders", "nope"}, "2 tablo için veri seti oluşturma başlatıldı."},
  };
  for (const Case& c : cases) {
    auto res = client("admin", c.lang).post("/datasource/auto_generate_etl",
                                            json_body({{"connection_id", source}, {"subject_id", 3}, {"tables", c.tables}}));
    ASSERT_EQ(res.status(), 200) << res.body();
    EXPECT_EQ(res.json()["message"], c.message) << c.lang;
    // The outcome does not matter here; waiting keeps this run from still writing when the next
    // case starts.
    finished(res.json()["task_id"].get<std::string>());
  }
}

}  // namespace
}  // namespace vx::sources::admin::testing
