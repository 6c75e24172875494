// The personal chart API through the whole application: ids over all users' charts, the record
// a save writes, ownership (another user's chart reads as a missing one), updates and deletes.
#include "manage_test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace vx::charts {
namespace {

using namespace testing;

Json J(const char* text) { return json::loads(text); }

class UserCharts : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    // Records without subject rights ("no subject ticked = all subjects"): a save names only
    // subjects its saver may see, and these two see every one.
    put_users(J(R"({"u5": {"id": 5, "role": "user"}, "u6": {"id": 6, "role": "user"}})"));
    ayse_ = client_as(5, "user");
    can_ = client_as(6, "user");
  }
  static Json stored() { return read_config_json("user_charts.json")["user_charts"]; }
  static void put_stored(const Json& list) { put_config_json("user_charts.json", {{"user_charts", list}}); }

  std::unique_ptr<web::TestClient> ayse_, can_;
};

TEST_F(UserCharts, VisitorsAreRefused) {
  auto nobody = client_as();
  for (const char* path : {"/api/get_user_charts", "/api/get_user_chart/1"}) {
    web::TestResponse r = nobody->get(path);
    EXPECT_EQ(r.status(), 401);
    EXPECT_EQ(json_of(r), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));
  }
  const Json refused = J(R"({"message": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın.", "success": false})");
  web::TestResponse r = nobody->post("/api/save_user_chart", form({{"title", "x"}}));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(json_of(r), refused);
  EXPECT_EQ(json_of(nobody->post("/api/update_user_chart", form({{"chart_id", "1"}}))), refused);
  r = nobody->del("/api/delete_user_chart/1");
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(json_of(r), refused);
  EXPECT_FALSE(read_config_text("user_charts.json"));
}

