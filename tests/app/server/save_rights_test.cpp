// Saves against the saver's current rights, through the built server in production over real
// sockets: a user held to one subject who names another subject, its dataset or its chart in a
// save (a personal chart, an alarm, a favourite, a dashboard, a dashboard package) is answered
// as for an unknown id and nothing is stored; the same saves on her own subject go through.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kAdminPassword = "admin-pass-1";

// Subject 1 ("d1") is hers, subject 2 ("d2", and system chart 3 on it) is not.
void two_subjects(const fs::path& base) {
  // Writes the tables and the configuration from the test process. It has to be finished before
  // the server starts.
  store::set_store_base_dir(base.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_open AS SELECT 'acik-' || CAST(range AS VARCHAR) AS name, CAST(range AS DOUBLE) AS amount FROM range(3)");
    conn->execute("CREATE TABLE etl_2_secret AS SELECT 'GIZLI-' || CAST(range AS VARCHAR) AS name, CAST(range AS DOUBLE) AS amount FROM range(3)");
    store::_safe_close_connection(conn);
  }
  // Gives up the database file so that the server process can open it, then clears the base
  // directory so that later tests in this process do not use it.
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  put_file(base / "config" / "subjects.json", R"({"subjects": [
      {"id": 1, "name": "Açık", "enabled": true, "etl": [{"id": "d1", "name": "Açık", "duckdb_table": "etl_1_open"}]},
      {"id": 2, "name": "Gizli", "enabled": true, "etl": [{"id": "d2", "name": "Gizli", "duckdb_table": "etl_2_secret"}]}]})");
  // The ids return in the favourite requests: system_3 is the chart she may not name, system_4 the
  // one she may.
  put_file(base / "config" / "charts_config.json", R"({"charts": [
      {"id": 3, "title": "Gizli grafik", "subject_id": 2, "etl_id": "d2", "chart_type": "bar", "enabled": true},
      {"id": 4, "title": "Açık grafik", "subject_id": 1, "etl_id": "d1", "chart_type": "bar", "enabled": true}]})");
  put_file(base / "config" / "company_profile.json",
           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
}

// A dashboard package of one personal chart, as the designer downloads it.
std::string package(const json::Json& dashboard_subject, const json::Json& chart_subject, const std::string& chart_etl) {
  // Three arguments for three places that can name a subject or its data: the dashboard, the chart
  // and the chart's dataset. A test can point one of them at subject 2 and keep the others
  // harmless, for example package(2, 1, "d1") for the dashboard alone.
  const json::Json chart{{"id", 7}, {"title", "Paketli"}, {"chart_type", "bar"}, {"subject_id", chart_subject}, {"etl_id", chart_etl}};
  // The layout refers to the chart as user_7, which matches the id 7 of the chart carried under
  // the dependencies.
  const json::Json body{
      {"manifest", {{"format", "vexorant-dashboard-package"}, {"schema_version", "1.0"}}},
      {"dashboard",
       {{"name", "Paket"}, {"subject_id", dashboard_subject},
        {"layout", json::Json::array({{{"id", "w1"}, {"data-widget-type", "Chart"}, {"data-chart-id", "user_7"}}})}}},
      {"dependencies", {{"user_charts", json::Json::array({chart})}}}};
  return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.vxdash.json\"\r\nContent-Type: application/json\r\n\r\n" +
         body.dump() + "\r\n--b--\r\n";
}

