// Start-up registration and the job bodies under a manual clock: tasks created on the page,
// the clock moved on, the dataset rebuilt from real SQLite and PostgreSQL sources, the report
// mailed to the SMTP sink, and every run read back from the operations log.
#include "jobs_support.h"

#include "data/etl/steps.h"
#include "data/steps/engine.h"
#include "data/store/catalogue.h"
#include "data/store/store_connection.h"
#include "data/subjects/subject_store.h"

#include <unistd.h>

#include <cstdio>
#include <regex>

namespace vx::delivery::jobs::testing {
namespace {

using test_support::form;
using namespace std::chrono_literals;

// A subject whose dataset "e-orders" is fed by the saved query "q-orders" of `connection_id`.
Json orders_subject(const std::string& connection_id, const std::string& sql) {
  // The dataset starts with row_count 0 and no last_refreshed, so a test can tell from
  // subjects.json alone whether a refresh wrote its result back.
  return Json{{"id", 10},
              {"name", "Satış"},
              {"queries", Json::array({{{"id", "q-orders"}, {"name", "Orders"}, {"sql", sql},
                                        {"diagram_data", {{"connectionId", connection_id}}}}})},
              {"etl", Json::array({{{"id", "e-orders"}, {"name", "Siparişler"}, {"source_query_id", "q-orders"},
                                    {"duckdb_table", "orders_ds"}, {"row_count", 0}}})}};
}

// Gives -1 when the catalogue has no such table, which keeps "never built" apart from a table
// built with 0 rows.
std::int64_t store_rows(const std::string& table) {
  const auto info = store::get_table_info(table);
  return info ? info->row_count : -1;
}

// Runs `command` and gives what it printed.
std::string output_of(const std::string& command) {
  // Stays empty when the command can't be started. The exit status is dropped and stderr isn't
  // collected, so a failing command shows up only as text the caller misses.
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    // The count from fread is what gets appended, not a terminated string, so NUL bytes in the
    // output are kept.
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The attachment of the mail at `eml`, as Python's mail reader takes it out, written to `to`.
void save_attachment(const fs::path& eml, const fs::path& to) {
  // Both paths are placed between single quotes in the shell command, so neither may hold a single
  // quote itself. Only the first attachment is taken, which is enough for a report mail with its
  // one PDF.
  output_of("/usr/bin/python3 -c \"import email,email.policy,sys;m=email.message_from_bytes(open(sys.argv[1],'rb').read(),"
            "policy=email.policy.default);open(sys.argv[2],'wb').write(next(m.iter_attachments()).get_content())\" '" +
            eml.string() + "' '" + to.string() + "'");
}

// Adds the set-up the job tests share on top of JobsTest: a task saved through the page's own
// route, SMTP settings that point at the sink, and dashboards with data behind them. The
// scheduler, the manual clock and the telemetry store come from the base class.
class Runs : public JobsTest {
 protected:
  // Posts the form as the administrator and then looks up the new id in the task list, because the
  // reply itself isn't parsed. It relies on the new task being the last one in the list.
  std::string save_task(std::vector<std::pair<std::string, std::string>> fields) {
    auto c = admin();
    auto r = c.post("/save_task", form(fields));
    EXPECT_EQ(r.status(), 200) << r.body();
    Json saved = tasks();
    // The order of the tests matters: back() may only be called once the value is known to be an
    // array with something in it. On failure the test is marked failed and goes on with "none".
    if (!saved.is_array() || saved.empty() || !saved.back()["id"].is_number_integer()) {
      ADD_FAILURE() << "no task was saved: " << saved.dump();
      return "none";
    }
    return std::to_string(saved.back()["id"].get<std::int64_t>());
  }
  // Writes the whole SMTP file anew with the sink's address and login, so it also undoes a wrong
  // password a test has put there before.
  void use_sink(bool test_mode) {
    const auto s = sink();
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                        {"from_password", s.password}, {"test_mode", test_mode}});
  }
  // Dashboard 7 ("Satış Özeti"): a bar chart and a statistic over the store table "orders" of
  // dataset e-sales, and an HTML block; dashboard 9 has no widgets.
  static void put_report_dashboards() {
    // Saved below as chart 1, which the dashboard's Chart widget refers to as "system_1".
    const Json spec = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
                                      "measures": [{"column": "amount", "aggregation": "sum"}]})");
    put_config("charts_config.json", Json{{"charts", Json::array({{{"id", 1}, {"title", "Bölge cirosu"}, {"subject_id", 10},
                                                                   {"etl_id", "e-sales"}, {"metric_spec", spec}}})}});
    // Builds the widget id from type, y and x, so widgets at different places get different ids:
    // the statistic at x=6, y=0 becomes "Statistic06". The extra fields are merged last and would
    // win over the common ones.
    auto w = [](const char* type, int x, int y, int wd, Json extra) {
      Json out = {{"id", std::string(type) + std::to_string(y) + std::to_string(x)}, {"data-widget-type", type},
                  {"x", x}, {"y", y}, {"w", wd}, {"h", 4}};
      out.update(extra);
      return out;
    };
    // One dashboard id is a number and the other a string, while the tasks name both as strings
    // ("7", "9"). The lookup has to find either form.
    put_config("dashboards.json",
               Json::array({{{"id", 7}, {"name", "Satış Özeti"}, {"subject_id", 10},
                             {"layout", Json::array({w("Chart", 0, 0, 6, {{"data-chart-id", "system_1"}}),
                                                     w("Statistic", 6, 0, 6, {{"data-etl-id", "e-sales"},
                                                                              {"data-stat-operation", "sum"},
                                                                              {"data-stat-column", "amount"},
                                                                              {"data-title", "Toplam"}})})}},
                            {{"id", "9"}, {"name", "Boş"}, {"layout", Json::array()}}}));
    // Rows 0 to 49 give 25 rows for each region. The amounts add up to 1.5 * 1225 = 1837.5, of
    // which Kuzey has 900 and Güney 937.5. OR REPLACE lets the helper run again on a store that
    // already has the table.
    auto conn = store::get_connection(false);
    conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, CASE WHEN i % 2 = 0 THEN 'Kuzey' ELSE 'Güney' END "
                  "AS region, i * 1.5 AS amount FROM range(50) t(i)");
  }
  static std::string py_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }
};

