// Saving a query as a dataset: the endpoint's checks, the background run against real SQLite
// and PostgreSQL sources (a new raw dataset, the refresh of the one the query already feeds,
// every failure path), the zero-row probe text, and saves running beside a subject edit.
#include "data/etl/statistics_store.h"
#include "data/query_builder/admin/save_query.h"
#include "data/query_builder/source_identifiers.h"
#include "data/query_builder/source_query.h"
#include "data/subjects/subject_admin.h"
#include "data/plugins/plugins.h"
#include "qb_test_support.h"
#include "support/fixture_files.h"
#include "support/log_lines.h"

#include <future>

namespace vx::query_builder::admin::testing {
namespace {

// Drops member order from a comparison. Where the order itself is the rule, the tests compare
// keys_of() instead.
nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Creates 1500 rows with ids 1 to 1500, so a WHERE on the id gives a known row count: id <= 10
// leaves 10 rows.
constexpr const char* kOrders =
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, amount REAL, note TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
    "INSERT INTO orders SELECT i, i * 1.5, 'n' || i FROM n;";

class SaveQuery : public QueryBuilderTest {
 protected:
  // The smallest diagram a save accepts. The source is taken from connectionId, so a diagram
  // without it fails in the background task even if the SQL is fine.
  static Json diagram(const std::string& connection_id) {
    return Json{{"connectionId", connection_id}, {"nodes", Json::array()}, {"links", Json::array()}};
  }
  // Posts a save and returns the task's record once it has finished.
  static Json save_and_wait(Json body) {
    auto res = client().post("/query_builder/save_query", json_body(std::move(body)));
    // Status 200 and "success" only mean that the task was started. A bad query or connection
    // passes these checks and shows up in the returned record's status and error, so callers must
    // look there.
    EXPECT_EQ(res.status(), 200) << res.body();
    const Json answer = res.json();
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["message"], "İşlem başlatıldı...");
    return finished(answer["task_id"].get<std::string>());
  }
  // Loads the subjects anew on each call, so a test sees the latest write. The index is the
  // position in the list, not the subject's id, and at() throws when there is no such entry.
  static Json subject(std::size_t i) { return subjects::load_subjects().at(i); }
};

// Follows one query through three saves: new, saved again under its id, and saved with an id that
// does not exist. The first creates a dataset, the second reuses it, and the third makes a second
// query with a dataset of its own.
TEST_F(SaveQuery, TheFirstSaveBuildsTheRawDatasetAndTheNextOneRefreshesIt) {
  const std::string source = sqlite_source("shop.db", kOrders);
  write_subjects(Json::parse(R"([{"id": "7", "name": "Satış", "etl": []}])"));

  // The subject is stored with the string id "7" but asked for by the number 7, and the later
  // saves send the string. Both forms must find it.
  Json task = save_and_wait({{"subject_id", 7}, {"name", "Siparişler"}, {"sql", "SELECT * FROM orders;"}, {"diagram_data", diagram(source)}});
  ASSERT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["type"], "save_query");
  EXPECT_EQ(task["description"], "Save Query: Siparişler");
  EXPECT_EQ(task["total_steps"], 100);
  EXPECT_EQ(task["progress"], 100);
  EXPECT_EQ(task["message"], t("query_builder.task_completed"));
  Json s = subject(0);
  ASSERT_EQ(s["queries"].size(), 1u);
  const Json query = s["queries"][0];
  EXPECT_EQ(keys_of(query), (std::vector<std::string>{"id", "name", "sql", "diagram_data", "created_at", "created_by"}));
  // The task's result hands back the new query's id. A later save has to send it as query_id to
  // update this query instead of adding another.
  EXPECT_EQ(plain(task["result"]), plain(Json{{"query_id", query["id"]}}));
  EXPECT_EQ(query["sql"], "SELECT * FROM orders;");
  EXPECT_EQ(query["created_by"], 1);
  ASSERT_EQ(s["etl"].size(), 1u);
  const Json dataset = s["etl"][0];
  // The member order is part of the check. The last one, is_auto_generated, marks the dataset that
  // the next save of this query will rebuild.
  EXPECT_EQ(keys_of(dataset), (std::vector<std::string>{"id", "name", "source_query_id", "steps", "duckdb_table", "row_count",
                                                         "created_at", "created_by", "last_refreshed", "is_auto_generated"}));
  EXPECT_EQ(dataset["name"], "Siparişler (Ham Veri)");
  EXPECT_EQ(dataset["source_query_id"], query["id"]);
  EXPECT_EQ(dataset["steps"], Json::array());
  EXPECT_EQ(dataset["row_count"], 1500);
  std::string id = dataset["id"];
  // The hyphens are replaced before the id is cut to eight characters. An id "ab-cdef-12" would
  // become "ab_cdef_12" and give the table "etl_7_ab_cdef_".
  std::replace(id.begin(), id.end(), '-', '_');
  EXPECT_EQ(dataset["duckdb_table"], "etl_7_" + id.substr(0, 8));
  EXPECT_EQ(count(dataset["duckdb_table"]), 1500);
  // The row count is kept in three places, namely the dataset record, the table itself and the
  // statistics under the dataset's id, and they have to agree after a build.
  const auto stats = etl::get_etl_statistics(dataset["id"]);
  ASSERT_TRUE(stats);
  EXPECT_EQ((*stats)["row_count"], 1500);

