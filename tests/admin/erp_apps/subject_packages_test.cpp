// Subject packages through the whole application, between two installations (two configuration
// directories): a subject exported, inspected and installed with its query bound to a local
// SQLite connection, its dataset built and its charts drawn; the same package applied again as
// an upgrade; writes made to fail halfway; and the refusals of every route.
#include "admin/erp_apps/package_install.h"
#include "admin/erp_apps/keys.h"
#include "data/semantic/bundle_store.h"
#include "data/query_builder/admin/qb_test_support.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <map>

namespace vx::erp_apps {
namespace {

using namespace query_builder::admin::testing;
namespace fs = std::filesystem;

// Runs the export, inspection, import and upgrade of subject packages through the application's
// routes and, for failing writes, through the import and upgrade functions directly. One running
// application serves both installations: the fixture makes the configuration directory a link and
// points it at one of two temporary folders. A test fills the first folder, exports from it,
// switches the link and installs into the second. Results are read back from the store files
// themselves, and whole-directory snapshots show whether a failed operation changed anything.
Json J(const char* text) { return Json::parse(text); }

// Every store file under a directory with its bytes (the operations log, written by its own
// thread, left out).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keyed by the path relative to the directory, with the full bytes as value, so a rewrite that
  // changes only formatting also counts as a change.
  std::map<std::string, std::string> files;
  // The configuration directory is itself a link in these tests, and links to folders below it are
  // walked as well.
  for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // The operations log records requests and a lock file beside a store holds nothing.
    if (name.rfind("ops_telemetry", 0) == 0 || !entry.is_regular_file() || entry.path().extension() == ".lock") continue;
    files[name] = os::read_file(entry.path());
  }
  return files;
}

// The names of the files that differ between two snapshots.
std::vector<std::string> changed_files(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  // Two passes are needed: the first finds files that are gone or differ, the second those that
  // exist only in the second snapshot. An empty result therefore means that both sides are equal.
  std::vector<std::string> out;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) out.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out.push_back(name);
  return out;
}

// Fixture with two installations behind one application. After use() every path under config_dir()
// belongs to the chosen one, so values needed from the first have to be read before switching.
class SubjectPackages : public QueryBuilderTest {
 protected:
  // The base set-up comes first because use() works on the environment it provides.
  void SetUp() override {
    QueryBuilderTest::SetUp();
    use(first_);
  }
  void TearDown() override {
    std::error_code ec;
    // Removes only the link, not the folder it points to. A real directory is put back before the
    // base class cleans up, so its tear-down finds what it expects.
    fs::remove(env()->config_dir(), ec);
    fs::create_directories(env()->config_dir());
    QueryBuilderTest::TearDown();
  }
  // The operations log's writer thread may create the folder again at any moment: tried until
  // the link stands.
  void use(test_support::TempDir& installation) {
    for (int attempt = 0;; ++attempt) {
      std::error_code ec;
      // remove_all does not follow a link, so the installation being left keeps its files. If the
      // log writer recreates a real folder before the link is made, creating the link fails and
      // the loop starts over.
      fs::remove_all(env()->config_dir(), ec);
      fs::create_directory_symlink(installation.path, env()->config_dir(), ec);
      if (!ec) return;
      // Attempts 0 to 99 are retried and a failure at attempt 100 ends the loop. The assertion
      // leaves only this function; the calling test goes on, with the failure recorded.
      ASSERT_LT(attempt, 100) << ec.message();
    }
  }
  // Reads the file anew through the link at each call, so it shows what is on disk in the current
  // installation and not what the application may hold in memory.
  static Json read_config(const char* name) { return json::loads(os::read_file(env()->config_dir() / name)); }

  // Leaves the status to the caller, since refusals are posted through it as well as successes.
  static web::TestResponse post_form(web::TestClient& c, const std::string& url, web::MultiDict form,
                                     std::vector<web::TestFile> files = {}) {
    web::TestRequestOptions options;
    options.form = std::move(form);
    options.files = std::move(files);
    return c.post(url, options);
  }