// Of six tasks, five count as enabled (8 is off), but only 7 and 42 become jobs next to the alarm
// check. The task without an id and the one with "abc" minutes fail on their own; 42 stands after
// both in the file, so its job shows that one bad task doesn't stop the loop.
TEST_F(Runs, StartUpSchedulesTheAlarmCheckAndEveryEnabledTaskEachOnItsOwn) {
  put_config("scheduled_tasks.json", Json::parse(R"({"tasks": [
    {"id": 7, "type": "etl_refresh", "schedule_type": "daily", "time": "08:30", "enabled": true},
    {"id": 8, "schedule_type": "interval", "interval_minutes": 30, "enabled": false},
    {"name": "no id at all", "schedule_type": "interval", "enabled": true},
    {"id": 9, "schedule_type": "interval", "interval_minutes": "abc", "enabled": true},
    {"id": 42, "type": "dashboard_report", "schedule_type": "interval", "interval_minutes": "30", "enabled": true},
    {"id": 43, "type": "report", "schedule_type": "weekly", "time": "09:00", "enabled": true}
  ]})"));
  // Has to exist before init_scheduler runs, or the start-up lines checked below would not be
  // collected. The "Failed to schedule" messages go another way and are read with printed_lines().
  LogCapture logs;
  init_scheduler(*scheduler_);
  EXPECT_TRUE(scheduler_->running());
  // Task 43 gets a log line further down but no job, since "weekly" is neither daily nor interval.
  EXPECT_THAT(scheduler_->job_ids(), ::testing::UnorderedElementsAre("system_alarm_check", "7", "42"));
  // The manual clock stands still between registration and this check, so the differences are
  // exact and need no tolerance.
  EXPECT_EQ(*scheduler_->next_run_time("system_alarm_check") - clock_->now(), 15min);
  // The minutes of task 42 are the string "30" in the file; they count like the number.
  EXPECT_EQ(*scheduler_->next_run_time("42") - clock_->now(), 30min);
  EXPECT_EQ(local_hm(*scheduler_->next_run_time("7")), "08:30");
  const auto lines = logs.lines();
  // The list holds the ids of the enabled tasks, before any of them is registered with success or
  // not. The missing id is shown as 'None' and 8 is left out.
  EXPECT_THAT(lines, ::testing::Contains("INFO [Scheduler] loaded tasks total=6 enabled=5 ids=['7', 'None', '9', '42', '43']"));
  EXPECT_THAT(lines, ::testing::Contains("INFO [Scheduler] job_id=7 type=etl_refresh scheduled type=daily time=08:30 enabled=True"));
  EXPECT_THAT(lines, ::testing::Contains(
                         "INFO [Scheduler] job_id=42 type=dashboard_report scheduled type=interval every_minutes=30 enabled=True"));
  // The type "report" of task 43 is logged as etl_refresh, not as it stands in the file.
  EXPECT_THAT(lines, ::testing::Contains("INFO [Scheduler] job_id=43 type=etl_refresh scheduled type=weekly time=09:00 enabled=True"));
  const auto out = printed_lines();
  EXPECT_THAT(out, ::testing::Contains(::testing::StartsWith("Failed to schedule job 9: ")));
  EXPECT_THAT(out, ::testing::Contains(::testing::StartsWith("Failed to schedule job None: ")));

  // Again on the running scheduler: no second start, one alarm job, every task replaced.
  init_scheduler(*scheduler_);
  EXPECT_EQ(scheduler_->job_ids().size(), 3u);
}