  // Saved again as the same query: the same dataset and table, rebuilt and renamed.
  task = save_and_wait({{"subject_id", "7"}, {"name", "Büyük siparişler"}, {"sql", "SELECT * FROM orders WHERE id <= 10"},
                        {"diagram_data", diagram(source)}, {"query_id", query["id"]}});
  ASSERT_EQ(task["status"], "completed") << task.dump();
  s = subject(0);
  ASSERT_EQ(s["queries"].size(), 1u);
  const Json updated = s["queries"][0];
  // An update keeps the creation members where they were and adds updated_at and updated_by behind
  // them.
  EXPECT_EQ(keys_of(updated), (std::vector<std::string>{"id", "name", "sql", "diagram_data", "created_at", "created_by",
                                                         "updated_at", "updated_by"}));
  EXPECT_EQ(updated["id"], query["id"]);
  EXPECT_EQ(updated["created_at"], query["created_at"]);
  EXPECT_EQ(updated["name"], "Büyük siparişler");
  ASSERT_EQ(s["etl"].size(), 1u);
  EXPECT_EQ(s["etl"][0]["id"], dataset["id"]);
  EXPECT_EQ(s["etl"][0]["duckdb_table"], dataset["duckdb_table"]);
  EXPECT_EQ(s["etl"][0]["name"], "Büyük siparişler (Ham Veri)");
  EXPECT_EQ(s["etl"][0]["row_count"], 10);
  // The table is replaced and not appended to: 10 rows, where adding to the old ones would give
  // 1510.
  EXPECT_EQ(count(dataset["duckdb_table"]), 10);

  // An id the subject does not hold makes a new query with a new id.
  task = save_and_wait({{"subject_id", "7"}, {"name", "Yeni"}, {"sql", "SELECT id FROM orders"}, {"diagram_data", diagram(source)},
                        {"query_id", "not-there"}});
  ASSERT_EQ(task["status"], "completed");
  EXPECT_NE(task["result"]["query_id"], "not-there");
  // The new query has no dataset yet, so a second one is created beside the first and both lists
  // grow to two.
  EXPECT_EQ(subject(0)["queries"].size(), 2u);
  EXPECT_EQ(subject(0)["etl"].size(), 2u);
}

