// The dashboard API through the whole application: who gets which answer from each of its
// routes, what each write leaves in dashboards.json and charts_config.json, and what a refused
// or failed request leaves untouched.
#include "dashboards/dashboards_installation.h"

#include "server/wiring.h"
#include "dashboards/api/routes.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

using namespace testing;

// Each test writes the configuration files it needs, sends requests through test clients and then
// checks both the answer and the files. The fixture prepares users, subjects and charts, while the
// dashboards are stored by the test itself. Access follows from the session's user id, the role,
// and the subjects ticked for that user in users.json. For a refused or failed request, the tests
// compare the file text from before and after, so even a rewrite with equal content would show if
// it changed the formatting.
Json J(const char* text) { return Json::parse(text); }

Json chart_widget(const std::string& id, int chart) {
  return {{"id", id}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_" + std::to_string(chart)}, {"x", 0}, {"y", 0}};
}

// A new application and new clients are made for each test, so neither sessions nor files carry
// over.
class DashboardApi : public ::testing::Test {
 protected:
  // The configuration is reset before the application is made, and the application must exist
  // before the clients, which are built on it.
  void SetUp() override {
    reset_configuration();
    app_ = make_main_app();
    admin_ = client(1, "admin", "admin");
    user_ = client(7, "ayse", "user");
    // The three users cover three cases of the subject rule: an administrator, a user limited to
    // subject 2, and a user with no subject list, who is not limited.
    put_config_json("users.json", J(R"({"admin": {"id": 1, "role": "admin"},
                                        "ayse": {"id": 7, "role": "user", "allowed_subjects": [2]},
                                        "mehmet": {"id": 8, "role": "user"}})"));
    // Dataset e1 belongs to subject 2 and e2 to subject 3. This is what decides later which grid
    // widgets user 7 may save.
    put_config_json("subjects.json", J(R"({"subjects": [{"id": 2, "name": "Satış", "etl": [{"id": "e1", "name": "E1"}]},
                                                          {"id": 3, "name": "Finans", "etl": [{"id": "e2", "name": "E2"}]}]})"));
    // Charts 1 and 2 lie within the subject of user 7, chart 3 outside it.
    put_config_json("charts_config.json", J(R"({"charts": [{"id": 1, "title": "Bölge", "etl_id": "e1", "subject_id": 2},
                                                             {"id": 2, "title": "Ay", "etl_id": "e1", "subject_id": 2},
                                                             {"id": 3, "title": "Gider", "etl_id": "e2", "subject_id": 3}]})"));
  }

  // The id is JSON and not an int because a session may hold it as a text; one test signs in with
  // "7". The code need not exist in users.json.
  std::unique_ptr<web::TestClient> client(const Json& id, const std::string& code, const std::string& role) {
    auto c = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*c, id, code, role);
    return c;
  }

  void store(const Json& dashboards) { put_config_json("dashboards.json", dashboards); }
  Json stored() { return read_config_json("dashboards.json"); }

  // A wrong status is reported with the body but does not stop the test, since a gtest ASSERT
  // cannot be used in a function that returns a value. Without a body argument, no JSON is set on
  // the request.
  Json call(web::TestClient& c, const std::string& method, const std::string& url, int status,
            std::optional<Json> body = std::nullopt) {
    web::TestRequestOptions options;
    if (body) options.json = *body;
    web::TestResponse r = c.open(method, url, std::move(options));
    EXPECT_EQ(r.status(), status) << method << " " << url << ": " << r.body();
    return answer_json(r);
  }
  // The answer compared without key order.
  nlohmann::json answer(web::TestClient& c, const std::string& method, const std::string& url, int status,
                        std::optional<Json> body = std::nullopt) {
    return unordered(call(c, method, url, status, std::move(body)));
  }

  // The clients are declared after the application, so they are destroyed before it.
  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> admin_;
  std::unique_ptr<web::TestClient> user_;
};