// The text a JSON answer gives ("error", else "message"); the body itself for any other answer.
std::string answer_text(const Reply& r) {
  const json::Json j = r.json();
  for (const char* key : {"error", "message"})
    if (j.is_object() && j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
  return r.body;
}

// SetUp brings up the server, the administrator and the restricted user, so a test starts with a
// working session in ua and sends nothing as the administrator.
class SaveRights : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    // The data has to be in place before the child process is created, since the server opens the
    // same database.
    two_subjects(base.path);
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword, "PORT=0"});
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
    // allowed_subjects is the one right this whole test rests on: subject 1 and nothing else.
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", "ua"}, {"customer_display_name", "ua"}, {"password", "ua-pass-1"},
                                            {"role", "user"}, {"allowed_subjects", "1"}}));
    ASSERT_EQ(added.json().value("success", false), true) << added.body;
    // Kept so that the test can write a stored chart that belongs to her, with the id in the type
    // the server uses.
    ua_id = json::loads(os::read_file(base.path / "config" / "users.json"))["ua"]["id"];
    ua = sign_in(port, "ua", "ua-pass-1");
    ASSERT_FALSE(ua.empty());
  }

  // This and the two helpers below always send her cookie, so no row of the tests can slip into
  // the administrator's rights.
  Reply form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    return exchange(port, "POST", path, ua, "application/x-www-form-urlencoded", form_text(fields));
  }
  Reply json_post(const std::string& path, const json::Json& body) {
    return exchange(port, "POST", path, ua, "application/json", body.dump());
  }
  // The boundary has to be the "b" that package() writes.
  Reply import(const std::string& multipart) {
    return exchange(port, "POST", "/api/dashboards/import", ua, "multipart/form-data; boundary=b", multipart);
  }

  // The stores a save may write, as they are now.
  std::map<std::string, std::string> stores() const {
    // Takes a snapshot of each file's full text. A file that is missing is recorded as "(none)",
    // so a refused save that merely creates a file is noticed as well.
    std::map<std::string, std::string> out;
    for (const char* name : {"user_charts.json", "alarms.json", "dashboards.json", "users.json"}) {
      const fs::path file = base.path / "config" / name;
      out[name] = fs::exists(file) ? os::read_file(file) : std::string("(none)");
    }
    return out;
  }

  // Declared before child and therefore destroyed after it, so the directory outlasts the Child
  // object that uses it.
  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  json::Json ua_id;
  std::string ua;
};

