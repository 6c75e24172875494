// Dataset plug-ins through the real python3 child: discovery (files, metadata, class choice,
// texts in tr/en, activation), runs, the proposed automatic steps, the plug-in step of the
// engine, and the plug-in routes of the server.
#include "data/plugins/plugins.h"

#include "app/foundation/directories.h"
#include "data/steps/engine.h"
#include "platform/os/files.h"
#include "platform/web/test_client.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vx::plugins {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests take the path of company_profile.json from this pointer's config_dir(), and read what
// was logged through take_lines().
vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();

// The function-local static is built on the first call and then shared by the tests, so state held
// in the server itself carries over from one test to the next. Only the files on disk start
// afresh, through SetUp.
const web::App& app() {
  static const std::unique_ptr<web::App> instance = test_support::make_main_app(
      foundation::directories().BASE_DIR, foundation::directories().RESOURCE_DIR, "plugin-test-session-secret");
  return *instance;
}

fs::path dir() { return plugins_dir(); }

// The name includes the extension. SetUp has removed the plug-in folder and most tests call this
// before any discovery, so the write has to work from a missing folder.
void put(const std::string& name, const std::string& text) { test_support::write_file(dir() / name, text); }

// Reads the file anew on each call, so it shows what a route has just written. It throws when the
// file is missing or is not valid JSON, which is why the damaged-profile check compares the raw
// text instead.
Json profile_on_disk() { return Json::parse(os::read_file(g_env->config_dir() / "company_profile.json")); }

// Sorted so that assertions do not depend on the order of discovery. The order is by character
// code: an underscore (95) comes before the lowercase letters, so "_under" leads the expected
// list.
std::vector<std::string> ids(const std::vector<PluginInfo>& ps) {
  std::vector<std::string> out;
  for (const PluginInfo& p : ps) out.push_back(p.id());
  std::sort(out.begin(), out.end());
  return out;
}

// The pointer refers into the caller's vector, which must outlive it; passing get_plugins()
// directly would leave it dangling. An unknown id gives nullptr, and the tests dereference without
// a check, so a plug-in lost from discovery crashes the test rather than failing one assertion.
const PluginInfo* find(const std::vector<PluginInfo>& ps, const std::string& id) {
  for (const PluginInfo& p : ps)
    if (p.id() == id) return &p;
  return nullptr;
}

// The three parameters are three cases for the plug-in step: a declared column, a key without a
// type, and a number. The "seen" column carries the sorted parameters back as text, which is how a
// test learns what actually reached run().
constexpr const char* kUpper =
    "from app.utils.plugin_manager import BasePlugin\n"
    "class Upper(BasePlugin):\n"
    "    params = [{'id': 'target', 'type': 'column_select', 'label': {'tr': 'Kolon', 'en': 'Column'}},\n"
    "              {'id': 'color'}, {'id': 'threshold', 'type': 'number'}]\n"
    "    def run(self, df, params=None):\n"
    "        df[params['target']] = df[params['target']].astype(str).str.upper()\n"
    "        df['seen'] = repr(sorted(params.items()))\n"
    "        return df\n";

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The app comes first so that whatever its construction leaves in the two places below is
    // cleared as well.
    app();
    std::error_code ec;
    // Having nothing to remove is no error, and ec keeps other failures from throwing. With the
    // profile gone there is no activation list, and plug-ins then count as active; tests that need
    // one write their own.
    fs::remove_all(dir(), ec);
    fs::remove(g_env->config_dir() / "company_profile.json", ec);
    // The result is dropped on purpose: it drains lines logged by earlier tests, so a later call
    // returns only this test's lines.
    g_env->take_lines();
  }
};