// The dataset's steps on the streamed rows (chunks of 50,000): a proposed plug-in step on each
// chunk; a group by, or a python step, once on the whole result.
TEST_F(SaveQuery, StepsReplayPerChunkAndOnTheWholeResultWhenTheyNeedIt) {
  // With chunks of 50,000, these 120,000 rows arrive in three: 50,000, 50,000 and 20,000. That
  // makes a step run on each chunk distinguishable from one run on the whole result.
  const std::string source = sqlite_source("events.db",
      "CREATE TABLE events (id INTEGER PRIMARY KEY, day TEXT, grp INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120000) "
      "INSERT INTO events SELECT i, date('2024-01-01', '+' || (i % 365) || ' days'), i % 3 FROM n;");
  std::error_code ec;
  // Starts from an empty plug-in directory, since a plug-in left there could be proposed too and
  // the dataset would have more than the one step expected.
  fs::remove_all(plugins::plugins_dir(), ec);
  // Rewrites the column named in its parameters as day.month.year, so a converted value such as
  // 07.10.2024 is easy to tell from the source's 2024-10-07.
  test_support::write_file(plugins::plugins_dir() / "date_standardizer.py",
                           "import pandas as pd\n"
                           "class DateStandardizer:\n"
                           "    def run(self, df, params=None):\n"
                           "        df[params['date_column']] = pd.to_datetime(df[params['date_column']]).dt.strftime('%d.%m.%Y')\n"
                           "        return df\n");
  // The request does not ask for the plug-in. This setting is what offers it to a dataset that a
  // save builds by itself.
  test_support::write_file(plugins::plugins_dir() / "date_standardizer.json", R"({"run_on_auto_etl": true})");
  write_subjects(Json::parse(R"([{"id": 1, "name": "S"}])"));
  // Turns the result into a frame while the connection is still in scope, so the caller gets data
  // that can be used after the lambda returns.
  auto rows_of = [](const std::string& sql) {
    auto conn = store::get_connection();
    auto result = conn->query(sql);
    return store::result_to_frame(result);
  };

  Json task = save_and_wait({{"subject_id", 1}, {"name", "Olaylar"}, {"sql", "SELECT * FROM events"}, {"diagram_data", diagram(source)}});
  ASSERT_EQ(task["status"], "completed") << task.dump();
  const Json dataset = subject(0)["etl"][0];
  ASSERT_EQ(dataset["steps"].size(), 1u) << dataset.dump();
  // The parameter was filled in by the save: of the columns id, day and grp it picked the one
  // holding dates.
  EXPECT_EQ(dataset["steps"][0]["params"]["plugin_params"], Json::parse(R"({"date_column": "day"})"));
  const std::string table = dataset["duckdb_table"];
  EXPECT_EQ(count(table), 120000);
  // Index 2 is the row with id 120000, which lies in the last chunk. 120000 % 365 is 280, and 280
  // days after 2024-01-01 is 7 October in that leap year, so the step also ran on the final,
  // shorter chunk.
  EXPECT_EQ(rows_of("SELECT day FROM " + table + " WHERE id IN (1, 60000, 120000) ORDER BY id").column("day").str(2), "07.10.2024");

  // Sent with each save below, so that the same dataset and table are rebuilt with different
  // steps.
  const Json query_id = subject(0)["queries"][0]["id"];
  struct Case {
    const char* steps;
    const char* check;  // SQL over the rebuilt table
    std::vector<std::int64_t> expected;
  };
  // The numbers show where a step ran. Grouping gives 120000 / 3 = 40000 per group, while per
  // chunk there would be nine smaller rows. The python step sees 120000 rows, not 50000 and 20000.
  // The formula works row by row, so its maximum is 120000 * 2 = 240000 either way.
  const Case cases[] = {
      {R"j([{"type": "dsl", "params": {"code": "group by grp:\n    metric n = count(id)"}}])j",
       "SELECT n FROM {t} ORDER BY grp", {40000, 40000, 40000}},
      {R"j([{"type": "python", "params": {"code": "df['total'] = len(df)"}}])j", "SELECT DISTINCT total FROM {t}", {120000}},
      {R"j([{"type": "calc", "params": {"col_name": "twice", "formula": "id * 2"}}])j", "SELECT MAX(twice) FROM {t}", {240000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    // Changes the stored steps directly. The save that follows must replay these and not propose
    // the plug-in step again.
    ASSERT_EQ(subjects::update_dataset(dataset["id"], [&](Json& etl, Json&) { etl["steps"] = Json::parse(c.steps); }),
              subjects::WriteOutcome::saved);
    task = save_and_wait({{"subject_id", 1}, {"name", "Olaylar"}, {"sql", "SELECT * FROM events"}, {"diagram_data", diagram(source)},
                          {"query_id", query_id}});
    ASSERT_EQ(task["status"], "completed") << task.dump();
    std::string sql = c.check;
    // Puts the table's name in place of the three characters {t}. Only the first occurrence is
    // replaced, so a check may use it once.
    sql.replace(sql.find("{t}"), 3, table);
    const frame::Frame got = rows_of(sql);
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < got.num_rows(); ++i) values.push_back(got.column_at(0).json_at(i).get<std::int64_t>());
    EXPECT_EQ(values, c.expected);
  }
  // Removes the plug-in again, because other tests expect an automatically built dataset to have
  // no steps.
  fs::remove_all(plugins::plugins_dir(), ec);
}

TEST_F(SaveQuery, TheDatasetRebuiltIsTheFirstAutoGeneratedOneElseTheFirstAwaitingItsBuild) {
  const std::string source = sqlite_source("shop.db", kOrders);
  struct Case {
    const char* name;
    const char* etl;            // the subject's datasets; all are built from query "q"
    const char* rebuilt;        // the dataset rebuilt, "" for a new one beside them
    const char* rebuilt_name;   // its name afterwards
  } cases[] = {
      {"a later auto-generated one wins", R"([{"id": "a", "name": "A", "source_query_id": "q", "duckdb_table": "etl_1_a", "needs_initial_build": true},
                                             {"id": "b", "name": "B", "source_query_id": "q", "duckdb_table": "etl_1_b", "is_auto_generated": true}])",
       "b", "Q (Ham Veri)"},
      {"the first of two auto-generated", R"([{"id": "a", "name": "A", "source_query_id": "q", "duckdb_table": "etl_1_a", "is_auto_generated": true},
                                              {"id": "b", "name": "B", "source_query_id": "q", "duckdb_table": "etl_1_b", "is_auto_generated": true}])",
       "a", "Q (Ham Veri)"},
      {"one awaiting its build keeps its name", R"([{"id": "a", "name": "A", "source_query_id": "q", "duckdb_table": "etl_1_a", "needs_initial_build": true, "steps": "bad"}])",
       "a", "A"},
      {"another dataset of the query is left alone", R"([{"id": "a", "name": "A", "source_query_id": "q", "duckdb_table": "etl_1_a"}])", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The query is stored beforehand under the id q, so the save updates it and finds the datasets
    // that refer to it.
    Json subject_record = {{"id", 1}, {"name", "S"}, {"queries", Json::parse(R"([{"id": "q", "name": "Q", "sql": "SELECT 1"}])")},
                           {"etl", Json::parse(c.etl)}};
    write_subjects(Json::array({subject_record}));
    const Json task = save_and_wait({{"subject_id", 1}, {"name", "Q"}, {"sql", "SELECT id FROM orders WHERE id <= 4"},
                                     {"diagram_data", diagram(source)}, {"query_id", "q"}});
    ASSERT_EQ(task["status"], "completed") << task.dump();
    const Json after = subject(0)["etl"];
    // Tests the first character, so "" selects the branch for a new dataset.
    if (*c.rebuilt) {
      ASSERT_EQ(after.size(), subject_record["etl"].size());
      for (const Json& e : after) {
        if (e["id"] != c.rebuilt) {
          // The stored datasets start without row_count, so its absence proves that this one was
          // not built.
          EXPECT_FALSE(e.contains("row_count")) << e.dump();
          continue;
        }
        EXPECT_EQ(e["name"], c.rebuilt_name);
        EXPECT_EQ(e["row_count"], 4);
        // The stored record had no steps at all, or the text "bad" in one case. Either way the
        // rebuilt dataset ends up with a proper empty list.
        EXPECT_EQ(e["steps"], Json::array());
        EXPECT_TRUE(e.contains("last_refreshed"));
        // The mark goes once the build has succeeded, so the dataset no longer counts as awaiting
        // one.
        EXPECT_FALSE(e.contains("needs_initial_build"));
        EXPECT_EQ(count(e["duckdb_table"]), 4);
      }
      if (std::string(c.rebuilt_name) == "A") {
        EXPECT_FALSE(after[0].contains("is_auto_generated"));
      }
    } else {
      ASSERT_EQ(after.size(), 2u);
      // The existing dataset keeps its place and stays unbuilt, and the new one is added behind
      // it.
      EXPECT_FALSE(after[0].contains("row_count"));
      EXPECT_EQ(after[1]["name"], "Q (Ham Veri)");
      EXPECT_EQ(after[1]["is_auto_generated"], true);
    }
  }
}

