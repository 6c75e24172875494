// Discovery over layouts, the provider scope, and the monitoring policy: what changes the
// fingerprint and what does not, the cleaning of mask columns, and the evaluation's reasons.
#include "ai/insights/dashboard_sources.h"
#include "ai/insights/monitoring_policy.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx::ai {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;

// Set before any test runs; write() and SetUp take the config folder from it.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }

void write(const char* file, const Json& value) { test_support::write_json_file(env->config_dir() / file, value); }

// For statements whose result does not matter. They go through the store's connection, so the code
// under test sees the changed tables.
void run(const std::string& sql) { store::get_connection()->query(sql); }

class Policy : public ::testing::Test {
 protected:
  // WhatChangesTheFingerprint also calls this by hand in the middle of the test, so it must
  // restore the full starting state from anything a case left behind. That is why the tables are
  // replaced and not just created.
  void SetUp() override {
    for (const char* f : {"subjects.json", "ai_settings.json", "charts_config.json", "user_charts.json"})
      fs::remove(env->config_dir() / f);
    write("subjects.json", J(R"({"subjects": [{"id": 1, "etl": [
      {"id": "e1", "duckdb_table": "pol_a"}, {"id": "e2", "duckdb_table": "pol_b"}, {"id": "e3", "duckdb_table": "pol_missing"}]}]})"));
    write("charts_config.json", J(R"({"charts": [
      {"id": 1, "etl_id": "e1", "subject_id": 1}, {"id": 2, "etl_id": "e2", "subject_id": 1},
      {"id": "x", "etl_id": "e3"}, {"id": 4, "etl_id": ""}, {"id": 12, "etl_id": 7}]})"));
    // Chart 7 exists only here and belongs to user 99, so a test can tell whether a lookup
    // searched the user charts.
    write("user_charts.json", J(R"({"user_charts": [{"id": 7, "user_id": 99, "etl_id": "u7"}]})"));
    write("ai_settings.json", J(R"({"default_provider": "lm", "local_providers": {"lm": {}}})"));
    run("CREATE OR REPLACE TABLE pol_a (id INTEGER, Name VARCHAR, day VARCHAR)");
    run("CREATE OR REPLACE TABLE pol_b (v DOUBLE)");
    // Dataset e3 names this table, but the table must not exist at the start. One test later
    // creates it to see the signature change.
    run("DROP TABLE IF EXISTS pol_missing");
  }
  void TearDown() override { store::close_thread_connection(); }

  // The dashboard passed in has no stored policy, so the result depends only on the layout and on
  // the tables and settings as they are at the moment of the call.
  static std::string fingerprint(const Json& layout) {
    return _evaluate_dashboard_ai_monitoring_state({{"layout", layout}})["current_fingerprint"].get<std::string>();
  }
};

// One chart on dataset e1 and one AI Insight widget. The second matters: without such a widget the
// evaluation answers "not_required" and there is nothing to approve.
const Json kLayout = J(R"([{"id": "a", "data-widget-type": "Chart", "data-chart-id": "system_1", "x": 0},
                            {"id": "b", "data-widget-type": "AIInsight"}])");

TEST_F(Policy, ProviderScope) {
  struct Case {
    const char* settings;
    const char* scope;
  };
  // An entry under providers wins over one of the same name under local_providers, and a
  // switched-off entry still counts as online. google is known without an entry, zz is not, and a
  // default that is the number 5 is not matched to the key "5".
  const Case cases[] = {
      {R"({"default_provider": "lm", "local_providers": {"lm": {}}})", "local"},
      {R"({"default_provider": "lm", "providers": {"lm": {}}, "local_providers": {"lm": {}}})", "online"},
      {R"({"default_provider": "x", "providers": {"x": {"enabled": false}}})", "online"},
      {R"({"default_provider": "google"})", "online"},
      {R"({"default_provider": "zz", "providers": {"x": {}}})", "unknown"},
      {R"({"providers": {"x": {}}})", "unknown"},
      {R"([1, 2])", "unknown"},
      {R"({"default_provider": 5, "local_providers": {"5": {}}})", "unknown"},
  };
  for (const Case& c : cases) {
    write("ai_settings.json", J(c.settings));
    EXPECT_EQ(_get_ai_provider_scope(), c.scope) << c.settings;
  }
  // With no settings file at all the scope is unknown, as for a file of the wrong shape.
  fs::remove(env->config_dir() / "ai_settings.json");
  EXPECT_EQ(_get_ai_provider_scope(), "unknown");
}

