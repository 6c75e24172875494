// What a person who may not edit a record cannot change, and the texts a save may store, through
// the built server in production over real sockets. The administrator's shared dashboard of
// subject 1, which "ua" (held to subject 1) may view but not edit: her report introductions are
// used and not kept, her insight is refused; the administrator's pictures keep their bytes under
// her uploads and her deletions. Names past 200 characters, descriptions past 10,000, values of
// the wrong JSON type and numbers without a JSON form are refused naming the field, and every
// stored file stays strict JSON.
#include "server_child.h"
#include "server_test_support.h"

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

std::string repeated(const std::string& unit, std::size_t n) {
  // n counts units, not bytes: 201 times ş is 201 characters but 402 bytes in UTF-8, which tells a
  // limit on characters from one on bytes.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::string multipart(const std::string& field, const std::string& file_name, const std::string& bytes) {
  // The boundary is the fixed letter b, which upload_as names in its content type; the two must
  // agree, and the bytes must not hold a line that starts with --b. Names go in unescaped, so they
  // must not contain quotes.
  return "--b\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--b--\r\n";
}

// The text a JSON answer gives ("error", else "message"); the body itself for any other answer.
std::string answer_text(const Reply& r) {
  const json::Json j = r.json();
  for (const char* key : {"error", "message"})
    if (j.is_object() && j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
  return r.body;
}

// Each test gets its own folder and its own server process, so the accounts, dashboards and
// pictures of one test do not reach another. Requests go over HTTP, while dashboard and file read
// the stored JSON straight from disk: a refusal is judged by what was stored, not only by the
// answer.
class EditRights : public ::testing::Test {
 protected:
  // The order matters: the config files are in place before the server starts, the administrator
  // must be signed in to add ua, and ua must exist before she can sign in and create a dashboard
  // of her own. An ASSERT that fails here ends the set-up, and the test body is then skipped.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    const fs::path config = base.path / "config";
    put_file(config / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    // The data source d1 of subject 1 shares its id with the administrator's dashboard. They are
    // separate records: etl_id in the chart and alarm cases means the source, and dashboard_id
    // means the dashboard.
    put_file(config / "subjects.json", R"({"subjects": [{"id": 1, "name": "A", "enabled": true,
                                                         "etl": [{"id": "d1", "name": "D", "duckdb_table": "etl_1_d"}]},
                                                        {"id": 2, "name": "B", "enabled": true, "etl": []}]})");
    // The administrator's shared dashboard, and one stored with a name longer than a save takes now.
    put_file(config / "dashboards.json", "[" + json::Json{{"id", "d1"}, {"name", "Yönetim"}, {"subject_id", 1}, {"layout", json::Json::array()},
                                                          {"intro_text", "Yöneticinin girişi"}}.dump() +
                                             ", " + json::Json{{"id", "old"}, {"name", repeated("e", 300)}, {"subject_id", 1}}.dump() + "]");
    // A picture stored before uploaders were kept.
    put_file(base.path / "dashboard_images" / "eski.png", "old-bytes");
    // Port 0 asks the system for a free port, so runs side by side do not collide. The number is
    // known only once the child has it, hence the wait before the first request.
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword, "PORT=0"});
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", "ua"}, {"customer_display_name", "ua"}, {"password", "ua-pass-1"},
                                            {"role", "user"}, {"allowed_subjects", "1"}}));
    ASSERT_EQ(added.json().value("success", false), true) << added.body;
    ua_id = json::loads(os::read_file(config / "users.json"))["ua"]["id"];
    ua = sign_in(port, "ua", "ua-pass-1");
    ASSERT_FALSE(ua.empty());
    // Her own dashboard, which she may edit.
    const Reply own = json_as(ua, "POST", "/api/dashboards", {{"id", "mine"}, {"name", "Benim"}, {"subject_id", 1}});
    ASSERT_EQ(own.status, 201) << own.body;
    // She may view the administrator's dashboard, and not change it.
    ASSERT_EQ(exchange(port, "GET", "/api/dashboards/d1", ua).status, 200);
    // The tests rest on this pair of answers, 200 for viewing and 403 for changing. Checked here,
    // it shows that a later refusal is over the right to edit and not over a dashboard she cannot
    // reach at all.
    ASSERT_EQ(json_as(ua, "PUT", "/api/dashboards/d1", {{"name", "Benim"}}).status, 403);
  }

  // who is what sign_in returned for a person, not the user's name.
  Reply json_as(const std::string& who, const std::string& method, const std::string& path, const json::Json& body) {
    return exchange(port, method, path, who, "application/json", body.dump(), 60);
  }
  Reply form_as(const std::string& who, const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    return exchange(port, "POST", path, who, "application/x-www-form-urlencoded", form_text(fields), 60);
  }
  Reply upload_as(const std::string& who, const std::string& name, const std::string& bytes) {
    return exchange(port, "POST", "/api/dashboard/images", who, "multipart/form-data; boundary=b", multipart("file", name, bytes), 60);
  }
  // The file is read anew at each call, so a comparison before and after a request sees what the
  // server has written. A record without an id counts as null instead of throwing, and an id that
  // is not found gives null.
  json::Json dashboard(const std::string& id) const {
    for (const json::Json& d : json::loads(os::read_file(base.path / "config" / "dashboards.json")))
      if (d.value("id", json::Json()) == json::Json(id)) return d;
    return nullptr;
  }
  // An absent file gets a text of its own, so a file that a refused save creates shows up as a
  // change too.
  std::string file(const char* name) const {
    const fs::path path = base.path / "config" / name;
    return fs::exists(path) ? os::read_file(path) : std::string("(none)");
  }

  // Members are destroyed in reverse order, so the child goes before the folder it works in; keep
  // base declared ahead of child.
  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::string admin, ua;
  json::Json ua_id;
};