TEST_F(Plugins, DiscoveryFilesMetadataAndClassChoice) {
  EXPECT_TRUE(get_plugins().empty());  // the folder is created
  EXPECT_TRUE(fs::is_directory(dir()));

  put("upper.py", kUpper);
  put("upper.json", R"({"name": {"tr": "Büyük harf", "en": "Upper case"}, "run_on_auto_etl": true, "category": "cleaner"})");
  put("two.py", "class Beta:\n    def run(self, df, params=None): return df\nclass Alpha(Beta):\n    name = 'A'\n");
  put("case.py", "class alpha:\n    def run(self, df, params=None): return df\nclass Beta:\n    def run(self, df, params=None): return df\n");
  put("broken.py", "raise RuntimeError('kırık')\n");
  put("import_only.py", "from app.utils.plugin_manager import BasePlugin\n");
  // This class would qualify, yet the file must be skipped, while _under.py is accepted: a leading
  // underscore alone does not exclude a file.
  put("__init__.py", "class X:\n    def run(self, df, params=None): return df\n");
  put("_under.py", "class U:\n    def run(self, df, params=None): return df\n");
  // The extension is matched with its case, so this file is expected to be ignored.
  put("SHOUT.PY", "class S:\n    def run(self, df, params=None): return df\n");
  put("orphan.json", R"({"name": "no code"})");
  put("badmeta.py", "class M:\n    version = None\n    def run(self, df, params=None): return df\n");
  put("badmeta.json", "{not json");
  put("badparams.py", "class P:\n    params = ['plain']\n    def run(self, df, params=None): return df\n");
  put("mapparams.py", "class Q:\n    params = {'limit': {'tr': 'Sınır', 'en': 'Limit'}}\n    def run(self, df, params=None): return df\n");
  put("counter.py", "class C:\n    name = {'tr': 'Sayaç', 'en': 'Counter'}\n    description = {'en': 'Counts'}\n"
                    "    def run(self, df, params=None): return df\n");

  const std::vector<PluginInfo> ps = get_plugins();
  // Absent are broken.py (raises on load), import_only.py (the imported base class is not a
  // plug-in), __init__.py, SHOUT.PY, orphan.json (no code beside it) and badparams.py (a parameter
  // that is a plain string). badmeta stays: unreadable metadata costs a log line, not the plug-in.
  EXPECT_THAT(ids(ps), ElementsAre("_under", "badmeta", "case", "counter", "mapparams", "two", "upper"));
  // Must follow get_plugins(), because loading is what logs these lines.
  const std::vector<std::string> lines = g_env->take_lines();
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Error loading plugin broken.py: kırık")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Error loading plugin badparams.py: ")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Error reading plugin meta " + (dir() / "badmeta.json").string() + ": ")));

  const Json& upper = find(ps, "upper")->record;
  EXPECT_EQ(upper["name"], "Büyük harf");  // outside a request: Turkish
  EXPECT_EQ(upper["params"][0]["label"], "Kolon");
  // Neither upper.json nor the class text gives an author. A subclass of BasePlugin shows this
  // value, while the plain class in case.py shows "Unknown".
  EXPECT_EQ(upper["author"], "Vexorant");
  EXPECT_EQ(upper["version"], "1.0.0");
  EXPECT_EQ(upper["category"], "cleaner");
  EXPECT_EQ(upper["type"], "algorithm");
  EXPECT_EQ(upper["is_active"], true);
  EXPECT_EQ(upper["run_on_auto_etl"], true);
  // Iteration follows the order in which the record was filled, so this pins the order of the keys
  // as well as their names.
  std::vector<std::string> keys;
  for (auto it = upper.begin(); it != upper.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("id", "name", "description", "version", "author", "type", "category", "is_active",
                                "run_on_auto_etl", "params"));

  EXPECT_EQ(find(ps, "two")->class_name, "Alpha");
  EXPECT_EQ(find(ps, "two")->record["name"], "A");
  // In both two-class files the expected class is the one whose name sorts first by character
  // code: "Alpha" before "Beta", and "Beta" before "alpha", since 'B' is 66 and 'a' is 97.
  EXPECT_EQ(find(ps, "case")->class_name, "Beta");
  EXPECT_EQ(find(ps, "case")->record["name"], "Beta");
  EXPECT_EQ(find(ps, "case")->record["author"], "Unknown");
  EXPECT_EQ(find(ps, "badmeta")->record["version"], nullptr);  // the class's own value, whatever it holds
  // Parameters given as a mapping become a list: the key turns into "id" and the translated value
  // into "label".
  EXPECT_EQ(find(ps, "mapparams")->record["params"], Json::parse(R"([{"id": "limit", "label": "Sınır"}])"));
  // A class that names itself in each language is named in the reader's.
  EXPECT_EQ(find(ps, "counter")->record["name"], "Sayaç");
  // Only an English text exists, so it is used even though the reader's language is Turkish.
  EXPECT_EQ(find(ps, "counter")->record["description"], "Counts");
}