// A missing task file counts as an empty list: start-up goes through and the alarm check doesn't
// depend on the file.
TEST_F(Runs, WithoutATaskFileOnlyTheAlarmCheckIsScheduled) {
  LogCapture logs;
  init_scheduler(*scheduler_);
  EXPECT_THAT(scheduler_->job_ids(), ::testing::ElementsAre("system_alarm_check"));
  EXPECT_THAT(logs.lines(), ::testing::Contains("INFO [Scheduler] loaded tasks total=0 enabled=0 ids=[]"));
}

// Puts a job "5" in place before each case and then registers a task with the same id. What is
// left afterwards tells the outcomes apart: a new job in its place, the old one kept after a
// failure, or none at all.
TEST_F(Runs, RegistrationRulesOfOneTask) {
  scheduler_->start();
  struct Case {
    // Registered as it stands, without going through the task file or the page.
    Json task;
    // Whether a job "5" is there afterwards, be it the new or the old one.
    bool job;
    const char* printed;  // the start of a printed line, or ""
  };
  // "0830" has no colon and is skipped with a warning, which also removes the old job. "25:00"
  // passes that format check and fails only when the trigger is built, so the old job survives.
  // "8:5" needs no leading zeros, an interval without minutes has a default while 0 minutes is an
  // error, and a task without a schedule type loses its job without a word.
  const Case cases[] = {
      {{{"id", 5}, {"schedule_type", "daily"}, {"time", "0830"}}, false, "Warning: Invalid time format for daily job 5: '0830'. Skipping."},
      {{{"id", 5}, {"schedule_type", "daily"}, {"time", ""}}, false, "Warning: Invalid time format for daily job 5: ''. Skipping."},
      {{{"id", 5}, {"schedule_type", "daily"}}, false, "Warning: Invalid time format for daily job 5: 'None'. Skipping."},
      {{{"id", 5}, {"schedule_type", "daily"}, {"time", "8:5"}}, true, ""},
      {{{"id", 5}, {"schedule_type", "daily"}, {"time", "25:00"}}, true, "Failed to schedule job 5: "},
      {{{"id", 5}, {"schedule_type", "interval"}, {"interval_minutes", 0}}, true, "Failed to schedule job 5: "},
      {{{"id", 5}, {"schedule_type", "interval"}}, true, ""},
      {{{"id", 5}}, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.task.dump());
    // A job from before: kept only when the new schedule could not be built.
    scheduler_->add_job({"5", "", [] {}, scheduler::Trigger::every(1min)}, true);
    // Throws away what earlier cases printed, so that a line found below can only come from this
    // case.
    printed_lines();
    const auto failure = add_job_to_scheduler(k.task);
    EXPECT_EQ(scheduler_->has_job("5"), k.job);
    const auto lines = printed_lines();
    // An empty text sets no expectation on the output; only the job and the returned failure are
    // checked then.
    if (*k.printed) {
      EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith(k.printed)));
    }
    // A failure is returned just for the "Failed to schedule" cases. A skipped time format prints
    // its warning but returns nothing, so a caller can't learn of it from the return value. rfind
    // with position 0 tests for the start of the text.
    EXPECT_EQ(failure.has_value(), std::string(k.printed).rfind("Failed", 0) == 0);
  }
  // Without an id there is no job to name, so the call throws instead of returning a failure. At
  // start-up the same kind of task ends in the line "Failed to schedule job None".
  EXPECT_THROW(add_job_to_scheduler(Json{{"name", "x"}}), std::invalid_argument);
}

