// The administrators' system chart actions through the whole application: who may use them, what
// each writes (and, on bad input or an unknown id, does not write), the usage guard of single
// and bulk deletion, and a save that fails.
#include "manage_test_support.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using namespace testing;

Json J(const char* text) { return json::loads(text); }
Json answer(bool success, const std::string& message) { return {{"message", message}, {"success", success}}; }

const Json kBarSpec = J(R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum", "label": "Ciro"}]})");

class SystemCharts : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    admin_ = client_as(1, "admin");
  }
  Json post(const std::string& path, Fields fields, int status = 200) {
    web::TestResponse r = admin_->post(path, form(fields));
    EXPECT_EQ(r.status(), status) << path << " " << r.body();
    return json_of(r);
  }
  Json post_list(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    web::TestResponse r = admin_->post(path, form(fields));
    EXPECT_EQ(r.status(), 200) << r.body();
    return json_of(r);
  }
  static Json charts() { return read_config_json("charts_config.json")["charts"]; }
  static void put_charts(const Json& list) { put_config_json("charts_config.json", {{"charts", list}}); }

  std::unique_ptr<web::TestClient> admin_;
};

TEST_F(SystemCharts, OnlyAdministratorsChangeCharts) {
  put_charts(J(R"([{"id": 1, "title": "A", "order": 1}])"));
  const std::string before = *read_config_text("charts_config.json");
  auto nobody = client_as();
  auto user = client_as(2, "user");
  for (const char* path : {"/add_chart", "/update_chart", "/toggle_chart", "/delete_chart"}) {
    SCOPED_TRACE(path);
    web::TestResponse r = nobody->post(path, form({{"chart_id", "1"}, {"order", "1"}}));
    EXPECT_EQ(r.status(), 302);
    EXPECT_EQ(r.location(), "/login");
    r = user->post(path, form({{"chart_id", "1"}, {"order", "1"}}));
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(json_of(r), answer(false, "Yetkisiz erişim"));
  }
  // Bulk deletion answers a visitor in JSON, not with a redirect.
  web::TestResponse r = nobody->post("/bulk_delete_charts", form({{"chart_ids", "1"}}));
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(json_of(r), answer(false, "Oturum açmanız gerekiyor"));
  EXPECT_EQ(json_of(user->post("/bulk_delete_charts", form({{"chart_ids", "1"}}))), answer(false, "Yetkisiz erişim"));
  for (const char* page : {"/manage_charts", "/chart_wizard"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(nobody->get(page).location(), "/login");
    r = user->get(page);
    EXPECT_EQ(r.location(), "/dashboard");
    EXPECT_EQ(user->session()["_flashes"][0][0], "danger");
  }
  EXPECT_EQ(*read_config_text("charts_config.json"), before);
}

TEST_F(SystemCharts, CreatingCharts) {
  EXPECT_EQ(post("/add_chart", {{"title", " Satış "}, {"description", "d"}, {"chart_type", "bar"},
                                {"metric_spec", kBarSpec.dump()}, {"subject_id", " 7 "}, {"etl_id", "e1"}}),
            answer(true, "Chart başarıyla eklendi!"));
  Json first = charts()[0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "description", "enabled", "order", "chart_type", "x_column",
                                             "y_column", "interaction_key_column", "supports_cross_filter",
                                             "recommended_hierarchy", "metric_spec", "subject_id", "etl_id"}));
  EXPECT_EQ(first["id"], 1);
  EXPECT_EQ(first["order"], 1);
  EXPECT_EQ(first["title"], " Satış ");  // as sent
  EXPECT_EQ(first["enabled"], true);
  EXPECT_EQ(first["subject_id"], 7);
  EXPECT_EQ(first["etl_id"], "e1");
  // Axes and interaction key come from the metric spec when the form leaves them empty.
  EXPECT_EQ(first["x_column"], "region");
  EXPECT_EQ(first["y_column"], "Ciro");
  EXPECT_EQ(first["interaction_key_column"], "region");
  EXPECT_EQ(first["supports_cross_filter"], true);
  EXPECT_EQ(first["metric_spec"]["chart_family"], "bar");
  EXPECT_EQ(first["metric_spec"]["measures"][0]["column"], "amount");

  // Ids follow the highest; the default order counts the charts.
  put_charts(J(R"([{"id": 1}, {"id": 5}, {"id": 3}])"));
  post("/add_chart", {{"x_column", " Bölge "}, {"subject_id", ""}, {"etl_id", ""}});
  Json added = charts()[3];
  EXPECT_EQ(added["id"], 6);
  EXPECT_EQ(added["order"], 4);
  EXPECT_EQ(added["x_column"], " Bölge ");
  EXPECT_EQ(added["chart_type"], "bar");
  EXPECT_EQ(added["subject_id"], nullptr);
  EXPECT_EQ(added["etl_id"], nullptr);
  EXPECT_EQ(added["metric_spec"], nullptr);
  EXPECT_EQ(added["title"], nullptr);
  EXPECT_EQ(added["supports_cross_filter"], false);
  post("/add_chart", {{"chart_type", ""}, {"order", "12"}});
  EXPECT_EQ(charts()[4]["chart_type"], "");
  EXPECT_EQ(charts()[4]["order"], 12);

  // The highest chart deleted: its id is handed out again.
  post("/delete_chart", {{"chart_id", "7"}});
  post("/add_chart", {});
  EXPECT_EQ(charts()[4]["id"], 7);

  // Bad numbers are refused before anything is written.
  const std::string before = *read_config_text("charts_config.json");
  for (Fields fields : {Fields{{"order", ""}}, Fields{{"order", "ilk"}}, Fields{{"subject_id", "x"}}}) {
    EXPECT_EQ(admin_->post("/add_chart", form(fields)).status(), 400);
  }
  EXPECT_EQ(*read_config_text("charts_config.json"), before);
  // A list the next id cannot be told from is not added to either.
  put_charts(J(R"([{"id": "3"}])"));
  EXPECT_EQ(admin_->post("/add_chart", form({})).status(), 500);
  EXPECT_EQ(charts(), J(R"([{"id": "3"}])"));
}