// The plug-in appends one character to a file each time its module is loaded. Two discoveries
// leave "xx", which a cache of loaded modules would reduce to "x". Top-level code in a plug-in
// therefore has to bear repetition.
TEST_F(Plugins, TopLevelCodeRunsOnEveryDiscovery) {
  const fs::path counter = dir() / "count.txt";
  put("counting.py", "import os\np = os.path.join(os.path.dirname(__file__), 'count.txt')\n"
                     "open(p, 'a').write('x')\n"
                     "class C:\n    def run(self, df, params=None): return df\n");
  get_plugins();
  get_plugins();
  EXPECT_EQ(os::read_file(counter), "xx");
}

TEST_F(Plugins, ActivationListsAndAutomaticSteps) {
  put("date_standardizer.py", "class D:\n    name = 'Tarih'\n    def run(self, df, params=None): return df\n");
  put("date_standardizer.json", R"({"run_on_auto_etl": true})");
  put("location_standardizer.py", "class L:\n    name = 'Konum'\n    def run(self, df, params=None): return df\n");
  // A number that counts as true works like true here.
  put("location_standardizer.json", R"({"run_on_auto_etl": 1})");
  put("other.py", "class O:\n    def run(self, df, params=None): return df\n");
  // The flag alone yields no step: this plug-in is active and marked, yet the expected list below
  // holds just the two standardizers.
  put("other.json", R"({"run_on_auto_etl": true})");

  // Names with capitals are matched too, and the parameters carry them exactly as the caller
  // spelled them, for example "Order_Date".
  const Json steps = get_auto_etl_steps({"id", "Order_Date", "created_at", "Country", "city_name", "email", "Region"});
  const Json expected = Json::parse(R"j([
    {"type": "plugin", "params": {"plugin_id": "date_standardizer", "plugin_params": {"date_column": "Order_Date"}}, "desc": "Tarih (Auto ETL)"},
    {"type": "plugin", "params": {"plugin_id": "location_standardizer",
      "plugin_params": {"country_column": "Country", "city_column": "email", "region_column": "Region"}}, "desc": "Konum (Auto ETL)"}
  ])j");
  EXPECT_EQ(steps, expected) << steps.dump();
  EXPECT_EQ(get_auto_etl_steps({}), Json::array());

  // Both plug-ins are on the automatic list but only one is active. "tarih" is a date column, so
  // the missing date step comes from the activation list and not from a lack of columns.
  test_support::write_file(g_env->config_dir() / "company_profile.json",
                           R"({"company": "X", "active_plugins": ["location_standardizer"], "auto_etl_plugins": ["date_standardizer", "location_standardizer"]})");
  const Json only_location = get_auto_etl_steps({"tarih", "sehir"});
  ASSERT_EQ(only_location.size(), 1u);
  // Roles without a matching column are left out of the parameters instead of being sent empty.
  EXPECT_EQ(only_location[0]["params"]["plugin_params"], Json::parse(R"({"city_column": "sehir"})"));
  for (const PluginInfo& p : get_plugins()) EXPECT_EQ(p.record["is_active"], p.id() == "location_standardizer") << p.id();
}

