// The subject, dataset and chart lists: what each user sees (subject rights, ownership, disabled
// items listed), the dataset labels, every field of a chart entry with the hierarchy fallback
// and its per-request inference cache, and the stored data that fails a whole list.
#include "charts/serving/chart_lists.h"
#include "data/subjects/chart_store.h"
#include "platform/frame/frame.h"
#include "serving_test_support.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <map>

namespace vx::charts {
namespace {

using namespace testing;

Json J(const char* text) { return json::loads(text); }
// Keys are dumped in sorted order, so two values compare equal whatever order their fields were
// written in; array order still counts.
std::string S(const Json& v) {
  json::DumpOptions sorted;
  sorted.sort_keys = true;
  return json::dumps(v, sorted);
}

// The rights differ on purpose: ayse may see subject 1, nobody only subject 55, which no test here
// stores, and the administrator has no allowed_subjects at all. The tests look users up by these
// keys, so a new user needs an entry here before as() or list_for() can sign it in.
const Json kUsers = {{"admin", {{"id", 1}, {"role", "admin"}}},
                     {"ayse", {{"id", 2}, {"role", "user"}, {"allowed_subjects", {1}}}},
                     {"nobody", {{"id", 3}, {"role", "user"}, {"allowed_subjects", {55}}}}};

// Shared ground for the list tests. Only the users are stored here; each test puts its own
// subjects and charts after the application is built, so the lists must reflect configuration that
// is stored later.
class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before users.json is stored, since a reset afterwards would take away the users
    // just written. It also keeps one test's subjects and charts from reaching the next.
    reset_configuration();
    put_config_json("users.json", kUsers);
    app_ = make_main_app();
  }
  // A client signed in as the user of `code` in kUsers.
  std::unique_ptr<web::TestClient> as(const char* code) {
    // The client works on the fixture's application by reference, so it must not outlive the test.
    // Each call gives a separate client, which lets several users be signed in side by side.
    auto client = std::make_unique<web::TestClient>(*app_);
    // Sign-in receives the id, the code and the role, not allowed_subjects. What ayse and nobody
    // may see therefore follows from the stored users.json. The code must exist in kUsers, because
    // operator[] on a const object cannot add a missing key.
    test_support::sign_in_as(*client, kUsers[code]["id"], code, kUsers[code]["role"].get<std::string>());
    return client;
  }
  std::unique_ptr<web::App> app_;
};

TEST_F(Lists, SubjectsAndDatasets) {
  // The three subjects cover an ordinary one, a disabled one and one without any datasets. Only
  // Sales names a table, and one dataset id is a number, so the dataset list has to pass ids on
  // with their own type.
  const Json subjects = J(R"([
      {"id": 1, "name": "Sales", "order": 2, "etl": [{"id": "o", "name": "Orders", "duckdb_table": "t1"},
                                                     {"id": "r", "name": "Returns"}]},
      {"id": 2, "name": "Finans", "enabled": false, "etl": [{"id": 9, "name": "Ledger"}]},
      {"id": 3, "name": "Boş"}])");
  put_config_json("subjects.json", {{"subjects", subjects}});
  struct Case {
    const char* who;
    std::vector<int> subjects;  // indexes into `subjects`
    // A dataset's label joins its subject's name and its own: "Sales" and "Orders" give "Sales -
    // Orders". The table name is not part of the entry, and Boş, having no datasets, adds nothing
    // to the list.
    const char* etls;
  } cases[] = {
      {"admin", {0, 1, 2}, R"([{"id": "o", "name": "Sales - Orders"}, {"id": "r", "name": "Sales - Returns"},
                               {"id": 9, "name": "Finans - Ledger"}])"},
      {"ayse", {0}, R"([{"id": "o", "name": "Sales - Orders"}, {"id": "r", "name": "Sales - Returns"}])"},
      {"nobody", {}, "[]"},
  };
  for (const Case& c : cases) {
    auto client = as(c.who);
    const Answer s = get(*client, "/api/subjects");
    ASSERT_EQ(s.status, 200) << c.who;
    Json expected = Json::array();
    // Expected records are taken from the same JSON that was stored, in stored order, so a
    // dropped, added or rewritten field in the answer shows up as a difference.
    for (int i : c.subjects) expected.push_back(subjects[i]);
    EXPECT_EQ(S(s.body), S(expected)) << c.who;  // each exactly as stored
    const Answer e = get(*client, "/api/etls");
    ASSERT_EQ(e.status, 200) << c.who;
    EXPECT_EQ(S(e.body), S(J(c.etls))) << c.who;
  }
}

