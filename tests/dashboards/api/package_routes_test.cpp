// Dashboard packages through the whole application: a dashboard exported from one installation
// and imported into another (two configuration directories), who may export and overwrite, and
// the refusals of the import, each leaving the stores untouched.
#include "dashboards/dashboards_installation.h"

#include "app/foundation/languages.h"
#include "dashboards/services/package_service.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

using namespace testing;

Json J(const char* text) { return Json::parse(text); }

class DashboardPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_configuration();
    use(first_);
    app_ = make_main_app();
  }
  void TearDown() override { reset_configuration(); }

  // The configuration directory of one installation or the other.
  // The operations log's writer thread may create the folder again at any moment: tried until
  // the link stands.
  void use(test_support::TempDir& installation) {
    for (int attempt = 0;; ++attempt) {
      std::error_code ec;
      fs::remove_all(config_dir(), ec);
      fs::create_directory_symlink(installation.path, config_dir(), ec);
      if (!ec) return;
      ASSERT_LT(attempt, 100) << ec.message();
    }
  }

  void users() {
    put_config_json("users.json", J(R"({"admin": {"id": 1, "role": "admin"}, "ayse": {"id": 7, "role": "user"},
                                        "mehmet": {"id": 8, "role": "user"}})"));
  }
  std::unique_ptr<web::TestClient> client(const Json& id, const std::string& code, const std::string& role) {
    auto c = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*c, id, code, role);
    return c;
  }

  web::TestResponse upload(web::TestClient& c, const std::string& content, web::MultiDict form = {}, const std::string& url = "/api/dashboards/import",
                           const char* field = "file", const char* name = "x.vxdash.json") {
    web::TestRequestOptions options;
    options.form = std::move(form);
    options.files.push_back({field, name, content, "application/json"});
    return c.post(url, options);
  }

  test_support::TempDir first_{"vx-dash-first"};
  test_support::TempDir second_{"vx-dash-second"};
  std::unique_ptr<web::App> app_;
};

