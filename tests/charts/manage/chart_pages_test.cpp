// The chart list and the two wizard pages: what the templates receive (display order, the
// subject and usage filters, the definition and usage badges, the chart opened for editing) and
// that the pages render it, in both languages.
#include "charts/manage/chart_pages.h"
#include "manage_test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace vx::charts {
namespace {

using namespace testing;

Json J(const char* text) { return json::loads(text); }

std::vector<Json> ids_of(const Json& charts) {
  std::vector<Json> out;
  for (const Json& c : charts) out.push_back(c["id"]);
  return out;
}

// The wizard's data block of a rendered page.
Json wizard_data_of(const std::string& html) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(html, m, std::regex(R"(<script type="application/json" id="cw-data">([^<]*)</script>)")));
  return m.empty() ? Json() : json::loads(m[1].str());
}

// The chart list's rows a rendered page carries.
Json rows_of(const std::string& html) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(html, m, std::regex(R"(<script type="application/json" id="mc-rows">([^<]*)</script>)")));
  return m.empty() ? Json() : json::loads(m[1].str());
}

class ChartPages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    put_config_json("subjects.json", J(R"({"subjects": [{"id": 3, "name": "Satış", "etl": [{"id": "e1", "name": "Sipariş", "duckdb_table": "t1"}, {"id": "e2"}]},
                                                       {"id": "3", "name": "Metin"}, {"id": 4, "name": "Finans"}]})"));
    put_config_json("charts_config.json", J(R"({"charts": [
      {"id": 1, "title": "Sırasız", "subject_id": 3, "metric_spec": {}},
      {"id": 2, "title": "İkinci", "order": 2, "subject_id": "3", "metric_spec": "legacy"},
      {"id": 3, "title": "Birinci", "order": 1, "subject_id": 4},
      {"id": 4, "title": "Son", "order": 999, "subject_id": 3, "enabled": false,
       "metric_spec": {"chart_family": "pie", "measures": [{"column": "amount", "aggregation": "sum"}]}}]})"));
    put_config_json("dashboards.json", J(R"([
      {"name": "Zeta", "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_1"},
                                  {"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"1\", \"system_3\"]"}]},
      {"name": "alpha", "layout": [{"data-widget-type": "Chart", "data-chart-id": "1"}]}])"));
  }
};

TEST_F(ChartPages, TheChartListInDisplayOrderWithItsBadges) {
  Json page = manage_charts_context("", "");
  EXPECT_EQ(ids_of(page["charts"]), (std::vector<Json>{3, 2, 1, 4}));  // no order counts as 999, stable
  EXPECT_EQ(page["filter_subject_id"], "");
  EXPECT_EQ(page["filter_usage"], "");
  EXPECT_EQ(page["subjects"].size(), 3u);
  const Json& first = page["charts"][2];  // chart 1
  EXPECT_EQ(first["is_in_use"], true);
  EXPECT_EQ(first["usage_dashboard_names"], J(R"(["Zeta", "alpha"])"));
  EXPECT_EQ(first["usage_tooltip"], "Kullanan panolar: Zeta, alpha");
  EXPECT_EQ(first["definition_kind"], "metric");  // an empty mapping is a definition
  EXPECT_EQ(first["definition_label"], "Metrik tanımı");
  EXPECT_EQ(first["definition_badge_class"], "bg-primary");
  const Json& second = page["charts"][1];
  EXPECT_EQ(second["is_in_use"], false);
  EXPECT_EQ(second["usage_tooltip"], "");
  EXPECT_EQ(second["definition_kind"], "empty");
  EXPECT_EQ(second["definition_badge_class"], "bg-light text-dark border");

  struct Filter {
    const char* subject;
    const char* usage;
    std::vector<Json> ids;
    Json filter_subject_id;
  };
  const Filter filters[] = {
      {"3", "", {1, 4}, 3},  // the number 3 only: the text id "3" does not match
      {"abc", "", {3, 2, 1, 4}, "abc"},
      {"", "in_use", {3, 1}, ""},
      {"", "not_in_use", {2, 4}, ""},
      {"3", "in_use", {1}, 3},
      {"", "sometimes", {3, 2, 1, 4}, ""},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(std::string(f.subject) + "/" + f.usage);
    Json filtered = manage_charts_context(f.subject, f.usage);
    EXPECT_EQ(ids_of(filtered["charts"]), f.ids);
    EXPECT_EQ(filtered["filter_subject_id"], f.filter_subject_id);
    EXPECT_EQ(filtered["filter_usage"], f.usage);
  }
  // Nothing of the page reaches the file.
  EXPECT_FALSE(read_config_json("charts_config.json")["charts"][0].contains("is_in_use"));

  // The page itself, in both languages.
  auto admin = client_as(1, "admin");
  for (const auto& [lang, in_use, locked] : {std::tuple{"tr", "{count} panoda", "Panolarda kullanıldığı için silinemez"},
                                             std::tuple{"en", "On {count} dashboards", "Cannot be deleted while dashboards show it"}}) {
    SCOPED_TRACE(lang);
    admin->session_transaction([lang = std::string(lang)](web::Session& s) { s.set("lang", lang); });
    web::TestResponse r = admin->get("/manage_charts");
    ASSERT_EQ(r.status(), 200);
    const std::string html = r.body();
    // The rows come as data the page's script draws, with the texts it writes them in.
    EXPECT_NE(html.find(in_use), std::string::npos);
    EXPECT_NE(html.find(locked), std::string::npos);
    const Json rows = rows_of(html);
    EXPECT_EQ(ids_of(rows), (std::vector<Json>{3, 2, 1, 4}));
    ASSERT_EQ(rows.size(), 4u);
    // A chart in use names its dashboards (and is offered no delete); the others none.
    EXPECT_EQ(rows[2]["names"], J(R"(["Zeta", "alpha"])"));
    EXPECT_EQ(rows[1]["names"], Json::array());
    EXPECT_EQ(rows[0]["subject"], "Finans");
    EXPECT_EQ(rows[3]["definition"], "metric");
    EXPECT_EQ(rows[3]["enabled"], false);
  }
  EXPECT_EQ(ids_of(rows_of(admin->get("/manage_charts?subject_id=4&usage=in_use").body())), std::vector<Json>{3});
}