TEST_F(DashboardApi, SignedOutAnswers) {
  store(J(R"([{"id": "d1", "layout": []}])"));
  // This client has never signed in, and the dashboard d1 exists, so the 401 answers do not come
  // from a missing record.
  web::TestClient nobody(*app_);
  const Json unauthorized = J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})");
  EXPECT_EQ(call(nobody, "GET", "/api/dashboards", 401), unauthorized);
  EXPECT_EQ(call(nobody, "GET", "/api/dashboards/d1", 401), unauthorized);
  EXPECT_EQ(call(nobody, "POST", "/api/dashboards", 401, Json::object()), unauthorized);
  EXPECT_EQ(call(nobody, "PUT", "/api/dashboards/d1", 401, Json::object()), unauthorized);
  EXPECT_EQ(call(nobody, "DELETE", "/api/dashboards/d1", 401), unauthorized);
  EXPECT_EQ(call(nobody, "GET", "/api/dashboards/d1/delete_preview", 401), unauthorized);
  // Setting the default is the exception: a signed-out caller gets the 403 of a missing permission
  // here, not the 401 of the other routes.
  EXPECT_EQ(call(nobody, "POST", "/api/dashboards/d1/set_default", 403), J(R"({"error": "Bu işlem için yetkiniz yok."})"));
  // A method the address does not take: the application's JSON error in the reader's language.
  EXPECT_EQ(call(*admin_, "PATCH", "/api/dashboards/d1", 405)["message"], "Bu adres bu istek yöntemiyle kullanılamaz.");
  EXPECT_EQ(call(nobody, "GET", "/api/dashboards/d1/export", 401), unauthorized);
  // The request has no body, yet the answer is 401: the sign-in is checked before the content.
  EXPECT_EQ(call(nobody, "POST", "/api/dashboards/import", 401), unauthorized);
  EXPECT_EQ(call(*admin_, "GET", "/api/dashboards/import", 404), J(R"({"error": "Pano bulunamadı"})"))
      << "a GET of /import is the single read of a dashboard called import";
}

TEST_F(DashboardApi, ListsWhatEachUserMaySee) {
  // Ownership, subject and the template flag are mixed on purpose. "own" lies in subject 3, which
  // its owner may not see otherwise, so it is listed for its ownership alone.
  store(J(R"([{"id": "t", "is_template": true, "subject_id": 2},
              {"id": "own", "owner_user_id": "7", "subject_id": 3},
              {"id": "theirs", "owner_user_id": 8},
              {"id": "s2", "subject_id": "2"},
              {"id": "s3", "subject_id": 3},
              {"id": "nosubject"}])"));
  auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& d : list) out.push_back(d["id"]);
    return out;
  };
  EXPECT_EQ(ids(call(*admin_, "GET", "/api/dashboards", 200)),
            (std::vector<std::string>{"own", "theirs", "s2", "s3", "nosubject"}));
  // The value is trimmed and compared without case: %20Yes%20 arrives as " Yes " and turns
  // templates on.
  for (const char* on : {"?include_templates=%20Yes%20", "?include_templates=1", "?include_templates=TRUE"})
    EXPECT_EQ(call(*admin_, "GET", std::string("/api/dashboards") + on, 200).size(), 6u) << on;
  // Other values, "on" among them, leave the templates out without an error.
  for (const char* off : {"?include_templates=on", "?include_templates=0", "?include_templates="})
    EXPECT_EQ(call(*admin_, "GET", std::string("/api/dashboards") + off, 200).size(), 5u) << off;

  EXPECT_EQ(ids(call(*user_, "GET", "/api/dashboards", 200)), (std::vector<std::string>{"own", "s2"}));
  // The template is listed for this user because it belongs to subject 2; templates follow the
  // subject rule like other shared dashboards.
  EXPECT_EQ(ids(call(*user_, "GET", "/api/dashboards?include_templates=yes", 200)), (std::vector<std::string>{"own", "t", "s2"}));
  auto mehmet = client(8, "mehmet", "user");
  EXPECT_EQ(ids(call(*mehmet, "GET", "/api/dashboards", 200)), (std::vector<std::string>{"theirs", "s2", "s3", "nosubject"}))
      << "no subject ticked: every shared dashboard";
  // The name is not in users.json, but the id "7" still matches the owner of "own". No subject
  // rule can be found for such a user, so the shared dashboards are closed.
  auto gone = client("7", "silinen", "user");
  EXPECT_EQ(ids(call(*gone, "GET", "/api/dashboards", 200)), (std::vector<std::string>{"own"}))
      << "a user without a record sees their own dashboards only";
  // A separate client is used so that the changed session does not affect admin_. In the user view
  // the administrator loses sight of other people's dashboards but keeps all the shared ones.
  auto admin_as_user = client(1, "admin", "admin");
  admin_as_user->session_transaction([](web::Session& s) { s.set("view_as_user", true); });
  EXPECT_EQ(ids(call(*admin_as_user, "GET", "/api/dashboards", 200)), (std::vector<std::string>{"s2", "s3", "nosubject"}));
}