TEST_F(Policy, ChartReferencesAndDatasetsOfALayout) {
  EXPECT_TRUE(_collect_dashboard_chart_refs(J(R"({"a": 1})")).empty());
  EXPECT_TRUE(_collect_dashboard_chart_refs(J(R"("text")")).empty());
  // A slideshow's charts count only when given as text holding a JSON list: the real array, the
  // object and the broken text add nothing, so system_2 is absent below. Inside the list null, 0
  // and the empty string are dropped, while system_404 stays, since references are gathered before
  // anyone looks the charts up.
  const Json layout = J(R"([
    "not a widget", 3,
    {"data-widget-type": " Chart ", "data-chart-id": "system_1", "data-etl-id": " e9 "},
    {"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"system_1\", null, 0, \"\", 12, \"system_404\"]"},
    {"data-widget-type": "Slideshow", "data-slideshow-charts": ["system_2"]},
    {"data-widget-type": "Slideshow", "data-slideshow-charts": "{\"a\": 1}"},
    {"data-widget-type": "Slideshow", "data-slideshow-charts": "[broken"},
    {"data-widget-type": "Chart", "data-chart-id": 2},
    {"data-widget-type": "Grid", "data-etl-id": "e2"},
    {"data-widget-type": "Chart", "data-chart-id": "user_7"},
    {"data-widget-type": "Chart", "data-chart-id": "x"}])");
  EXPECT_EQ(_collect_dashboard_chart_refs(layout),
            (std::vector<std::string>{"system_1", "12", "system_404", "2", "user_7", "x"}));
  // " Chart " is no chart widget for the dataset list: only its direct id counts (e1 comes from
  // the slideshow). 12 resolves
  // to the integer id 12 (etl 7), 2 to chart 2, user_7 to another owner's chart, "x" to the
  // text id.
  EXPECT_EQ(_extract_dashboard_ai_monitoring_etl_ids(layout), (std::vector<std::string>{"7", "e1", "e2", "e3", "e9", "u7"}));

  struct Ref {
    Json ref;
    Json id;  // of the chart found; null when none
  };
  // Stricter than a plain id lookup. The prefixes are matched exactly, so "System_1" and "foo_1"
  // find nothing, and user charts are reached only through "user_": "user_7" finds chart 7 and the
  // bare "7" does not. Leading zeros are still accepted, so "system_01" is chart 1.
  const Ref refs[] = {{"system_1", 1},  {"system_01", 1}, {"1", 1},          {12, 12},         {"user_7", 7},
                      {"7", nullptr},   {"system_x", "x"}, {"System_1", nullptr}, {"foo_1", nullptr}, {"user_", nullptr},
                      {"  ", nullptr},  {nullptr, nullptr}, {"x", "x"}};
  for (const Ref& r : refs) {
    const Json found = _resolve_chart_config_for_dashboard(r.ref);
    EXPECT_EQ(found.is_object() ? found["id"] : Json(), r.id) << r.ref.dump();
  }
}