// Covers two stages. A request without a subject or name is refused at once and starts no task.
// Other faults are found by the background task, either before the query is stored, which leaves
// the file as it was, or after, which keeps the query without a dataset.
TEST_F(SaveQuery, FailuresEndTheTaskAndKeepWhatWasAlreadySaved) {
  const std::string source = sqlite_source("shop.db", kOrders);
  write_subjects(Json::parse(R"([{"id": 1, "name": "S"}])"));
  const std::string before = subjects_text();
  web::TestClient admin = client();

  const std::size_t tasks_before = tasks::etl_task_tracker().size();
  // Absent, null and empty values are refused alike for both parameters. The number 0 is not among
  // them: it counts as given and is rejected later by the task as an unknown subject.
  for (const Json& body : {Json{{"name", "Q"}}, Json{{"subject_id", nullptr}, {"name", "Q"}}, Json{{"subject_id", ""}, {"name", "Q"}},
                           Json{{"subject_id", 1}}, Json{{"subject_id", 1}, {"name", ""}}, Json{{"subject_id", 1}, {"name", nullptr}}}) {
    auto res = admin.post("/query_builder/save_query", json_body(body));
    EXPECT_EQ(res.status(), 400) << body.dump();
    EXPECT_EQ(plain(res.json()), plain(Json{{"error", "Konu ve İsim gereklidir"}}));
  }
  EXPECT_EQ(tasks::etl_task_tracker().size(), tasks_before) << "a refused save registers no task";

  struct Case {
    const char* name;
    Json body;
    std::string error;  // the task's error, or its beginning
    // True for faults that appear only when the source is used, since the query has been written
    // by then. The connection named "gone" is such a case, unlike a diagram without any
    // connection.
    bool query_saved;
  } cases[] = {
      {"no connection in the diagram", {{"subject_id", 1}, {"name", "Q"}, {"sql", "SELECT 1"}, {"diagram_data", {{"nodes", Json::array()}}}},
       t("query_builder.alert_select_connection_and_query"), false},
      {"no SQL", {{"subject_id", 1}, {"name", "Q"}, {"sql", ""}, {"diagram_data", diagram(source)}},
       t("query_builder.alert_select_connection_and_query"), false},
      {"no such subject", {{"subject_id", 0}, {"name", "Q"}, {"sql", "SELECT 1"}, {"diagram_data", diagram(source)}},
       t("query_builder.subject_not_found"), false},
      {"a connection nobody saved", {{"subject_id", 1}, {"name", "Q"}, {"sql", "SELECT 1"}, {"diagram_data", diagram("gone")}},
       std::string("SQL Error: ") + kConnectionNotFoundMessage, true},
      {"SQL the source refuses", {{"subject_id", 1}, {"name", "Q2"}, {"sql", "SELECT nothing FROM orders"}, {"diagram_data", diagram(source)}},
       "SQL Error: ", true},
  };
  // The cases share one subject and run in order, so stored queries add up: one after the unknown
  // connection, two after the refused SQL.
  std::size_t saved_queries = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json task = save_and_wait(c.body);
    EXPECT_EQ(task["status"], "failed");
    // Compares the beginning only, which leaves the wording of the source's own message after "SQL
    // Error: " open.
    EXPECT_EQ(task["error"].get<std::string>().rfind(c.error, 0), 0u) << task["error"];
    if (c.query_saved) {
      ++saved_queries;
      EXPECT_EQ(subject(0)["queries"].size(), saved_queries);
      // The subject was stored without an etl member. After the failure it is an empty list, so no
      // half-built dataset stays behind.
      EXPECT_EQ(subject(0)["etl"], Json::array());
    } else {
      EXPECT_EQ(subjects_text(), before);
      // The task stopped at its early mark of 10, before the query was written.
      EXPECT_EQ(task["progress"], 10);
    }
  }
}