  // The source installation: a subject with a query on a password-protected connection, a
  // dataset with a step and a semantic model, two charts and two dashboards, beside another
  // subject's chart and dashboard.
  std::string make_source_subject() {
    // The host, port, database, user name and password are distinctive on purpose: the export test
    // searches the package text for most of them.
    const auto saved = sources::save_connection(
        "postgresql", std::nullopt,
        Json{{"name", "Muhasebe DB"}, {"server", "db.internal.example"}, {"port", 5432}, {"database", "ledger"},
             {"username", "reporter"}, {"password", "s3cret-pass"}});
    EXPECT_TRUE(saved.success) << saved.message;
    // The other subject is written first and the one to export is appended to what the store reads
    // back, so the export has to pick by id and not by position.
    write_subjects(J(R"([{"id": 9, "name": "Finans", "queries": [], "etl": []}])"));
    Json subjects = subjects::load_subjects();
    subjects.push_back(Json{{"id", 3}, {"name", "Satış Analizi"}, {"description", "Bölge satışları"}, {"enabled", true},
                            {"queries", Json::array({Json{{"id", "q1"}, {"name", "Siparişler"},
                                                          {"sql", "SELECT id, region, amount FROM orders"},
                                                          {"diagram_data", {{"connectionId", saved.connection_id}, {"nodes", Json::array()}}}}})},
                            {"etl", Json::array({Json{{"id", "e1"}, {"name", "Sipariş verisi"}, {"source_query_id", "q1"},
                                                      {"steps", J(R"([{"type": "filter", "params": {"col": "amount", "op": ">", "val": "0"}}])")},
                                                      {"duckdb_table", "etl_3_e1"}, {"row_count", 10}}})}});
    write_subjects(subjects);
    // Saved under the dataset id "e1"; after an import the same bundle must be found under the
    // dataset's new id.
    charts::save_semantic_model_bundle("e1", J(R"({"profiles": [{"profile_id": "ana", "name": "Ana",
        "measures": [{"name": "amount", "column": "amount", "aggregation": "sum"}]}]})"));
    // Charts 5 and 6 both belong to the subject although one stores its id as the number 3 and the
    // other as the text "3". Chart 7 belongs to subject 9 and must stay out, which is why the
    // package is expected to hold two charts.
    test_support::write_json_file(env()->config_dir() / "charts_config.json", J(R"({"charts": [
        {"id": 5, "title": "Bölgeye göre", "chart_type": "bar", "subject_id": 3, "etl_id": "e1",
         "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}]}},
        {"id": 6, "title": "Toplam", "chart_type": "bar", "subject_id": "3", "etl_id": "e1",
         "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "count"}]}},
        {"id": 7, "title": "Finans grafiği", "subject_id": 9, "etl_id": "x"}]})"));
    // The same mix of number and text ids for d1 and d2, with d3 as the foreign one. Widget w2
    // points at a personal chart, the one reference that cannot be turned into a package key.
    test_support::write_json_file(env()->config_dir() / "dashboards.json", J(R"([
        {"id": "d1", "name": "Genel", "subject_id": 3, "is_default": true, "owner_user_id": 1, "layout": [
          {"id": "w1", "data-widget-type": "Chart", "data-chart-id": "system_5", "data-etl-id": "e1", "x": 0, "y": 0, "w": 6, "h": 4},
          {"id": "w2", "data-widget-type": "Chart", "data-chart-id": "user_4"}]},
        {"id": "d2", "name": "Detay", "subject_id": "3", "layout": [
          {"id": "w1", "data-widget-type": "Chart", "data-chart-id": "system_6", "data-etl-id": "e1"}]},
        {"id": "d3", "name": "Finans", "subject_id": 9, "layout": []}])"));
    // Returned so that the test can also look for the connection's own id in the exported package.
    return saved.connection_id;
  }

  // Members are destroyed after TearDown has run, so the link no longer points at these folders
  // when they go.
  test_support::TempDir first_{"vx-erp-first"};
  test_support::TempDir second_{"vx-erp-second"};
};

