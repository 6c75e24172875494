// The data studio's main road on the PostgreSQL of the test services: a query opened, calc and
// filter steps tried, the dataset saved in a task, refreshed and re-stepped; failures that
// must leave everything as it was; a subject edit made while a save runs.
#include "data/subjects/subject_admin.h"
#include "ds_test_support.h"

#include <thread>

namespace vx::datastudio::testing {
namespace {

// sales() makes a source whose size the test controls, and post() folds the HTTP status into the
// answer under _status, so one value carries both. That works for routes that answer with a JSON
// object.
class OnPostgres : public DataStudioTest {
 protected:
  static std::string sales(int rows) {
    return "SELECT g AS id, g * 1.5 AS amount, 'c' || g AS customername FROM generate_series(1, " + std::to_string(rows) + ") g";
  }
  static Json post(const std::string& path, Json body = Json::object()) {
    auto res = client().post(path, json_body(std::move(body)));
    Json answer = res.json();
    answer["_status"] = res.status();
    return answer;
  }
};

// Order matters for the expected columns and counts: the calc adds doubled, then the filter keeps
// ids up to 1000. From 1200 source rows that leaves 1000, and the first row has 1 * 1.5 * 2 = 3.0.
const Json kSteps = Json::parse(R"([{"type": "calc", "params": {"col_name": "doubled", "formula": "amount * 2"}},
                                    {"type": "filter", "params": {"col": "id", "op": "<=", "val": "1000"}}])");

// The stages build on one another: the dataset id and table name from the save are used by the
// refresh, the step update and the failure checks, so an early failure stops the test through
// ASSERT.
TEST_F(OnPostgres, OpenStepSaveRefreshAndRestep) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  write_subjects(Json::array({Json{{"id", 3}, {"name", "Satış"}, {"queries", Json::array({query("q", source, sales(1200))})}}}));

  Json opened = post("/datastudio/load_source/q");
  ASSERT_EQ(opened["_status"], 200) << opened.dump();
  EXPECT_EQ(opened["total_rows"], 1200);
  EXPECT_EQ(opened["columns"], Json::array({"id", "amount", "customername"}));
  // This is a preview in the session. Nothing is recorded under the subject until the save below.
  Json tried = post("/datastudio/apply_steps", {{"ds_session_id", opened["ds_session_id"]}, {"steps", kSteps}});
  ASSERT_EQ(tried["_status"], 200) << tried.dump();
  EXPECT_EQ(tried["total_rows"], 1000);
  EXPECT_EQ(tried["columns"], Json::array({"id", "amount", "customername", "doubled"}));
  EXPECT_EQ(tried["data"][0]["doubled"], 3.0);