// Follows one task all the way: saved on the page, fired by the clock, read from SQLite into the
// store, and written back to the subject, the task and the operations log. The clock starts at
// 06:00 local time.
TEST_F(Runs, ADailyRefreshCreatedOnThePageRebuildsTheDatasetFromSqlite) {
  // 120000 rows pass the progress mark at 50000 twice and leave a rest of 20000.
  const std::string conn = sqlite_source(
      "orders.db",
      "CREATE TABLE orders (id INTEGER PRIMARY KEY, amount REAL);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120000) "
      "INSERT INTO orders SELECT i, i * 0.5 FROM n;");
  put_config("subjects.json", Json{{"subjects", Json::array({orders_subject(conn, "SELECT id, amount FROM orders")})}});
  // Started while no task is saved yet, so the job that fires at 08:30 can only have been
  // registered by the save that follows.
  init_scheduler(*scheduler_);
  const std::string id = save_task({{"name", "Nightly"}, {"etl_id", "e-orders"}, {"schedule_type", "daily"}, {"time", "08:30"}});
  // Drops the output of start-up and saving; the lines read later belong to the run.
  printed_lines();

  advance(2h);  // 08:00: nothing due
  EXPECT_EQ(store_rows("orders_ds"), -1);
  advance(30min);
  EXPECT_EQ(store_rows("orders_ds"), 120000);
  // Read again from the file, as the run writes the row count and the time into the saved subject
  // and not into a copy the test holds.
  const Json etl = subjects::load_subjects().at(0)["etl"][0];
  EXPECT_EQ(etl["row_count"], 120000);
  EXPECT_TRUE(etl["last_refreshed"].is_string());
  EXPECT_TRUE(tasks()[0]["last_run"].is_string());

  const auto runs = runs_of("ETL Task " + id);
  // A run leaves two records. The one written at the start is not updated later, so its end and
  // duration stay null, and the closing record repeats started_at, which ties the two together.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["status"], "started");
  EXPECT_EQ(runs[0]["finished_at"], nullptr);
  EXPECT_EQ(runs[0]["duration_ms"], nullptr);
  EXPECT_EQ(runs[1]["status"], "completed");
  EXPECT_EQ(runs[1]["message"], "Rows: 120000");
  EXPECT_EQ(runs[1]["started_at"], runs[0]["started_at"]);
  // Compared as text. Equality is allowed because start and end may carry the same time.
  EXPECT_GE(runs[1]["finished_at"].get<std::string>(), runs[1]["started_at"].get<std::string>());
  EXPECT_EQ(runs[1]["job_type"], "etl");
  EXPECT_EQ(runs[1]["job_id"], id);

  const auto lines = printed_lines();
  // ElementsAre asks for exactly these lines in this order, so a third line for the last 20000
  // rows would fail the test.
  std::vector<std::string> progress;
  for (const auto& l : lines)
    if (l.find(" progress: ") != std::string::npos) progress.push_back(l);
  EXPECT_THAT(progress, ::testing::ElementsAre("Task " + id + " progress: 50000 rows processed.",
                                               "Task " + id + " progress: 100000 rows processed."));
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("Task " + id + " COMPLETED in ")));

  // The next day at the same time once more; nothing in between.
  advance(23h);
  // The clock stands at 07:30 of the next day, one hour before the second firing.
  EXPECT_EQ(runs_of("ETL Task " + id).size(), 2u);
  advance(1h);
  EXPECT_EQ(statuses_of("ETL Task " + id), (std::vector<std::string>{"started", "completed", "started", "completed"}));
}

// Needs a running PostgreSQL server. Without one the test fails with a message instead of being
// skipped.
TEST_F(Runs, AnIntervalRefreshFromPostgresql) {
  const auto pg = vx::testing::test_server("PG");
  ASSERT_TRUE(pg.has_value()) << vx::testing::missing_server_message("PG");
  // The refresh finds the server through the saved connection: the id returned here goes into the
  // subject's query.
  const auto r = sources::save_connection(
      "postgresql", std::nullopt,
      Json{{"name", "pg"}, {"server", pg->host}, {"port", pg->port}, {"database", pg->database}, {"username", pg->user},
           {"password", pg->password}});
  ASSERT_TRUE(r.success) << r.message;
  // generate_series yields 1234 rows by itself, so no table has to be created on the server.
  put_config("subjects.json",
             Json{{"subjects", Json::array({orders_subject(r.connection_id, "SELECT * FROM generate_series(1, 1234) AS g(n)")})}});
  init_scheduler(*scheduler_);
  // The minutes arrive as text, as a form sends them. The interval equals that of the alarm check,
  // which makes both jobs due at the same moment.
  const std::string id =
      save_task({{"name", "Quarter-hourly"}, {"etl_id", "e-orders"}, {"schedule_type", "interval"}, {"interval_minutes", "15"}});
  advance(15min);
  EXPECT_EQ(store_rows("orders_ds"), 1234);
  EXPECT_EQ(statuses_of("ETL Task " + id), (std::vector<std::string>{"started", "completed"}));
  // The alarm check ran on the same firing.
  EXPECT_EQ(statuses_of("System Alarm Check"), (std::vector<std::string>{"started", "completed"}));
}