TEST_F(DashboardApi, SingleReadCleansTheLayoutAndLeavesTheStore) {
  // Widget b names a chart that does not exist, so it must vanish along with its matrix pair. The
  // blanks around system_1, the text "2" for x and the upper-case FILTER are there to be put into
  // their normal form.
  const Json dashboards = J(R"([
      {"id": 5, "subject_id": 2, "note": "kept",
       "layout": [{"id": "a", "data-chart-id": " system_1 "}, {"id": "b", "data-chart-id": "system_99"},
                  {"id": "c", "data-widget-type": "HTML", "x": "2"}],
       "interaction_matrix": {"a": {"b": "filter", "c": "FILTER"}}},
      {"id": "s3", "subject_id": 3, "layout": [], "interaction_matrix": {"x": {"y": "zoom"}}},
      {"id": "theirs", "owner_user_id": 8, "subject_id": 2}])");
  store(dashboards);
  // The text is read after the store call, so it is the exact state that the reads must leave
  // alone.
  const std::string before = *read_config_text("dashboards.json");

  const Json read = call(*user_, "GET", "/api/dashboards/5", 200);
  EXPECT_EQ(read["note"], "kept");
  ASSERT_EQ(read["layout"].size(), 2u);
  EXPECT_EQ(read["layout"][0]["data-chart-id"], "system_1");
  EXPECT_EQ(read["layout"][0]["data-etl-id"], "e1");
  EXPECT_EQ(read["layout"][1]["x"], 2);
  EXPECT_EQ(read["interaction_matrix"], J(R"({"a": {"c": "filter"}})"));
  EXPECT_EQ(*read_config_text("dashboards.json"), before) << "a read writes nothing";

  EXPECT_EQ(call(*user_, "GET", "/api/dashboards/s3", 403), J(R"({"error": "Bu panoya erişim yetkiniz yok."})"));
  // Subject 2 is allowed for this user, but the dashboard has another owner, and that closes it.
  EXPECT_EQ(call(*user_, "GET", "/api/dashboards/theirs", 403), J(R"({"error": "Bu panoya erişim yetkiniz yok."})"));
  EXPECT_EQ(call(*user_, "GET", "/api/dashboards/missing", 404), J(R"({"error": "Pano bulunamadı"})"));
  // "zoom" comes back unchanged because an empty layout skips the cleaning of the matrix as well.
  EXPECT_EQ(call(*admin_, "GET", "/api/dashboards/s3", 200)["interaction_matrix"], J(R"({"x": {"y": "zoom"}})"))
      << "an empty layout is answered as stored";
  EXPECT_EQ(call(*admin_, "GET", "/api/dashboards/theirs", 200)["id"], "theirs");
}

