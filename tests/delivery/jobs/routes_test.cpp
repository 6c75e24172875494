// The task page and its actions through the server's own application: guards, validation,
// the stored record, hostile input, and the scheduler kept in step with the store.
#include "jobs_support.h"

#include "platform/text/replace.h"

#include <map>

namespace vx::delivery::jobs::testing {
namespace {

using test_support::form;

// Runs the task routes against a scheduler that is already started. Its manual clock stands at
// 06:00 local time and moves only when a test advances it, so run times can be compared exactly.
class TaskRoutes : public JobsTest {
 protected:
  // The base SetUp has to come first: it creates the scheduler and makes it the process's one.
  // Starting it before any request lets the tests read next run times straight after a save.
  void SetUp() override {
    JobsTest::SetUp();
    scheduler_->start();
  }
  // Posts the form and returns the parsed answer. A wrong status is reported together with the
  // body but does not stop the test, so callers can go on to check the message; refusals pass 400.
  static Json save(web::TestClient& c, std::vector<std::pair<std::string, std::string>> fields, int want_status = 200) {
    auto r = c.post("/save_task", form(fields));
    EXPECT_EQ(r.status(), want_status) << r.body();
    return r.json();
  }
  // A form that is valid as it stands. The time has to stay the last field, because one test
  // replaces it through fields.back(); other callers append a task_id to turn the form into an
  // edit.
  static std::vector<std::pair<std::string, std::string>> daily_refresh(const std::string& name = "Nightly") {
    return {{"name", name}, {"type", "etl_refresh"}, {"etl_id", "e-sales"}, {"schedule_type", "daily"}, {"time", "08:30"}};
  }
  // Id of the first stored task, as job id text. It does not check that the task is the only one,
  // so call it while one task is stored.
  static std::string only_id() { return py_id(tasks().at(0)["id"]); }
  // The store holds ids as integers while the scheduler and the forms use decimal text: 5 becomes
  // "5". A stored id that is not a number makes get throw.
  static std::string py_id(const Json& id) { return std::to_string(id.get<std::int64_t>()); }
};

TEST_F(TaskRoutes, OnlyAdministratorsReachThePageAndTheActions) {
  // The stored task has the id posted below, so a toggle or delete that slipped past the guard
  // would change the file.
  put_config("scheduled_tasks.json", Json{{"tasks", Json::array({{{"id", 5}, {"name", "keep"}, {"enabled", true}}})}});
  // The raw text is kept, not the parsed value, so even a rewrite with the same tasks but another
  // layout would show.
  const std::string before = os::read_file(config_path("scheduled_tasks.json"));
  // The clients are kept in a list so that the second one can be used again, with its session,
  // after the loop.
  std::vector<std::pair<std::string, web::TestClient>> visitors;
  visitors.emplace_back("nobody", web::TestClient(app()));
  visitors.emplace_back("a user", client_as(2, "ayse", "user"));
  for (auto& [who, c] : visitors) {
    SCOPED_TRACE(who);
    auto page = c.get("/manage_tasks");
    EXPECT_EQ(page.status(), 302);
    EXPECT_EQ(page.location(), "/dashboard");
    for (const char* action : {"/save_task", "/toggle_task", "/delete_task"}) {
      // One form serves all three actions: the id for toggle and delete, the name and dataset for
      // save. The refusal therefore cannot come from a missing field.
      auto r = c.post(action, form({{"task_id", "5"}, {"name", "x"}, {"etl_id", "e-sales"}}));
      EXPECT_EQ(r.status(), 403) << action;
      EXPECT_EQ(r.json(), Json::parse(R"({"message": "Yetkisiz erişim", "success": false})"));
    }
  }
  EXPECT_EQ(os::read_file(config_path("scheduled_tasks.json")), before);
  auto flashed = visitors[1].second.get("/manage_tasks");
  EXPECT_EQ(flashed.status(), 302);
}

// Several cases break more than one rule, and the message shows which check comes first. The first
// case lacks both name and dashboard, yet is answered with the missing information text.
TEST_F(TaskRoutes, SaveValidatesInItsOrder) {
  auto c = admin();
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    const char* message;
  };
  // An empty value counts as a missing one, and a form without a type is checked as a dataset
  // refresh. In the last case the address holds a line break followed by a Bcc line, and it gets
  // the same answer as no address.
  const Case cases[] = {
      {{{"type", "dashboard_report"}}, "Eksik bilgi"},
      {{{"name", ""}, {"etl_id", "e-sales"}}, "Eksik bilgi"},
      {{{"name", "n"}}, "ETL seçimi zorunlu"},
      {{{"name", "n"}, {"type", "etl_refresh"}, {"etl_id", ""}}, "ETL seçimi zorunlu"},
      {{{"name", "n"}, {"type", "dashboard_report"}}, "Dashboard seçimi zorunlu"},
      {{{"name", "n"}, {"type", "dashboard_report"}, {"dashboard_id", "7"}}, "E-posta adresi zorunlu"},
      {{{"name", "n"}, {"type", "dashboard_report"}, {"dashboard_id", "7"}, {"email", "a@b.test\r\nBcc: x@y.test"}},
       "E-posta adresi zorunlu"},
  };
  for (const Case& k : cases) {
    const Json answer = save(c, k.fields, 400);
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["message"], k.message);
  }
  // An English session reads the refusals in English.
  const Case english[] = {
      {{{"type", "dashboard_report"}}, "Missing information"},
      {{{"name", "n"}}, "Choose a dataset"},
      {{{"name", "n"}, {"type", "dashboard_report"}}, "Choose a dashboard"},
      {{{"name", "n"}, {"type", "dashboard_report"}, {"dashboard_id", "7"}}, "An e-mail address is required"},
  };
  // The same client goes on, so only the session's language differs between the two rounds.
  c.session_transaction([](web::Session& s) { s["lang"] = "en"; });
  for (const Case& k : english) EXPECT_EQ(save(c, k.fields, 400)["message"], k.message);
  // SetUp empties the configuration directory, so a missing file proves that none of the refused
  // saves wrote anything.
  EXPECT_FALSE(read_config("scheduled_tasks.json").has_value());
}