TEST_F(SystemCharts, UpdatingCharts) {
  put_charts({{{"id", 4},
               {"title", "Eski"},
               {"enabled", false},
               {"order", 2},
               {"chart_type", "line"},
               {"x_column", "month"},
               {"metric_spec", kBarSpec},
               {"subject_id", 3},
               {"etl_id", "e1"},
               {"show_in_slideshow", true}}});
  EXPECT_EQ(post("/update_chart", {{"chart_id", "4"}, {"order", "9"}, {"description", "yeni"}, {"x_column", ""}}),
            answer(true, "Chart başarıyla güncellendi!"));
  Json chart = charts()[0];
  EXPECT_EQ(chart["title"], nullptr);         // absent: cleared
  EXPECT_EQ(chart["description"], "yeni");
  EXPECT_EQ(chart["order"], 9);
  EXPECT_EQ(chart["chart_type"], "line");     // absent: the stored one
  EXPECT_EQ(chart["etl_id"], nullptr);        // absent: cleared, never the stored one
  EXPECT_EQ(chart["subject_id"], 3);          // absent: the stored one
  EXPECT_EQ(chart["enabled"], false);
  EXPECT_EQ(chart["show_in_slideshow"], true);
  EXPECT_EQ(chart["metric_spec"]["x_dimension"], "region");  // the stored metric spec, normalised
  EXPECT_EQ(chart["x_column"], "region");     // the empty axis follows the metric spec
  EXPECT_EQ(chart["interaction_key_column"], "region");

  // JSON that is no object keeps the stored metric spec as it is; unreadable text the same,
  // normalised.
  put_charts({{{"id", 4}, {"order", 1}, {"metric_spec", "legacy text"}}});
  post("/update_chart", {{"chart_id", "4"}, {"order", "1"}, {"metric_spec", "[1, 2]"}});
  EXPECT_EQ(charts()[0]["metric_spec"], "legacy text");
  post("/update_chart", {{"chart_id", "4"}, {"order", "1"}, {"metric_spec", "{not json"}, {"subject_id", "5"}});
  EXPECT_EQ(charts()[0]["metric_spec"], "legacy text");
  EXPECT_EQ(charts()[0]["subject_id"], 5);
  EXPECT_EQ(charts()[0]["chart_type"], "bar");  // nothing stored, nothing posted

  // Unknown ids write nothing and say so; missing or bad numbers are refused.
  const std::string before = *read_config_text("charts_config.json");
  EXPECT_EQ(post("/update_chart", {{"chart_id", "44"}, {"order", "1"}}), answer(false, "Grafik bulunamadı"));
  EXPECT_EQ(post("/toggle_chart", {{"chart_id", "44"}}), answer(false, "Grafik bulunamadı"));
  EXPECT_EQ(admin_->post("/update_chart", form({{"chart_id", "4"}})).status(), 400);
  EXPECT_EQ(admin_->post("/update_chart", form({{"order", "1"}})).status(), 400);
  EXPECT_EQ(admin_->post("/update_chart", form({{"chart_id", "4"}, {"order", "1"}, {"subject_id", "üç"}})).status(), 400);
  EXPECT_EQ(admin_->post("/toggle_chart", form({{"chart_id", "dört"}})).status(), 400);
  EXPECT_EQ(*read_config_text("charts_config.json"), before);
  put_charts(Json::array());
  EXPECT_EQ(post("/toggle_chart", {{"chart_id", "1"}}), answer(false, "Grafik bulunamadı"));
}