TEST_F(DashboardApi, CreationAndOneDefault) {
  store(J(R"([{"id": "old", "is_default": true}, {"id": "taken"}])"));
  // User 7 may use subject 2 only. Widget a shows a chart of subject 3, b an unknown chart and d a
  // dataset of subject 3, so all three are dropped; the lower-case "grid" does not get d past the
  // check. c, e and f stay. The owner 99 in the body is ignored in favour of the session's user.
  Json made = call(*user_, "POST", "/api/dashboards", 201, J(R"({"id": "taken", "name": "Benim", "is_default": true,
                                                                   "owner_user_id": 99,
                                                                   "layout": [{"id": "a", "data-chart-id": "system_3"},
                                                                              {"id": "b", "data-chart-id": "system_404"},
                                                                              {"id": "c", "data-chart-id": "system_1"},
                                                                              {"id": "d", "data-widget-type": "grid", "data-etl-id": "e2"},
                                                                              {"id": "e", "data-widget-type": "Pivot", "data-etl-id": "e404"},
                                                                              {"id": "f", "data-widget-type": "Grid", "data-etl-id": "e1"}]})"));
  EXPECT_NE(made["id"], "taken") << "an id in use gets a new one";
  EXPECT_EQ(made["owner_user_id"], 7);
  EXPECT_EQ(made["is_default"], false);
  ASSERT_EQ(made["layout"].size(), 3u) << "a chart or dataset of another subject is dropped, a chart unknown too";
  EXPECT_EQ(made["layout"][0]["data-chart-id"], "system_1");
  EXPECT_EQ(made["layout"][1]["id"], "e") << "a dataset no subject holds yet stays";
  EXPECT_EQ(made["layout"][2]["id"], "f");
  Json file = stored();
  // The new record is appended, which is why it is found at index 2 after the two stored ones.
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(unordered(file[2]), unordered(made));
  EXPECT_EQ(std::prev(file[2].end()).key(), "owner_user_id") << "the owner is the record's last key";

  // An administrator's dashboard has no owner and may be the default. Saving it takes the flag
  // from "old", which the user's attempt before had left in place.
  made = call(*admin_, "POST", "/api/dashboards", 201, J(R"({"id": 77, "name": "Genel", "is_default": true})"));
  EXPECT_EQ(made["id"], "77") << "ids are stored as text";
  EXPECT_FALSE(made.contains("owner_user_id"));
  file = stored();
  EXPECT_EQ(file[0]["is_default"], false) << "one default dashboard";
  EXPECT_EQ(file[3]["is_default"], true);
  EXPECT_EQ(call(*admin_, "GET", "/api/dashboards/77", 200)["name"], "Genel");

  // Bodies that are not an object, or not JSON.
  EXPECT_EQ(call(*admin_, "POST", "/api/dashboards", 400, J("[1, 2]")), J(R"({"error": "İstek gövdesi bir JSON nesnesi olmalıdır."})"));
  // A form body is refused by its content type with 415, whereas valid JSON that is a list gets
  // 400.
  web::TestRequestOptions text;
  text.body = "name=x";
  text.content_type = "application/x-www-form-urlencoded";
  EXPECT_EQ(admin_->post("/api/dashboards", std::move(text)).status(), 415);
  // Two stored and two created records: the refused requests added none.
  EXPECT_EQ(stored().size(), 4u);
}

TEST_F(DashboardApi, APictureAddressThatWouldActForItsViewerIsRefusedAtSaveAndEmptiedWhenRead) {
  // The address is written straight into the file, past the check made at saving, to stand for a
  // record that already holds one.
  store(J(R"([{"id": "old", "owner_user_id": 7, "layout": [{"id": "p", "data-widget-type": "Image", "data-image-url": "/logout"}]}])"));
  // The first picture is acceptable and the second is not; one bad address refuses the whole body.
  const Json bad = J(R"({"name": "Resimli", "layout": [{"id": "p", "data-widget-type": "Image", "data-image-url": "/dashboard_assets/a.png"},
                                                       {"id": "q", "data-widget-type": "Image", "data-image-url": "/set_language/en"}]})");
  const Json refused = call(*user_, "POST", "/api/dashboards", 400, bad);
  // The error text must name the path that is accepted, so the user can correct the address.
  EXPECT_NE(refused["error"].get<std::string>().find("/dashboard_assets/"), std::string::npos) << refused.dump();
  // Creation and update answer with the same error. The user owns this dashboard, so the refusal
  // is about the address and not about the right to edit.
  EXPECT_EQ(call(*user_, "PUT", "/api/dashboards/old", 400, bad), refused);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]["layout"][0]["data-image-url"], "/logout") << "nothing was saved";
  // Reading answers with an empty address, so a viewer's browser is not sent to /logout by an old
  // record.
  EXPECT_EQ(call(*admin_, "GET", "/api/dashboards/old", 200)["layout"][0]["data-image-url"], "");
  const Json good = J(R"({"name": "Resimli", "layout": [{"id": "p", "data-widget-type": "Image", "data-image-url": "https://cdn.example.com/a.png"}]})");
  EXPECT_EQ(call(*user_, "POST", "/api/dashboards", 201, good)["layout"][0]["data-image-url"], "https://cdn.example.com/a.png");
}