TEST_F(ChartPages, TheAdministratorsWizardOpensAChart) {
  Json page = chart_wizard_context(std::nullopt);
  EXPECT_EQ(page["edit_chart"], nullptr);
  EXPECT_EQ(page["subjects"].size(), 3u);
  // The script sees the datasets that have a table.
  EXPECT_EQ(page["wizard_data"]["subjects"][0]["datasets"], J(R"([{"id": "e1", "name": "Sipariş", "row_count": null}])"));

  Json edit = chart_wizard_context("4")["edit_chart"];
  EXPECT_EQ(edit["subject_name"], "Satış");        // the subject whose id is the number 3
  EXPECT_EQ(edit["chart_type"], "pie");            // from the metric spec's family
  EXPECT_EQ(edit["metric_spec"]["title"], "Son");  // the chart's title carried in
  // Subjects match by plain equality: the text "3" names the subject whose id is that text.
  EXPECT_EQ(chart_wizard_context("2")["edit_chart"]["subject_name"], "Metin");
  EXPECT_EQ(chart_wizard_context("04")["edit_chart"], nullptr);
  EXPECT_EQ(chart_wizard_context(" 4")["edit_chart"], nullptr);
  EXPECT_EQ(chart_wizard_context("")["edit_chart"], nullptr);
  // A chart without a subject opens as stored.
  put_config_json("charts_config.json", J(R"({"charts": [{"id": 7, "metric_spec": {"chart_family": "pie", "measures": [{"column": "a"}]}}]})"));
  EXPECT_EQ(chart_wizard_context("7")["edit_chart"], J(R"({"id": 7, "metric_spec": {"chart_family": "pie", "measures": [{"column": "a"}]}})"));

  auto admin = client_as(1, "admin");
  web::TestResponse r = admin->get("/chart_wizard?edit_chart_id=7");
  ASSERT_EQ(r.status(), 200);
  EXPECT_EQ(wizard_data_of(r.body())["edit_chart"]["id"], 7);
}

TEST_F(ChartPages, ThePersonalWizardOpensOnlyTheUsersOwnChart) {
  put_users(J(R"({"ayse": {"id": 5, "role": "user", "allowed_subjects": [4]}})"));
  put_config_json("user_charts.json", J(R"({"user_charts": [
    {"id": 12, "user_id": 6, "title": "Başkasının"},
    {"id": 12, "user_id": 5, "title": "Benim", "metric_spec": {"chart_family": "line", "measures": [{"column": "amount"}]}},
    {"id": 12, "user_id": 5, "title": "İkizi"}]})"));
  auto ayse = client_as(5, "user");
  web::TestResponse r = ayse->get("/chart_wizard_single?edit_chart_id=12");
  ASSERT_EQ(r.status(), 200);
  Json data = wizard_data_of(r.body());
  EXPECT_EQ(data["edit_chart"]["title"], "Benim");
  EXPECT_EQ(data["edit_chart"]["chart_type"], "line");
  EXPECT_EQ(data["subjects"].size(), 1u);  // only the subjects the user may see
  EXPECT_EQ(data["subjects"][0]["name"], "Finans");

  EXPECT_EQ(wizard_data_of(client_as(7, "user")->get("/chart_wizard_single?edit_chart_id=12").body())["edit_chart"], nullptr);
  EXPECT_EQ(wizard_data_of(ayse->get("/chart_wizard_single?edit_chart_id=").body())["edit_chart"], nullptr);
  EXPECT_EQ(ayse->get("/chart_wizard_single?edit_chart_id=on%C4%B0ki").status(), 400);
  EXPECT_EQ(client_as()->get("/chart_wizard_single").location(), "/login");
  // An administrator reaches it as well, in English too.
  auto admin = client_as(1, "admin");
  admin->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  r = admin->get("/chart_wizard_single");
  ASSERT_EQ(r.status(), 200);
  EXPECT_NE(r.body().find("Personal chart wizard"), std::string::npos);
}

}  // namespace
}  // namespace vx::charts