TEST_F(TaskRoutes, HostileBodiesAreRefusedWithoutStoring) {
  auto c = admin();
  const std::vector<std::pair<std::string, std::string>> base = daily_refresh();
  // The base form is valid, so the added field alone causes the refusal: text, an exponent far out
  // of range, a fraction, and a number beyond 64 bits. The interval is checked even though the
  // base schedule is daily and does not use it.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"task_id", "abc"}, {"task_id", "1e999999"}, {"task_id", "1.5"}, {"interval_minutes", "x"},
           {"interval_minutes", "99999999999999999999999"}}) {
    auto fields = base;
    fields.emplace_back(key, value);
    auto r = c.post("/save_task", form(fields));
    EXPECT_EQ(r.status(), 400) << key << "=" << value;
    EXPECT_EQ(r.json()["success"], false);
  }
  // The first three bodies are valid JSON but not objects. The last is an object that lacks the
  // dataset a save needs and the task_id the other two actions need.
  for (const Json& body : {Json::array({1}), Json("x"), Json(nullptr), Json{{"name", "n"}}}) {
    for (const char* action : {"/save_task", "/toggle_task", "/delete_task"}) {
      auto r = c.post(action, test_support::json_body(body));
      EXPECT_EQ(r.status(), 400) << action << " " << body;
    }
  }
  EXPECT_FALSE(read_config("scheduled_tasks.json").has_value());
}

TEST_F(TaskRoutes, ANewTaskHasTheFourteenKeysInOrderAndAJob) {
  auto c = admin();
  EXPECT_EQ(save(c, daily_refresh()), Json::parse(R"({"message": "Görev kaydedildi", "success": true})"));
  const Json task = tasks().at(0);
  std::vector<std::string> keys;
  for (auto it = task.begin(); it != task.end(); ++it) keys.push_back(it.key());
  // ElementsAre compares order as well as content, so adding, dropping or moving a key of the
  // stored record fails here.
  EXPECT_THAT(keys, ::testing::ElementsAre("id", "name", "type", "etl_id", "dashboard_id", "email", "intro_text",
                                           "intro_merge_with_next", "schedule_type", "time", "interval_minutes",
                                           "enabled", "last_run", "lang"));
  EXPECT_TRUE(task["id"].is_number_integer());
  // The form sends no interval, so this is the default, stored even for a daily task.
  EXPECT_EQ(task["interval_minutes"], 60);
  EXPECT_EQ(task["enabled"], true);
  EXPECT_EQ(task["last_run"], nullptr);
  EXPECT_EQ(task["lang"], "tr");
  EXPECT_EQ(task["dashboard_id"], "");
  EXPECT_EQ(task["intro_merge_with_next"], false);
  // The job's id is the task's id as text, which is how later edits, toggles and deletes find the
  // job again.
  EXPECT_THAT(scheduler_->job_ids(), ::testing::ElementsAre(only_id()));
  // Only hour and minute are compared, in local time; the date of the next run is not checked
  // here.
  EXPECT_EQ(local_hm(*scheduler_->next_run_time(only_id())), "08:30");

  // Saved in the same second: the second task still gets an id of its own.
  save(c, daily_refresh("Second"));
  save(c, daily_refresh("Third"));
  const Json all = tasks();
  // This has to stop the test on a wrong count, because the lines below index up to the third
  // task.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_NE(all[0]["id"], all[1]["id"]);
  EXPECT_NE(all[1]["id"], all[2]["id"]);
  EXPECT_EQ(scheduler_->job_ids().size(), 3u);
}