TEST_F(DashboardApi, UpdatesByOwnersAndAdministrators) {
  store(J(R"([{"id": "own", "name": "Eski", "owner_user_id": 7, "refresh_interval": 60,
               "layout": [{"id": "a", "data-chart-id": "system_1"}, {"id": "b", "data-chart-id": "system_404"}]},
              {"id": "shared", "name": "Genel", "is_default": true},
              {"id": 12, "name": "Sayı"}])"));
  // Even an empty body saves the record again: widget b is dropped for its unknown chart, and the
  // file then matches the answer.
  Json updated = call(*user_, "PUT", "/api/dashboards/own", 200, Json::object());
  EXPECT_EQ(updated["layout"].size(), 1u) << "the stored layout is cleaned again";
  EXPECT_EQ(updated["refresh_interval"], 60);
  EXPECT_EQ(unordered(stored()[0]), unordered(updated));

  // Taken after the successful update, which changed the file; the refused requests below must
  // leave this state.
  const std::string before = *read_config_text("dashboards.json");
  // The shared dashboard has no owner, so a plain user may not change it even where they may read
  // it.
  EXPECT_EQ(call(*user_, "PUT", "/api/dashboards/shared", 403, J(R"({"name": "x"})")), J(R"({"error": "Bu işlem için yetkiniz yok."})"));
  EXPECT_EQ(call(*client(8, "mehmet", "user"), "PUT", "/api/dashboards/own", 403, Json::object()), J(R"({"error": "Bu işlem için yetkiniz yok."})"));
  // Ids are compared with case, so OWN is an unknown dashboard and gives 404, not 403.
  EXPECT_EQ(call(*user_, "PUT", "/api/dashboards/OWN", 404, Json::object()), J(R"({"error": "Pano bulunamadı"})"));
  EXPECT_EQ(*read_config_text("dashboards.json"), before);

  // The stored id is the number 12 while the address carries text. Making it the default also
  // clears the flag of "shared", a record the request does not name.
  updated = call(*admin_, "PUT", "/api/dashboards/12", 200, J(R"({"name": "Yeni", "is_default": true})"));
  EXPECT_EQ(updated["name"], "Yeni") << "a numeric id is found by its text form";
  const Json file = stored();
  EXPECT_EQ(file[1]["is_default"], false) << "one default dashboard";
  EXPECT_EQ(file[2]["is_default"], true);
  // An administrator's edit does not take the dashboard over; the owner stays 7.
  EXPECT_EQ(call(*admin_, "PUT", "/api/dashboards/own", 200, J(R"({"name": "Yönetici"})"))["owner_user_id"], 7);
}

TEST_F(DashboardApi, DefaultSwitch) {
  // The records cover one without the flag, a template with a numeric id, and a user's own
  // dashboard that is the current default.
  store(J(R"([{"id": "a"}, {"id": 5, "is_template": true}, {"id": "c", "owner_user_id": 7, "is_default": true}])"));
  const std::string before = *read_config_text("dashboards.json");
  EXPECT_EQ(call(*user_, "POST", "/api/dashboards/a/set_default", 403), J(R"({"error": "Bu işlem için yetkiniz yok."})"));
  EXPECT_EQ(call(*admin_, "POST", "/api/dashboards/none/set_default", 404), J(R"({"error": "Pano bulunamadı"})"));
  EXPECT_EQ(*read_config_text("dashboards.json"), before);
  EXPECT_EQ(call(*admin_, "POST", "/api/dashboards/5/set_default", 200), J(R"({"success": true})"));
  // Each record ends up with an explicit flag, including "a", which had none. A template can be
  // the default, and its id stays a number.
  EXPECT_EQ(stored(), J(R"([{"id": "a", "is_default": false}, {"id": 5, "is_template": true, "is_default": true},
                            {"id": "c", "owner_user_id": 7, "is_default": false}])"));
}