TEST_F(Lists, StoredDataThatCannotBeReadIsLeftOutOfTheList) {
  auto admin = as("admin");
  // Each row spoils one item and names what must survive it. In order: a null dataset list, a
  // dataset that is a plain string, a dataset without a name, a subject without a name, a chart
  // without an id, and a metric spec that is text rather than an object.
  struct Case {
    const char* url;
    const char* subjects;
    const char* charts;
    const char* listed;  // the ids that stay
    const char* line;    // the one line saying what was left out
  } cases[] = {
      {"/api/etls", R"([{"id": 1, "name": "A", "etl": [{"id": "k", "name": "K"}]}, {"id": 2, "name": "B", "etl": null}])",
       "[]", R"(["k"])", "[Charts] 1 stored subjects or datasets"},
      {"/api/etls", R"([{"id": 1, "name": "A", "etl": ["x", {"id": "k", "name": "K"}]}])", "[]", R"(["k"])",
       "[Charts] 1 stored subjects or datasets"},
      {"/api/etls", R"([{"id": 1, "name": "A", "etl": [{"id": "e"}]}])", "[]", "[]", "[Charts] 1 stored subjects or datasets"},
      {"/api/etls", R"([{"id": 1, "etl": [{"id": "e", "name": "E"}]}])", "[]", "[]", "[Charts] 1 stored subjects or datasets"},
      {"/api/all_charts", "[]", R"([{"id": 1}, {"title": "no id"}])", R"(["system_1"])", "[Charts] 1 stored charts without"},
      {"/api/all_charts", "[]", R"([{"id": 1, "metric_spec": "bar of amount"}, {"id": 2}])", R"(["system_2"])",
       "[Charts] 1 stored charts without"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subjects) + " " + c.charts);
    // Both files are rewritten on each pass, also when one is just an empty list, because the
    // configuration is not reset between cases and the previous case's records would otherwise
    // still be there.
    put_config_json("subjects.json", {{"subjects", J(c.subjects)}});
    put_config_json("charts_config.json", {{"charts", J(c.charts)}});
    const Answer answer = get(*admin, c.url);
    ASSERT_EQ(answer.status, 200);
    Json ids = Json::array();
    for (const Json& entry : answer.body) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, J(c.listed));
    // The expected text includes the number of items left out, so this checks the count as well as
    // the presence of the line. A second line for the same request would fail too.
    EXPECT_EQ(answer.lines_with(c.line).size(), 1u);
  }
  // An empty or absent metric spec is no failure.
  put_config_json("charts_config.json", {{"charts", J(R"([{"id": 1, "metric_spec": ""}, {"id": 2, "metric_spec": null}])")}});
  EXPECT_EQ(get(*admin, "/api/all_charts").status, 200);

  // Entries that are no chart records are left out of every list, with one line.
  put_config_json("subjects.json", {{"subjects", Json::array()}});
  // Of the five entries the number, the string, the null and the array are no records, which makes
  // the 4 in the line expected below. Only the object with id 4 remains, listed as system_4.
  put_config_json("charts_config.json", {{"charts", J(R"([3, "x", null, [1], {"id": 4, "title": "Kept"}])")}});
  const Answer listed = get(*admin, "/api/all_charts");
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.body.size(), 1u);
  EXPECT_EQ(listed.body[0]["id"], "system_4");
  EXPECT_EQ(listed.lines_with("[Charts] 4 stored chart entries").size(), 1u);
  EXPECT_EQ(get(*admin, "/api/get_chart_data/system_4").status, 404);  // found among them, without a subject
  // The unreadable entries are still stored at this point, so these pages and the dashboards list
  // must also cope with them, not just the chart list.
  for (const char* page : {"/manage_charts", "/dashboard", "/dashboard_manager", "/chart_wizard", "/api/dashboards"})
    EXPECT_EQ(get(*admin, page).status, 200) << page;
}

