// The health-check administration through the whole application: the page, the report download,
// the run endpoint's answers and a run with the fake child program, and the store maintenance.
#include "admin/healthcheck/pages/routes.h"

#include "admin/healthcheck/service/catalogue.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "data/store/store_connection.h"
#include "data/tasks/task_registry.h"
#include "platform/os/files.h"
#include "platform/web/test_client.h"
#include "support/fake_child.h"
#include "support/finished_task.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

namespace vx::admin {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;
using test_support::json_body;

auto* const kEnv = vx::testing::foundation_environment();

// One application serves all tests in this program, so what a test leaves in the store, the
// throttle or the reports directory is still there for the next one unless SetUp clears it.
web::App& app() {
  static std::unique_ptr<web::App> a =
      test_support::make_main_app(kEnv->base(), fs::path(VX_SOURCE_DIR) / "resources", "health-check-test-secret");
  return *a;
}

// Gives each test the same three users, an empty throttle, no reports and the fake child in place
// of the Python interpreter. The child's script is not reset, so a test that starts a run sets
// FAKE_CHILD_SCRIPT itself.
class HealthCheckPages : public ::testing::Test {
 protected:
  void SetUp() override {
    users::sign_in_throttle().set_options({});  // no failures of earlier tests count
    app();
    // The directory has to exist before the users are saved into the configuration.
    fs::create_directories(kEnv->config_dir());
    // The second user has the role user here although a test signs it in with an admin session;
    // that difference is what the check against the store needs.
    ASSERT_TRUE(users::save_users(Json{
        {"admin", {{"id", 1}, {"password", users::hash_user_password("Gizli-1")}, {"role", "admin"}}},
        {"demoted", {{"id", 3}, {"password", users::hash_user_password("Gizli-1")}, {"role", "user"}}},
        {"ayse", {{"id", 2}, {"password", users::hash_user_password("Ayse-1")}, {"role", "user"}}},
    }));
    std::error_code ec;
    // The directory may not exist yet, so the error is taken and ignored.
    fs::remove_all(_reports_dir(), ec);
    ::setenv("VEXORANT_PYTHON", test_support::fake_child_path().c_str(), 1);
  }
  // The role goes into the session as given and is not looked up in the store, so a session can
  // claim more than its user has. The id is 1 for each code.
  web::TestClient admin_client(const std::string& code = "admin", const std::string& role = "admin") {
    web::TestClient c(app());
    test_support::sign_in_as(c, 1, code, role);
    return c;
  }
};

TEST_F(HealthCheckPages, RunEndpointAnswers) {
  // The client is kept as a function, so each row starts with a fresh session and no change to one
  // reaches the next.
  struct Case {
    std::string name;
    std::function<web::TestClient()> client;
    web::TestRequestOptions body;
    int status;
    std::string message;
  };
  auto anonymous = [] { return web::TestClient(app()); };
  auto admin = [this] { return admin_client(); };
  auto user = [this] { return admin_client("ayse", "user"); };
  // An admin who has switched to the user view is refused like a plain user.
  auto user_view = [this] {
    web::TestClient c = admin_client();
    c.session_transaction([](web::Session& s) { s.set("view_as_user", true); });
    return c;
  };
  auto demoted = [this] { return admin_client("demoted"); };
  auto no_code = [this] {
    web::TestClient c = admin_client();
    c.session_transaction([](web::Session& s) { s.erase("user_code"); });
    return c;
  };
  const Json good = {{"user_code", "admin"}, {"password", "Gizli-1"}};
  auto with = [](Json body) { return json_body(std::move(body)); };
  // The same valid credentials as a form are answered as if they were absent: the endpoint reads a
  // JSON object.
  web::TestRequestOptions as_form = test_support::form({{"user_code", "admin"}, {"password", "Gizli-1"}});
  web::TestRequestOptions broken;
  broken.body = "{not json";
  broken.content_type = "application/json";
  // The rows follow the order of the checks: signed in, admin in the session, both fields present,
  // code equal to the session's, admin in the store, and last the password. The demoted user has
  // the right password and is still refused for the role. A password of false counts as absent,
  // while a number counts as a wrong one. Blanks around a password are not trimmed.
  const std::vector<Case> cases = {
      {"signed out", anonymous, with(good), 401, "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."},
      {"plain user", user, with(good), 403, "Bu sayfaya erişim yetkiniz yok."},
      {"user view", user_view, with(good), 403, "Bu sayfaya erişim yetkiniz yok."},
      {"empty body", admin, {}, 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"form body", admin, as_form, 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"broken json", admin, broken, 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"list body", admin, with(Json::array({1})), 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"text body", admin, with("x"), 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"null body", admin, with(nullptr), 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"no password", admin, with({{"user_code", "admin"}}), 400, "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"false password", admin, with({{"user_code", "admin"}, {"password", false}}), 400,
       "Kullanıcı kodunuzu ve şifrenizi yazın."},
      {"other case", admin, with({{"user_code", "Admin"}, {"password", "Gizli-1"}}), 403,
       "Kullanıcı kodu oturum açmış kullanıcıya ait değil."},
      {"session without code", no_code, with(good), 403, "Kullanıcı kodu oturum açmış kullanıcıya ait değil."},
      {"demoted in the store", demoted, with({{"user_code", "demoted"}, {"password", "Gizli-1"}}), 403,
       "Bu sayfaya erişim yetkiniz yok."},
      {"wrong password", admin, with({{"user_code", "admin"}, {"password", "Gizli-2"}}), 403, "Şifre yanlış."},
      {"password with blanks", admin, with({{"user_code", "admin"}, {"password", " Gizli-1 "}}), 403, "Şifre yanlış."},
      {"number password", admin, with({{"user_code", "admin"}, {"password", 1e300}}), 403, "Şifre yanlış."},
  };
  // Compared again after the loop: a refused request must not leave a task behind.
  const std::size_t tasks_before = tasks::etl_task_tracker().size();
  for (const auto& c : cases) {
    web::TestClient client = c.client();
    // Both endpoints share these checks and texts, so each row is sent to both.
    for (const char* url : {"/api/admin_health_checks/run", "/api/admin_health_checks/db_maintenance"}) {
      users::sign_in_throttle().set_options({});  // each wrong password is a first one
      auto response = client.post(url, c.body);
      EXPECT_EQ(response.status(), c.status) << c.name << " " << url;
      const Json answer = response.json();
      EXPECT_EQ(answer["success"], false) << c.name;
      EXPECT_EQ(answer["message"], c.message) << c.name << " " << url;
      // No answer may repeat the password or a part of it, whatever was sent.
      EXPECT_EQ(response.body().find("Gizli"), std::string::npos);
    }
  }
  EXPECT_EQ(tasks::etl_task_tracker().size(), tasks_before);
}

// The scripted child prints one line for each of two cases, then a summary, writes a report and
// prints its path. The test follows that output from the request through the task to the list, the
// page and the download.
TEST_F(HealthCheckPages, ARunWithTheFakeChildCompletesAndItsReportIsListedFirst) {
  ::setenv("FAKE_CHILD_SCRIPT",
           "print:{\"id\": \"bar_basic\"}\nprint:{\"id\": \"line_trend\"}\n"
           "print:{\"summary\": {\"failed_checks\": 0, \"total_cases\": 2}}\n"
           "report:# Report\\n\\n- Generated at: `2026-03-05T14:07:09`\\n- Total cases: `2`\\n- Failed checks: `0`\\n\n"
           "print:{\"report_path\": \"r\"}",
           1);
  // An older report of another suite.
  fs::create_directories(_reports_dir());
  std::ofstream(_reports_dir() / "chart_wizard_resilience_test_20000101_000000.md") << "# old\n";
  // Both the name and the file time are two days old or more, so the new report comes first
  // whichever of them the list is sorted by.
  fs::last_write_time(_reports_dir() / "chart_wizard_resilience_test_20000101_000000.md",
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  web::TestClient client = admin_client();
  // Blanks around the user code and the test type are dropped and the type is compared without
  // case; the password is taken as it is.
  auto response = client.post("/api/admin_health_checks/run",
                              json_body({{"user_code", " admin "}, {"password", "Gizli-1"}, {"test_type", " FULL_AI "},
                                         {"cases", "bar_basic, line_trend"}}));
  ASSERT_EQ(response.status(), 200) << response.body();
  const Json answer = response.json();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["message"], "Sağlık kontrolü başlatıldı.");
  const std::string task_id = answer["task_id"];
  const Json task = test_support::finished_task(task_id);
  EXPECT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["type"], "health_check");
  EXPECT_EQ(task["description"], "Grafik sihirbazı sağlık kontrolü çalışıyor");
  EXPECT_EQ(task["message"], "Grafik sihirbazı sağlık kontrolü tamamlandı.") << "the page's language";
  EXPECT_EQ(task["progress"], 100);
  // The two lines with an id are counted as units; the summary and the path line are not. The
  // expected number comes from the two names in the cases field.
  EXPECT_EQ(task["result"]["completed_units"], 2);
  EXPECT_EQ(task["result"]["expected_units"], 2);
  const std::string filename = task["result"]["report_filename"];