TEST_F(SystemCharts, SwitchingChartsOnAndOff) {
  put_charts(J(R"([{"id": 1, "title": "A"}, {"id": 2, "enabled": false}])"));
  EXPECT_EQ(post("/toggle_chart", {{"chart_id", "1"}}), answer(true, "Chart başarıyla pasif edildi!"));
  EXPECT_EQ(charts()[0]["enabled"], false);
  EXPECT_EQ(post("/toggle_chart", {{"chart_id", " 1 "}}), answer(true, "Chart başarıyla aktif edildi!"));
  EXPECT_EQ(charts()[0]["enabled"], true);
  EXPECT_EQ(post("/toggle_chart", {{"chart_id", "2"}}), answer(true, "Chart başarıyla aktif edildi!"));
}

TEST_F(SystemCharts, AFailedSaveIsNotAnsweredAsSuccess) {
  put_config_text("charts_config.json", "{\"charts\": [{\"id\": 1}");  // damaged: never overwritten
  const Json failed = answer(false, "Değişiklikler kaydedilemedi. Lütfen tekrar deneyin.");
  EXPECT_EQ(post("/add_chart", {{"title", "x"}}, 500), failed);
  EXPECT_EQ(post("/delete_chart", {{"chart_id", "1"}}, 500), failed);
  EXPECT_EQ(post("/bulk_delete_charts", {{"chart_ids", "1"}}, 500), failed);
  EXPECT_EQ(*read_config_text("charts_config.json"), "{\"charts\": [{\"id\": 1}");
}

TEST_F(SystemCharts, AChartThatADashboardShowsIsNotDeleted) {
  put_charts(J(R"([{"id": 3, "title": "Ciro"}, {"id": 4, "title": "Adet"}, {"id": 7, "title": "Kâr"}])"));
  put_config_json("dashboards.json", J(R"([
    {"id": "d1", "name": "Operasyon", "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_3"}]},
    {"id": "d2", "name": " Bölge ", "layout": [{"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"3\", \"user_4\"]"}]}])"));
  const std::string before = *read_config_text("charts_config.json");
  Json refused = post("/delete_chart", {{"chart_id", "3"}});
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(refused["message"], "Bu grafik şu panolarda kullanıldığı için silinemez: Bölge, Operasyon");
  EXPECT_EQ(*read_config_text("charts_config.json"), before);

  // In the language of the session.
  admin_->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_EQ(post("/delete_chart", {{"chart_id", "3"}})["message"],
            "This chart cannot be deleted while these dashboards show it: Bölge, Operasyon");

  // A user chart of the same number on a dashboard does not hold the system chart.
  EXPECT_EQ(post("/delete_chart", {{"chart_id", "4"}}), answer(true, "The chart was deleted."));
  // An id no chart has: success, the list as it was.
  EXPECT_EQ(post("/delete_chart", {{"chart_id", "99"}}), answer(true, "The chart was deleted."));
  EXPECT_EQ(charts(), J(R"([{"id": 3, "title": "Ciro"}, {"id": 7, "title": "Kâr"}])"));
  EXPECT_EQ(admin_->post("/delete_chart", form({{"chart_id", "üç"}})).status(), 400);
}