TEST_F(Plugins, RunsAndThePluginStep) {
  put("upper.py", kUpper);
  put("scalar.py", "class S:\n    def run(self, df, params=None): return 5\n");
  put("norun.py", "from app.utils.plugin_manager import BasePlugin\nclass N(BasePlugin):\n    pass\n");
  // Both names change under normalisation, so the results reveal whether a path normalises:
  // run_plugin must not, the step must.
  const frame::Frame df = frame::Frame::from_columns(
      {{"Order Date", frame::Column::strings({"a", "b"})}, {"Sales-Region.Code", frame::Column::strings({"x", "y"})}});

  // The caller passes only "target"; "lang" is added on the way, and is Turkish outside a request.
  const frame::Frame out = run_plugin("upper", df, Json{{"target", "Order Date"}});
  EXPECT_EQ(out.column("Order Date").str(0), "A");
  EXPECT_EQ(out.column("seen").str(0), "[('lang', 'tr'), ('target', 'Order Date')]");
  EXPECT_THAT([&] { run_plugin("nope", df, nullptr); }, ::testing::ThrowsMessage<std::runtime_error>("Plugin nope not found"));
  EXPECT_THAT([&] { run_plugin(nullptr, df, nullptr); }, ::testing::ThrowsMessage<std::runtime_error>("Plugin None not found"));
  // run() is inherited from BasePlugin here, so the class is found and the failure comes only when
  // it is run.
  EXPECT_THAT([&] { run_plugin("norun", df, nullptr); },
              ::testing::ThrowsMessage<std::runtime_error>("Plugins must implement run method"));

  // The step normalises column parameters: the declared column_select, a key holding "col".
  const Json step = Json::parse(R"([{"type": "plugin", "params": {"plugin_id": "upper",
      "plugin_params": {"target": "Order Date", "color": "Sales-Region.Code", "threshold": "A B", "lang": "en"}}}])");
  // "Sales-Region.Code" becomes "sales_region_code" because its key "color" contains "col", while
  // "threshold" keeps "A B". The caller's "lang" is not replaced by the default. The frame's own
  // columns are renamed as well, hence "order_date" below.
  const frame::Frame stepped = steps::process_steps(df, step);
  EXPECT_EQ(stepped.column("order_date").str(1), "B");
  EXPECT_EQ(stepped.column("seen").str(0),
            "[('color', 'sales_region_code'), ('lang', 'en'), ('target', 'order_date'), ('threshold', 'A B')]");
  const std::pair<const char*, const char*> failures[] = {
      {R"([{"type": "plugin", "params": {"plugin_id": "gone"}}])", "İşlem hatası (plugin): Plugin gone not found"},
      {R"([{"type": "plugin", "params": {}}])", "İşlem hatası (plugin): Plugin None not found"},
      {R"([{"type": "plugin", "params": {"plugin_id": "scalar"}}])", "İşlem hatası (plugin): the plug-in returned int, not a data frame"},
  };
  // The local name steps does not hide the namespace in steps::process_steps, because lookup
  // before :: considers only namespaces, types and templates.
  for (const auto& [steps, message] : failures) {
    EXPECT_THAT([&] { steps::process_steps(df, Json::parse(steps)); }, ::testing::ThrowsMessage<steps::StepError>(message)) << steps;
  }
}