// The job holds on to the task's id and reads the task itself only when it fires, so a task that
// has gone from the file is noticed during the run. Both kinds of job have to record it as a
// failure.
TEST_F(Runs, AJobWhoseTaskWasDeletedFromTheFileRecordsItsFailure) {
  put_config("scheduled_tasks.json", Json::parse(R"({"tasks": [
    {"id": 31, "etl_id": "e-sales", "schedule_type": "interval", "interval_minutes": 20, "enabled": true},
    {"id": 32, "type": "dashboard_report", "dashboard_id": "7", "email": "x@firma.test", "schedule_type": "interval",
     "interval_minutes": 20, "enabled": true}]})"));
  init_scheduler(*scheduler_);
  put_config("scheduled_tasks.json", Json{{"tasks", Json::array()}});  // removed behind the page's back
  advance(20min);
  EXPECT_EQ(statuses_of("ETL Task 31"), (std::vector<std::string>{"started", "failed"}));
  const auto runs = runs_of("ETL Task 31");
  // The empty check comes first since back() on an empty vector is undefined; without records the
  // comparison fails with a null message instead.
  EXPECT_EQ(runs.empty() ? Json() : runs.back().value("message", Json()), "Task 31 not found!");
  EXPECT_EQ(statuses_of("Dashboard Report Task 32"), (std::vector<std::string>{"started", "failed"}));
  // The failed runs must not bring the deleted tasks back by writing a last_run for them.
  EXPECT_EQ(read_config("scheduled_tasks.json"), (Json{{"tasks", Json::array()}}));
}