  // The status endpoint, the page's list and the report itself.
  const Json status = client.get("/api/task_status/" + task_id).json();
  EXPECT_EQ(status["status"], "completed");
  // Two entries: the report of this run and the old one written above.
  const Json listed = list_reports();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["filename"], filename);
  auto page = client.get("/admin_health_checks");
  ASSERT_EQ(page.status(), 200);
  const std::string html = page.body();
  // If the new name were missing, find would return npos, the largest value, and the comparison
  // would fail as well.
  EXPECT_LT(html.find(filename), html.find("chart_wizard_resilience_test_20000101_000000.md"));
  EXPECT_NE(html.find("health_check_sales_fixture_v1"), std::string::npos);
  EXPECT_EQ(html.find("Gizli"), std::string::npos);
  auto report = client.get(task["result"]["report_url"].get<std::string>());
  EXPECT_EQ(report.status(), 200);
  EXPECT_NE(report.body().find("- Total cases: `2`"), std::string::npos);
  // The report is shown in the browser and not offered as a file to save.
  EXPECT_EQ(report.header("Content-Disposition").find("attachment"), std::string::npos) << report.header("Content-Disposition");
}

// The child sleeps for 1.5 seconds after its first line, so the second request arrives while the
// first run is still going. Both then end with exit code 1, and each task has to report the
// failure on its own.
TEST_F(HealthCheckPages, ASecondRunMayStartWhileOneRunsAndAFailingChildFailsTheTask) {
  ::setenv("FAKE_CHILD_SCRIPT", "print:{\"id\": \"a\"}\nsleep:1500\nprint:Traceback: boom\nexit:1", 1);
  web::TestClient client = admin_client();
  const Json body = {{"user_code", "admin"}, {"password", "Gizli-1"}, {"test_type", "Resilience"}, {"strict", 0}};
  const Json first = client.post("/api/admin_health_checks/run", json_body(body)).json();
  const Json second = client.post("/api/admin_health_checks/run", json_body(body)).json();
  ASSERT_EQ(first["success"], true);
  ASSERT_EQ(second["success"], true);
  EXPECT_NE(first["task_id"], second["task_id"]);
  for (const Json& a : {first, second}) {
    Json task = test_support::finished_task(a["task_id"]);  // not const: a field the run left out reads as null
    EXPECT_EQ(task["status"], "failed");
    EXPECT_EQ(task["error"], "Sağlık kontrolü betiği başarısız oldu.");
    EXPECT_EQ(task["description"], "Grafik sihirbazı dayanıklılık kontrolü çalışıyor");
    const Json& tail = task["result"]["output_tail"];
    // The check for a filled list comes first because back() on an empty one is undefined. In that
    // case null is compared, which fails and prints the task.
    EXPECT_EQ(tail.is_array() && !tail.empty() ? tail.back() : Json(), "Traceback: boom") << task.dump();
  }
}

