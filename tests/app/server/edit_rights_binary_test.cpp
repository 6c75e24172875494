// What a person who may not edit a record cannot change, through the built server in production
// over real sockets. The administrator's shared dashboard of subject 1, which "ua" (held to
// subject 1) may view but not edit: her report introductions are used and not kept, her insight
// is refused; the administrator's pictures keep their bytes under her uploads and her deletions.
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
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::string multipart(const std::string& field, const std::string& file_name, const std::string& bytes) {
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

class EditRights : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    const fs::path config = base.path / "config";
    put_file(config / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    put_file(config / "subjects.json", R"({"subjects": [{"id": 1, "name": "A", "enabled": true,
                                                         "etl": [{"id": "d1", "name": "D", "duckdb_table": "etl_1_d"}]},
                                                        {"id": 2, "name": "B", "enabled": true, "etl": []}]})");
    // The administrator's shared dashboard, and one stored with a name longer than a save takes now.
    put_file(config / "dashboards.json", "[" + json::Json{{"id", "d1"}, {"name", "Yönetim"}, {"subject_id", 1}, {"layout", json::Json::array()},
                                                          {"intro_text", "Yöneticinin girişi"}}.dump() +
                                             ", " + json::Json{{"id", "old"}, {"name", repeated("e", 300)}, {"subject_id", 1}}.dump() + "]");
    // A picture stored before uploaders were kept.
    put_file(base.path / "dashboard_images" / "eski.png", "old-bytes");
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
    ASSERT_EQ(json_as(ua, "PUT", "/api/dashboards/d1", {{"name", "Benim"}}).status, 403);
  }

  Reply json_as(const std::string& who, const std::string& method, const std::string& path, const json::Json& body) {
    return exchange(port, method, path, who, "application/json", body.dump(), 60);
  }
  Reply form_as(const std::string& who, const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    return exchange(port, "POST", path, who, "application/x-www-form-urlencoded", form_text(fields), 60);
  }
  Reply upload_as(const std::string& who, const std::string& name, const std::string& bytes) {
    return exchange(port, "POST", "/api/dashboard/images", who, "multipart/form-data; boundary=b", multipart("file", name, bytes), 60);
  }
  json::Json dashboard(const std::string& id) const {
    for (const json::Json& d : json::loads(os::read_file(base.path / "config" / "dashboards.json")))
      if (d.value("id", json::Json()) == json::Json(id)) return d;
    return nullptr;
  }
  std::string file(const char* name) const {
    const fs::path path = base.path / "config" / name;
    return fs::exists(path) ? os::read_file(path) : std::string("(none)");
  }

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
    const std::string intro = std::string("Giriş of ") + row.who + " on " + row.path;
    SCOPED_TRACE(intro + row.dashboard);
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

  EXPECT_EQ(json_as(ua, "POST", "/api/save_dashboard_insight", {{"dashboard_id", "mine"}, {"insight", "Benim"}}).status, 200);
  EXPECT_EQ(dashboard("mine")["saved_insights"]["main"]["text"], "Benim");
  EXPECT_EQ(json_as(admin, "POST", "/api/save_dashboard_insight", insight).status, 200);
  EXPECT_EQ(dashboard("d1")["saved_insights"]["w1"]["text"], "Satışlar düştü");
}

TEST_F(EditRights, APictureIsReplacedAndDeletedOnlyByItsUploaderOrAnAdministrator) {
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
  for (const Removal& r : removals) {
    SCOPED_TRACE(std::string(r.who) + " deletes " + r.name);
    const std::string was = served(r.name);
    EXPECT_EQ(remove_as(r.who == std::string("ua") ? ua : admin, r.name), r.status);
    EXPECT_EQ(served(r.name), r.status == 200 ? std::string("(404)") : was);
  }
  const Reply refused = json_as(ua, "DELETE", "/api/dashboard/images", {{"filename", "eski-2.png"}});
  EXPECT_EQ(refused.status, 200) << "her own";
  upload_as(admin, "yonetici.png", "x");
  EXPECT_EQ(answer_text(json_as(ua, "DELETE", "/api/dashboard/images", {{"filename", "yonetici.png"}})),
            "Bu resmi yalnızca onu yükleyen kişi ya da bir yönetici silebilir.");
}

}  // namespace
}  // namespace vx::server::testing