// Goes through the stages at which a refresh can stop, from the missing task to a source that
// fails while it is read. Each has its own message in the log, and neither JSON file may change.
TEST_F(Runs, RefreshEndsEarlyOrFailsWithItsReasonAndChangesNothing) {
  const std::string conn = sqlite_source("small.db", "CREATE TABLE orders (id INTEGER); INSERT INTO orders VALUES (1), (2);");
  struct Case {
    const char* name;
    Json subjects;
    Json task;
    const char* message;
  };
  // Each of the three subjects breaks one link: the saved query is gone, the query has an empty
  // connection id, or its SQL names a table the source doesn't have. The last one fails only once
  // the source is read.
  Json no_query = orders_subject(conn, "SELECT id FROM orders");
  no_query["queries"] = Json::array();
  Json no_connection = orders_subject("", "SELECT id FROM orders");
  Json bad_sql = orders_subject(conn, "SELECT id FROM missing_table");
  // A null task means that the task list is written empty, so task 5 can't be found.
  const Case cases[] = {
      {"deleted task", Json::array(), nullptr, "Task 5 not found!"},
      {"no dataset id", Json::array(), {{"id", 5}, {"etl_id", ""}}, "Task has no ETL ID"},
      {"unknown dataset", Json::array(), {{"id", 5}, {"etl_id", "nope"}}, "ETL nope not found"},
      {"no saved query", Json::array({no_query}), {{"id", 5}, {"etl_id", "e-orders"}}, "Source query q-orders not found"},
      {"no connection", Json::array({no_connection}), {{"id", 5}, {"etl_id", "e-orders"}}, "Query connection info missing"},
      {"failing source", Json::array({bad_sql}), {{"id", 5}, {"etl_id", "e-orders"}}, "Stream processing failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    telemetry_->init_telemetry_db();
    put_config("subjects.json", Json{{"subjects", k.subjects}});
    put_config("scheduled_tasks.json", Json{{"tasks", k.task.is_null() ? Json::array() : Json::array({k.task})}});
    // Kept as raw text, so even a rewrite with equal content but another layout would be seen.
    const std::string subjects_before = os::read_file(config_path("subjects.json"));
    const std::string tasks_before = os::read_file(config_path("scheduled_tasks.json"));
    // The records of this case are counted from here, whatever earlier cases have left in the log.
    const std::size_t before = runs_of("ETL Task 5").size();
    // Calls the job body directly. No scheduler takes part, which is why these tasks have no
    // schedule fields.
    execute_etl_task(5);
    const auto runs = runs_of("ETL Task 5");
    ASSERT_EQ(runs.size(), before + 2);
    EXPECT_EQ(runs[before]["status"], "started");
    EXPECT_EQ(runs[before + 1]["status"], "failed");
    EXPECT_EQ(runs[before + 1]["message"], k.message);
    EXPECT_EQ(os::read_file(config_path("subjects.json")), subjects_before);
    EXPECT_EQ(os::read_file(config_path("scheduled_tasks.json")), tasks_before);
  }
  // Checked after all cases: even the failing source has left no half-built table behind.
  EXPECT_EQ(store_rows("orders_ds"), -1);
}

// The run has to put its own few fields into the files as they are when it ends. Saving the copies
// it read at the start would wipe out the two renames made in between.
TEST_F(Runs, ARefreshKeepsEditsMadeWhileItRan) {
  const std::string conn = sqlite_source("edits.db", "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  Json subject = orders_subject(conn, "SELECT x FROM t");
  // The type only gives the refresh a step to run; the engine set below doesn't look at it.
  subject["etl"][0]["steps"] = Json::array({{{"type", "edit-while-running"}}});
  put_config("subjects.json", Json{{"subjects", Json::array({subject})}});
  put_config("scheduled_tasks.json", Json::parse(R"({"tasks": [{"id": 5, "etl_id": "e-orders", "name": "a"},
                                                               {"id": 6, "name": "other"}]})"));
  // The dataset's step runs while the table is written: pages edit both files meanwhile.
  etl::set_step_engine([](const frame::Frame& df, const Json&) {
    // Both edits go through the shared update functions and must report success while the refresh
    // is still under way.
    EXPECT_EQ(subjects::update_subject(10, [](Json& s) { s["name"] = "renamed meanwhile"; }), subjects::WriteOutcome::saved);
    EXPECT_TRUE(update_scheduled_tasks([](Json& d) { d["tasks"][1]["name"] = "other, renamed"; }));
    // The frame goes back unchanged, so the 3 source rows are what the table gets.
    return df;
  });
  execute_etl_task(5);
  // The engine is set for the whole process, not for this fixture. Left in place, the lambda would
  // also run in later tests.
  etl::set_step_engine(steps::process_steps);
  EXPECT_EQ(statuses_of("ETL Task 5"), (std::vector<std::string>{"started", "completed"}));
  // The new name and the new row_count have to be in the same subject: the edit and the result of
  // the run both survive.
  EXPECT_EQ(subjects::load_subjects()[0]["name"], "renamed meanwhile");
  EXPECT_EQ(subjects::load_subjects()[0]["etl"][0]["row_count"], 3);
  EXPECT_EQ(tasks()[1]["name"], "other, renamed");
  EXPECT_TRUE(tasks()[0]["last_run"].is_string());
  // Only the task that ran gets a last_run.
  EXPECT_FALSE(tasks()[1].contains("last_run"));
}

// Takes a report from the saved form to the delivered mail and opens the PDF in it. The task asks
// for English although the dashboard's name is Turkish, so the name must stay as it is while the
// texts around it are English.
TEST_F(Runs, AReportTaskCreatedOnThePageMailsThePdf) {
  use_sink(false);
  put_report_dashboards();
  init_scheduler(*scheduler_);
  const std::string id = save_task({{"name", "Morning report"}, {"type", "dashboard_report"}, {"dashboard_id", "7"},
                                    {"email", "report-jobs@firma.test"}, {"intro_text", "<b>Hello</b><script>x()</script>"},
                                    {"lang", "en"}, {"schedule_type", "daily"}, {"time", "08:30"}});
  const auto s = sink();
  // The address is a fixed one and the sink may still hold mail from earlier runs, so the test
  // expects one more than before and reads the last.
  const std::size_t before = s.count_to("report-jobs@firma.test");
  advance(2h + 30min);
  const auto mails = s.messages_to("report-jobs@firma.test");
  ASSERT_EQ(mails.size(), before + 1);
  const Json mail = vx::testing::read_mail(mails.back());
  // Fixes the order used below: part 0 is the HTML text, part 1 the PDF.
  EXPECT_EQ(mail["tree"], "multipart/mixed(text/html,application/octet-stream)");
  EXPECT_EQ(mail["envelope"]["rcpt_tos"], Json::array({"report-jobs@firma.test"}));
  EXPECT_THAT(mail["subject"].get<std::string>(), ::testing::MatchesRegex("Satış Özeti report - [0-9]{2}/[0-9]{2}/[0-9]{4}"))
      << "the date in the English form";
  const std::string html = mail["parts"][0]["content"];
  EXPECT_THAT(html, ::testing::HasSubstr("<h2 style=\"color: #fff; margin: 0;\">Satış Özeti</h2>"));
  // The intro text may carry simple markup: the bold tag is kept and the script element is taken
  // out.
  EXPECT_THAT(html, ::testing::HasSubstr("<b>Hello</b>"));
  EXPECT_THAT(html, ::testing::Not(::testing::HasSubstr("<script")));
  // The expected greeting comes from the translations themselves, so a change of its wording
  // doesn't break the test.
  EXPECT_THAT(html, ::testing::HasSubstr(
                        foundation::get_translator(std::string("en"))("manage_tasks.scheduled_report_email_greeting").get<std::string>()));
  // The file name is plain ASCII: "Satış Özeti" becomes "Satis_Ozeti", followed by date and time
  // digits.
  EXPECT_THAT(mail["parts"][1]["filename"].get<std::string>(), ::testing::MatchesRegex("Satis_Ozeti_[0-9]{8}_[0-9]{6}\\.pdf"));
  const test_support::TempDir dir("vx-jobs-report");
  save_attachment(mails.back(), dir.path / "report.pdf");
  // A PDF begins with these five bytes, so the attachment came through the mail's encoding as a
  // real PDF and not as text.
  EXPECT_EQ(os::read_file(dir.path / "report.pdf").substr(0, 5), "%PDF-");
  // The report's own texts are in the task's language too.
  const std::string text = output_of("pdftotext -layout '" + (dir.path / "report.pdf").string() + "' -");
  EXPECT_THAT(text, ::testing::HasSubstr("Page 1"));
  EXPECT_THAT(text, ::testing::HasSubstr("Toplam"));
  EXPECT_EQ(statuses_of("Dashboard Report Task " + id), (std::vector<std::string>{"started", "completed"}));
  EXPECT_TRUE(tasks()[0]["last_run"].is_string());
}

// A report task saved on a Turkish page mails in Turkish throughout: its date in the Turkish
// form and no English word in what the reader reads.
TEST_F(Runs, ATurkishReportMailHasNoEnglishWord) {
  // Delivery has to be real here, since the test reads the mail from the sink and test mode sends
  // none.
  use_sink(false);
  put_report_dashboards();
  init_scheduler(*scheduler_);
  // The process id makes the address new for this run, so exactly one mail can be expected without
  // counting beforehand.
  const std::string to = "report-jobs-tr-" + std::to_string(::getpid()) + "@firma.test";
  save_task({{"name", "Sabah raporu"}, {"type", "dashboard_report"}, {"dashboard_id", "7"}, {"email", to},
             {"lang", "tr"}, {"schedule_type", "daily"}, {"time", "08:30"}});
  advance(2h + 30min);
  const auto mails = sink().messages_to(to);
  ASSERT_EQ(mails.size(), 1u);
  const Json mail = vx::testing::read_mail(mails.back());
  // Day, month and year are joined by dots here, against the slashes of the English subject.
  EXPECT_THAT(mail["subject"].get<std::string>(), ::testing::MatchesRegex("Satış Özeti raporu - [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}"));
  // Tags go first, so that names in the markup don't count as words. The blank left in their place
  // keeps the texts of neighbouring elements from growing together.
  const std::string read = std::regex_replace(mail["parts"][0]["content"].get<std::string>(), std::regex("<[^>]*>"), " ");
  // Matches at the start of a word and leaves its end open, so "Reports" is caught as well, while
  // "raporu" is not. The optional hyphen covers both "email" and "e-mail".
  const std::regex english(R"((^|[^A-Za-z])(dashboard|chart|widget|report|e-?mail))", std::regex::icase);
  EXPECT_FALSE(std::regex_search(read, english)) << read;
  EXPECT_THAT(read, ::testing::HasSubstr("Merhaba,")) << "the Turkish texts";
}

// The tasks fail at different points: not in the list (9), no address (1), unknown dashboard (2),
// empty dashboard (5) and a refused login (4). Task 3 gets through the PDF but stops at test mode.
TEST_F(Runs, ReportRunsThatCannotMailEndWithTheirReason) {
  put_report_dashboards();
  put_config("scheduled_tasks.json", Json::parse(R"({"tasks": [
    {"id": 1, "dashboard_id": "7", "email": ""},
    {"id": 2, "dashboard_id": "8", "email": "x@firma.test"},
    {"id": 3, "dashboard_id": "7", "email": "test-mode@firma.test"},
    {"id": 4, "dashboard_id": "7", "email": "refused@firma.test"},
    {"id": 5, "dashboard_id": "9", "email": "x@firma.test"}]})"));
  const auto s = sink();
  // With the wrong password only task 4 gets as far as the login; the others called before the
  // next use_sink end earlier.
  put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                      {"from_password", "wrong password"}, {"test_mode", false}});
  const std::size_t refused_before = s.count_to("refused@firma.test");
  execute_dashboard_report_task(9);
  execute_dashboard_report_task(1);
  execute_dashboard_report_task(2);
  execute_dashboard_report_task(4);
  execute_dashboard_report_task(5);
  // Must come after the runs above, as it replaces the SMTP file with the right password and test
  // mode on. From here a login could succeed, so only the mode keeps the mail back.
  use_sink(true);
  execute_dashboard_report_task(3);
  const std::pair<int, const char*> failed[] = {
      {9, "Dashboard report task 9 not found!"},
      {1, "Dashboard report task 1 missing dashboard_id or email"},
      {2, "Dashboard report task 2: PDF generation failed: Dashboard not found"},
      {5, "Dashboard report task 5: PDF generation failed: Dashboard is empty"}};
  // Task 4 is left out of this table and looked at below, by its status and the start of its
  // printed line instead of a full message.
  for (const auto& [task, message] : failed) {
    const auto runs = runs_of("Dashboard Report Task " + std::to_string(task));
    ASSERT_EQ(runs.size(), 2u) << task;
    EXPECT_EQ(runs[1]["status"], "failed");
    EXPECT_EQ(runs[1]["message"], message);
  }
  const auto refused = runs_of("Dashboard Report Task 4");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1]["status"], "failed");
  EXPECT_EQ(s.count_to("refused@firma.test"), refused_before);
  EXPECT_THAT(printed_lines(), ::testing::Contains(::testing::StartsWith("[ERROR] Dashboard report task 4 failed: ")));
  bool error_record = false;
  // Searched through instead of taking the first record, so the order of the error records doesn't
  // matter.
  for (const Json& e : errors())
    if (e["source_name"] == "Dashboard Report Task 4" && e["source_type"] == "job") error_record = true;
  EXPECT_TRUE(error_record);
  // Test mode: the PDF is made, nothing is sent, the run time stays, and the run does not read
  // as delivered: it is recorded with the test-mode message alone.
  const auto test_mode = runs_of("Dashboard Report Task 3");
  ASSERT_EQ(test_mode.size(), 2u);
  EXPECT_EQ(test_mode[1]["status"], "skipped");
  EXPECT_EQ(test_mode[1]["message"], "TEST MODE: Dashboard report email would be sent to test-mode@firma.test");
  EXPECT_EQ(s.count_to("test-mode@firma.test"), 0u);
  // Covers all five tasks: neither a failed nor a skipped run may leave a last_run.
  for (const Json& t : tasks()) EXPECT_FALSE(t.contains("last_run")) << t;
}

