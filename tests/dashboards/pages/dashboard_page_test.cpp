// The dashboard viewer page's choices (which dashboards a user sees, which one is shown, the
// chart catalogue), and the viewer and designer pages through the whole application.
#include "dashboards/dashboards_installation.h"
#include "dashboards/pages/dashboard_page.h"
#include "platform/py/str.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

using namespace testing;

Json J(const char* text) { return Json::parse(text); }

// Dashboards chosen so that one rule decides each: A belongs to user 7 but has subject 9, D has
// neither owner nor subject, 5 has a numeric id and a text subject, and E is a second default that
// comes after B. In B's layout, c2 pads its type and reference with spaces, and the slideshow
// keeps its references as JSON text inside a string.
const Json kStored = J(R"([
    {"id": "T", "is_template": true, "subject_id": 2},
    {"id": "A", "owner_user_id": 7, "subject_id": 9, "is_default": false},
    {"id": "B", "subject_id": 2, "is_default": true, "layout": [
      {"id": "c1", "data-widget-type": "Chart", "data-chart-id": "system_1"},
      {"id": "c2", "data-widget-type": " Chart ", "data-chart-id": " system_2 "},
      {"id": "c3", "data-widget-type": "Chart", "data-chart-id": "system_3"},
      {"id": "c4", "data-widget-type": "Chart", "data-chart-id": "system_1"},
      {"id": "c5", "data-widget-type": "Chart", "data-chart-id": "system_99"},
      {"id": "s1", "data-widget-type": "Slideshow", "data-slideshow-charts": "[\"user_10\", \"system_4\", \"user_11\"]"},
      {"id": "g1", "data-widget-type": "Grid", "data-chart-id": "system_2"}]},
    {"id": 5, "subject_id": "2"},
    {"id": "C", "subject_id": 3},
    {"id": "D"},
    {"id": "E", "owner_user_id": 8, "is_default": true}])");

// Wraps the list under the key the index is asked to read, so the same key has to serve both
// steps. The parsed document is held by a shared pointer and handed to the index in that form.
std::shared_ptr<const subjects::StoredCharts> stored(const char* key, const char* list) {
  auto document = std::make_shared<const Json>(Json{{key, J(list)}});
  return std::make_shared<const subjects::StoredCharts>(subjects::index_stored_charts(document, key));
}

// The shown dashboard (B, the shared default) names every chart of these, one twice, one that no
// store holds and another user's chart.
const char* kSystemCharts = R"([{"id": 1, "title": "Bölge", "subject_id": 2, "etl_id": "e1", "enabled": false, "chart_type": "bar"},
    {"id": 2, "subject_id": "2", "chart_type": 7}, {"id": 3, "title": null, "subject_id": 3},
    {"id": 4, "etl_id": "e4", "chart_type": "map_choropleth", "chart_code": "fig = 1"}, {"id": 1, "title": "İkinci bir"}])";
// Both entries with id 10 differ in owner, and another user's comes first, so a lookup that
// stopped at the first match would return the wrong title to user 7. Chart 11 is user 7's own but
// of subject 3: owning a chart does not lift the subject rule, as owning a dashboard does.
const char* kUserCharts = R"([{"id": 10, "title": "Başkasının", "subject_id": 2, "user_id": 8},
    {"id": 10, "title": "Benim", "subject_id": 2, "user_id": 7}, {"id": 11, "subject_id": 3, "user_id": 7}])";

// Builds the input of one page view. The dashboards go in as a shared document, while charts and
// allowed subjects are functions that the view calls. The AI monitoring state is left unset here,
// so a test that needs it sets it afterwards.
DashboardPageInputs inputs(Json user_id, bool admin_view, server::AllowedSubjectIds allowed, Json dashboards = kStored) {
  DashboardPageInputs in;
  in.user_id = std::move(user_id);
  in.is_admin_view = admin_view;
  in.dashboards = std::make_shared<const Json>(std::move(dashboards));
  in.system_charts = [] { return stored("charts", kSystemCharts); };
  in.user_charts = [] { return stored("user_charts", kUserCharts); };
  in.allowed_subjects = [allowed] { return allowed; };
  return in;
}

