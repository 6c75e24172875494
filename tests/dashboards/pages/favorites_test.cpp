// Favourite charts: the keys and the personal chart menu every page receives, and the toggle
// endpoint with what it stores.
#include "dashboards/dashboards_installation.h"
#include "dashboards/pages/favorites.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

using namespace testing;

// Direct calls check how stored keys and menu texts are derived, and a signed-in client then
// drives the endpoint against configuration files. Each endpoint case first rewrites the files,
// then posts a chart id, then reads users.json back, so both the answer and the stored list are
// checked. Refused requests must leave the text of users.json unchanged.
Json J(const char* text) { return Json::parse(text); }

TEST(Favorites, KeysOfStoredEntries) {
  // A bare id yields two keys, so 5 becomes "5" and "system_5", while prefixed entries pass
  // through as they are. The result is in text order, which puts "system_7" before "user_3"
  // although it was stored after it.
  EXPECT_EQ(favorite_chart_keys(J(R"([5, "user_3", "system_7"])")), J(R"(["5", "system_5", "system_7", "user_3"])"));
  EXPECT_EQ(favorite_chart_keys(nullptr), Json::array());
}

TEST(Favorites, MenuTextsWithoutTags) {
  struct Case {
    Json value;
    const char* shown;
  };
  // A "<" with no closing ">" is plain text, so "a < b" survives while "x<y>z" loses its middle.
  // Zero reads as empty like null, but 12 is written out.
  for (const Case& c : {Case{"<b>Sales</b> Q1 ", "Sales Q1"}, Case{"<i></i>", ""}, Case{"a < b", "a < b"},
                        Case{"x<y>z", "xz"}, Case{nullptr, ""}, Case{0, ""}, Case{12, "12"}})
    EXPECT_EQ(strip_menu_html(c.value), c.shown) << c.value.dump();
}

TEST(Favorites, PersonalChartMenuGroupedBySubject) {
  const Json subjects = J(R"([{"id": 2, "name": "Zeta"}, {"id": 3, "name": "<b>Beta</b>"}, {"id": 4}])");
  const Json charts = J(R"([
      {"id": 1, "title": "b", "subject_id": 2},
      {"id": 2, "title": "A", "subject_id": 2},
      {"id": 3, "title": "a", "subject_id": 2},
      {"id": 4, "title": "", "subject_id": 3},
      {"id": 5, "title": "off", "subject_id": 3, "enabled": false},
      {"id": 6, "subject_name": "alpha", "subject_id": 3},
      {"id": 7, "title": "<i></i>", "subject_id": "2"},
      {"title": "no id", "subject_id": 4},
      "junk"])");
  // A chart's own subject_name wins over its subject_id, so chart 6 lands in "alpha" and not in
  // Beta. Chart 7 holds "2" as text, which does not match the number 2, and subject 4 has no name,
  // so both charts fall under "Konu Yok". Disabled charts and entries that are not objects are
  // dropped. Titles sort without regard to case, group names with capitals first.
  EXPECT_EQ(my_charts_menu(charts, subjects), J(R"([
      {"name": "Beta", "charts": [{"id": 4, "title": "Untitled Chart"}]},
      {"name": "Konu Yok", "charts": [{"id": null, "title": "no id"}, {"id": 7, "title": "Untitled Chart"}]},
      {"name": "Zeta", "charts": [{"id": 2, "title": "A"}, {"id": 3, "title": "a"}, {"id": 1, "title": "b"}]},
      {"name": "alpha", "charts": [{"id": 6, "title": "Untitled Chart"}]}])"));
}

class FavoriteToggle : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_configuration();
    app_ = make_main_app();
    client_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*client_, 7, "ayse", "user");
  }
  // Rewrites all four files, so no case sees what an earlier toggle stored. User 7 may read
  // subject 2 alone, which leaves system chart 13 and personal chart 4 out of reach; personal
  // chart 6 belongs to user 8.
  void favorites_are(const Json& list) {
    put_config_json("users.json",
                    Json{{"ayse", {{"id", 7}, {"role", "user"}, {"allowed_subjects", {"2"}}, {"favorites", list}}}});
    put_config_json("subjects.json", J(R"({"subjects": [{"id": 2, "name": "Satış"}, {"id": 3, "name": "Finans"}]})"));
    put_config_json("charts_config.json", J(R"({"charts": [{"id": 5, "subject_id": 2}, {"id": 9}, {"id": 12, "subject_id": "2"},
                                                             {"id": 13, "subject_id": 3}]})"));
    put_config_json("user_charts.json", J(R"({"user_charts": [{"id": 5, "user_id": 7, "subject_id": 2}, {"id": 8, "user_id": 7},
                                                              {"id": 6, "user_id": 8}, {"id": 4, "user_id": 7, "subject_id": 3}]})"));
  }
  Json favorites() { return read_config_json("users.json")["ayse"]["favorites"]; }
  Json toggle(const Json& chart_id, int status = 200) {
    web::TestResponse r = client_->post("/api/toggle_favorite", json_body({{"chart_id", chart_id}}));
    EXPECT_EQ(r.status(), status) << r.body();
    return unordered(answer_json(r));
  }
  // Members are destroyed in reverse order, so the client goes before the application it was built
  // on.
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> client_;
};