// Builds a dataset of 6000 rows, then saves the same query with a text that breaks while rows are
// being streamed. The old table and its record must survive, while the query keeps its new text.
TEST_F(SaveQuery, ASourceFailingMidStreamLeavesTheDatasetAsItWasAndFailsTheUpdate) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  write_subjects(Json::parse(R"([{"id": 1, "name": "S"}])"));
  Json task = save_and_wait({{"subject_id", 1}, {"name", "Seri"}, {"sql", "SELECT g AS id FROM generate_series(1, 6000) g"},
                             {"diagram_data", diagram(source)}});
  ASSERT_EQ(task["status"], "completed") << task.dump();
  const Json dataset = subject(0)["etl"][0];
  // Fatal on purpose, since the comparisons after the failed update mean nothing without this
  // starting count.
  ASSERT_EQ(dataset["row_count"], 6000);

  // The server fails at row 100,000, after the first chunks of 50,000 rows were taken.
  auto log = std::make_shared<vx::test_support::LogLines>();
  // Added before the save, because the task's error is a general one and the source's own reason
  // appears only in the log.
  vx::log::root_logger().add_handler(log);
  // Row 100000 evaluates 1 / (100000 - 100000). Writing g - g ties the division to the row, where
  // a constant 1 / 0 could be evaluated during planning and fail before any row is sent.
  task = save_and_wait({{"subject_id", 1}, {"name", "Seri"}, {"diagram_data", diagram(source)}, {"query_id", task["result"]["query_id"]},
                        {"sql", "SELECT g AS id, CASE WHEN g < 100000 THEN g ELSE 1 / (g - g) END AS v FROM generate_series(1, 150000) g"}});
  EXPECT_EQ(task["status"], "failed");
  vx::log::root_logger().remove_handler(log);
  EXPECT_EQ(task["error"], "DuckDB Update Error");
  EXPECT_TRUE(log->contains("division by zero")) << "the source's reason is in the log";
  EXPECT_EQ(count(dataset["duckdb_table"]), 6000);
  // The record must match the table: had only one of the two been updated, the dataset would
  // report a wrong size.
  EXPECT_EQ(subject(0)["etl"][0]["row_count"], 6000);
  EXPECT_NE(subject(0)["queries"][0]["sql"].get<std::string>().find("150000"), std::string::npos) << "the query stays saved";
}