TEST_F(DashboardPackages, ExportedFromOneInstallationImportedIntoAnother) {
  users();
  put_config_json("charts_config.json", J(R"({"charts": [{"id": 4, "title": "Bölge", "subject_id": 2, "etl_id": "e1"}]})"));
  put_config_json("user_charts.json", J(R"({"user_charts": [
      {"id": 3, "user_id": 7, "title": "Benim", "etl_id": "e1", "chart_type": "bar"},
      {"id": 5, "user_id": 7, "title": "Slayt", "etl_id": "e1", "chart_type": "line"},
      {"id": 6, "user_id": 8, "title": "Başkasının", "etl_id": "e1"}]})"));
  put_config_json("dashboards.json", J(R"([{"id": "d1", "name": "Satış Özeti 2024", "owner_user_id": 7, "subject_id": 2,
      "refresh_interval": 30, "load_concurrency": 3, "css": "body{}",
      "layout": [{"id": "w1", "data-widget-type": "Chart", "data-chart-id": "user_3", "x": 0, "y": 0, "w": 6, "h": 4},
                 {"id": "w2", "data-widget-type": "Slideshow", "data-slideshow-charts": "[\"user_5\", \"system_4\", \"user_6\"]",
                  "x": 6, "y": 0, "w": 6, "h": 4}],
      "interaction_matrix": {"w1": {"w2": "filter"}}}])"));
  const std::string dashboards_before = *read_config_text("dashboards.json");
  auto ayse = client(7, "ayse", "user");

  web::TestResponse exported = ayse->get("/api/dashboards/d1/export");
  ASSERT_EQ(exported.status(), 200) << exported.body();
  EXPECT_EQ(exported.content_type(), "application/json; charset=utf-8");
  EXPECT_EQ(exported.header("Content-Disposition"), "attachment; filename=\"Satis_Ozeti_2024.vxdash.json\"");
  const std::string file = exported.body();
  EXPECT_NE(file.find("Satış Özeti 2024"), std::string::npos);
  const Json package = json::loads(file);
  std::vector<Json> ids;
  for (const Json& c : package["dependencies"]["user_charts"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<Json>{3, 5})) << "another user's chart does not travel";
  EXPECT_EQ(package["manifest"]["dashboard_sha256"], dashboard_sha256(package["dashboard"]));
  EXPECT_EQ(*read_config_text("dashboards.json"), dashboards_before) << "an export writes nothing";

  // The second installation already has user charts up to id 20 and a chart 4 of its own.
  use(second_);
  users();
  put_config_json("charts_config.json", J(R"({"charts": [{"id": 4, "title": "Yerel", "subject_id": 2, "etl_id": "e9"}]})"));
  put_config_json("subjects.json", J(R"({"subjects": [{"id": 2, "name": "Satış", "etl": [{"id": "e1"}, {"id": "e9"}]}]})"));
  put_config_json("user_charts.json", J(R"({"user_charts": [{"id": 20, "user_id": 8, "title": "Eski"}]})"));
  put_config_json("dashboards.json", J(R"([{"id": "local", "name": "Yerel", "is_default": true}])"));
  auto mehmet = client(8, "mehmet", "user");
  web::TestResponse imported = upload(*mehmet, file);
  ASSERT_EQ(imported.status(), 200) << imported.body();
  const Json answer = imported.json();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["mode"], "copy");
  EXPECT_EQ(answer["imported_user_charts"], 2);

  const Json charts = read_config_json("user_charts.json")["user_charts"];
  ASSERT_EQ(charts.size(), 3u);
  EXPECT_EQ(charts[1]["id"], 21);
  EXPECT_EQ(charts[1]["user_id"], 8);
  EXPECT_EQ(charts[1]["title"], "Benim");
  EXPECT_EQ(charts[2]["id"], 22);
  EXPECT_EQ(charts[2]["title"], "Slayt");

  const Json dashboards = read_config_json("dashboards.json");
  ASSERT_EQ(dashboards.size(), 2u);
  const Json& copy = dashboards[1];
  EXPECT_EQ(copy["id"], answer["id"]);
  EXPECT_EQ(copy["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(copy["name"], "Satış Özeti 2024 (İçe aktarıldı)") << "the importer's language";
  EXPECT_EQ(copy["owner_user_id"], 8);
  EXPECT_EQ(copy["is_default"], false);
  EXPECT_EQ(copy["is_template"], false);
  EXPECT_EQ(copy["refresh_interval"], 30);
  EXPECT_EQ(copy["css"], "body{}");
  EXPECT_FALSE(copy.contains("load_concurrency"));
  ASSERT_EQ(copy["layout"].size(), 2u);
  EXPECT_EQ(copy["layout"][0]["data-chart-id"], "user_21");
  // The slideshow keeps the charts this installation has: the remapped copy and its own chart 4;
  // user_6 (not in the package, not here) is left out.
  EXPECT_EQ(copy["layout"][1]["data-slideshow-charts"], "[\"user_22\", \"system_4\"]");
  EXPECT_EQ(copy["interaction_matrix"]["w1"]["w2"], "filter");
  EXPECT_EQ(dashboards[0]["is_default"], true) << "the local default stays";
}

TEST_F(DashboardPackages, ExportRightsAndOverwrite) {
  users();
  put_config_json("dashboards.json", J(R"([{"id": "mine", "name": "A", "owner_user_id": "7", "layout": []},
                                           {"id": "shared", "name": "B", "layout": [], "ai_monitoring_policy": {"on": true},
                                            "is_template": true, "load_concurrency": 2},
                                           {"id": 9, "name": "", "owner_user_id": 8, "layout": [], "is_default": true}])"));
  auto ayse = client(7, "ayse", "user");
  auto admin = client(1, "admin", "admin");
  web::TestClient nobody(*app_);
  const struct {
    web::TestClient* who;
    const char* url;
    int status;
  } exports[] = {
      {&nobody, "/api/dashboards/mine/export", 401},   {ayse.get(), "/api/dashboards/none/export", 404},
      {ayse.get(), "/api/dashboards/shared/export", 403}, {ayse.get(), "/api/dashboards/mine/export", 200},
      {admin.get(), "/api/dashboards/mine/export", 403}, {admin.get(), "/api/dashboards/mine/export?scope=Manager", 200},
      {admin.get(), "/api/dashboards/9/export?scope=manager", 200},
  };
  for (const auto& e : exports) EXPECT_EQ(e.who->get(e.url).status(), e.status) << e.url;
  web::TestResponse unnamed = admin->get("/api/dashboards/9/export?scope=manager");
  EXPECT_EQ(unnamed.header("Content-Disposition"), "attachment; filename=\"dashboard.vxdash.json\"");
  const std::string file = unnamed.body();

  // Overwrite needs manager scope and the right on the target; otherwise it is a copy.
  const std::string before = *read_config_text("dashboards.json");
  EXPECT_EQ(upload(*ayse, file, {{"mode", "overwrite"}, {"target_dashboard_id", "shared"}, {"scope", "manager"}}).status(), 403);
  EXPECT_EQ(upload(*admin, file, {{"mode", "overwrite"}, {"target_dashboard_id", "nope"}, {"scope", "manager"}}).status(), 404);
  EXPECT_EQ(*read_config_text("dashboards.json"), before) << "refusals write nothing";

  Json copied = upload(*ayse, file, {{"mode", "overwrite"}, {"target_dashboard_id", "shared"}, {"name", "  Kopya  "}}).json();
  EXPECT_EQ(copied["mode"], "copy");
  EXPECT_EQ(read_config_json("dashboards.json")[3]["name"], "Kopya");

  Json over = upload(*admin, file, {{"mode", " OVERWRITE "}, {"target_dashboard_id", "shared"}, {"scope", "manager"}}).json();
  EXPECT_EQ(over["mode"], "overwrite");
  EXPECT_EQ(over["id"], "shared");
  const Json stored = read_config_json("dashboards.json");
  const Json& target = stored[1];
  EXPECT_EQ(target["name"], "İçe Aktarılan Pano") << "an empty name counts as none, named in the importer's language";
  EXPECT_EQ(target["ai_monitoring_policy"], J(R"({"on": true})"));
  EXPECT_EQ(target["load_concurrency"], 2);
  EXPECT_EQ(target["is_default"], true) << "the package's dashboard was the default";
  EXPECT_EQ(target["css_preset"], "manual");
  EXPECT_EQ(stored[2]["is_default"], false) << "one default dashboard";
}

TEST_F(DashboardPackages, ImportRefusals) {
  users();
  put_config_json("dashboards.json", J(R"([])"));
  put_config_json("user_charts.json", J(R"({"user_charts": []})"));
  auto ayse = client(7, "ayse", "user");
  const std::string good = R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "1.0"}, "dashboard": {"name": "A"}})";
  const struct {
    std::string content;
    int status;
    const char* error;
  } cases[] = {
      {"\xEF\xBB\xBF" + good, 400, "Geçersiz paket dosyası"},
      {"{not json", 400, "Geçersiz paket dosyası"},
      {"\xFF\xFE", 400, "Geçersiz paket dosyası"},
      {"[1]", 400, "Geçersiz paket dosyası"},
      {"\"x\"", 400, "Geçersiz paket dosyası"},
      {"null", 400, "Geçersiz paket dosyası"},
      {"1e999999", 400, "Geçersiz paket dosyası"},
      {R"({"manifest": {"format": "other", "schema_version": "1.0"}, "dashboard": {}})", 400, "Desteklenmeyen paket biçimi"},
      {R"({"manifest": [1], "dashboard": {}})", 400, "Desteklenmeyen paket biçimi"},
      {R"({"dashboard": {}})", 400, "Desteklenmeyen paket biçimi"},
      {R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "2.0"}, "dashboard": {}})", 400, "Desteklenmeyen şema sürümü"},
      {R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": 1}, "dashboard": {}})", 400, "Desteklenmeyen şema sürümü"},
      {R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "1"}, "dashboard": {}})", 400, "Desteklenmeyen şema sürümü"},
      {R"({"manifest": {"format": "vexorant-dashboard-package"}, "dashboard": {}})", 400, "Desteklenmeyen şema sürümü"},
      {R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "1.0"}, "dashboard": [1]})", 400, "Geçersiz pano verisi"},
      {R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "1.0"}})", 400, "Geçersiz pano verisi"},
  };
  for (const auto& c : cases) {
    web::TestResponse r = upload(*ayse, c.content);
    EXPECT_EQ(r.status(), c.status) << c.content;
    EXPECT_EQ(r.json(), Json({{"error", c.error}})) << c.content;
  }
  web::TestRequestOptions no_file;
  no_file.form = web::MultiDict{{"mode", "copy"}};
  EXPECT_EQ(ayse->post("/api/dashboards/import", no_file).json(), Json({{"error", "Dosya yüklenmedi"}}));
  EXPECT_EQ(upload(*ayse, good, {}, "/api/dashboards/import", "file", "").json(), Json({{"error", "Dosya yüklenmedi"}}));
  EXPECT_EQ(upload(*ayse, good, {}, "/api/dashboards/import", "other").json(), Json({{"error", "Dosya yüklenmedi"}}));
  // An English session reads the refusals in English.
  ayse->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_EQ(upload(*ayse, "{not json").json(), Json({{"error", "Invalid package file"}}));
  EXPECT_EQ(upload(*ayse, R"({"dashboard": {}})").json(), Json({{"error", "Unsupported package format"}}));
  EXPECT_EQ(ayse->post("/api/dashboards/import", no_file).json(), Json({{"error", "No file uploaded"}}));
  ayse->session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // The request body limit of the application bounds a package.
  EXPECT_EQ(upload(*ayse, std::string((std::size_t(16) << 20) + 1, ' ')).status(), 413);
  web::TestClient nobody(*app_);
  EXPECT_EQ(upload(nobody, good).status(), 401);
  EXPECT_EQ(read_config_json("dashboards.json"), Json::array());

  // A dashboard store that cannot be written: 500 with the saved-failed text, and the copied
  // personal charts are taken back.
  put_config_text("dashboards.json", "[{\"id\": ");
  const std::string charts_before = *read_config_text("user_charts.json");
  const std::string with_chart = R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "1.0"},
      "dashboard": {"name": "A"}, "dependencies": {"user_charts": [{"id": 4, "user_id": 9, "title": "T"}]}})";
  web::TestResponse failed = upload(*ayse, with_chart);
  EXPECT_EQ(failed.status(), 500);
  EXPECT_EQ(failed.json()["error"], foundation::get_translator(std::string("tr"))("common.save_failed"));
  EXPECT_EQ(*read_config_text("user_charts.json"), charts_before);
  EXPECT_EQ(*read_config_text("dashboards.json"), "[{\"id\": ");
  put_config_json("dashboards.json", J(R"([])"));

  // A package made before picture addresses were checked is imported with those addresses emptied.
  const std::string pictures = R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": "1.0"},
      "dashboard": {"name": "Resimli", "layout": [{"id": "p", "data-widget-type": "Image", "data-image-url": "/logout"},
                                                  {"id": "q", "data-widget-type": "Image", "data-image-url": "/dashboard_assets/a.png"}]}})";
  web::TestResponse imported = upload(*ayse, pictures);
  ASSERT_LT(imported.status(), 300) << imported.body();
  const Json layout = read_config_json("dashboards.json").at(0).at("layout");
  EXPECT_EQ(layout.at(0).at("data-image-url"), "");
  EXPECT_EQ(layout.at(1).at("data-image-url"), "/dashboard_assets/a.png");
  put_config_json("dashboards.json", J(R"([])"));

  // Odd but readable parts: a chart list that is not a list, chart entries that are not objects
  // or have no whole-number id, a version given as a number 1.5, and a non-text name.
  const std::string odd = R"({"manifest": {"format": "vexorant-dashboard-package", "schema_version": 1.5},
      "dashboard": {"name": 5, "layout": [7, {"data-widget-type": "Slideshow", "data-slideshow-charts": "5"}]},
      "dependencies": {"user_charts": [3, {"id": "8"}, {"id": 2.5}]}})";
  ayse->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  Json answer = upload(*ayse, odd).json();
  EXPECT_EQ(answer["imported_user_charts"], 0) << answer.dump();
  EXPECT_EQ(read_config_json("dashboards.json")[0]["name"], "Imported Dashboard (Imported)");
  EXPECT_EQ(read_config_json("user_charts.json")["user_charts"], Json::array());
}

}  // namespace
}  // namespace vx::dashboards