// The chart menu the designer picks from: what each user may pick (enabled charts of subjects
// they may see, their own user charts by reference only), searched by title or id in any case,
// in display order, and the references of a layout answered as the catalogue's entries.
TEST_F(Lists, TheChartMenuAPageAtATimeSearchedAndByReference) {
  put_config_json("subjects.json", {{"subjects", J(R"([{"id": 1, "name": "Sales"}, {"id": 2, "name": "Finans"}])")}});
  // The order fields run against the stored order: 1 for Gider, 2 for Satış hedefi, 3 for İl
  // satışları. Chart 3 is disabled and must never be offered, and chart 4 has no subject, which
  // makes it visible even to nobody.
  put_config_json("charts_config.json", {{"charts", J(R"([
      {"id": 1, "title": "İl satışları", "subject_id": 1, "etl_id": "e1", "chart_type": "bar", "order": 3},
      {"id": 2, "title": "Gider", "subject_id": 2, "order": 1},
      {"id": 3, "title": "Kapalı satış", "subject_id": 1, "enabled": false},
      {"id": 4, "title": "Satış hedefi", "order": 2}])")}});
  // One user chart for each outcome when ayse (id 2) asks: 7 is hers in a subject she may see, 8
  // belongs to user 3, and 9 is hers but lies in subject 2, which she may not see.
  put_config_json("user_charts.json", {{"user_charts", J(R"([
      {"id": 7, "title": "Ayşe'nin", "subject_id": 1, "user_id": 2}, {"id": 8, "title": "Başkasının", "subject_id": 1, "user_id": 3},
      {"id": 9, "title": "Gizli konu", "subject_id": 2, "user_id": 2}])")}});
  // User charts never appear in these searches, not even for their owner. "satış" finds charts 4
  // and 1 for the administrator, while chart 3 matches the text too but is disabled; "4" matches
  // by id alone; "gider" finds nothing for ayse because that chart is in subject 2.
  struct Case {
    const char* who;
    std::string query;
    const char* refs;  // the references of the page, in order
    std::int64_t total;
  } cases[] = {
      {"admin", "", R"(["system_2", "system_4", "system_1"])", 3},
      {"admin", "HEDEF", R"(["system_4"])", 1},
      {"admin", q(" satış "), R"(["system_4", "system_1"])", 2},
      {"admin", "4", R"(["system_4"])", 1},
      {"ayse", "", R"(["system_4", "system_1"])", 2},
      {"ayse", "gider", "[]", 0},
      {"nobody", "", R"(["system_4"])", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + c.query);
    auto client = as(c.who);
    const Answer answer = get(*client, "/api/chart_menu?q=" + c.query);
    ASSERT_EQ(answer.status, 200);
    Json refs = Json::array();
    for (const Json& chart : answer.body["charts"]) refs.push_back(chart["id"]);
    EXPECT_EQ(refs, J(c.refs));
    EXPECT_EQ(answer.body["total"], c.total);
  }
  auto ayse = as("ayse");
  // Index 1 is system_1, as system_4 with order 2 comes before it. The place of 2 is neither the
  // stored order, 3, nor the position in what ayse sees, so the two must not be mixed up when this
  // entry changes.
  EXPECT_EQ(S(get(*ayse, "/api/chart_menu").body["charts"][1]),
            S(J(R"({"id": "system_1", "title": "İl satışları", "subject_id": 1, "etl_id": "e1", "chart_type": "bar", "place": 2})")));
  // By reference: the user's own charts of subjects they may see, never another's.
  const Answer known = get(*ayse, "/api/chart_menu?refs=" + q("system_1, system_2,user_7,user_8,user_9,system_1,x_1,system_3"));
  ASSERT_EQ(known.status, 200);
  Json refs = Json::array();
  for (const Json& chart : known.body["charts"]) refs.push_back(chart["id"]);
  // Eight references shrink to two: system_2 and user_9 are in a subject ayse may not see, user_8
  // is another user's, x_1 is of no known kind, system_3 is disabled, and the repeated system_1 is
  // answered once. The answer follows the order asked for here.
  EXPECT_EQ(refs, J(R"(["system_1", "user_7"])"));
  // Ownership decides for user charts, not the role: even an administrator gets an empty list for
  // a chart that belongs to ayse.
  EXPECT_EQ(get(*as("admin"), "/api/chart_menu?refs=user_7").body["charts"], Json::array());
  // This client never signs in, and both ways of asking must turn it away with 401 rather than
  // answer with an empty menu.
  web::TestClient stranger(*app_);
  EXPECT_EQ(get(stranger, "/api/chart_menu").status, 401);
  EXPECT_EQ(get(stranger, "/api/chart_menu?refs=system_1").status, 401);
}

// A chart whose dataset's table the store does not hold (not built yet, or the store of a
// health-check run, which holds the fixture dataset alone) is listed without its table being read.
TEST_F(Lists, ChartsOfTablesTheStoreLacksAreListedWithoutReadingThem) {
  put_config_json("subjects.json", {{"subjects", J(R"([{"id": 1, "name": "Sales", "etl": [{"id": "e", "name": "E", "duckdb_table": "etl_not_built_here"}]}])")}});
  put_config_json("charts_config.json", {{"charts", J(R"([{"id": 1, "subject_id": 1, "etl_id": "e", "x_column": "region"}])")}});
  auto admin = as("admin");
  const Answer listed = get(*admin, "/api/all_charts");
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.body.size(), 1u);
  // The chart has an x column, so a hierarchy would be looked for; with no table to infer it from,
  // the field is an empty array and not null or absent.
  EXPECT_EQ(listed.body[0]["recommended_hierarchy"], Json::array());
  for (const std::string& line : listed.lines) EXPECT_EQ(line.find("etl_not_built_here"), std::string::npos) << line;
}

// The chart list of each user, computed through get_all_charts with an inference that counts its
// calls, so that the hierarchy fallback and its cache are seen.
class ChartList : public Lists {
 protected:
  void SetUp() override {
    // The base set-up goes first because it resets the configuration; storing the subjects before
    // it would lose them.
    Lists::SetUp();
    put_config_json("subjects.json", {{"subjects", J(R"([{"id": 1, "name": "Sales"}, {"id": 2, "name": "Finans"}])")}});
    web::AppConfig config;
    config.secret_key = "serving-list-test";
    probe_ = std::make_unique<web::App>(std::move(config));
    probe_->route("/charts", {"GET"}, "charts", [this](web::Request&) {
      // The dataset id is recorded before the lookup, so calls for datasets without a prepared
      // result are counted as well and simply get an empty array. Ids must arrive as strings here,
      // since get<std::string>() throws on any other type.
      return web::jsonify(get_all_charts([this](const Json& etl_id) {
        inferred_.push_back(etl_id);
        return inferences_.contains(etl_id.get<std::string>()) ? inferences_.at(etl_id.get<std::string>()) : Json::array();
      }));
    });
  }
  // The entries by reference, as the user of `code` gets them.
  std::map<std::string, Json> list_for(const char* code) {
    web::TestClient client(*probe_);
    test_support::sign_in_as(client, kUsers[code]["id"], code, kUsers[code]["role"].get<std::string>());
    inferred_.clear();
    const Json answer = json::loads(client.get("/charts").body());
    // A map makes single entries easy to look up but sorts them by reference and merges
    // duplicates. order_ keeps the answer's real sequence, where a repeated entry would still be
    // seen.
    std::map<std::string, Json> out;
    for (const Json& entry : answer) out[entry["id"].get<std::string>()] = entry;
    order_.clear();
    for (const Json& entry : answer) order_.push_back(entry["id"].get<std::string>());
    return out;
  }
  std::unique_ptr<web::App> probe_;
  // Filled by the test before it asks for a list, keyed by the trimmed dataset id, because that is
  // the form in which the inference is called.
  std::map<std::string, Json> inferences_;
  // Holds the calls of the latest list_for() only, as that clears it before the request; the same
  // goes for order_.
  std::vector<Json> inferred_;
  std::vector<std::string> order_;
};

TEST_F(ChartList, EntriesVisibilityAndTheHierarchyFallback) {
  inferences_ = {{"e1", J(R"([{"column": "region", "operation": "first_letter"}])")},
                 {"e2", J(R"([{"column": "order_year"}, {"column": "order_month"}])")},
                 {"e3", J(R"([{"column": "region_code"}])")}};
  // Chart 7 is disabled yet still listed, unlike in the chart menu. Chart 8 has a text id and an
  // empty title, which wins over its name. Chart 10 gives its subject as "1" and its dataset with
  // blanks around it, and chart 9 lies in a subject ayse may not see.
  put_config_json("charts_config.json", {{"charts", J(R"([
      {"id": 7, "title": "Ciro", "subject_id": 1, "etl_id": "e1", "enabled": false,
       "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount"}],
                       "time_grain": " month ", "x_role": "category"}},
      {"id": "8", "title": "", "name": "unused", "subject_id": 1, "etl_id": "e1", "x_column": " city ",
       "recommended_hierarchy": [{"column": "City", "operation": "first_letter"}]},
      {"id": 9, "name": "Gider", "subject_id": 2, "etl_id": "e1"},
      {"id": 10, "subject_id": "1", "etl_id": "  e2  ", "x_column": "order_date", "supports_cross_filter": false},
      {"id": 11, "etl_id": "e2", "x_column": "region"},
      {"id": 12, "etl_id": "   ", "supports_cross_filter": true, "title": null,
       "metric_spec": {"chart_family": "gauge", "measures": [{"column": "amount"}]}},
      {"id": 13, "subject_id": 1, "etl_id": "e3", "x_column": "region",
       "recommended_hierarchy": [{"column": "segment"}]},
      {"id": 14, "subject_id": 1}
  ])")}});
  put_config_json("user_charts.json", {{"user_charts", J(R"([
      {"id": 7, "user_id": 2, "subject_id": 1, "title": "Benim", "etl_id": "e1", "x_column": "region"},
      {"id": 8, "user_id": 2, "subject_id": 2, "title": "Başka konu"},
      {"id": 9, "user_id": 3, "title": "Ali'nin"},
      {"id": 10, "user_id": 1}
  ])")}});

  std::map<std::string, Json> ayse = list_for("ayse");
  EXPECT_EQ(order_, (std::vector<std::string>{"system_7", "system_8", "system_10", "system_11", "system_12",
                                              "system_13", "system_14", "user_7"}));
  // Each dataset is inferred once, under its trimmed id; a blank id never.
  EXPECT_EQ(inferred_, (std::vector<Json>{"e1", "e2", "e3"}));
  // A hierarchy is used only where it fits the x column. Chart 8 keeps its own, as City matches
  // city; chart 13's own names segment while x is region, so the inferred region_code replaces it;
  // chart 11 gets none, since order_year and order_month do not fit region. Chart 10 stores
  // supports_cross_filter as false but is answered true, and its dataset id keeps its blanks.
  const std::map<std::string, const char*> expected = {
      {"system_7", R"({"id": "system_7", "name": "Ciro", "etl_id": "e1", "x_column": "region", "y_column": "Measure 1",
          "interaction_key_column": "region", "supports_cross_filter": true,
          "recommended_hierarchy": [{"column": "region", "operation": "first_letter"}], "time_grain": "month",
          "x_role": "category"})"},
      {"system_8", R"({"id": "system_8", "name": "", "etl_id": "e1", "x_column": "city", "y_column": "",
          "interaction_key_column": "city", "supports_cross_filter": true,
          "recommended_hierarchy": [{"column": "City", "operation": "first_letter"}], "time_grain": "", "x_role": ""})"},
      {"system_10", R"({"id": "system_10", "name": "Unnamed System Chart", "etl_id": "  e2  ", "x_column": "order_date",
          "y_column": "", "interaction_key_column": "order_date", "supports_cross_filter": true,
          "recommended_hierarchy": [{"column": "order_year"}, {"column": "order_month"}], "time_grain": "", "x_role": ""})"},
      {"system_11", R"({"id": "system_11", "name": "Unnamed System Chart", "etl_id": "e2", "x_column": "region",
          "y_column": "", "interaction_key_column": "region", "supports_cross_filter": true,
          "recommended_hierarchy": [], "time_grain": "", "x_role": ""})"},
      {"system_12", R"({"id": "system_12", "name": null, "etl_id": "   ", "x_column": "", "y_column": "Measure 1",
          "interaction_key_column": "", "supports_cross_filter": true, "recommended_hierarchy": [],
          "time_grain": "", "x_role": ""})"},
      {"system_13", R"({"id": "system_13", "name": "Unnamed System Chart", "etl_id": "e3", "x_column": "region",
          "y_column": "", "interaction_key_column": "region", "supports_cross_filter": true,
          "recommended_hierarchy": [{"column": "region_code"}], "time_grain": "", "x_role": ""})"},
      {"system_14", R"({"id": "system_14", "name": "Unnamed System Chart", "etl_id": null, "x_column": "",
          "y_column": "", "interaction_key_column": "", "supports_cross_filter": false, "recommended_hierarchy": [],
          "time_grain": "", "x_role": ""})"},
      {"user_7", R"({"id": "user_7", "name": "Benim", "etl_id": "e1", "x_column": "region", "y_column": "",
          "interaction_key_column": "region", "supports_cross_filter": true,
          "recommended_hierarchy": [{"column": "region", "operation": "first_letter"}], "time_grain": "", "x_role": ""})"},
  };
  // operator[] on the map creates a null entry for a reference that is missing, so an absent chart
  // is reported as a mismatch under its name instead of ending the test.
  for (const auto& [ref, entry] : expected) EXPECT_EQ(S(ayse[ref]), S(J(entry))) << ref;

  // An administrator sees every system chart, but only the user charts of the own.
  list_for("admin");
  EXPECT_EQ(order_, (std::vector<std::string>{"system_7", "system_8", "system_9", "system_10", "system_11",
                                              "system_12", "system_13", "system_14", "user_10"}));
  // Rights that match no stored subject leave the charts without a subject.
  list_for("nobody");
  EXPECT_EQ(order_, (std::vector<std::string>{"system_11", "system_12", "user_9"}));
}