  Json started = post("/datastudio/save_dataset", {{"name", "Satışlar"}, {"subject_id", 3}, {"query_id", "q"}, {"steps", kSteps},
                                                   {"ds_session_id", opened["ds_session_id"]}});
  ASSERT_EQ(started["_status"], 200);
  EXPECT_EQ(started["message"], "ETL işlemi arka planda başlatıldı. İlerleme durumunu \"Görevler\" sayfasından takip edebilirsiniz.");
  // The save answers before its work is done, so the record and the table may be read only after
  // the task has finished.
  const Json task = finished(started["task_id"]);
  ASSERT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["type"], "etl_save");
  EXPECT_EQ(task["description"], "ETL Oluştur: Satışlar");
  EXPECT_EQ(task["total_steps"], 4);
  EXPECT_EQ(task["result"]["row_count"], 1000);
  EXPECT_EQ(task["message"], t("progress_modal.completed_title"));
  const Json record = subject(0)["etl"][0];
  // The keys are collected in stored order, so the comparison pins their order in the subjects
  // file as well as their names.
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "source_query_id", "steps", "duckdb_table", "row_count", "created_at",
                                            "created_by", "last_refreshed"}));
  EXPECT_EQ(record["id"], task["result"]["etl_id"]);
  EXPECT_EQ(record["row_count"], 1000);
  EXPECT_EQ(record["steps"], kSteps);
  EXPECT_EQ(record["created_by"], 1);
  const std::string table = record["duckdb_table"];
  EXPECT_EQ(count(table), 1000);
  const std::string etl_id = record["id"];

  // The source grows: the refresh replays the stored steps within the request.
  ASSERT_EQ(subjects::update_subject(Json(3), [&](Json& s) { s["queries"][0]["sql"] = sales(1500); }), subjects::WriteOutcome::saved);
  Json refreshed = post("/datastudio/refresh_etl_dataset/" + etl_id);
  ASSERT_EQ(refreshed["_status"], 200) << refreshed.dump();
  EXPECT_EQ(refreshed["message"], "\"Satışlar\" başarıyla yenilendi! 1000 satır.");
  ASSERT_EQ(subjects::update_subject(Json(3), [&](Json& s) { s["queries"][0]["sql"] = sales(900); }), subjects::WriteOutcome::saved);
  refreshed = post("/datastudio/refresh_etl_dataset/" + etl_id);
  EXPECT_EQ(refreshed["message"], "\"Satışlar\" başarıyla yenilendi! 900 satır.");
  EXPECT_EQ(subject(0)["etl"][0]["row_count"], 900);
  EXPECT_EQ(count(table), 900);

  // New steps in a task.
  const Json fewer = Json::parse(R"([{"type": "filter", "params": {"col": "id", "op": "<=", "val": "10"}}])");
  // The new steps replace the stored ones instead of being added to them: the later check finds
  // just the one filter, and 10 rows.
  Json update = post("/datastudio/update_etl_dataset/" + etl_id, {{"ds_session_id", opened["ds_session_id"]}, {"steps", fewer}});
  ASSERT_EQ(update["_status"], 200);
  EXPECT_EQ(update["message"], "ETL güncelleme işlemi arka planda başlatıldı.");
  Json done = finished(update["task_id"]);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["type"], "etl_update");
  EXPECT_EQ(done["result"]["row_count"], 10);
  EXPECT_EQ(done["result"]["message"], "Satışlar " + t("datastudio.updated_success"));
  EXPECT_EQ(subject(0)["etl"][0]["row_count"], 10);
  EXPECT_EQ(subject(0)["etl"][0]["steps"], fewer);
  EXPECT_EQ(count(table), 10);

  // A failing step or a failing source leaves steps, row count and table as they were.
  const Json broken = Json::parse(R"([{"type": "sort", "params": {"col": "missing"}}])");
  // The session id x belongs to no preview, yet the task gets as far as the step's own error. The
  // update reads from the source query, not from the session.
  done = finished(post("/datastudio/update_etl_dataset/" + etl_id, {{"ds_session_id", "x"}, {"steps", broken}})["task_id"]);
  EXPECT_EQ(done["status"], "failed");
  // The task says what the step said, not that the store's write stopped.
  EXPECT_EQ(done["error"].get<std::string>().find("create_table_from_chunks"), std::string::npos) << done.dump();
  EXPECT_NE(done["error"].get<std::string>().find("missing"), std::string::npos) << done.dump();
  // The division by zero makes the source query itself fail, a different path from the failing
  // step above.
  ASSERT_EQ(subjects::update_subject(Json(3), [&](Json& s) { s["queries"][0]["sql"] = "SELECT 1 / 0 AS boom"; }),
            subjects::WriteOutcome::saved);
  EXPECT_EQ(post("/datastudio/refresh_etl_dataset/" + etl_id)["error"], "DuckDB güncelleme hatası");
  // The expected values are those of the last successful update, ten rows under the one filter.
  // Had the table been emptied before the new rows were ready, the count would differ.
  EXPECT_EQ(subject(0)["etl"][0]["steps"], fewer);
  EXPECT_EQ(subject(0)["etl"][0]["row_count"], 10);
  EXPECT_EQ(count(table), 10);
  Json failed_save = finished(post("/datastudio/save_dataset", {{"name", "B"}, {"subject_id", 3}, {"query_id", "q"},
                                                               {"ds_session_id", "x"}})["task_id"]);
  EXPECT_EQ(failed_save["status"], "failed");
  EXPECT_EQ(failed_save["error"], t("progress_modal.db_write_error"));
  EXPECT_EQ(subject(0)["etl"].size(), 1u) << "no record for a failed read";
}