// Ids are compared by text form, so the number 5 comes out as "5". An entry without an id gives
// "?", which keeps its place in the list and makes the comparison fail visibly.
std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const Json& d : list) out.push_back(d.contains("id") ? vx::py::str(d["id"]) : "?");
  return out;
}

const server::AllowedSubjectIds kOnly2{J("[2]"), true};
const server::AllowedSubjectIds kEvery{J("[2, 3, 9]"), false};
const server::AllowedSubjectIds kNone{Json::array(), true};

TEST(DashboardPage, WhatEachUserSeesAndWhichIsShown) {
  // An administrator sees every dashboard that is no template, and system charts only.
  DashboardPageView v = dashboard_page_view(inputs(1, true, kEvery), std::nullopt);
  // The administrator view takes in D, which has no subject, and E, which belongs to user 8. The
  // list keeps the stored order.
  EXPECT_EQ(ids(v.values["all_dashboards"]), (std::vector<std::string>{"A", "B", "5", "C", "D", "E"}));
  EXPECT_EQ(v.values["all_dashboards"][1], J(R"({"id": "B", "is_default": true})")) << "the switch gets what it lists";
  EXPECT_EQ(v.values["current_dashboard"]["id"], "B") << "the first visible default";
  EXPECT_EQ(v.values["current_dashboard"]["layout"].size(), 7u) << "the shown dashboard as stored";
  EXPECT_EQ(v.values["is_admin"], true);
  // Each with its family (text, else empty), by which the page picks the plotting bundle; the
  // first chart of an id, disabled ones too.
  EXPECT_EQ(v.values["layout_charts"], J(R"([{"id": "system_1", "title": "Bölge", "etl_id": "e1", "chart_type": "bar"},
                                             {"id": "system_2", "title": "Unnamed System Chart", "etl_id": null, "chart_type": ""},
                                             {"id": "system_3", "title": null, "etl_id": null, "chart_type": ""},
                                             {"id": "system_4", "title": "Unnamed System Chart", "etl_id": "e4", "chart_type": "map_choropleth"}])"));
  // The inputs carry no company name, so this is the value the view falls back to.
  EXPECT_EQ(v.values["display_name"], "Firma");

  // ... and opens a template by its id, which stays out of the list.
  v = dashboard_page_view(inputs(1, true, kEvery), "T");
  EXPECT_EQ(v.values["current_dashboard"]["id"], "T");
  EXPECT_EQ(v.values["all_dashboards"].size(), 6u);
  EXPECT_EQ(v.refusal, DashboardPageView::Refusal::none);

  // A user restricted to subject 2: own dashboards first, then the shared ones of subject 2.
  v = dashboard_page_view(inputs(7, false, kOnly2), std::nullopt);
  // A is listed although subject 9 is not allowed, because ownership is enough. C has another
  // subject, E another owner, and D neither owner nor subject, so a restricted user gets none of
  // them. "5" passes with its text subject "2".
  EXPECT_EQ(ids(v.values["all_dashboards"]), (std::vector<std::string>{"A", "B", "5"}));
  // A comes first in the list but is no default, so the default further down is shown before the
  // first-visible rule applies.
  EXPECT_EQ(v.values["current_dashboard"]["id"], "B");
  EXPECT_EQ(v.values["is_admin"], false);
  // The slideshow names user_10 before system_4, yet system_4 is expected first: system charts
  // come before user charts, whatever the order in the layout.
  EXPECT_EQ(ids(v.values["layout_charts"]), (std::vector<std::string>{"system_1", "system_2", "system_4", "user_10"}))
      << "subjects match by text form (2 and \"2\"); a chart without a subject shows; subject 3's does not";
  EXPECT_EQ(v.values["layout_charts"][3]["title"], "Benim") << "the user's own chart of that id";

  v = dashboard_page_view(inputs(7, false, kOnly2), "5");
  EXPECT_EQ(v.values["current_dashboard"]["id"], 5) << "the path matches a numeric id by its text form";
  // Three different reasons lead to the same refusal: T is a template, E belongs to another user,
  // and C has a subject that is not allowed.
  for (const char* refused : {"T", "E", "C"}) {
    v = dashboard_page_view(inputs(7, false, kOnly2), std::string(refused));
    EXPECT_EQ(v.refusal, DashboardPageView::Refusal::unauthorized) << refused;
    EXPECT_EQ(v.values["current_dashboard"]["id"], "B") << refused << ": the default is shown instead";
  }
  // "empty" is the id of the placeholder dashboard. Asked for by path it counts as unknown, since
  // no stored dashboard has it.
  for (const char* missing : {"nothing", "empty"}) {
    v = dashboard_page_view(inputs(7, false, kOnly2), std::string(missing));
    EXPECT_EQ(v.refusal, DashboardPageView::Refusal::not_found) << missing;
  }

  // No visible default: the first visible dashboard; none at all: the placeholder.
  v = dashboard_page_view(inputs(8, false, kNone, J(R"([{"id": "x", "owner_user_id": 8}, {"id": "y", "owner_user_id": 8}])")),
                          std::nullopt);
  EXPECT_EQ(v.values["current_dashboard"]["id"], "x");
  v = dashboard_page_view(inputs(9, false, kNone), std::nullopt);
  EXPECT_EQ(v.values["all_dashboards"], Json::array()) << "a user without a record: own dashboards only";
  EXPECT_EQ(v.values["current_dashboard"], J(R"({"id": "empty", "name": "No Dashboard", "layout": [], "interaction_matrix": {}})"));
  EXPECT_EQ(v.values["layout_charts"], Json::array());
  v = dashboard_page_view(inputs(9, false, kNone), "B");
  // B exists, so the answer is unauthorized and not not_found, even for a user who sees no
  // dashboard at all.
  EXPECT_EQ(v.refusal, DashboardPageView::Refusal::unauthorized);

  // An AI Insight widget waiting for the dashboard's approval is told on the page, as the
  // state names it; an approved dashboard, or one without the widget, is not asked about.
  const Json with_insight = J(R"([{"id": "I", "is_default": true, "layout": [{"id": "w", "data-widget-type": "AIInsight"}]}])");
  int asked = 0;
  // Makes a state function that counts its calls. The returned function outlives this call, so it
  // copies the state pointer and refers only to the counter, which lives as long as the test.
  const auto state_of = [&](const char* state) {
    return [&asked, state](const Json&) {
      ++asked;
      return J(state);
    };
  };
  // waiting is the expected value as JSON text, where "null" means that the page has nothing to
  // tell. asked is the number of times the state may be looked up.
  struct Case {
    const char* state;
    bool admin;
    Json dashboards;
    const char* waiting;
    int asked;
  };
  const Case cases[] = {
      {R"({"required": true, "approved": false, "reason": "policy_changed"})", true, with_insight,
       R"({"reason": "policy_changed", "can_approve": true})", 1},
      {R"({"required": true, "approved": false, "reason": "not_approved"})", false, with_insight,
       R"({"reason": "not_approved", "can_approve": false})", 1},
      {R"({"required": true, "approved": true, "reason": "approved"})", false, with_insight, "null", 1},
      {R"({"required": true, "approved": false})", false, kStored, "null", 0},
  };
  // The counter is shared by all cases, so it goes back to zero before each view.
  for (const Case& c : cases) {
    asked = 0;
    // Dashboard "I" has neither owner nor subject, yet the cases without the administrator view
    // expect it to be shown. That rests on kEvery, whose flag is false; under kOnly2 the similar
    // dashboard D stays hidden.
    DashboardPageInputs in = inputs(1, c.admin, kEvery, c.dashboards);
    in.ai_monitoring_state = state_of(c.state);
    v = dashboard_page_view(in, std::nullopt);
    EXPECT_EQ(v.values["ai_insight_waiting"], J(c.waiting)) << c.state;
    EXPECT_EQ(asked, c.asked) << c.state;
  }

  // The page offers edits (the insight's Save) by the right the saves check: the administrator
  // view any dashboard, a user only their own.
  const struct {
    Json user;
    bool admin;
    std::optional<std::string> asked;
    bool may_edit;
  } edits[] = {{1, true, "B", true}, {1, true, "T", true}, {7, false, "A", true}, {7, false, "B", false},
               {7, false, "5", false}, {9, false, std::nullopt, false}};
  // The last row asks for no dashboard: user 9 is shown the shared default B, which is not theirs,
  // so no edit is offered. Seeing a dashboard therefore does not give the right to change it.
  for (const auto& c : edits)
    EXPECT_EQ(dashboard_page_view(inputs(c.user, c.admin, kOnly2), c.asked).values["may_edit_dashboard"], c.may_edit)
        << c.user << " " << c.asked.value_or("(the default)");

  // The catalogue of a user who may see no subject holds only charts without one.
  ChartCatalogue catalogue{stored("charts", kSystemCharts), stored("user_charts", kUserCharts), 7, false, kNone};
  // user_10 and system_1 have subject 2 and drop out, even though user 7 owns the first. system_4
  // is asked for twice but comes back once, and "system_x" and "user_", which name no chart, are
  // skipped without an error.
  EXPECT_EQ(ids(catalogue.entries_of({"user_10", "system_4", "system_1", "system_4", "system_x", "user_"})),
            (std::vector<std::string>{"system_4"}));
}