TEST_F(EditRights, AReportIntroductionIsKeptOnlyForSomeoneWhoMayEditTheDashboard) {
  struct Row {
    const char* who;
    const char* path;  // the dashboard id follows
    const char* dashboard;
    bool kept;
  } rows[] = {
      {"ua", "/export_dashboard_pdf/", "d1", false},
      {"ua", "/send_dashboard_email/", "d1", false},
      {"ua", "/export_dashboard_pdf/", "mine", true},
      {"ua", "/send_dashboard_email/", "mine", true},
      {"admin", "/export_dashboard_pdf/", "d1", true},
      {"admin", "/send_dashboard_email/", "d1", true},
  };
  for (const Row& row : rows) {
    // The text differs by person and route, so where an introduction is kept, the one stored by
    // the row before cannot pass for this one.
    const std::string intro = std::string("Giriş of ") + row.who + " on " + row.path;
    SCOPED_TRACE(intro + row.dashboard);
    // For a row that is not kept, the value to expect is whatever is stored at this moment. For ua
    // on d1 that is still the seeded introduction, because the administrator's rows, which
    // overwrite it, come last.
    const json::Json before = dashboard(row.dashboard).value("intro_text", json::Json());
    // The report of an empty dashboard fails (and no mail server is set up), after the
    // introduction was or was not kept.
    const Reply r = form_as(row.who == std::string("ua") ? ua : admin, row.path + std::string(row.dashboard),
                            {{"intro_text", intro}, {"email", "r@example.com"}});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(dashboard(row.dashboard).value("intro_text", json::Json()), row.kept ? json::Json(intro) : before);
  }
  EXPECT_TRUE(child->running());
}