// Refusals come in two stages. A bad body is answered with 400 before a task exists, while an
// unknown subject or query shows up as a failed task.
TEST_F(OnPostgres, SaveRefusalsAndTaskFailures) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  // The query bare has no diagram_data and so no connection id, which is what the last failure
  // case needs.
  write_subjects(Json::array({Json{{"id", 1}, {"queries", Json::array({query("q", source, sales(5)), Json{{"id", "bare"}, {"sql", "SELECT 1"}}})}}}));
  // A query_id of 0 counts as missing, and an empty session id is treated like an absent one.
  const std::pair<Json, std::string> refusals[] = {
      {Json{{"query_id", "q"}, {"ds_session_id", "s"}}, "İsim ve Kaynak sorgu gereklidir"},
      {Json{{"name", "A"}, {"query_id", 0}}, "İsim ve Kaynak sorgu gereklidir"},
      {Json{{"name", "A"}, {"query_id", "q"}}, "Oturum bulunamadı"},
      {Json{{"name", "A"}, {"query_id", "q"}, {"ds_session_id", ""}}, "Oturum bulunamadı"},
  };
  for (const auto& [body, error] : refusals) {
    Json answer = post("/datastudio/save_dataset", body);
    EXPECT_EQ(answer["_status"], 400) << body.dump();
    EXPECT_EQ(answer["error"], error) << body.dump();
  }
  // The first three are valid JSON but not objects, and the last is a number too large for a
  // double. They must end in 400, not in a server error.
  for (const char* hostile : {"[1]", "\"x\"", "null", "1e999999"}) {
    web::TestRequestOptions o;
    o.body = hostile;
    o.content_type = "application/json";
    EXPECT_EQ(client().post("/datastudio/save_dataset", o).status(), 400) << hostile;
  }
  const std::pair<Json, std::string> failures[] = {
      {Json{{"subject_id", 9}, {"query_id", "q"}}, t("progress_modal.subject_not_found")},
      {Json{{"subject_id", 1}, {"query_id", "none"}}, "Kaynak sorgu bulunamadı"},
      {Json{{"subject_id", 1}, {"query_id", "bare"}}, "Sorgu bağlantı bilgisi eksik"},
  };
  // The pair is taken by value because the loop fills in the name and session id, which would
  // otherwise be refused before the lookup under test is reached.
  for (auto [body, error] : failures) {
    body["name"] = "N";
    body["ds_session_id"] = "s";
    const Json task = finished(post("/datastudio/save_dataset", body)["task_id"]);
    EXPECT_EQ(task["status"], "failed") << body.dump();
    EXPECT_EQ(task["error"], error) << body.dump();
  }
  // None of the failed attempts may leave even an empty etl list behind.
  EXPECT_FALSE(subject(0).contains("etl"));
}

// The save must add its record to the subject as it stands at the end. Writing back a copy read at
// the start would undo the edit made meanwhile.
TEST_F(OnPostgres, ASubjectEditDuringTheSaveSurvives) {
  VX_REQUIRE_SERVER(pg, "PG");
  const std::string source = pg_source(*pg);
  // pg_sleep holds the source query for at least 0.6 seconds, so the edit after 200 milliseconds
  // is meant to land while the read is still going on. Shortening the sleep or lengthening the
  // wait would let the test pass without the overlap.
  write_subjects(Json::array({Json{{"id", "1"}, {"name", "S"}, {"description", "old"},
                                   {"queries", Json::array({query("slow", source, "SELECT g AS id FROM generate_series(1, 5) g, pg_sleep(0.6)")})}}}));
  const Json started = post("/datastudio/save_dataset", {{"name", "Slow"}, {"subject_id", "1"}, {"query_id", "slow"}, {"ds_session_id", "s"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(subjects::edit_subject("1", "S2", "new", "1", std::nullopt).outcome, subjects::WriteOutcome::saved);
  const Json task = finished(started["task_id"]);
  ASSERT_EQ(task["status"], "completed") << task.dump();
  // Both writers must be visible: the new name and description from the edit, and the dataset
  // record from the task.
  const Json s = subject(0);
  EXPECT_EQ(s["name"], "S2");
  EXPECT_EQ(s["description"], "new");
  ASSERT_EQ(s["etl"].size(), 1u);
  EXPECT_EQ(s["etl"][0]["row_count"], 5);
}

}  // namespace
}  // namespace vx::datastudio::testing