TEST_F(UserCharts, SavingGivesIdsOverAllUsers) {
  ayse_->session_transaction([](web::Session& s) { s.set("customer_name", "acme"); });
  web::TestResponse r = ayse_->post(
      "/api/save_user_chart",
      form({{"title", "Ciro"}, {"subject_id", "7"}, {"etl_id", ""}, {"subject_name", "Satış"},
            {"metric_spec", R"({"chart_family": "pie", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})"}}));
  EXPECT_EQ(json_of(r), J(R"({"chart_id": 1, "message": "Chart başarıyla kaydedildi!", "success": true})"));
  Json chart = stored()[0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : chart.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "user_id", "customer_name", "title", "description", "chart_type",
                                             "x_column", "y_column", "interaction_key_column", "supports_cross_filter",
                                             "recommended_hierarchy", "metric_spec", "subject_id", "subject_name",
                                             "etl_id", "created_at", "enabled"}));
  EXPECT_EQ(chart["user_id"], 5);
  EXPECT_EQ(chart["customer_name"], "acme");
  EXPECT_EQ(chart["chart_type"], "bar");  // absent in the form
  EXPECT_EQ(chart["description"], nullptr);
  EXPECT_EQ(chart["subject_id"], 7);
  EXPECT_EQ(chart["subject_name"], "Satış");
  EXPECT_EQ(chart["etl_id"], "");  // an empty dataset stays empty
  EXPECT_EQ(chart["x_column"], "region");
  EXPECT_EQ(chart["metric_spec"]["chart_family"], "pie");
  EXPECT_EQ(chart["enabled"], true);
  EXPECT_TRUE(std::regex_match(chart["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));

  // Another user's first chart numbers on from every user's charts.
  EXPECT_EQ(json_of(can_->post("/api/save_user_chart", form({})))["chart_id"], 2);
  EXPECT_EQ(stored()[1]["subject_id"], nullptr);
  EXPECT_EQ(stored()[1]["subject_name"], "");
  EXPECT_EQ(stored()[1]["title"], nullptr);
  EXPECT_EQ(stored()[1]["customer_name"], "u6");
  // The highest deleted: its id comes back.
  can_->del("/api/delete_user_chart/2");
  EXPECT_EQ(json_of(can_->post("/api/save_user_chart", form({})))["chart_id"], 2);

  const std::string before = *read_config_text("user_charts.json");
  // A subject that is no whole number is bad input, named in the answer.
  auto bad_subject = ayse_->post("/api/save_user_chart", form({{"subject_id", "yedi"}}));
  EXPECT_EQ(bad_subject.status(), 400);
  EXPECT_NE(bad_subject.body().find("subject_id"), std::string::npos) << bad_subject.body();
  EXPECT_EQ(*read_config_text("user_charts.json"), before);
  put_stored(J(R"([{"user_id": 5}])"));  // a record without id: no id is guessed
  EXPECT_EQ(ayse_->post("/api/save_user_chart", form({})).status(), 500);
  EXPECT_EQ(stored(), J(R"([{"user_id": 5}])"));
}

TEST_F(UserCharts, EachUserSeesOnlyTheirOwn) {
  put_stored(J(R"([{"id": 1, "user_id": 5, "title": "A"}, {"id": 2, "user_id": 6, "title": "B"},
                  {"id": 3, "user_id": "5", "title": "text owner"}])"));
  EXPECT_EQ(json_of(ayse_->get("/api/get_user_charts")), J(R"({"user_charts": [{"id": 1, "title": "A", "user_id": 5}]})"));
  EXPECT_EQ(json_of(client_as(9, "user")->get("/api/get_user_charts")), J(R"({"user_charts": []})"));
  EXPECT_EQ(json_of(ayse_->get("/api/get_user_chart/1")), J(R"({"id": 1, "title": "A", "user_id": 5})"));  // answers are sorted
  const std::string before = *read_config_text("user_charts.json");
  for (const char* id : {"2", "3", "44"}) {
    SCOPED_TRACE(id);
    web::TestResponse r = ayse_->get(std::string("/api/get_user_chart/") + id);
    EXPECT_EQ(r.status(), 404);
    EXPECT_EQ(json_of(r), J(R"({"error": "Grafik bulunamadı veya yetkisiz"})"));
    r = ayse_->del(std::string("/api/delete_user_chart/") + id);
    EXPECT_EQ(r.status(), 404);
    EXPECT_EQ(json_of(r), J(R"({"message": "Grafik bulunamadı veya yetkisiz", "success": false})"));
    r = ayse_->post("/api/update_user_chart", form({{"chart_id", id}, {"title", "x"}}));
    EXPECT_EQ(r.status(), 404);
    EXPECT_EQ(json_of(r), J(R"({"message": "Grafik bulunamadı veya yetkisiz", "success": false})"));
  }
  EXPECT_EQ(ayse_->get("/api/get_user_chart/-1").status(), 404);  // the route takes no sign
  EXPECT_EQ(*read_config_text("user_charts.json"), before);
}

TEST_F(UserCharts, UpdatingAndDeleting) {
  put_stored(J(R"([{"id": 5, "user_id": 5, "customer_name": "acme", "title": "Eski", "chart_type": "line",
                    "x_column": "month", "metric_spec": {"chart_family": "line", "x_dimension": "month",
                    "measures": [{"column": "amount", "aggregation": "sum"}]}, "subject_id": 3, "etl_id": "e1",
                    "created_at": "2024-01-02T03:04:05", "enabled": false, "pinned": true},
                   {"id": 5, "user_id": 5, "title": "twin"}])"));
  web::TestResponse r = ayse_->post("/api/update_user_chart", form({{"chart_id", "5"}, {"description", "d"}}));
  EXPECT_EQ(json_of(r), J(R"({"chart_id": "5", "message": "Chart başarıyla güncellendi!", "success": true})"));
  Json chart = stored()[0];
  EXPECT_EQ(chart["title"], nullptr);
  EXPECT_EQ(chart["description"], "d");
  EXPECT_EQ(chart["chart_type"], "bar");     // absent: "bar", whatever was stored
  EXPECT_EQ(chart["etl_id"], nullptr);       // absent: cleared
  EXPECT_EQ(chart["subject_id"], 3);         // absent: the stored one
  EXPECT_EQ(chart["subject_name"], "");
  EXPECT_EQ(chart["x_column"], "month");     // the stored axis when the form has none
  EXPECT_EQ(chart["customer_name"], "acme");
  EXPECT_EQ(chart["created_at"], "2024-01-02T03:04:05");
  EXPECT_EQ(chart["enabled"], false);
  EXPECT_EQ(chart["pinned"], true);
  EXPECT_EQ(stored()[1]["title"], "twin");  // only the first of two alike

  // A present but empty axis is the empty axis: the metric spec's dimension takes its place.
  ayse_->post("/api/update_user_chart",
              form({{"chart_id", "5"}, {"x_column", ""},
                    {"metric_spec", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "*"}]})"}}));
  EXPECT_EQ(stored()[0]["x_column"], "region");

  r = ayse_->post("/api/update_user_chart", form({{"chart_id", ""}}));
  EXPECT_EQ(r.status(), 400);
  EXPECT_EQ(json_of(r), J(R"({"message": "Grafik kimliği gerekli", "success": false})"));
  EXPECT_EQ(ayse_->post("/api/update_user_chart", form({{"chart_id", "beş"}})).status(), 400);

  // Both records of that id and owner go.
  r = ayse_->del("/api/delete_user_chart/5");
  EXPECT_EQ(json_of(r), J(R"({"message": "Chart başarıyla silindi!", "success": true})"));
  EXPECT_EQ(stored(), Json::array());
  // With no chart stored, an id that is no number is still bad input.
  EXPECT_EQ(ayse_->post("/api/update_user_chart", form({{"chart_id", "beş"}})).status(), 400);
}

TEST_F(UserCharts, AFailedSaveIsNotAnsweredAsSuccess) {
  put_config_text("user_charts.json", "{\"user_charts\": [{\"id\": 1, \"user_id\": 5}");  // damaged
  const Json failed = J(R"({"message": "Değişiklikler kaydedilemedi. Lütfen tekrar deneyin.", "success": false})");
  web::TestResponse r = ayse_->post("/api/save_user_chart", form({{"title", "x"}}));
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(json_of(r), failed);
  EXPECT_EQ(*read_config_text("user_charts.json"), "{\"user_charts\": [{\"id\": 1, \"user_id\": 5}");
}

}  // namespace
}  // namespace vx::charts