TEST_F(SystemCharts, BulkDeletionIsAllOrNothing) {
  Json list = Json::array();
  Json layout = Json::array();
  for (int id = 1; id <= 9; ++id) {
    list.push_back({{"id", id}, {"title", "Grafik " + std::to_string(id)}});
    if (id <= 7) layout.push_back({{"data-widget-type", "Chart"}, {"data-chart-id", std::to_string(id)}});
  }
  list.push_back({{"id", 20}});  // no title
  layout.push_back({{"data-widget-type", "Chart"}, {"data-chart-id", "20"}});
  layout.push_back({{"data-widget-type", "Chart"}, {"data-chart-id", "system_30"}});  // no such chart
  put_charts(list);
  put_config_json("dashboards.json", Json::array({{{"name", "Pano"}, {"layout", layout}}}));
  const std::string before = *read_config_text("charts_config.json");

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    Json expected;
  };
  const Case refusals[] = {
      {"no chart_ids", {}, answer(false, "Silinecek chart seçilmedi")},
      {"no value of digits", {{"chart_ids", "x7"}, {"chart_ids", " 4"}, {"chart_ids", "-2"}, {"chart_ids", ""}},
       answer(false, "Geçersiz chart ID'leri")},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(post_list("/bulk_delete_charts", c.fields), c.expected);
  }

  // Seven charts in use among nine selected: five lines and a count of the rest; nothing goes.
  std::vector<std::pair<std::string, std::string>> fields;
  for (int id = 1; id <= 9; ++id) fields.push_back({"chart_ids", std::to_string(id)});
  Json refused = post_list("/bulk_delete_charts", fields);
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(refused["restricted_count"], 7);
  EXPECT_EQ(refused["deletable_count"], 2);
  EXPECT_EQ(refused["restricted_charts"].size(), 7u);
  EXPECT_EQ(refused["restricted_charts"][0], J(R"({"id": 1, "title": "Grafik 1", "usage_names": ["Pano"]})"));
  EXPECT_EQ(refused["message"],
            "Panolarda kullanılan grafikler silinemez, hiçbir grafik silinmedi: Grafik 1 (Pano); Grafik 2 (Pano); "
            "Grafik 3 (Pano); Grafik 4 (Pano); Grafik 5 (Pano); ... ve 2 chart daha");
  // Titles of charts without one, and of ids no chart has.
  refused = post_list("/bulk_delete_charts", {{"chart_ids", "20"}, {"chart_ids", "30"}, {"chart_ids", "8"}});
  EXPECT_EQ(refused["restricted_charts"][0]["title"], "Bilinmeyen Chart");
  EXPECT_EQ(refused["restricted_charts"][1]["title"], "Bilinmeyen Chart");
  EXPECT_EQ(*read_config_text("charts_config.json"), before);

  // Free charts go; invalid values are dropped while a valid one remains; repeats count.
  Json done = post_list("/bulk_delete_charts", {{"chart_ids", "8"}, {"chart_ids", "x7"}, {"chart_ids", "8"},
                                                {"chart_ids", "9"}, {"chart_ids", "-2"}});
  EXPECT_EQ(done, J(R"({"deleted_count": 3, "message": "3 grafik başarıyla silindi.", "success": true})"));
  ASSERT_EQ(charts().size(), 8u);
  EXPECT_EQ(charts().back()["id"], 20);
}

}  // namespace
}  // namespace vx::charts