// One long run in which each stage uses the results of the one before: export, inspection without
// a binding, installation, build and drawing, then two upgrades of the same installation.
TEST_F(SubjectPackages, ExportedInspectedInstalledBuiltAndUpgraded) {
  const std::string pg_id = make_source_subject();
  web::TestClient admin = client();

  web::TestResponse download = post_form(admin, "/erp_apps/export", {{"subject_id", "3"}, {"app_id", "satis"}, {"version", "2.1"}});
  ASSERT_EQ(download.status(), 200) << download.body();
  EXPECT_EQ(download.content_type(), "application/json; charset=utf-8");
  EXPECT_EQ(download.header("Content-Disposition"), "attachment; filename=\"satis-2.1.vexorant\"");
  const std::string file = download.body();
  // What belongs to the source installation must not travel: connection details, the connection's
  // id and the name of the dataset's table.
  for (const std::string& secret : {std::string("s3cret"), std::string("db.internal"), std::string("reporter"), std::string("ledger"),
                                    pg_id, std::string("5432"), std::string("etl_3_e1")})
    EXPECT_EQ(file.find(secret), std::string::npos) << "the package holds " << secret;
  const Json package = json::loads(file);
  // The binding key is the provider followed by the slug of the connection name: "postgresql" and
  // "Muhasebe DB" give "postgresql_muhasebe_db". The importing side uses this key to choose a
  // local connection.
  EXPECT_EQ(package["connections"], J(R"([{"binding_key": "postgresql_muhasebe_db", "provider": "postgresql",
                                           "connection_name": "Muhasebe DB", "db_type": "postgresql"}])"));
  EXPECT_EQ(package["queries"][0]["diagram_data"]["connectionId"], "postgresql_muhasebe_db");
  // Inside the package the dataset refers to its query by key, here the slug of "Siparişler", and
  // no longer by the id "q1".
  EXPECT_EQ(package["etls"][0]["source_query_key"], "siparişler");
  EXPECT_EQ(package["charts"].size(), 2u);
  EXPECT_EQ(package["dashboards"].size(), 2u);
  EXPECT_EQ(package["dashboards"][0]["layout"][0]["data-chart-key"], "bölgeye_göre");
  EXPECT_EQ(package["dashboards"][0]["layout"][1]["data-chart-key"], "") << "a personal chart does not travel";
  EXPECT_EQ(package["manifest"]["features"], J(R"({"queries": true, "etls": true, "semantic_models": true, "charts": true, "dashboards": true})"));
  // Read before the switch to the second installation, because the export profile is stored where
  // the export was made.
  const Json profiles = read_config("erp_apps.json")["export_profiles"];
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["subject_id"], "3");
  EXPECT_EQ(profiles[0]["vendor"], nullptr) << "a field the form did not send";

  // The second installation has its own SQLite source, a chart 41 and a default dashboard.
  use(second_);
  // Four rows, of which the packaged filter "amount > 0" drops the one with -1. The later row
  // count of 3 thus shows that the step ran as well as the query.
  const std::string local = sqlite_source("orders.db",
                                          "CREATE TABLE orders (id INTEGER, region TEXT, amount REAL);"
                                          "INSERT INTO orders VALUES (1, 'Ege', 10), (2, 'Ege', 5), (3, 'Marmara', 7), (4, 'Marmara', -1);");
  // The highest local chart id is 41, so the two packaged charts must become 42 and 43. The
  // existing default dashboard is there to collide with the packaged one.
  test_support::write_json_file(env()->config_dir() / "charts_config.json", J(R"({"charts": [{"id": 41, "title": "Yerel"}]})"));
  test_support::write_json_file(env()->config_dir() / "dashboards.json", J(R"([{"id": "home", "name": "Ana", "is_default": true}])"));

  // The extension is accepted in capitals. An unbound connection does not make the inspection
  // fail: it succeeds and reports the missing key in its preflight.
  Json inspected = post_form(admin, "/erp_apps/inspect_import", {}, {{"package_file", "Satis-2.1.VEXORANT", file}}).json();
  ASSERT_EQ(inspected["success"], true) << inspected.dump();
  EXPECT_EQ(inspected["preflight"]["ok"], false);
  EXPECT_EQ(inspected["preflight"]["missing_binding_keys"], J(R"(["postgresql_muhasebe_db"])"));
  EXPECT_EQ(inspected["available_connections"][0]["id"], local);
  EXPECT_EQ(inspected["existing_installations"], Json::array());

  // A binding is sent as a field named "binding__" plus the binding key. The blank subject name
  // must count as not given, so the packaged name is kept.
  Json installed = post_form(admin, "/erp_apps/import_upload",
                             {{"package_payload", file}, {"binding__postgresql_muhasebe_db", local}, {"subject_name", "  "}})
                       .json();
  ASSERT_EQ(installed["success"], true) << installed.dump();
  const Json result = installed["result"];
  EXPECT_EQ(result["query_count"], 1);
  EXPECT_EQ(result["chart_key_to_int_id"], J(R"({"bölgeye_göre": 42, "toplam": 43})"));
  const std::string subject_id = result["subject_id"];
  const std::string etl_id = result["etl_key_to_id"]["sipariş_verisi"];

  const Json subject = *subjects::find_subject(subject_id);
  EXPECT_EQ(subject["name"], "Satış Analizi");
  EXPECT_EQ(subject["order"], 1);
  EXPECT_EQ(subject["queries"][0]["diagram_data"]["connectionId"], local);
  // The ids are new, so the dataset's link to its query has to be rewritten to the query's new id.
  EXPECT_EQ(subject["etl"][0]["source_query_id"], subject["queries"][0]["id"]);
  EXPECT_EQ(subject["etl"][0]["needs_initial_build"], true);
  EXPECT_EQ(subject["etl"][0]["duckdb_table"].get<std::string>().rfind("etl_" + subject_id + "_", 0), 0u);
  EXPECT_EQ(charts::load_semantic_model_bundle(etl_id)["etl_id"], etl_id);
  EXPECT_EQ(charts::load_semantic_model_bundle(etl_id)["profiles"][0]["profile_id"], "ana");
  const Json charts_stored = read_config("charts_config.json")["charts"];
  // Entry 0 is the local chart, which stays first; the packaged charts follow it, hence the
  // indexes from 1 on.
  ASSERT_EQ(charts_stored.size(), 3u);
  EXPECT_EQ(charts_stored[1]["etl_id"], etl_id);
  EXPECT_EQ(charts_stored[1]["subject_id"], subject_id);
  const Json dashboards = read_config("dashboards.json");
  ASSERT_EQ(dashboards.size(), 3u);
  EXPECT_EQ(dashboards[1]["layout"][0]["data-chart-id"], "system_42");
  EXPECT_EQ(dashboards[1]["layout"][0]["data-etl-id"], etl_id);
  EXPECT_EQ(dashboards[2]["layout"][0]["data-chart-id"], "system_43");
  // The incoming default wins and the existing dashboard loses its flag, so the installation never
  // ends up with two defaults.
  EXPECT_EQ(dashboards[1]["is_default"], true);
  EXPECT_EQ(dashboards[0]["is_default"], false) << "one default dashboard";
  const Json registry = read_config("erp_apps.json");
  ASSERT_EQ(registry["installed_apps"].size(), 1u);
  EXPECT_EQ(registry["installed_apps"][0]["connection_bindings"], Json({{"postgresql_muhasebe_db", local}}));

  // The dataset builds from the bound local source, and its charts answer.
  Json built = admin.post("/datastudio/refresh_etl_dataset/" + etl_id).json();
  EXPECT_EQ(subjects::find_subject(subject_id)->at("etl")[0]["row_count"], 3) << built.dump();
  // "Marmara" has one row above zero (7) and one below (-1), so the region must still appear after
  // the filter.
  web::TestResponse drawn = admin.get("/api/get_chart_data/system_42");
  ASSERT_EQ(drawn.status(), 200) << drawn.body();
  EXPECT_NE(drawn.body().find("Marmara"), std::string::npos);

  // The same package as an upgrade: nothing added, no id changed.
  const std::string instance = result["instance_id"];
  // Taken after the build, so the comparison covers the state an upgrade meets in practice, with a
  // dataset that already has rows.
  const Json before_subject = *subjects::find_subject(subject_id);
  // The blanks around the instance id must be trimmed. No binding field is sent, so the connection
  // has to come from the bindings stored at the installation.
  Json upgraded = post_form(admin, "/erp_apps/import_upload", {{"package_payload", file}, {"upgrade_instance_id", " " + instance + " "}}).json();
  ASSERT_EQ(upgraded["success"], true) << upgraded.dump();
  EXPECT_EQ(upgraded["result"]["upgraded"], true);
  const Json after_subject = *subjects::find_subject(subject_id);
  EXPECT_EQ(after_subject["queries"].size(), 1u);
  EXPECT_EQ(after_subject["etl"].size(), 1u);
  EXPECT_EQ(after_subject["queries"][0]["id"], before_subject["queries"][0]["id"]);
  EXPECT_EQ(after_subject["queries"][0]["diagram_data"]["connectionId"], local) << "the stored binding serves the upgrade";
  EXPECT_EQ(after_subject["etl"][0]["id"], etl_id);
  // The upgrade keeps the known row count and still leaves the dataset marked for a build.
  EXPECT_EQ(after_subject["etl"][0]["row_count"], 3);
  EXPECT_EQ(after_subject["etl"][0]["needs_initial_build"], true);
  EXPECT_EQ(read_config("charts_config.json")["charts"].size(), 3u);
  EXPECT_EQ(read_config("charts_config.json")["charts"][1]["id"], 42);
  EXPECT_EQ(read_config("dashboards.json").size(), 3u);
  // The list in "dashboards" was read before the upgrade, so equal ids mean the dashboard was
  // updated in place and not replaced.
  EXPECT_EQ(read_config("dashboards.json")[1]["id"], dashboards[1]["id"]);
  EXPECT_EQ(subjects::load_subjects().size(), 1u);
  EXPECT_TRUE(read_config("erp_apps.json")["installed_apps"][0].contains("updated_at"));

  // A matched query whose binding key is bound nowhere keeps its connection.
  Json renamed = package;
  // Nothing resolves this key: the form sends no binding and the stored bindings hold only
  // "postgresql_muhasebe_db".
  renamed["queries"][0]["connection_binding"] = "unknown_db";
  Json again = post_form(admin, "/erp_apps/import_upload", {{"package_payload", renamed.dump()}, {"upgrade_instance_id", instance}}).json();
  ASSERT_EQ(again["success"], true) << again.dump();
  EXPECT_EQ(subjects::find_subject(subject_id)->at("queries")[0]["diagram_data"]["connectionId"], local);

  // The installation shows on the page, in both languages.
  for (const char* lang : {"tr", "en"}) {
    // The language is switched by a request of the same client that then loads the page. The
    // expected title comes from the translator, so a changed translation does not break the test.
    admin.get(std::string("/set_language/") + lang);
    web::TestResponse page = admin.get("/erp_apps/");
    ASSERT_EQ(page.status(), 200);
    EXPECT_NE(page.body().find("data-instance-id=\"" + instance + "\""), std::string::npos);
    EXPECT_NE(page.body().find(foundation::get_translator(std::string(lang))("erp_apps.title").get<std::string>()), std::string::npos);
  }
}