// Puts one file directly above the reports directory and tries to reach it by path and by link,
// then checks who may see the page and a report.
TEST_F(HealthCheckPages, PageAndReportAccess) {
  fs::create_directories(_reports_dir() / "sub");
  std::ofstream(_reports_dir() / "chart_wizard_full_test_20260101_000000.md") << "# R\n";
  std::ofstream(_reports_dir() / "sub" / "inner.md") << "# inner\n";
  std::ofstream(_reports_dir().parent_path() / "secret.md") << "secret\n";
  std::error_code ec;
  // create_symlink fails when the name is already taken, so a leftover link is removed first.
  fs::remove(_reports_dir() / "out.md", ec);
  fs::create_symlink(_reports_dir().parent_path() / "secret.md", _reports_dir() / "out.md");
  web::TestClient client = admin_client();
  struct Case {
    std::string path;
    int status;
  };
  // A file in a subdirectory is served, but a path that leads outside is answered with 404, be it
  // through plain or encoded dots or through the link, whose own name lies inside. A directory is
  // not a report either.
  const std::vector<Case> cases = {
      {"/admin_health_checks/reports/chart_wizard_full_test_20260101_000000.md", 200},
      {"/admin_health_checks/reports/sub/inner.md", 200},
      {"/admin_health_checks/reports/../secret.md", 404},
      {"/admin_health_checks/reports/%2e%2e/secret.md", 404},
      {"/admin_health_checks/reports/sub/../../secret.md", 404},
      {"/admin_health_checks/reports/out.md", 404},
      {"/admin_health_checks/reports/missing.md", 404},
      {"/admin_health_checks/reports/sub", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(client.get(c.path).status(), c.status) << c.path;

  web::TestClient anonymous(app());
  // A page sends a visitor who is not signed in to the login, where the run endpoints answer 401.
  EXPECT_EQ(anonymous.get("/admin_health_checks").status(), 302);
  EXPECT_NE(anonymous.get("/admin_health_checks").location().find("/login"), std::string::npos);
  web::TestClient user = admin_client("ayse", "user");
  for (const char* path : {"/admin_health_checks", "/admin_health_checks/reports/chart_wizard_full_test_20260101_000000.md"}) {
    // A signed-in user without the role is redirected as well, not given a 403 as on the
    // endpoints.
    auto r = user.get(path);
    EXPECT_EQ(r.status(), 302) << path;
  }
  EXPECT_EQ(client.get("/admin_health_checks").status(), 200);
  // The language is kept for this client, so the next page comes in English.
  client.get("/set_language/en");
  const std::string english = client.get("/admin_health_checks").body();
  EXPECT_NE(english.find("Recent reports"), std::string::npos);
}

// Fills the store, empties it again and expects the maintenance to give the space back as a
// smaller database.
TEST_F(HealthCheckPages, MaintenanceOnAStoreWithDeletedRowsReportsReclaimedBytes) {
  {
    auto con = store::get_connection(false);
    // The row number at the end makes each text different, so the table takes up real space in the
    // file and does not shrink to one repeated value.
    con->execute("CREATE OR REPLACE TABLE bulk AS SELECT range AS id, repeat('x', 200) || range::VARCHAR AS pad FROM range(300000)");
    // Brings the rows from the write-ahead log into the database file. The delete that follows
    // then leaves unused space inside that file for the maintenance to reclaim.
    con->execute("CHECKPOINT");
    con->execute("DELETE FROM bulk");
  }
  // The block above has already released con; with the thread's own connection closed too, this
  // test holds none open when the maintenance begins.
  store::close_thread_connection();
  web::TestClient client = admin_client();
  // Chosen before the request, because the answer and the task's texts follow the language of the
  // session.
  client.get("/set_language/en");
  auto response = client.post("/api/admin_health_checks/db_maintenance", json_body({{"user_code", "admin"}, {"password", "Gizli-1"}}));
  ASSERT_EQ(response.status(), 200) << response.body();
  const Json answer = response.json();
  EXPECT_EQ(answer["message"], "Store maintenance has started.");
  const Json task = test_support::finished_task(answer["task_id"]);
  ASSERT_EQ(task["status"], "completed") << task.dump();
  EXPECT_EQ(task["type"], "db_maintenance");
  EXPECT_EQ(task["description"], "Store maintenance");
  const Json& r = task["result"];
  EXPECT_EQ(r["task_type"], "db_maintenance");
  EXPECT_TRUE(r["output_tail"].is_array());
  const std::int64_t reclaimed = r["reclaimed_bytes"];
  // Database and log are added up before and after, so that data moved from one to the other does
  // not count as a gain. With 100 and 20 before and 70 and 0 after, 50 are reclaimed; a store that
  // grew gives 0, not a negative number.
  EXPECT_EQ(reclaimed, std::max<std::int64_t>(0, r["before"]["db_size_bytes"].get<std::int64_t>() +
                                                     r["before"]["wal_size_bytes"].get<std::int64_t>() -
                                                     r["after"]["db_size_bytes"].get<std::int64_t>() -
                                                     r["after"]["wal_size_bytes"].get<std::int64_t>()));
  // The formula would also hold for 0, so this line is what shows that the deleted rows really
  // gave up space.
  EXPECT_GT(reclaimed, 0) << r.dump();
  EXPECT_EQ(task["progress"], 100);
  EXPECT_NE(task["message"].get<std::string>().find(" bytes reclaimed."), std::string::npos) << task["message"];
}

}  // namespace
}  // namespace vx::admin