TEST_F(TaskRoutes, StoredFieldsFollowTheTaskType) {
  auto c = admin();
  // Without a type this is a dataset refresh. It keeps the dashboard id it was sent, but its "en"
  // is stored as "tr", and the empty interval becomes 60.
  save(c, {{"name", "both"}, {"etl_id", "e-sales"}, {"dashboard_id", "7"}, {"lang", "en"}, {"schedule_type", "interval"},
           {"interval_minutes", ""}});
  // A report, in contrast, keeps the language it was sent, and the form's "1" is stored as the
  // boolean true.
  save(c, {{"name", "report"}, {"type", "dashboard_report"}, {"dashboard_id", "7"}, {"email", "ayse@firma.test"},
           {"lang", "en"}, {"intro_merge_with_next", "1"}, {"schedule_type", "interval"}, {"interval_minutes", "30"}});
  const Json all = tasks();
  EXPECT_EQ(all[0]["etl_id"], "e-sales");
  EXPECT_EQ(all[0]["dashboard_id"], "7");
  EXPECT_EQ(all[0]["lang"], "tr");
  EXPECT_EQ(all[0]["interval_minutes"], 60);
  EXPECT_EQ(all[1]["lang"], "en");
  EXPECT_EQ(all[1]["interval_minutes"], 30);
  EXPECT_EQ(all[1]["intro_merge_with_next"], true);
  EXPECT_EQ(all[1]["schedule_type"], "interval");
}

TEST_F(TaskRoutes, EditingKeepsStateAndRunTimeAndReschedules) {
  // Writing the file directly creates no jobs, so the scheduler knows neither task until a save
  // goes through the route.
  put_config("scheduled_tasks.json",
             Json{{"tasks", Json::array({{{"id", 5}, {"name", "off"}, {"enabled", false}, {"last_run", "2026-01-02T08:30:00"}},
                                         {{"id", 6}, {"name", "on"}, {"enabled", true}, {"last_run", nullptr}}})}});
  auto c = admin();
  auto edit = daily_refresh("off, edited");
  edit.emplace_back("task_id", "5");
  save(c, edit);
  // The form carries neither enabled nor last_run, so both values must come from the stored
  // record.
  EXPECT_EQ(tasks()[0]["enabled"], false);
  EXPECT_EQ(tasks()[0]["last_run"], "2026-01-02T08:30:00");
  EXPECT_EQ(tasks()[0]["name"], "off, edited");
  // The edit sent a valid daily schedule, but the task is switched off, so saving it must not
  // create a job.
  EXPECT_FALSE(scheduler_->has_job("5"));

  auto interval = std::vector<std::pair<std::string, std::string>>{
      {"task_id", "6"}, {"name", "on"}, {"etl_id", "e-sales"}, {"schedule_type", "interval"}, {"interval_minutes", "15"}};
  save(c, interval);
  ASSERT_TRUE(scheduler_->has_job("6"));
  // The clock has not moved since the save, so the difference is exactly the 15 minutes of the new
  // interval.
  EXPECT_EQ(*scheduler_->next_run_time("6") - clock_->now(), std::chrono::minutes(15));

  // An id nobody has is appended with that id and scheduled.
  auto unknown = daily_refresh("new");
  unknown.emplace_back("task_id", "77");
  save(c, unknown);
  EXPECT_EQ(tasks().back()["id"], 77);
  EXPECT_TRUE(scheduler_->has_job("77"));
}