// The wrapper gets the check as a callable, so success and failure can be set up here without
// alarm files. The last part then runs the real check through the scheduler.
TEST_F(Runs, TheAlarmCheckRecordsItsRuns) {
  check_alarms_with_telemetry([] {});
  auto runs = runs_of("System Alarm Check");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["status"], "started");
  EXPECT_EQ(runs[0]["message"], "");
  EXPECT_EQ(runs[0]["finished_at"], nullptr);
  EXPECT_EQ(runs[1]["status"], "completed");
  EXPECT_EQ(runs[1]["message"], "");
  EXPECT_EQ(runs[1]["job_type"], "alarm");
  EXPECT_EQ(runs[1]["job_id"], "system_alarm_check");
  EXPECT_EQ(runs[1]["started_at"], runs[0]["started_at"]);
  EXPECT_TRUE(runs[1]["duration_ms"].is_number());

  // The error is written to the log and then thrown on, so the caller still learns that the run
  // failed.
  EXPECT_THROW(check_alarms_with_telemetry([] { throw std::runtime_error("alarms.json unreadable"); }), std::runtime_error);
  runs = runs_of("System Alarm Check");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[3]["status"], "failed");
  EXPECT_EQ(runs[3]["message"], "alarms.json unreadable");
  const Json e = errors().at(0);
  EXPECT_EQ(e["source_type"], "job");
  EXPECT_EQ(e["source_name"], "System Alarm Check");
  EXPECT_EQ(e["error_message"], "alarms.json unreadable");

  // The real check through the scheduler: a failing run is logged by the scheduler and the job stays.
  init_scheduler(*scheduler_);
  advance(15min);
  advance(15min);
  // Four records from the two direct calls plus two for each of the two firings make 8. The count
  // is the same whether the real check succeeds or fails, and the second firing shows that the job
  // is still scheduled.
  EXPECT_EQ(runs_of("System Alarm Check").size(), 8u);
}