namespace vx::admin {
namespace {

// The score endpoint refuses with fixed words, not translated texts, and needs an admin session
// that is not in the user view. The profile is asked for twice, without and with a report, to show
// that a new report counts at the next request.
TEST_F(HealthCheckPages, AiScoreEndpointWithAndWithoutAFullAiReport) {
  web::TestClient anonymous(app());
  EXPECT_EQ(anonymous.get("/api/admin_health_checks/ai_score").status(), 401);
  EXPECT_EQ(anonymous.get("/api/admin_health_checks/ai_score").json()["message"], "unauthorized");
  web::TestClient user = admin_client("ayse", "user");
  auto refused = user.get("/api/admin_health_checks/ai_score");
  EXPECT_EQ(refused.status(), 403);
  EXPECT_EQ(refused.json()["message"], "forbidden");
  EXPECT_EQ(refused.json()["success"], false);
  web::TestClient viewing = admin_client();
  viewing.session_transaction([](web::Session& s) { s.set("view_as_user", true); });
  EXPECT_EQ(viewing.get("/api/admin_health_checks/ai_score").status(), 403);

  web::TestClient client = admin_client();
  // SetUp has removed the reports directory, so this first answer rests on the configuration
  // alone.
  auto before = client.get("/api/admin_health_checks/ai_score");
  ASSERT_EQ(before.status(), 200);
  EXPECT_EQ(before.json()["profile"]["source_key"], "config");
  EXPECT_EQ(before.json()["profile"]["evidence_score"], nullptr);

  fs::create_directories(_reports_dir());
  // Holds just the three lines the profile needs: the time and the two counts. 0 failed of 25
  // gives the pass rate of 100 below.
  std::ofstream(_reports_dir() / "chart_wizard_full_test_20260101_000000.md")
      << "# R\n\n- Generated at: `2026-01-01T00:00:00`\n- Total cases: `25`\n- Failed checks: `0`\n";
  const Json after = client.get("/api/admin_health_checks/ai_score").json();
  EXPECT_EQ(after["success"], true);
  EXPECT_EQ(after["profile"]["source_key"], "full_ai");
  EXPECT_EQ(after["profile"]["pass_rate"], 100);
  EXPECT_EQ(after["profile"]["last_run_at"], "2026-01-01T00:00:00");
  // The closing bracket in the search text means that the attribute stands last in its tag and has
  // no value.
  EXPECT_NE(client.get("/admin_health_checks").body().find("data-vx-ai-score>"), std::string::npos);
}

}  // namespace
}  // namespace vx::admin