// A schedule that cannot run is refused before it is stored, so that the stored task and the
// running job always agree: a new task is not added, an edited one keeps its schedule and job,
// and a task stored with such a schedule is not switched on.
TEST_F(TaskRoutes, AScheduleThatCannotBeBuiltIsRefusedAndTheTaskAndItsJobStayAsTheyWere) {
  auto c = admin();
  auto fields = daily_refresh();
  // Replaces the time, the last field of the form. With its second colon, "08:30:00" is refused
  // outright, unlike the value without a colon further down.
  fields.back().second = "08:30:00";
  const Json answer = save(c, fields, 400);
  EXPECT_EQ(answer["success"], false);
  EXPECT_THAT(answer["message"].get<std::string>(), ::testing::StartsWith("Failed to schedule job "));
  EXPECT_TRUE(tasks().empty());
  EXPECT_TRUE(scheduler_->job_ids().empty());

  // A time without a colon is stored without a job (the warning is the only trace).
  fields.back().second = "0830";
  EXPECT_EQ(save(c, fields)["success"], true);
  EXPECT_TRUE(scheduler_->job_ids().empty());
  const auto lines = printed_lines();
  EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr("Warning: Invalid time format for daily job ")));

  // Replaces the whole list, including the task just stored without a job. Task 7 is stored with
  // an interval of 0, a state the save route refuses to create.
  put_config("scheduled_tasks.json",
             Json{{"tasks", Json::array({{{"id", 6}, {"name", "on"}, {"type", "etl_refresh"}, {"etl_id", "e-sales"},
                                          {"schedule_type", "interval"}, {"interval_minutes", 15}, {"enabled", true}},
                                         {{"id", 7}, {"name", "off"}, {"type", "etl_refresh"}, {"etl_id", "e-sales"},
                                          {"schedule_type", "interval"}, {"interval_minutes", 0}, {"enabled", false}}})}});
  // Task 6 needs this save to get its job, since writing the file scheduled nothing. Without it
  // the loop could not show that a refused edit leaves a running job alone.
  save(c, {{"task_id", "6"}, {"name", "on"}, {"etl_id", "e-sales"}, {"schedule_type", "interval"}, {"interval_minutes", "15"}});
  ASSERT_TRUE(scheduler_->has_job("6"));
  for (const char* minutes : {"0", "-5"}) {
    SCOPED_TRACE(minutes);
    // The name changes along with the interval, so finding the old name afterwards shows that no
    // part of a refused edit was stored.
    const Json refused = save(c, {{"task_id", "6"}, {"name", "edited"}, {"etl_id", "e-sales"}, {"schedule_type", "interval"},
                                  {"interval_minutes", minutes}}, 400);
    EXPECT_THAT(refused["message"].get<std::string>(), ::testing::StartsWith("Failed to schedule job 6: "));
    EXPECT_EQ(tasks()[0]["name"], "on");
    EXPECT_EQ(tasks()[0]["interval_minutes"], 15);
    ASSERT_TRUE(scheduler_->has_job("6"));
    EXPECT_EQ(*scheduler_->next_run_time("6") - clock_->now(), std::chrono::minutes(15));
  }
  // Switching on has to build the schedule from the stored interval of 0. That fails, so the task
  // stays off and gets no job.
  auto on = c.post("/toggle_task", form({{"task_id", "7"}}));
  EXPECT_EQ(on.status(), 400);
  EXPECT_THAT(on.json()["message"].get<std::string>(), ::testing::StartsWith("Failed to schedule job 7: "));
  EXPECT_EQ(tasks()[1]["enabled"], false);
  EXPECT_FALSE(scheduler_->has_job("7"));
}

TEST_F(TaskRoutes, ToggleAndDeleteKeepTheSchedulerInStep) {
  auto c = admin();
  save(c, daily_refresh());
  const std::string id = only_id();
  ASSERT_TRUE(scheduler_->has_job(id));

  auto off = c.post("/toggle_task", form({{"task_id", id}}));
  EXPECT_EQ(off.json(), Json::parse(R"({"enabled": false, "success": true})"));
  EXPECT_FALSE(scheduler_->has_job(id));
  auto on = c.post("/toggle_task", form({{"task_id", id}}));
  EXPECT_EQ(on.json()["enabled"], true);
  // The form sent only the id, so the new job's time was rebuilt from the stored task.
  EXPECT_EQ(local_hm(*scheduler_->next_run_time(id)), "08:30");

  // Taken after both toggles, so it holds the task switched on, the state that the requests for an
  // unknown id must leave unchanged.
  const std::string before = os::read_file(config_path("scheduled_tasks.json"));
  // An unknown id is not an error: toggle reports success with enabled false, and delete gives its
  // usual message.
  EXPECT_EQ(c.post("/toggle_task", form({{"task_id", "999"}})).json(), Json::parse(R"({"enabled": false, "success": true})"));
  EXPECT_EQ(c.post("/delete_task", form({{"task_id", "999"}})).json(),
            Json::parse(R"({"message": "Görev silindi", "success": true})"));
  // Compares the parsed tasks, so a rewrite of the file with the same content would pass.
  EXPECT_EQ(tasks(), Json::parse(before)["tasks"]);

  EXPECT_EQ(c.post("/delete_task", form({{"task_id", id}})).json()["message"], "Görev silindi");
  EXPECT_EQ(tasks(), Json::array());
  EXPECT_FALSE(scheduler_->has_job(id));
}