TEST_F(Policy, WhatChangesTheFingerprint) {
  const std::string base = fingerprint(kLayout);
  // 64 characters is a SHA-256 digest written in hex. ASSERT stops the test here, as comparing two
  // empty fingerprints would prove nothing.
  ASSERT_EQ(base.size(), 64u);
  EXPECT_EQ(fingerprint(kLayout), base) << "nothing cached, nothing random";

  // From here to the list of changes, each edit must leave the fingerprint as it was. Otherwise an
  // approval would lapse although the AI sees the same kind of data.
  Json moved = kLayout;
  moved[0]["x"] = 6;
  moved[0]["w"] = 3;
  EXPECT_EQ(fingerprint(moved), base) << "moving a widget";
  run("CREATE OR REPLACE TABLE pol_a (day VARCHAR, NAME VARCHAR, id INTEGER)");
  EXPECT_EQ(fingerprint(kLayout), base) << "column order and letter case";
  // INTEGER to DOUBLE stays within numbers and does not count, whereas the VARCHAR that turns into
  // a DATE in the list below does.
  run("CREATE OR REPLACE TABLE pol_a (id DOUBLE, Name VARCHAR, day VARCHAR)");
  EXPECT_EQ(fingerprint(kLayout), base) << "a wider number type";

  // A null sql or settings means that part stays as SetUp left it, so each case changes one thing.
  struct Change {
    const char* name;
    std::function<Json()> layout;
    const char* sql;
    const char* settings;
  };
  const Change changes[] = {
      {"renamed column", [] { return kLayout; }, "CREATE OR REPLACE TABLE pol_a (id INTEGER, full_name VARCHAR, day VARCHAR)", nullptr},
      {"text column turned date", [] { return kLayout; }, "CREATE OR REPLACE TABLE pol_a (id INTEGER, Name VARCHAR, day DATE)", nullptr},
      {"added column", [] { return kLayout; }, "CREATE OR REPLACE TABLE pol_a (id INTEGER, Name VARCHAR, day VARCHAR, x INTEGER)", nullptr},
      {"another AI Insight widget",
       [] {
         Json l = kLayout;
         l.push_back({{"data-widget-type", "AIInsight"}});
         return l;
       },
       nullptr, nullptr},
      {"a chart of another dataset",
       [] {
         Json l = kLayout;
         l.push_back({{"data-widget-type", "Chart"}, {"data-chart-id", "system_2"}});
         return l;
       },
       nullptr, nullptr},
      {"provider online", [] { return kLayout; }, nullptr, R"({"default_provider": "h", "providers": {"h": {}}})"},
  };
  for (const Change& c : changes) {
    // Undoes the change before, so a case differs from the base only by its own. Without it the
    // renamed column of the first case would make the ones after it pass whatever they did.
    SetUp();
    if (c.sql) run(c.sql);
    if (c.settings) write("ai_settings.json", J(c.settings));
    EXPECT_NE(fingerprint(c.layout()), base) << c.name;
  }
  SetUp();
  Json same_count = kLayout;
  // The widget type is compared without trimming or changing case, so neither of these counts and
  // the number of AI Insight widgets stays at one.
  same_count.push_back({{"data-widget-type", "aiinsight"}});
  same_count.push_back({{"data-widget-type", " AIInsight"}});
  EXPECT_EQ(fingerprint(same_count), base) << "only the exact type counts";

  // A dataset whose table appears changes its signature from that of "[]".
  const Json missing = J(R"([{"data-widget-type": "Grid", "data-etl-id": "e3"}, {"data-widget-type": "AIInsight"}])");
  // e3 is a known dataset without a table. It still gets a signature, that of an empty column
  // list, so the table turning up later is noticed as a change.
  const Json before = _evaluate_dashboard_ai_monitoring_state({{"layout", missing}});
  EXPECT_EQ(before["schema_signatures"]["e3"], canonical_digest(Json::array()));
  run("CREATE OR REPLACE TABLE pol_missing (a INTEGER)");
  EXPECT_NE(_evaluate_dashboard_ai_monitoring_state({{"layout", missing}})["current_fingerprint"], before["current_fingerprint"]);
}