TEST_F(FavoriteToggle, AddsAndRemoves) {
  struct Case {
    Json stored;
    Json chart_id;
    const char* action;
    Json after;
  };
  // Stored "5" and "system_5" count as the same chart, and removing "system_5" takes both away.
  // "user_5" is a different chart and is added beside "5". Adding also rewrites a stored number as
  // text, and "system_" can be removed though it names no chart.
  const Case cases[] = {
      {J("[5]"), "system_5", "removed", J("[]")},
      {J("[]"), "system_5", "added", J(R"(["system_5"])")},
      {J(R"(["5", "system_5", "x"])"), "system_5", "removed", J(R"(["x"])")},
      {J(R"(["5"])"), "user_5", "added", J(R"(["5", "user_5"])")},
      {J(R"([5, "user_3"])"), "user_8", "added", J(R"(["5", "user_3", "user_8"])")},
      {J("[]"), 12, "added", J(R"(["12"])")},
      {J("[]"), " system_9 ", "added", J(R"(["system_9"])")},
      {J(R"(["system_"])"), "system_", "removed", J("[]")},
  };
  for (const Case& c : cases) {
    favorites_are(c.stored);
    const std::string trimmed = c.chart_id.is_string() ? vx::py::strip(c.chart_id.get<std::string>()) : vx::py::str(c.chart_id);
    EXPECT_EQ(toggle(c.chart_id), unordered(Json{{"success", true}, {"action", c.action}, {"chart_id", trimmed}})) << c.chart_id.dump();
    EXPECT_EQ(favorites(), c.after) << c.chart_id.dump();
  }
  // Only charts the user may read are added: unknown ones, other subjects' charts and other
  // users' personal charts are not found; removing what is stored always works.
  for (const Json& refused : {Json("system_13"), Json("13"), Json("user_6"), Json("user_4"), Json("system_77"), Json(nullptr)}) {
    // The match works one way: a stored "5" answers to "system_5", but the stored "system_13" does
    // not answer to "13", which is therefore treated as an addition and refused.
    favorites_are(J(R"(["system_13"])"));
    const std::string before = *read_config_text("users.json");
    EXPECT_EQ(toggle(refused, refused == Json("system_13") ? 200 : 404),
              refused == Json("system_13") ? unordered(J(R"({"success": true, "action": "removed", "chart_id": "system_13"})"))
                                           : unordered(J(R"({"error": "Grafik bulunamadı"})")))
        << refused.dump();
    if (refused != Json("system_13")) {
      EXPECT_EQ(*read_config_text("users.json"), before) << refused.dump();
    }
  }
}

TEST_F(FavoriteToggle, Refusals) {
  // The stored 1 would be removed by "system_1", so a request that slipped past a refusal would
  // change the file compared at the end.
  favorites_are(J("[1]"));
  const std::string before = *read_config_text("users.json");
  EXPECT_EQ(toggle("   ", 400), unordered(J(R"({"error": "Grafik kimliği belirtilmedi"})")));
  web::TestRequestOptions no_body;
  EXPECT_EQ(client_->post("/api/toggle_favorite", std::move(no_body)).status(), 400);
  web::TestClient nobody(*app_);
  web::TestResponse r = nobody.post("/api/toggle_favorite", json_body({{"chart_id", "system_1"}}));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(answer_json(r), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));
  web::TestClient stranger(*app_);
  // The session is valid but users.json has no such user, hence 404 and not 401.
  test_support::sign_in_as(stranger, 9, "kimse", "user");
  r = stranger.post("/api/toggle_favorite", json_body({{"chart_id", "system_1"}}));
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(answer_json(r), J(R"({"error": "Kullanıcı bulunamadı."})"));
  EXPECT_EQ(*read_config_text("users.json"), before);
}

}  // namespace
}  // namespace vx::dashboards