TEST_F(EditRights, AnInsightIsSavedOnlyBySomeoneWhoMayEditTheDashboard) {
  const json::Json insight{{"dashboard_id", "d1"}, {"widget_id", "w1"}, {"insight", "Satışlar düştü"}};
  const std::string before = file("dashboards.json");
  const Reply refused = json_as(ua, "POST", "/api/save_dashboard_insight", insight);
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(answer_text(refused), "Bu panoyu düzenleme yetkiniz olmadığından içgörü kaydedilmedi.");
  EXPECT_EQ(file("dashboards.json"), before) << "nothing is stored";

  // No widget id is given, so the insight is stored under main; with an id it goes under that id,
  // as w1 does below.
  EXPECT_EQ(json_as(ua, "POST", "/api/save_dashboard_insight", {{"dashboard_id", "mine"}, {"insight", "Benim"}}).status, 200);
  EXPECT_EQ(dashboard("mine")["saved_insights"]["main"]["text"], "Benim");
  // The very body that was refused to ua is taken from the administrator, so the refusal was over
  // rights and not over the content. The dashboard's layout is empty, so a widget need not be in
  // it for its insight to be stored.
  EXPECT_EQ(json_as(admin, "POST", "/api/save_dashboard_insight", insight).status, 200);
  EXPECT_EQ(dashboard("d1")["saved_insights"]["w1"]["text"], "Satışlar düştü");
}

TEST_F(EditRights, APictureIsReplacedAndDeletedOnlyByItsUploaderOrAnAdministrator) {
  // Pictures are fetched without a session. For a failed answer the status in brackets stands in
  // for the body, so one string comparison covers both outcomes: "(404)" is a picture that is
  // gone.
  auto served = [&](const std::string& name) {
    const Reply r = exchange(port, "GET", "/dashboard_assets/" + name, "");
    return r.status == 200 ? r.body : "(" + std::to_string(r.status) + ")";
  };
  auto remove_as = [&](const std::string& who, const std::string& name) {
    return json_as(who, "DELETE", "/api/dashboard/images", {{"filename", name}}).status;
  };
  const Reply first = upload_as(admin, "logo.png", "admin-bytes");
  ASSERT_EQ(first.json().value("filename", ""), "logo.png") << first.body;

  // Her upload under the administrator's name and under the old picture's is stored under a new
  // name of its own; both originals are served as they were.
  struct Upload {
    const char* name;
    const char* stored_as;
  } uploads[] = {{"logo.png", "logo-2.png"}, {"eski.png", "eski-2.png"}, {"benim.png", "benim.png"}};
  // logo.png is the administrator's and eski.png has no recorded uploader, so neither is hers to
  // replace and each new picture gets -2 before its extension; benim.png is free and keeps its
  // name. A caller has to use the filename in the answer, since it may differ from the one sent.
  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.name);
    const Reply r = upload_as(ua, u.name, std::string("ua-bytes of ") + u.name);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().value("filename", ""), u.stored_as);
    EXPECT_EQ(r.json().value("url", ""), std::string("/dashboard_assets/") + u.stored_as);
    EXPECT_EQ(served(u.stored_as), std::string("ua-bytes of ") + u.name);
  }
  EXPECT_EQ(served("logo.png"), "admin-bytes");
  EXPECT_EQ(served("eski.png"), "old-bytes");
  // Her second upload of her own picture replaces it.
  EXPECT_EQ(upload_as(ua, "benim.png", "ua-bytes again").json().value("filename", ""), "benim.png");
  EXPECT_EQ(served("benim.png"), "ua-bytes again");

  struct Removal {
    const char* who;
    const char* name;
    int status;
  } removals[] = {
      {"ua", "logo.png", 403}, {"ua", "eski.png", 403}, {"ua", "logo-2.png", 200},
      {"admin", "benim.png", 200}, {"admin", "eski.png", 200}, {"admin", "logo.png", 200},
  };
  // The order of the table matters: her refused deletions come before the administrator's
  // deletions of the same pictures, since a picture already gone could not show the refusal. The
  // administrator may also delete benim.png, which ua uploaded.
  for (const Removal& r : removals) {
    SCOPED_TRACE(std::string(r.who) + " deletes " + r.name);
    const std::string was = served(r.name);
    EXPECT_EQ(remove_as(r.who == std::string("ua") ? ua : admin, r.name), r.status);
    // A refused deletion must leave the same bytes being served, which is why they are fetched
    // before the attempt.
    EXPECT_EQ(served(r.name), r.status == 200 ? std::string("(404)") : was);
  }
  const Reply refused = json_as(ua, "DELETE", "/api/dashboard/images", {{"filename", "eski-2.png"}});
  EXPECT_EQ(refused.status, 200) << "her own";
  // logo.png and eski.png are gone by now, so a new picture of the administrator's is needed to
  // get the refusal and read its text.
  upload_as(admin, "yonetici.png", "x");
  EXPECT_EQ(answer_text(json_as(ua, "DELETE", "/api/dashboard/images", {{"filename", "yonetici.png"}})),
            "Bu resmi yalnızca onu yükleyen kişi ya da bir yönetici silebilir.");
}