TEST_F(Plugins, RoutesListPageAndToggle) {
  put("a.py", "class A:\n    def run(self, df, params=None): return df\n");
  put("b.py", "class B:\n    def run(self, df, params=None): return df\n");
  put("b.json", R"({"name": {"tr": "Be", "en": "Bee"}})");
  put("c.py", "class C:\n    def run(self, df, params=None): return df\n");
  put("c.json", R"({"run_on_auto_etl": true})");
  // The profile has no activation lists, so the first toggle has to create them, and company_name
  // shows whether unrelated keys survive the rewrite.
  test_support::write_file(g_env->config_dir() / "company_profile.json", R"({"company_name": "Acme"})");

  web::TestClient visitor(app());
  EXPECT_EQ(visitor.get("/api/plugins").status(), 401);
  EXPECT_EQ(visitor.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "a"}})).status(), 401);
  auto page = visitor.get("/admin/plugins");
  EXPECT_EQ(page.status(), 302);
  EXPECT_THAT(page.header("Location"), HasSubstr("/dashboard"));

  web::TestClient user(app());
  // An ordinary user may list plug-ins but gets the visitor's answers for the toggle and the admin
  // page.
  test_support::sign_in_as(user, 2, "ayse", "user");
  user.session_transaction([](web::Session& s) { s["lang"] = "en"; });
  auto listed = user.get("/api/plugins");
  ASSERT_EQ(listed.status(), 200);
  const Json list = listed.json();
  ASSERT_EQ(list.size(), 3u);
  for (const Json& r : list) {
    EXPECT_FALSE(r.contains("class"));
    if (r["id"] == "b") {
      EXPECT_EQ(r["name"], "Bee");
    }
  }
  EXPECT_EQ(user.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "a"}})).status(), 401);
  EXPECT_EQ(user.get("/admin/plugins").status(), 302);

  web::TestClient admin(app());
  test_support::sign_in_as(admin, 1, "admin", "admin");
  auto shown = admin.get("/admin/plugins");
  ASSERT_EQ(shown.status(), 200);
  EXPECT_THAT(shown.body(), HasSubstr("data-plugin-id=\"b\""));
  // The brackets matter: "Be" alone would also match the English name "Bee".
  EXPECT_THAT(shown.body(), HasSubstr(">Be<"));

  // Wrong body types and ids that are empty or zero are refused alike, and the comparison after
  // the loop shows that no list was written.
  for (const Json& bad : {Json::array({1}), Json("x"), Json(nullptr), Json{{"plugin_id", ""}}, Json{{"plugin_id", 0}}}) {
    auto r = admin.post("/api/plugins/toggle", test_support::json_body(bad));
    EXPECT_EQ(r.status(), 400) << bad.dump();
  }
  EXPECT_EQ(profile_on_disk(), Json::parse(R"({"company_name": "Acme"})"));

  // Without a stored list all three plug-ins count as active, so switching b off has to write the
  // remaining ones, a and c. The second switch-off further down must leave that list as it is.
  auto off = admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "b"}, {"is_active", false}}));
  ASSERT_EQ(off.status(), 200);
  EXPECT_EQ(off.json()["success"], true);
  EXPECT_EQ(off.json()["message"], "Eklenti durumu güncellendi");  // the session's language
  EXPECT_EQ(admin.post("/api/plugins/toggle", test_support::json_body(Json::array({1}))).json()["error"],
            "İstek gövdesi bir JSON nesnesi olmalıdır");
  admin.session_transaction([](web::Session& s) { s["lang"] = "en"; });
  EXPECT_EQ(admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "b"}, {"is_active", false}}))
                .json()["message"],
            "Plugin status updated");
  admin.session_transaction([](web::Session& s) { s["lang"] = "tr"; });
  Json active = profile_on_disk()["active_plugins"];
  std::vector<std::string> got = active.get<std::vector<std::string>>();
  std::sort(got.begin(), got.end());
  EXPECT_THAT(got, ElementsAre("a", "c"));
  EXPECT_EQ(profile_on_disk()["company_name"], "Acme");

  // A non-empty string counts as true, even "no", so b is switched on and appended at the end.
  admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "b"}, {"is_active", "no"}}));
  EXPECT_EQ(profile_on_disk()["active_plugins"].back(), "b");
  // The list starts from the plug-ins whose metadata asks for automatic runs, here c, and a is
  // added after it.
  admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "a"}, {"is_active", true}, {"field", "auto_etl"}}));
  EXPECT_EQ(profile_on_disk()["auto_etl_plugins"], Json::parse(R"(["c", "a"])"));
  // The field name is matched with its case. A missing is_active means off, so if the capitals
  // were accepted, a would be removed and only c would remain.
  admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "a"}, {"field", "AUTO_ETL"}}));
  EXPECT_EQ(profile_on_disk()["auto_etl_plugins"], Json::parse(R"(["c", "a"])"));
  // Off stays off in discovery, and run_plugin still runs it.
  admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "c"}}));
  for (const PluginInfo& p : get_plugins())
    if (p.id() == "c") {
      EXPECT_EQ(p.record["is_active"], false);
    }
  const frame::Frame df = frame::Frame::from_columns({{"x", frame::Column::int64({1})}});
  EXPECT_EQ(run_plugin("c", df, nullptr).num_rows(), 1u);

  // A damaged profile is never overwritten.
  test_support::write_file(g_env->config_dir() / "company_profile.json", "{damaged");
  // The request itself is valid, so the 500 is due to the unreadable profile alone. Starting from
  // an empty profile instead would lose the other settings in the file.
  auto refused = admin.post("/api/plugins/toggle", test_support::json_body(Json{{"plugin_id", "a"}, {"is_active", true}}));
  EXPECT_EQ(refused.status(), 500);
  EXPECT_EQ(os::read_file(g_env->config_dir() / "company_profile.json"), "{damaged");
}

}  // namespace
}  // namespace vx::plugins