// 130 shared dashboards of subject 2 ("p1", "Pano 1" ... "p130", the default p60), a template,
// one of subject 3 and two of user 7's own (one without a name): 133 an administrator sees.
Json many_dashboards() {
  // User 7's own dashboards are stored last, so finding them first in a list proves the ordering.
  // The template's name contains "Pano", so a search would reveal it if templates were not left
  // out.
  Json out = Json::array();
  out.push_back({{"id", "T"}, {"name", "Pano şablon"}, {"is_template", true}});
  for (int i = 1; i <= 130; ++i) {
    Json d = {{"id", "p" + std::to_string(i)}, {"name", "Pano " + std::to_string(i)}, {"subject_id", 2}};
    // Place 60 lies beyond the twenty that the switch lists, so the default has to be added to it
    // separately.
    if (i == 60) d["is_default"] = true;
    out.push_back(std::move(d));
  }
  out.push_back({{"id", "c"}, {"name", "Finans panosu"}, {"subject_id", 3}});
  out.push_back({{"id", "own1"}, {"name", "Benim panom"}, {"owner_user_id", 7}});
  out.push_back({{"id", 42}, {"owner_user_id", 7}});
  return out;
}

TEST(DashboardPage, TheSwitchListsTheFirstDashboardsAndTheFullListIsPagedAndSearched) {
  // The switch: the first twenty the user may see, and the shown one when it comes later.
  struct SwitchCase {
    // A listed count of 21 means the first twenty plus the shown dashboard, which is then the last
    // entry. A count of 20 means that the shown one is already among them or, like the template,
    // is not added.
    const char* name;
    Json user;
    bool admin;
    std::optional<std::string> asked;
    std::size_t listed;
    const char* last;
    std::size_t total;
  } switches[] = {
      {"the default, further down", 1, true, std::nullopt, 21, "p60", 133},
      {"one among the first", 1, true, "p5", 20, "p20", 133},
      {"a template, never listed", 1, true, "T", 20, "p20", 133},
      {"a user: own ones first", 7, false, "own1", 20, "p18", 132},
      {"a user's later one", 7, false, "p100", 21, "p100", 132},
  };
  for (const SwitchCase& c : switches) {
    // The administrator rows also pass kOnly2, yet their total of 133 includes "c" of subject 3,
    // so the administrator view is not narrowed by subjects. For user 7 the switch holds own1, 42
    // and p1 to p18, which makes 20, out of 130 + 2 = 132.
    const DashboardPageView v = dashboard_page_view(inputs(c.user, c.admin, kOnly2, many_dashboards()), c.asked);
    const std::vector<std::string> listed = ids(v.values["all_dashboards"]);
    EXPECT_EQ(listed.size(), c.listed) << c.name;
    EXPECT_EQ(listed.back(), c.last) << c.name;
    EXPECT_EQ(v.values["dashboards_total"], c.total) << c.name;
  }
  // Own dashboards keep their stored order among themselves: own1, then the numeric 42.
  EXPECT_EQ(ids(dashboard_page_view(inputs(7, false, kOnly2, many_dashboards()), std::nullopt).values["all_dashboards"])[1], "42");

  // The full list: a page of fifty, by name or id in any case, of what the user may see.
  struct ListCase {
    // The query is matched anywhere in the name or the id. "4" finds 42 by its id and the 22
    // dashboards from p1 to p130 with a 4 in their number, 23 in all. "pano" misses 42, which has
    // no name, so user 7 gets 130 + 1 = 131.
    const char* query;
    std::int64_t page;
    Json user;
    bool admin;
    std::size_t total;
    // A page past the end becomes the last one: 133 entries at 50 a page make 3 pages, so page 9
    // shows page 3 with its 33 entries. A search without a match still reports page 1 of 1.
    std::int64_t shown_page;
    std::int64_t pages;
    std::vector<std::string> first_ids;  // the first ones of the page
    std::size_t on_page;
  } lists[] = {
      {"", 1, 1, true, 133, 1, 3, {"p1", "p2"}, 50},
      {"", 3, 1, true, 133, 3, 3, {"p101"}, 33},
      {"", 9, 1, true, 133, 3, 3, {"p101"}, 33},
      {"pano 12", 1, 1, true, 11, 1, 1, {"p12", "p120", "p121"}, 11},
      {"PANO 13", 1, 1, true, 2, 1, 1, {"p13", "p130"}, 2},
      {"p7", 1, 1, true, 11, 1, 1, {"p7", "p70"}, 11},
      {"şablon", 1, 1, true, 0, 1, 1, {}, 0},
      {"finans", 1, 1, true, 1, 1, 1, {"c"}, 1},
      {"finans", 1, 7, false, 0, 1, 1, {}, 0},
      {"pano", 1, 7, false, 131, 1, 3, {"own1", "p1"}, 50},
      {"4", 1, 7, false, 23, 1, 1, {"42", "p4"}, 23},
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(std::string(c.query) + " page " + std::to_string(c.page) + " as " + c.user.dump());
    const Json page = dashboard_list_page(inputs(c.user, c.admin, kOnly2, many_dashboards()), c.query, c.page);
    EXPECT_EQ(page["total"], c.total);
    EXPECT_EQ(page["page"], c.shown_page);
    EXPECT_EQ(page["pages"], c.pages);
    EXPECT_EQ(page["per_page"], 50);
    const std::vector<std::string> got = ids(page["dashboards"]);
    EXPECT_EQ(got.size(), c.on_page);
    // Compares only as many leading ids as the case names. The minimum keeps the range inside a
    // page that turned out shorter than expected, so the check fails instead of reading past the
    // end.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + std::min(got.size(), c.first_ids.size())), c.first_ids);
  }
  EXPECT_EQ(dashboard_list_page(inputs(1, true, kOnly2, many_dashboards()), "pano 60", 1)["dashboards"][0],
            J(R"({"id": "p60", "name": "Pano 60", "is_default": true})"));
}