TEST_F(DashboardApi, DeletePreview) {
  // Chart 2 is also used by d2, and chart 41 has no record in charts_config.json. That gives one
  // shared chart and two exclusive ones, 41 with a title made from its number.
  store(J(R"([{"id": "d1", "name": "Satış", "subject_id": 2, "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_1"},
                                                                      {"data-widget-type": "Chart", "data-chart-id": "system_2"},
                                                                      {"data-widget-type": "Chart", "data-chart-id": "system_41"}]},
              {"id": "d2", "name": "Stok", "owner_user_id": 8, "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_2"}]},
              {"id": 5, "subject_id": 3, "layout": []}])"));
  // The user may not open d2, yet its name "Stok" appears in the answer: the plan looks at all
  // stored dashboards, because a chart used in a hidden one must still count as shared.
  const Json preview = call(*user_, "GET", "/api/dashboards/d1/delete_preview", 200);
  EXPECT_EQ(unordered(preview), unordered(J(R"({"success": true, "dashboard_id": "d1", "dashboard_name": "Satış", "linked_system_chart_count": 3,
                           "exclusive_chart_ids": [1, 41], "exclusive_chart_count": 2,
                           "exclusive_chart_titles": ["Bölge", "Chart 41"], "shared_chart_count": 1,
                           "shared_charts": [{"id": 2, "title": "Ay", "dashboard_names": ["Stok"]}]})")));
  // The single-read rule first.
  EXPECT_EQ(call(*user_, "GET", "/api/dashboards/d2/delete_preview", 403), J(R"({"error": "Bu panoya erişim yetkiniz yok."})"));
  EXPECT_EQ(call(*user_, "GET", "/api/dashboards/5/delete_preview", 403), J(R"({"error": "Bu panoya erişim yetkiniz yok."})"));
  EXPECT_EQ(call(*user_, "GET", "/api/dashboards/none/delete_preview", 404), J(R"({"error": "Pano bulunamadı"})"));
  // An empty layout is no error and gives a plan without charts.
  EXPECT_EQ(call(*admin_, "GET", "/api/dashboards/5/delete_preview", 200)["linked_system_chart_count"], 0);
}

TEST_F(DashboardApi, DeletionWithExclusiveCharts) {
  // d1 uses charts 1, 2 and 41. The template uses 2 as well, and that is enough to keep chart 2
  // from being deleted.
  const Json dashboards = J(R"([
      {"id": "d1", "name": "Satış", "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_1"},
                                               {"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"system_2\", \"system_41\"]"}]},
      {"id": "tpl", "is_template": true, "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_2"}]},
      {"id": "mine", "owner_user_id": 7, "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_3"}]}])");
  const Json charts = read_config_json("charts_config.json");

  // "deleted" is the count in the answer and "left" the chart ids that remain in the file. They
  // can differ: 1 and 41 are counted as deleted, but only 1 had a record to remove.
  struct Case {
    const char* name;
    std::optional<Json> body;
    int deleted;
    std::vector<int> left;
  };
  // The flag is judged by whether the value is empty, so the text "false" counts as yes. A body
  // that is a list is read as no request for the charts, and the dashboard is still deleted.
  const Case cases[] = {
      {"no body", std::nullopt, 0, {1, 2, 3}},
      {"false", J(R"({"delete_linked_charts": false})"), 0, {1, 2, 3}},
      {"the text false asks for it", J(R"({"delete_linked_charts": "false"})"), 2, {2, 3}},
      {"true: the exclusive ids, one without a record", J(R"({"delete_linked_charts": true})"), 2, {2, 3}},
      {"a list is no request", J(R"([{"delete_linked_charts": true}])"), 0, {1, 2, 3}},
  };
  // A case removes d1 and may remove charts, so both files are written anew before each one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(dashboards);
    put_config_json("charts_config.json", charts);
    // The shared count is 1 in every case, even when no chart was to be deleted.
    EXPECT_EQ(answer(*admin_, "DELETE", "/api/dashboards/d1", 200, c.body),
              unordered(Json{{"success", true}, {"deleted_chart_count", c.deleted}, {"shared_chart_count", 1}}));
    EXPECT_EQ(stored().size(), 2u);
    std::vector<int> left;
    const Json after = read_config_json("charts_config.json");
    for (const Json& chart : after["charts"]) left.push_back(chart["id"]);
    EXPECT_EQ(left, c.left);
  }

  // The user path: only one's own dashboard, never a chart.
  store(dashboards);
  put_config_json("charts_config.json", charts);
  const std::string before = *read_config_text("dashboards.json");
  // For a user, a dashboard that is not their own is answered as not found, not as forbidden.
  EXPECT_EQ(call(*user_, "DELETE", "/api/dashboards/d1", 404, J(R"({"delete_linked_charts": true})")),
            J(R"({"error": "Pano bulunamadı"})"));
  EXPECT_EQ(*read_config_text("dashboards.json"), before) << "nothing removed, nothing written";
  // The request for the charts is ignored here and the answer has no counts. Chart 3 was used by
  // this dashboard alone and still stays in the file.
  EXPECT_EQ(call(*user_, "DELETE", "/api/dashboards/mine", 200, J(R"({"delete_linked_charts": true})")), J(R"({"success": true})"));
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(read_config_json("charts_config.json"), charts);
  // The user has just deleted it, so a second deletion finds nothing, even for an administrator.
  EXPECT_EQ(call(*admin_, "DELETE", "/api/dashboards/mine", 404), J(R"({"error": "Pano bulunamadı"})"));
}