TEST_F(TaskRoutes, ADamagedStoreIsNeverOverwritten) {
  fs::create_directories(env()->config_dir());
  // The file exists but cannot be parsed. If it were read as an empty list, the next save would
  // replace whatever a person could still recover from it.
  os::atomic_write_file(config_path("scheduled_tasks.json"), "{ not json");
  auto c = admin();
  // The page only reads, so it still opens, while the actions, which would have to write the store
  // back, answer 500.
  EXPECT_EQ(c.get("/manage_tasks").status(), 200);
  for (const char* action : {"/save_task", "/toggle_task", "/delete_task"}) {
    auto r = c.post(action, form(daily_refresh()));
    EXPECT_EQ(r.status(), 500) << action;
    EXPECT_EQ(r.json()["success"], false);
  }
  // The exact text must survive all three actions.
  EXPECT_EQ(os::read_file(config_path("scheduled_tasks.json")), "{ not json");
  EXPECT_TRUE(scheduler_->job_ids().empty());
}

TEST_F(TaskRoutes, ThePageListsTasksAndTheChoices) {
  put_config("subjects.json", Json{{"subjects", Json::parse(R"([
    {"id": 1, "name": "Sales", "etl": [{"id": "m", "name": "Monthly totals"}]},
    {"id": 2, "name": "No datasets"}])")}});
  // The first name contains markup, which must reach the page escaped. The second dashboard has no
  // name and is listed as "Dashboard".
  put_config("dashboards.json", Json::parse(R"([{"id": 4, "name": "Board <b>"}, {"id": 9}])"));
  // Intervals of 1 and 30 minutes are both needed, because each language words a single minute
  // without a number.
  put_config("scheduled_tasks.json", Json{{"tasks", Json::array({{{"id", 5}, {"name", "Nightly <refresh>"},
                                                                  {"schedule_type", "daily"}, {"time", "08:30"},
                                                                  {"enabled", true}, {"last_run", "2026-12-31T12:44:47.123456"}},
                                                                 {{"id", 6}, {"name", "Each minute"}, {"schedule_type", "interval"},
                                                                  {"interval_minutes", 1}, {"enabled", true}},
                                                                 {{"id", 7}, {"name", "Each half hour"}, {"schedule_type", "interval"},
                                                                  {"interval_minutes", 30}, {"enabled", true}}})}});
  auto c = admin();
  // The first text is for 1 minute, the second for 30. The angle brackets tie each to a whole
  // element: ">dakikada bir<" does not match inside ">30 dakikada bir<", where a space precedes
  // the word.
  const std::map<std::string, std::pair<const char*, const char*>> every = {
      {"tr", {">dakikada bir<", ">30 dakikada bir<"}}, {"en", {">every minute<", ">every 30 minutes<"}}};
  // The last run in the reader's date form.
  const std::map<std::string, const char*> last_run = {{"tr", ">31.12.2026 12:44<"}, {"en", ">31/12/2026 12:44<"}};
  // Each round changes only the session's language. The stored 12:44:47.123456 must appear as
  // 12:44, with the date separated by dots in Turkish and slashes in English.
  for (const char* lang : {"tr", "en"}) {
    c.session_transaction([&](web::Session& s) { s["lang"] = lang; });
    auto page = c.get("/manage_tasks");
    ASSERT_EQ(page.status(), 200);
    std::string html = page.body();
    EXPECT_THAT(html, ::testing::HasSubstr(">Sales - Monthly totals<"));
    EXPECT_THAT(html, ::testing::HasSubstr(">Board &lt;b&gt;<"));
    EXPECT_THAT(html, ::testing::HasSubstr("<option value=\"9\">Dashboard</option>"));
    EXPECT_THAT(html, ::testing::HasSubstr("Nightly &lt;refresh&gt;"));
    EXPECT_THAT(html, ::testing::HasSubstr(every.at(lang).first));
    EXPECT_THAT(html, ::testing::HasSubstr(every.at(lang).second));
    EXPECT_THAT(html, ::testing::HasSubstr(last_run.at(lang)));
    EXPECT_THAT(html, ::testing::HasSubstr(foundation::get_translator(std::string(lang))("manage_tasks.title").get<std::string>()));
    // The script's path contains "manage_tasks." itself and would trip the next check, so it is
    // removed first.
    html = text::replace_all(html, "js/manage_tasks.js", "");
    EXPECT_THAT(html, ::testing::Not(::testing::HasSubstr("manage_tasks.")));  // no key without its text
  }
}

}  // namespace
}  // namespace vx::delivery::jobs::testing