// The last argument of the import and upgrade functions is a hook that is called with a file's
// label. Throwing from it imitates a write that fails at that file, and the snapshots then show
// whether everything written before was put back.
TEST_F(SubjectPackages, AFailedWriteLeavesEveryFileAsItWas) {
  make_source_subject();
  // post_form takes the client by non-const reference, which a temporary cannot bind to. The
  // object behind the unique_ptr can, and it lives until the end of the whole statement.
  const Json package = json::loads(post_form(*std::make_unique<web::TestClient>(client()), "/erp_apps/export", {{"subject_id", "3"}}).body());
  use(second_);
  const std::string local = sqlite_source("orders.db", "CREATE TABLE orders (id INTEGER, region TEXT, amount REAL);");
  test_support::write_json_file(env()->config_dir() / "charts_config.json", J(R"({"charts": [{"id": 1}]})"));
  // Here the dashboards file is an object around the list, while the other test uses a bare list,
  // so both stored shapes are imported into.
  test_support::write_json_file(env()->config_dir() / "dashboards.json", J(R"({"dashboards": [{"id": "x", "is_default": true}]})"));
  test_support::write_json_file(env()->config_dir() / "subjects.json", J(R"({"subjects": [{"id": 1, "name": "Var olan"}]})"));
  const Json bindings = {{"postgresql_muhasebe_db", local}};

  // The passes share one starting state: each failed import must leave it intact, or the next pass
  // would begin from leftovers.
  for (const char* failing : {"subjects.json", "charts_config.json", "dashboards.json", "erp_apps.json"}) {
    const auto before = snapshot(env()->config_dir());
    auto hook = [failing](const std::string& label) {
      if (label == failing) throw std::runtime_error("disk full");
    };
    // The hook throws a plain runtime_error; callers must see StoreWriteFailed whatever the cause
    // underneath was.
    EXPECT_THROW(import_subject_package(package, bindings, 1, nullptr, hook), StoreWriteFailed) << failing;
    EXPECT_EQ(changed_files(snapshot(env()->config_dir()), before), std::vector<std::string>{}) << failing;
  }
  // A semantic model file failing halfway, after subjects.json was written.
  const auto before = snapshot(env()->config_dir());
  // Matched by the folder prefix, because the dataset's new id is not known here.
  auto semantic_fails = [](const std::string& label) {
    if (label.rfind("semantic_models/", 0) == 0) throw std::runtime_error("disk full");
  };
  EXPECT_THROW(import_subject_package(package, bindings, 1, nullptr, semantic_fails), StoreWriteFailed);
  EXPECT_EQ(changed_files(snapshot(env()->config_dir()), before), std::vector<std::string>{});

  // The upgrade likewise, with the registry as the failing last write.
  const Json installed = import_subject_package(package, bindings, 1);
  const auto installed_files = snapshot(env()->config_dir());
  Json changed = package;
  // A changed query and an added chart give the upgrade real differences to write, so unchanged
  // files afterwards cannot be the result of having nothing to do.
  changed["queries"][0]["sql"] = "SELECT 2";
  changed["charts"].push_back(Json{{"chart_key", "yeni"}, {"title", "Yeni"}});
  auto registry_fails = [](const std::string& label) {
    if (label == "erp_apps.json") throw std::runtime_error("disk full");
  };
  EXPECT_THROW(upgrade_subject_package(installed["instance_id"], changed, nullptr, 1, registry_fails), StoreWriteFailed);
  EXPECT_EQ(changed_files(snapshot(env()->config_dir()), installed_files), std::vector<std::string>{});

  // A damaged file is never overwritten: nothing is written at all.
  test_support::put_file(env()->config_dir() / "dashboards.json", "[{\"id\": ");
  // The snapshot holds the truncated file as it is: it must be neither repaired nor replaced. No
  // hook is passed, so the failure comes from the damaged file itself.
  const auto damaged = snapshot(env()->config_dir());
  EXPECT_THROW(import_subject_package(package, bindings, 1), StoreWriteFailed);
  EXPECT_EQ(changed_files(snapshot(env()->config_dir()), damaged), std::vector<std::string>{});
  web::TestClient admin = client();
  // The same failure through the route is a 500 with the translated save message, unlike the
  // refusals of bad input, which answer 400.
  web::TestResponse answered = post_form(admin, "/erp_apps/import_upload", {{"package_payload", package.dump()}, {"binding__postgresql_muhasebe_db", local}});
  EXPECT_EQ(answered.status(), 500);
  EXPECT_EQ(answered.json()["error"], t("common.save_failed"));
}