// Two saves go to subject 1, one to subject 2, and an edit changes subject 1 meanwhile. A writer
// that put back a copy read before another's change would lose the new name, a query or a dataset,
// and the counts at the end would show it.
TEST_F(SaveQuery, SavesRunningBesideASubjectEditAllSurvive) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  write_subjects(Json::parse(R"([{"id": 1, "name": "S", "description": "old"}, {"id": 2, "name": "T"}])"));
  // Each stream sleeps on the server, so the three saves and the edit overlap.
  const std::string slow = "SELECT g AS id FROM generate_series(1, 5) g, pg_sleep(0.5)";
  std::vector<std::string> ids;
  // Posts directly instead of using save_and_wait, which would wait for each task and so run the
  // saves one after another.
  for (const auto& [subject_id, name] : std::vector<std::pair<int, std::string>>{{1, "A"}, {1, "B"}, {2, "C"}}) {
    auto res = client().post("/query_builder/save_query", json_body({{"subject_id", subject_id}, {"name", name}, {"sql", slow},
                                                                     {"diagram_data", diagram(source)}}));
    ids.push_back(res.json()["task_id"]);
  }
  // Gives the tasks time to start. At 200 ms the edit falls inside the half second for which each
  // source query sleeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(subjects::edit_subject("1", "S2", "new", "1", std::nullopt).outcome, subjects::WriteOutcome::saved);
  // Waits for the three tasks before the subjects are read, as the order in which they finish is
  // not fixed.
  for (const std::string& id : ids) EXPECT_EQ(finished(id)["status"], "completed") << finished(id).dump();

  const Json s1 = subject(0), s2 = subject(1);
  EXPECT_EQ(s1["name"], "S2");
  EXPECT_EQ(s1["description"], "new");
  EXPECT_EQ(s1["queries"].size(), 2u);
  ASSERT_EQ(s1["etl"].size(), 2u);
  // The first dataset may belong to A or B, depending on which finished first. Both have five
  // rows, so the check holds either way.
  EXPECT_EQ(s1["etl"][0]["row_count"], 5);
  EXPECT_EQ(s2["queries"].size(), 1u);
  EXPECT_EQ(s2["etl"].size(), 1u);
}

// Needs no fixture, as the function only turns one text into another. The probe asks for no rows,
// which still yields the query's columns.
TEST(PreviewSql, TheProbeTrimsTheTextAndItsTrailingSemicolons) {
  // Blanks at the ends go first, then the semicolons: "SELECT 1 ;;" becomes "SELECT 1 ". The blank
  // before the semicolons remains, hence the space in front of the bracket. A semicolon left in
  // would end the statement inside the subquery.
  EXPECT_EQ(preview_sql("postgresql", "  SELECT 1 ;; \n"), "SELECT * FROM (SELECT 1 ) AS vexorant_preview LIMIT 0");
  EXPECT_EQ(preview_sql("sqlite", "SELECT a FROM t"), "SELECT * FROM (SELECT a FROM t) AS vexorant_preview LIMIT 0");
  // SQL Server has no LIMIT clause, so the zero-row limit is written as TOP 0 in front of the
  // column list.
  EXPECT_EQ(preview_sql("mssql", "SELECT a FROM t;"), "SELECT TOP 0 * FROM (SELECT a FROM t) AS vexorant_preview");
}

}  // namespace
}  // namespace vx::query_builder::admin::testing