// A dashboard deleted with its exclusive charts: both files change as one. A chart file that
// cannot be written (damaged, so never overwritten) keeps the dashboard too.
TEST_F(DashboardApi, ADashboardAndItsChartsAreDeletedTogetherOrNotAtAll) {
  store(J(R"([{"id": "d1", "layout": [{"data-widget-type": "Chart", "data-chart-id": "system_1"},
                                      {"data-widget-type": "Chart", "data-chart-id": "system_2"}]}])"));
  const std::string dashboards_before = *read_config_text("dashboards.json");
  const std::string charts_before = *read_config_text("charts_config.json");
  // The JSON is cut off, so the file can be neither parsed nor updated. The request needs it,
  // because charts 1 and 2 are both exclusive to d1.
  put_config_text("charts_config.json", "{\"charts\": [{\"id\": 1},");
  call(*admin_, "DELETE", "/api/dashboards/d1", 500, J(R"({"delete_linked_charts": true})"));
  EXPECT_EQ(*read_config_text("dashboards.json"), dashboards_before);

  // With the chart file put back, the same request goes through, which shows that the failed one
  // left nothing half done.
  put_config_text("charts_config.json", charts_before);
  EXPECT_EQ(answer(*admin_, "DELETE", "/api/dashboards/d1", 200, J(R"({"delete_linked_charts": true})")),
            unordered(Json{{"success", true}, {"deleted_chart_count", 2}, {"shared_chart_count", 0}}));
  std::vector<int> left;
  const Json after = read_config_json("charts_config.json");
  for (const Json& chart : after["charts"]) left.push_back(chart["id"]);
  // Chart 3 was not used by d1, and a chart that no dashboard uses is not cleared away with the
  // others.
  EXPECT_EQ(left, (std::vector<int>{3}));
  EXPECT_EQ(stored(), Json::array());
}

TEST_F(DashboardApi, AFailedSaveIsNoSuccess) {
  put_config_text("dashboards.json", "[{\"id\": \"d1\",");  // damaged: never overwritten
  const std::string damaged = *read_config_text("dashboards.json");
  const Json failed = call(*admin_, "POST", "/api/dashboards", 500, J(R"({"name": "x"})"));
  // This has to stop the test, because reading a missing key from a const JSON object is undefined
  // in the library.
  ASSERT_TRUE(failed.contains("error"));
  EXPECT_EQ(failed["error"], "Değişiklikler kaydedilemedi. Lütfen tekrar deneyin.");
  // The damaged text must survive byte for byte, so that its content can still be recovered by
  // hand.
  EXPECT_EQ(*read_config_text("dashboards.json"), damaged);
}

}  // namespace
}  // namespace vx::dashboards