// First the access rule on every route, then the refusals of the JSON routes, of the upload form
// and of the export, and last the details of a file's encoding, the download name and the store
// link.
TEST_F(SubjectPackages, GuardAndRefusals) {
  make_source_subject();
  const std::pair<const char*, const char*> routes[] = {
      {"GET", "/erp_apps/"},          {"GET", "/erp_apps/api/registry"},       {"POST", "/erp_apps/api/export_subject_package"},
      {"POST", "/erp_apps/export"},   {"POST", "/erp_apps/api/preflight_package"}, {"POST", "/erp_apps/inspect_import"},
      {"POST", "/erp_apps/api/import_package"}, {"POST", "/erp_apps/import_upload"},
  };
  // One client without a login and one logged in as an ordinary user; both must get the same 401
  // and the same text.
  web::TestClient nobody(app());
  web::TestClient user = client("user");
  for (web::TestClient* who : {&nobody, &user})
    for (const auto& [method, url] : routes) {
      // The requests carry no input, yet the answer is 401 and not a complaint about a missing
      // field, so the role is checked before the request is read.
      web::TestResponse r = who->open(method, url, {});
      EXPECT_EQ(r.status(), 401) << method << " " << url;
      EXPECT_EQ(r.json(), Json({{"error", "Bu işlemi yalnızca bir yönetici yapabilir."}})) << url;
    }

  web::TestClient admin = client();
  // Sends the body text exactly as given, so bodies that are not objects or not usable JSON can be
  // tested too.
  auto json_post = [&](const std::string& url, const std::string& body) {
    web::TestRequestOptions o;
    o.body = body;
    o.content_type = "application/json";
    return admin.post(url, o);
  };
  // Some neighbouring cases differ on purpose. A subject id of 0 or blanks counts as missing, but
  // " 3" is not trimmed and is looked up as it stands. A null body acts like an empty object,
  // while a list or a string is refused. Manifest version "1" as text passes, so that case gets as
  // far as the missing app id, whereas 2 and "1.5" are refused.
  const struct {
    const char* url;
    const char* body;
    int status;
    const char* error;
  } json_cases[] = {
      {"/erp_apps/api/export_subject_package", R"({"subject_id": 0})", 400, "subject_id alanı zorunludur."},
      {"/erp_apps/api/export_subject_package", R"({"subject_id": "   "})", 400, "subject_id alanı zorunludur."},
      {"/erp_apps/api/export_subject_package", R"({"subject_id": " 3"})", 400, "subject_not_found"},
      {"/erp_apps/api/export_subject_package", "null", 400, "subject_id alanı zorunludur."},
      {"/erp_apps/api/export_subject_package", "[1]", 400, "İstek gövdesi bir JSON nesnesi olmalıdır."},
      {"/erp_apps/api/export_subject_package", "\"x\"", 400, "İstek gövdesi bir JSON nesnesi olmalıdır."},
      {"/erp_apps/api/export_subject_package", "1e999999", 400, "İstek gövdesi bir JSON nesnesi olmalıdır."},
      {"/erp_apps/api/import_package", "{}", 400, "unsupported_manifest_version"},
      {"/erp_apps/api/import_package", R"({"package": {"manifest": {"manifest_version": "1", "app_id": "  "}}})", 400, "missing_app_id"},
      {"/erp_apps/api/import_package", R"({"package": {"manifest": {"manifest_version": 2, "app_id": "a"}}})", 400, "unsupported_manifest_version"},
      {"/erp_apps/api/import_package", R"({"package": {"manifest": {"manifest_version": "1.5", "app_id": "a"}}})", 400, "unsupported_manifest_version"},
      {"/erp_apps/api/import_package", R"({"package": {"manifest": {"manifest_version": 1, "app_id": "a"}, "queries": [1]}})", 400, "invalid_package"},
      {"/erp_apps/api/import_package", R"({"package": {"manifest": {"manifest_version": 1, "app_id": "a"}, "etls": {"a": 1}}})", 400, "invalid_package"},
      {"/erp_apps/api/import_package", R"({"package": {"manifest": {"manifest_version": 1, "app_id": "a"},
          "dashboards": [{"layout": [3]}]}})", 400, "invalid_package"},
      {"/erp_apps/api/import_package", "[1]", 400, "İstek gövdesi bir JSON nesnesi olmalıdır."},
      {"/erp_apps/api/preflight_package", "[1]", 400, "İstek gövdesi bir JSON nesnesi olmalıdır."},
  };
  // Compared as text after the whole table has run, so a refusal that still wrote to the subjects
  // file would show.
  const std::string subjects_before = subjects_text();
  for (const auto& c : json_cases) {
    web::TestResponse r = json_post(c.url, c.body);
    EXPECT_EQ(r.status(), c.status) << c.url << " " << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.url << " " << c.body << " " << r.body();
  }
  EXPECT_EQ(subjects_text(), subjects_before);
  EXPECT_FALSE(fs::exists(env()->config_dir() / "erp_apps.json")) << "no refusal writes the registry";

  // The preflight as an import refusal parses back into the report.
  web::TestResponse refused = json_post("/erp_apps/api/import_package",
                                        R"({"package": {"manifest": {"manifest_version": 1, "app_id": "a"},
                                            "connections": [{"binding_key": "main_db"}]}, "connection_bindings": {"main_db": "nope"}})");
  EXPECT_EQ(refused.status(), 400);
  // The error field is itself JSON text and has to be parsed a second time. "main_db" was given a
  // connection, so it is not missing, but "nope" is no known connection and is listed as invalid.
  const Json report = json::loads(refused.json()["error"].get<std::string>());
  EXPECT_EQ(report["missing_binding_keys"], Json::array());
  EXPECT_EQ(report["invalid_connection_ids"], J(R"(["nope"])"));
  // A null body is accepted here and gives a report for an empty package.
  EXPECT_EQ(json_post("/erp_apps/api/preflight_package", "null").json()["preflight"]["app_id"], nullptr);

  // The sixth case has a readable file but a blank text field, and the refusal shows that the text
  // field is used ahead of the file. The last one shows that a byte-order mark is refused in the
  // text field.
  const struct {
    web::MultiDict form;
    std::vector<web::TestFile> files;
    const char* error;
  } inspections[] = {
      {{}, {}, "missing_package_file"},
      {{}, {{"package_file", "", "{}"}}, "missing_package_file"},
      {{}, {{"package_file", "sales.json", "{}"}}, "invalid_package_extension"},
      {{}, {{"package_file", "a.vexorant", "{nope"}}, "invalid_package_json"},
      {{}, {{"package_file", "a.vexorant", "[1]"}}, "invalid_package"},
      {{{"package_payload_json", "   "}}, {{"package_file", "a.vexorant", "{}"}}, "invalid_package_json"},
      {{{"package_payload_json", "\xEF\xBB\xBF{}"}}, {}, "invalid_package_json"},
  };
  for (const auto& c : inspections) {
    web::TestResponse r = post_form(admin, "/erp_apps/inspect_import", c.form, c.files);
    EXPECT_EQ(r.status(), 400) << c.error;
    EXPECT_EQ(r.json()["error"], c.error);
  }
  // The same mark at the start of an uploaded file is accepted. The app id is the number 7, which
  // must not upset the search for existing installations.
  EXPECT_EQ(post_form(admin, "/erp_apps/inspect_import", {}, {{"package_file", "a.vexorant", "\xEF\xBB\xBF{\"manifest\": {\"app_id\": 7}}"}})
                .json()["existing_installations"],
            Json::array());
  // Files in UTF-16 or UTF-32, with or without a byte-order mark, are read as their first bytes show.
  auto utf16le = [](const std::string& ascii, bool mark) {
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    // The braces build a string of exactly two bytes, zero included; appending a C string would
    // stop at the zero.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  // No byte-order mark here: the three zero bytes before the first character are what gives the
  // encoding away.
  auto utf32be = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{'\0', '\0', '\0', c};
    return out;
  };
  const std::string tiny = R"({"manifest": {"app_id": "x"}})";
  for (const std::string& bytes : {utf16le(tiny, true), utf16le(tiny, false), utf32be(tiny)}) {
    web::TestResponse r = post_form(admin, "/erp_apps/inspect_import", {}, {{"package_file", "a.vexorant", bytes}});
    EXPECT_EQ(r.status(), 200) << r.body();
    EXPECT_EQ(r.json()["package"]["manifest"]["app_id"], "x");
  }
  // The extra byte leaves half a UTF-16 unit at the end, so the file cannot be decoded and is
  // refused as unreadable JSON.
  EXPECT_EQ(post_form(admin, "/erp_apps/inspect_import", {}, {{"package_file", "a.vexorant", utf16le(tiny, true) + "x"}}).json()["error"],
            "invalid_package_json");
  // Blank text counts as missing on this route, while the inspection above calls it invalid JSON.
  EXPECT_EQ(post_form(admin, "/erp_apps/import_upload", {{"package_payload", "  "}}).json()["error"], "missing_package_payload");
  EXPECT_EQ(post_form(admin, "/erp_apps/import_upload", {{"package_payload", "{x"}}).json()["error"], "invalid_package_json");
  // The unknown installation is what gets reported, although the package is only an empty object.
  EXPECT_EQ(post_form(admin, "/erp_apps/import_upload", {{"package_payload", "{}"}, {"upgrade_instance_id", "nope"}}).json()["error"],
            "installation_not_found");
  EXPECT_EQ(post_form(admin, "/erp_apps/export", {{"subject_id", "404"}}).json()["error"], "subject_not_found");
  // Neither the refused export nor the refused imports may have created the registry, although a
  // successful export does write to it.
  EXPECT_FALSE(fs::exists(env()->config_dir() / "erp_apps.json"));
  // A name that is not plain ASCII, or would break the header, still gives a header-safe download.
  web::TestResponse odd = post_form(admin, "/erp_apps/export", {{"subject_id", "3"}, {"app_id", "Satış \"x\"\r\nSet-Cookie: a"}});
  ASSERT_EQ(odd.status(), 200);
  const std::string disposition = odd.header("Content-Disposition");
  EXPECT_EQ(disposition.find_first_of("\r\n"), std::string::npos) << disposition;
  // The extended form of the parameter carries the name percent-encoded in UTF-8, so the letters
  // survive without raw bytes in the header.
  EXPECT_NE(disposition.find("filename*=UTF-8''"), std::string::npos) << disposition;
  // Only the header is encoded; the stored export profile keeps the app id exactly as it was
  // typed.
  EXPECT_EQ(read_config("erp_apps.json")["export_profiles"][0]["app_id"], "Satış \"x\"\r\nSet-Cookie: a");

  // The package store address: a web address becomes a link, anything else does not.
  for (const auto& [url, linked] : {std::pair<const char*, bool>{"https://apps.example.com/", true}, {"javascript:alert(1)", false}}) {
    test_support::write_json_file(env()->config_dir() / "company_profile.json", Json{{"package_store_url", url}});
    const std::string page = admin.get("/erp_apps/").body();
    EXPECT_EQ(page.find("id=\"erp-package-store\"") != std::string::npos, linked) << url;
  }
}

}  // namespace
}  // namespace vx::erp_apps