// Without a stand-in: the hierarchy of a chart without one of its own comes from the dataset's
// columns in the store.
TEST_F(Lists, TheDatasetsOwnHierarchyIsInferredFromTheStore) {
  // The year and month columns hold text, not dates, so the levels have to be found from the
  // columns of the stored table without help from a date type.
  put_table(frame::Frame::from_columns({{"std_year", frame::Column::strings({"2024", "2025"})},
                                        {"std_month", frame::Column::strings({"2024-01", "2025-02"})},
                                        {"amount", frame::Column::float64({1, 2})}}),
            "dated");
  put_config_json("subjects.json",
                  {{"subjects", J(R"([{"id": 1, "name": "S", "etl": [{"id": "d", "name": "D", "duckdb_table": "dated"}]}])")}});
  put_config_json("charts_config.json", {{"charts", J(R"([{"id": 1, "subject_id": 1, "etl_id": "d", "x_column": "std_year"}])")}});
  auto admin = as("admin");
  const Answer a = get(*admin, "/api/all_charts");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(a.body.size(), 1u);
  const Json& levels = a.body[0]["recommended_hierarchy"];
  // Must stop the test on an empty array, because reading levels[0] from a const empty array is
  // undefined.
  ASSERT_FALSE(levels.empty()) << a.body.dump();
  // Only the first level is fixed by this test; which levels follow it is left open.
  EXPECT_EQ(levels[0]["column"], "std_year") << levels.dump();
}

}  // namespace
}  // namespace vx::charts