TEST_F(EditRights, TextsPastTheirBoundsAndValuesOfTheWrongTypeAreRefusedNamingTheField) {
  const std::string name_past = repeated("ş", 201);  // characters, not bytes, are counted
  const std::string megabyte = repeated("x", 1 << 20);
  const std::string description_past = repeated("a", 10001);
  const std::string too_long_name = "name alanı en fazla 200 karakter olabilir.";
  const json::Json long_title_widget = json::Json::array({{{"id", "w1"}, {"data-widget-type", "HTML"}, {"data-custom-title", name_past}}});
  // Written as raw text because a Json value could not carry it: 1e999999 is beyond the range of a
  // double, and an infinite number would be dumped as null.
  const std::string inf_name = R"({"name": 1e999999, "subject_id": 1})";
  struct Row {
    const char* what;
    // A function rather than a ready reply, so that the request is sent inside the loop, after the
    // stored files have been read for comparison.
    std::function<Reply()> save;
    int status;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"a dashboard of a 1 MB name", [&] { return json_as(ua, "POST", "/api/dashboards", {{"name", megabyte}, {"subject_id", 1}}); }, 400,
       too_long_name},
      {"a dashboard of 201 characters",
       [&] { return json_as(admin, "POST", "/api/dashboards", {{"name", name_past}, {"subject_id", 1}}); }, 400, too_long_name},
      {"a dashboard named 1e999999",
       [&] { return exchange(port, "POST", "/api/dashboards", ua, "application/json", inf_name); }, 400, "name alanı metin olmalıdır."},
      {"a dashboard renamed 1e999999",
       [&] { return exchange(port, "PUT", "/api/dashboards/mine", ua, "application/json", inf_name); }, 400, "name alanı metin olmalıdır."},
      {"a dashboard named by a list", [&] { return json_as(ua, "POST", "/api/dashboards", {{"name", {"a"}}}); }, 400,
       "name alanı metin olmalıdır."},
      {"a dashboard whose subject is an object",
       [&] { return json_as(admin, "POST", "/api/dashboards", {{"name", "P"}, {"subject_id", {{"id", 1}}}}); }, 400,
       "subject_id alanı bir kimlik (metin ya da tam sayı) olmalıdır."},
      {"a dashboard whose subject is infinite",
       [&] { return exchange(port, "POST", "/api/dashboards", admin, "application/json", R"({"name": "P", "subject_id": -1e999})"); },
       400, "subject_id alanındaki sayı sınırların dışında (sonsuz ya da sayı olmayan bir değer)."},
      {"a widget title of 201 characters",
       [&] { return json_as(ua, "PUT", "/api/dashboards/mine", {{"name", "Benim"}, {"layout", long_title_widget}}); }, 400,
       "data-custom-title alanı en fazla 200 karakter olabilir."},
      {"a subject of 201 characters", [&] { return form_as(admin, "/add_subject", {{"name", name_past}}); }, 400, too_long_name},
      {"a subject description of 10,001 characters",
       [&] { return form_as(admin, "/update_subject", {{"subject_id", "1"}, {"name", "A"}, {"description", description_past}}); }, 400,
       "description alanı en fazla 10000 karakter olabilir."},
      {"a chart of 201 characters",
       [&] { return form_as(admin, "/add_chart", {{"title", name_past}, {"subject_id", "1"}, {"chart_type", "bar"}}); }, 400,
       "title alanı en fazla 200 karakter olabilir."},
      {"a personal chart of 201 characters",
       [&] { return form_as(ua, "/api/save_user_chart", {{"title", name_past}, {"subject_id", "1"}, {"etl_id", "d1"}, {"chart_type", "bar"}}); }, 400,
       "title alanı en fazla 200 karakter olabilir."},
      {"a user's display name of 201 characters",
       [&] {
         // The code and the password are filled in, and the password is longer than the six
         // characters the policy asks for, so the display name is what is left to refuse.
         return form_as(admin, "/add_user", {{"customer_code", "uzun"}, {"customer_display_name", name_past}, {"password", "uzun-pass-1"}});
       },
       400, "customer_display_name alanı en fazla 200 karakter olabilir."},
      {"a task of 201 characters", [&] { return form_as(admin, "/save_task", {{"name", name_past}, {"etl_id", "x"}}); }, 400,
       too_long_name},
      {"a task introduction of 10,001 characters",
       [&] { return form_as(admin, "/save_task", {{"name", "Görev"}, {"etl_id", "x"}, {"intro_text", description_past}}); }, 400,
       "intro_text alanı en fazla 10000 karakter olabilir."},
      {"a connection of 201 characters",
       [&] { return form_as(admin, "/datasource/save_connection", {{"provider", "postgresql"}, {"name", name_past}}); }, 400,
       too_long_name},
      // The alarm form answers on its page, as it does for a missing field.
      {"an alarm on a column of 201 characters",
       [&] {
         // The redirect alone does not tell a refusal from a success; that no alarm was stored
         // shows in alarms.json staying as it was in the loop below.
         return form_as(ua, "/alarms/create", {{"etl_id", "d1"}, {"column", name_past}, {"agg_type", "SUM"}, {"operator", ">"}, {"value", "1"}});
       },
       302, ""},
  };
  std::map<std::string, std::string> before;
  // Between them these files hold the kinds of record the rows try to save. One that does not
  // exist yet is held as the "(none)" text and must still be absent afterwards.
  for (const char* name : {"dashboards.json", "subjects.json", "charts_config.json", "user_charts.json", "users.json",
                           "scheduled_tasks.json", "db_config.json", "alarms.json"})
    before[name] = file(name);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Reply r = row.save();
    EXPECT_EQ(r.status, row.status) << r.body.substr(0, 300);
    if (!row.answer.empty()) {
      EXPECT_EQ(answer_text(r), row.answer);
    }
    // All these files are compared after each row, not once at the end, so a write into any of
    // them is caught at once and the trace names the save that made it.
    for (const auto& [name, text] : before) EXPECT_EQ(file(name.c_str()), text) << name << " is unchanged";
  }
  // At the bound a name is taken; one stored longer before is read as it is.
  EXPECT_EQ(json_as(ua, "POST", "/api/dashboards", {{"name", repeated("ş", 200)}, {"subject_id", 1}}).status, 201);
  const Reply old = exchange(port, "GET", "/api/dashboards/old", admin);
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(old.json().value("name", ""), repeated("e", 300));
  // Every stored file is strict JSON (nlohmann's parser takes no NaN or Infinity).
  for (const auto& entry : fs::directory_iterator(base.path / "config")) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    // accept returns false for text that does not parse instead of throwing, so the loop goes on
    // and each bad file is reported under its own name.
    EXPECT_TRUE(json::Json::accept(os::read_file(entry.path())));
  }
  EXPECT_TRUE(child->running());
}

}  // namespace
}  // namespace vx::server::testing