// First come saves that each name something outside her subject, with the files compared before
// and after. Then the same kinds of save run on her own data, to show that the refusals are not
// due to the form of the requests.
TEST_F(SaveRights, ASaveNamingAnotherSubjectsDataIsAnsweredAsAnUnknownIdAndStoresNothing) {
  // Her own chart, kept before: an update may not move it onto the other subject's dataset.
  put_file(base.path / "config" / "user_charts.json",
           json::Json{{"user_charts", json::Json::array({{{"id", 1}, {"user_id", ua_id}, {"title", "Benim"}, {"chart_type", "bar"},
                                                           {"subject_id", 1}, {"etl_id", "d1"}}})}}
               .dump());
  struct Row {
    const char* what;
    std::function<Reply()> save;
    int status;          // the answer to an unknown id of that save
    const char* answer;  // a text of it
  };
  // A forbidden subject and a forbidden dataset each give the same text as one that does not
  // exist. The row with the dataset "yok", which no subject holds, is there to show it: its answer
  // equals the one for d2.
  const std::vector<Row> rows = {
      {"a personal chart on the other subject",
       [&] { return form("/api/save_user_chart", {{"title", "x"}, {"subject_id", "2"}, {"etl_id", "d2"}, {"chart_type", "bar"}}); },
       404, "Konu bulunamadı."},
      {"a personal chart of her subject on the other subject's dataset",
       [&] { return form("/api/save_user_chart", {{"title", "x"}, {"subject_id", "1"}, {"etl_id", "d2"}, {"chart_type", "bar"}}); },
       404, "Veri seti bulunamadı."},
      {"a personal chart on a dataset no subject holds",
       [&] { return form("/api/save_user_chart", {{"title", "x"}, {"subject_id", "1"}, {"etl_id", "yok"}, {"chart_type", "bar"}}); },
       404, "Veri seti bulunamadı."},
      {"her chart updated onto the other subject's dataset",
       [&] { return form("/api/update_user_chart", {{"chart_id", "1"}, {"title", "x"}, {"etl_id", "d2"}, {"chart_type", "bar"}}); },
       404, "Veri seti bulunamadı."},
      {"her chart moved to the other subject",
       [&] { return form("/api/update_user_chart", {{"chart_id", "1"}, {"title", "x"}, {"subject_id", "2"}, {"etl_id", "d1"}}); },
       404, "Konu bulunamadı."},
      // The alarm form's answer to any dataset outside her subjects, an unknown one included.
      {"an alarm on the other subject's dataset",
       [&] { return form("/alarms/create", {{"etl_id", "d2"}, {"column", "amount"}, {"agg_type", "SUM"}, {"operator", ">"}, {"value", "1"}}); },
       302, ""},
      {"a favourite of the other subject's chart", [&] { return json_post("/api/toggle_favorite", {{"chart_id", "system_3"}}); }, 404,
       "Grafik bulunamadı"},
      {"a dashboard of the other subject", [&] { return json_post("/api/dashboards", {{"name", "Pano"}, {"subject_id", 2}}); }, 404,
       "Konu bulunamadı."},
      {"a package whose chart reads the other subject's dataset", [&] { return import(package(nullptr, 1, "d2")); }, 404,
       "Veri seti bulunamadı."},
      {"a package whose chart is of the other subject", [&] { return import(package(nullptr, 2, "")); }, 404, "Konu bulunamadı."},
      {"a package whose dashboard is of the other subject", [&] { return import(package(2, 1, "d1")); }, 404, "Konu bulunamadı."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken anew for each row, so a save that does store something is reported under its own name
    // and does not make the rows after it fail too.
    const auto before = stores();
    const Reply r = row.save();
    EXPECT_EQ(r.status, row.status) << r.body.substr(0, 300);
    if (*row.answer) {
      // Compared whole and not as a part, so an answer that adds a hint about the forbidden data
      // would fail.
      EXPECT_EQ(answer_text(r), row.answer);
    }
    // users.json belongs to the comparison because the favourites are kept there.
    EXPECT_EQ(stores(), before) << "nothing is stored";
  }
  {
    SCOPED_TRACE("the alarm's answer is the one a dataset that does not exist gets");
    // Both requests are alike except for the dataset, so any difference in status would tell her
    // that d2 exists.
    const Reply unknown = form("/alarms/create", {{"etl_id", "yok"}, {"column", "amount"}, {"agg_type", "SUM"}, {"operator", ">"}, {"value", "1"}});
    const Reply forbidden = form("/alarms/create", {{"etl_id", "d2"}, {"column", "amount"}, {"agg_type", "SUM"}, {"operator", ">"}, {"value", "1"}});
    EXPECT_EQ(forbidden.status, unknown.status);
    EXPECT_THAT(forbidden.head, HasSubstr("Location: /alarms"));
  }

  // The same saves on her own subject go through and are stored.
  const Reply chart = form("/api/save_user_chart", {{"title", "Kendi"}, {"subject_id", "1"}, {"etl_id", "d1"}, {"chart_type", "bar"}});
  EXPECT_EQ(chart.status, 200) << chart.body;
  // Updates the chart with id 1 that was written into the file at the start, this time leaving it
  // on her own dataset.
  EXPECT_EQ(form("/api/update_user_chart", {{"chart_id", "1"}, {"title", "Yeni"}, {"etl_id", "d1"}, {"chart_type", "bar"}}).status, 200);
  // A stored alarm answers 302 just as a refused one does. Only the look into alarms.json further
  // down tells the two apart.
  EXPECT_EQ(form("/alarms/create", {{"etl_id", "d1"}, {"column", "amount"}, {"agg_type", "SUM"}, {"operator", ">"}, {"value", "1"}}).status,
            302);
  EXPECT_EQ(json_post("/api/toggle_favorite", {{"chart_id", "system_4"}}).status, 200);
  EXPECT_EQ(json_post("/api/dashboards", {{"name", "Pano"}, {"subject_id", 1}}).status, 201);
  // The one combination in which the dashboard, the chart and the dataset all lie in her subject.
  const Reply imported = import(package(1, 1, "d1"));
  EXPECT_EQ(imported.status, 200) << imported.body;
  // The answers alone do not prove that anything was kept, so each kind of save is looked up in
  // its file. Paketli is the title of the imported chart, Paket the name of the imported
  // dashboard.
  const auto after = stores();
  EXPECT_THAT(after.at("user_charts.json"), HasSubstr("Kendi"));
  EXPECT_THAT(after.at("user_charts.json"), HasSubstr("Paketli"));
  EXPECT_THAT(after.at("alarms.json"), HasSubstr("\"d1\""));
  EXPECT_THAT(after.at("users.json"), HasSubstr("system_4"));
  EXPECT_THAT(after.at("dashboards.json"), HasSubstr("Paket"));
  // The server has to have survived the whole run, the refused saves included.
  EXPECT_TRUE(child->running());
}

}  // namespace
}  // namespace vx::server::testing