// Runs the pages through a whole application made anew for each test. The configuration is reset
// before the application is built, and the files are written after that. Tests also rewrite files
// between requests and expect the next page to show the change.
class DashboardPages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_configuration();
    app_ = make_main_app();
    put_config_json("users.json", J(R"({"admin": {"id": 1, "role": "admin"},
                                        "ayse": {"id": 7, "role": "user", "allowed_subjects": [2], "favorites": [1, "user_3"]}})"));
    put_config_json("subjects.json", J(R"({"subjects": [{"id": 2, "name": "Satış"}, {"id": 3, "name": "Finans"}]})"));
    put_config_json("charts_config.json", J(R"({"charts": [{"id": 1, "title": "Bölge <b>satışları</b>", "subject_id": 2},
                                                             {"id": 3, "title": "Gider", "subject_id": 3}]})"));
    const std::string html = "PGgxPk1lcmhhYmE8L2gxPjxzY3JpcHQ+YWxlcnQoMSk8L3NjcmlwdD4=";  // <h1>Merhaba</h1><script>alert(1)</script>
    // d1 is the default that ayse may see, but its widget b names a chart of subject 3, which she
    // may not. Its css tries to end the style element early. d3 has a subject she lacks and serves
    // the refused request.
    put_config_json("dashboards.json", Json::array({
        {{"id", "d1"}, {"name", "Satış Özeti"}, {"subject_id", 2}, {"is_default", true},
         {"css", ".vx-widget { color: red } </style><script>x()</script>"},
         {"layout", {{{"id", "a"}, {"x", 0}, {"y", 0}, {"w", 8}, {"h", 4}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_1"}},
                     {{"id", "b"}, {"x", 8}, {"y", 0}, {"w", 4}, {"h", 4}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_3"}},
                     {{"id", "c"}, {"x", 0}, {"y", 4}, {"w", 12}, {"h", 2}, {"data-widget-type", "HTML"}, {"data-html-content", html}}}}},
        {{"id", "d3"}, {"name", "Finans"}, {"subject_id", 3}, {"layout", Json::array()}},
    }));
  }
  // Gives a client that is already signed in. The id, code and role should agree with the record
  // in users.json, from which the allowed subjects and favourites come.
  std::unique_ptr<web::TestClient> client(const Json& id, const std::string& code, const std::string& role) {
    auto c = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*c, id, code, role, "Ayşe Yılmaz");
    return c;
  }
  std::unique_ptr<web::App> app_;
};