// Needs no fixture: these helpers work on plain JSON values, without files, clock or scheduler.
TEST(TaskStore, LookupsAndFlags) {
  // A numeric id 7 matches the text "7". The name falls back to "Dashboard" both when the entry
  // has no name and when no entry matches.
  EXPECT_EQ(dashboard_name_of(Json::parse(R"([{"id": 7, "name": "Sales"}])"), "7"), "Sales");
  EXPECT_EQ(dashboard_name_of(Json::parse(R"([{"id": 7}])"), "7"), "Dashboard");
  EXPECT_EQ(dashboard_name_of(Json::parse(R"([{"id": 8, "name": "x"}])"), "7"), "Dashboard");
  // Flags may come as booleans, numbers or form text, and upper or lower case makes no difference.
  for (const Json& yes : {Json(true), Json("True"), Json("yes"), Json("ON"), Json("1"), Json(1)}) EXPECT_TRUE(flag_set(yes)) << yes;
  for (const Json& no : {Json(false), Json(""), Json("no"), Json("0"), Json(nullptr)}) EXPECT_FALSE(flag_set(no)) << no;
  // The new id lies above the highest one in use: 100 and 103 give 104, not the free 101. In the
  // second case the highest is 100 and the result is 101, the number passed in.
  EXPECT_EQ(new_task_id(Json::parse(R"([{"id": 100}, {"id": 103}])"), 100), 104);
  EXPECT_EQ(new_task_id(Json::parse(R"([{"id": 100}])"), 101), 101);
}

}  // namespace
}  // namespace vx::delivery::jobs::testing