TEST_F(Policy, CanonicalFormIsByteExact) {
  // sha256 of: {"a": [1, "ç\n"], "b": {"x": 1}}
  EXPECT_EQ(canonical_digest(J(R"({"b": {"x": 1}, "a": [1, "ç\n"]})")),
            canonical_digest(J(R"({"a": [1, "ç\n"], "b": {"x": 1}})")));
  // The digest is written out so that the form is fixed to the byte. Other spacing or key order
  // would give fingerprints that no longer match those already stored in policies.
  EXPECT_EQ(canonical_digest(Json::array()), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST_F(Policy, MaskColumnsAreCleaned) {
  const std::vector<std::string> ids{"e1", "12"};
  struct Case {
    const char* in;
    const char* out;
  };
  // Names are trimmed, blanks dropped, repeats removed with letter case kept apart, and the number
  // 5 becomes text. e9 goes because it is not among the ids, and "12" because its value is no
  // list. A list with nothing usable stays as an empty list.
  const Case cases[] = {
      {R"({"e1": [" Name ", "", "  ", "Name", "name", 5], "e9": ["x"], "12": "Name"})", R"({"e1": ["Name", "name", "5"]})"},
      {R"({"12": ["  "], "e1": []})", R"({"12": [], "e1": []})"},
      {R"(["e1"])", R"({})"},
      {R"(null)", R"({})"},
  };
  for (const Case& c : cases) EXPECT_EQ(_normalize_mask_columns_by_etl(J(c.in), ids), J(c.out)) << c.in;
}

TEST_F(Policy, EvaluationReasons) {
  // The layout uses only e1, so the columns given for e2 are dropped from the stored policy.
  // Masking may be off here because SetUp chose a local provider.
  const Json policy = _build_ai_monitoring_policy_from_layout(kLayout, false, J(R"({"e1": ["Name"], "e2": ["v"]})"));
  EXPECT_EQ(policy["mask_identifiers"], false);
  EXPECT_EQ(policy["mask_columns_by_etl"], J(R"({"e1": ["Name"]})"));
  std::vector<std::string> keys;
  for (auto it = policy.begin(); it != policy.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"approved", "status", "approved_at", "approved_by_user_id", "provider_scope",
                                            "etl_ids", "schema_signatures", "fingerprint", "mask_identifiers",
                                            "mask_columns_by_etl", "updated_at"}));
  struct Case {
    const char* name;
    Json dashboard;
    const char* reason;
  };
  // Three copies of the valid policy, each with one edit, so each reason can be traced to one
  // field.
  Json lapsed = policy;
  lapsed.erase("fingerprint");
  Json refused = policy;
  refused["approved"] = false;
  Json as_text = policy;
  as_text["approved"] = "true";
  // A layout without AI widgets needs no approval whatever is stored. A missing fingerprint reads
  // as "policy_changed" and not as "not_approved", and the text "true" counts as approval. The
  // valid policy passes because tables and settings have not changed since it was built.
  const Case cases[] = {
      {"no AI widget, stored record", {{"layout", J(R"([{"data-widget-type": "Chart"}])")}, {"ai_monitoring_policy", policy}}, "not_required"},
      {"no record", {{"layout", kLayout}}, "not_approved"},
      {"record not a mapping", {{"layout", kLayout}, {"ai_monitoring_policy", "yes"}}, "not_approved"},
      {"approved false", {{"layout", kLayout}, {"ai_monitoring_policy", refused}}, "not_approved"},
      {"no fingerprint", {{"layout", kLayout}, {"ai_monitoring_policy", lapsed}}, "policy_changed"},
      {"approved", {{"layout", kLayout}, {"ai_monitoring_policy", policy}}, "approved"},
      {"approved as text", {{"layout", kLayout}, {"ai_monitoring_policy", as_text}}, "approved"},
  };
  for (const Case& c : cases) {
    const Json state = _evaluate_dashboard_ai_monitoring_state(c.dashboard);
    EXPECT_EQ(state["reason"], c.reason) << c.name;
    // "not_required" counts as approved too, so a caller can go by the flag alone.
    EXPECT_EQ(state["approved"], std::string(c.reason) == "approved" || std::string(c.reason) == "not_required") << c.name;
  }
  // A dashboard that is no object is treated as one with nothing to watch. Comparing the dumped
  // text also fixes the order of the keys.
  EXPECT_EQ(_evaluate_dashboard_ai_monitoring_state(Json::array()).dump(),
            R"({"required":false,"approved":true,"reason":"not_required","policy":{},"etl_ids":[]})");

  // Under a hosted provider masking is stored on whatever was asked.
  write("ai_settings.json", J(R"({"default_provider": "h", "providers": {"h": {}}})"));
  EXPECT_EQ(_build_ai_monitoring_policy_from_layout(kLayout, false)["mask_identifiers"], true);
}

}  // namespace
}  // namespace vx::ai