TEST_F(DashboardPages, TheViewerPage) {
  web::TestClient nobody(*app_);
  for (const char* path : {"/dashboard", "/dashboard/d1"}) {
    web::TestResponse r = nobody.get(path);
    EXPECT_EQ(r.status(), 302) << path;
    EXPECT_EQ(r.location(), "/login") << path;
  }

  auto ayse = client(7, "ayse", "user");
  web::TestResponse page = ayse->get("/dashboard");
  ASSERT_EQ(page.status(), 200);
  // This may refer into page, which is assigned again further down, so it is to be read only
  // before that. The later part takes a new reference for the same reason.
  const std::string& html = page.body();
  EXPECT_NE(html.find("data-vx-dashboard-id=\"d1\""), std::string::npos);
  EXPECT_NE(html.find("data-vx-chart-ref=\"system_1\" data-vx-chart-known"), std::string::npos);
  EXPECT_NE(html.find("Bölge &lt;b&gt;satışları&lt;/b&gt;"), std::string::npos) << "titles are escaped";
  EXPECT_NE(html.find("data-vx-chart-ref=\"system_3\""), std::string::npos);
  // The first and the last match being the same place means that the mark occurs once. The check
  // above has already shown that it occurs at all, so two failed searches cannot pass for one
  // match.
  EXPECT_EQ(html.find("data-vx-chart-known"), html.rfind("data-vx-chart-known"))
      << "a chart of a subject the user may not see is not in the catalogue and is not fetched";
  // The sandbox list does not contain allow-scripts, so the browser does not run the script stored
  // in the HTML widget.
  EXPECT_NE(html.find("sandbox=\"allow-popups allow-popups-to-escape-sandbox\""), std::string::npos);
  EXPECT_EQ(html.find("<script>x()"), std::string::npos) << "the dashboard's css cannot close its style element";
  // "\3C " is the CSS escape for "<": a style sheet still reads the character, but the HTML parser
  // sees no closing tag.
  EXPECT_NE(html.find("\\3C /style>\\3C script>x()\\3C /script>"), std::string::npos);
  EXPECT_NE(html.find(R"(<script type="application/json" id="vx-dash-favorites">["1", "system_1", "user_3"]</script>)"),
            std::string::npos)
      << "the favourites context processor reaches the page";
  // The bare favourite 1 stands for system_1, which is why the list checked above holds both
  // forms.
  EXPECT_NE(html.find("bi-star-fill"), std::string::npos) << "chart 1 is a favourite (a bare id)";

  // A refused and an unknown id: the default with a warning on the page.
  page = ayse->get("/dashboard/d3");
  ASSERT_EQ(page.status(), 200);
  EXPECT_NE(page.body().find("alert-warning"), std::string::npos);
  EXPECT_NE(page.body().find("Bu sayfaya erişim yetkiniz yok."), std::string::npos);
  EXPECT_NE(page.body().find("data-vx-dashboard-id=\"d1\""), std::string::npos);
  page = ayse->get("/dashboard/nothing");
  EXPECT_NE(page.body().find("Pano bulunamadı"), std::string::npos);

  // A layout written by hand, its widgets without a place or with a null one, is still drawn.
  put_config_json("dashboards.json", J(R"([{"id": "d1", "name": "Elle", "subject_id": 2, "layout": [
      {"id": "p", "data-widget-type": "Chart", "data-chart-id": "system_1"},
      {"id": "q", "x": 10, "w": null, "h": "2", "data-widget-type": "Chart", "data-chart-id": "system_1"}]}])"));
  page = ayse->get("/dashboard/d1");
  ASSERT_EQ(page.status(), 200);
  const std::string& drawn = page.body();
  // Widget p stores no place and gets column 0, row 0, width 4 and height 3. The style counts
  // columns and rows from 1, hence --x: 1 and --y: 1.
  EXPECT_LT(drawn.find(R"(style="--x: 1; --y: 1; --w: 4; --h: 3;")"), drawn.find(R"(data-vx-widget="p")"));
  // Widget q asks for column 10, and its null width becomes 4. That would end at 14, past the 12
  // columns, so it moves left to column 8, written as 9. The text height "2" is read as a number.
  EXPECT_LT(drawn.find(R"(style="--x: 9; --y: 1; --w: 4; --h: 2;")"), drawn.find(R"(data-vx-widget="q")"));
  // The second style has to come after widget p, which ties each style to its own widget.
  EXPECT_GT(drawn.find(R"(style="--x: 9; --y: 1; --w: 4; --h: 2;")"), drawn.find(R"(data-vx-widget="p")"));

  // A user who may see nothing gets the placeholder.
  put_config_json("users.json", J(R"({"ayse": {"id": 7, "role": "user", "allowed_subjects": [99]}})"));
  // No dashboard has subject 99 and none belongs to user 7, so the list is empty. The same client
  // sees the new rights without signing in again.
  page = ayse->get("/dashboard");
  EXPECT_NE(page.body().find("data-vx-dashboard-id=\"empty\""), std::string::npos);
  EXPECT_NE(page.body().find("Henüz gösterilecek pano yok"), std::string::npos);
}

TEST_F(DashboardPages, TheDesignerPageIsForAdministrators) {
  web::TestClient nobody(*app_);
  web::TestResponse r = nobody.get("/dashboard_manager");
  EXPECT_EQ(r.location(), "/login");
  // A stranger goes to the login page without a message, whereas a signed-in user without the role
  // is sent to the viewer with one.
  EXPECT_FALSE(nobody.session().contains("_flashes"));

  auto ayse = client(7, "ayse", "user");
  r = ayse->get("/dashboard_manager");
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/dashboard");
  EXPECT_EQ(ayse->session()["_flashes"][0][0], "danger");

  auto admin = client(1, "admin", "admin");
  // Switches the administrator to the view of an ordinary user. The designer page has to open all
  // the same.
  admin->session_transaction([](web::Session& s) { s.set("view_as_user", true); });
  r = admin->get("/dashboard_manager");
  ASSERT_EQ(r.status(), 200) << "the role alone admits";
  EXPECT_NE(r.body().find("id=\"dm-grid\""), std::string::npos);
  EXPECT_EQ(r.body().find("system_1"), std::string::npos) << "the page carries no catalogue: its script asks for it";
  // system_9 names no stored chart and is left out without an error. The title comes back
  // unescaped here, because this is JSON data and not HTML, so whoever puts it into a page has to
  // escape it.
  EXPECT_EQ(admin->get("/api/chart_menu?refs=system_1,system_9").json(),
            J(R"({"charts": [{"chart_type": "", "etl_id": null, "id": "system_1", "subject_id": 2, "title": "Bölge <b>satışları</b>"}]})"));
}

}  // namespace
}  // namespace vx::dashboards
