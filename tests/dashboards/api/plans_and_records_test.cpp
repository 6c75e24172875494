// The delete plan (exclusive and shared system charts of a dashboard), the visibility rule, and
// dashboard records as creation and update build them, without HTTP.
#include "dashboards/api/chart_catalog.h"
#include "dashboards/api/dashboard_records.h"
#include "dashboards/api/delete_plan.h"
#include "dashboards/api/visibility.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

// The tests call the delete plan, the visibility rule and the record builders directly on JSON
// literals and compare the results as JSON values. A delete plan is computed from the stored
// dashboards, one id and the chart list; visibility from the stored list and a viewer who carries
// a callback for the subject rule; a record from a request body, a chart catalog and an editor.
// There is no fixture, so each test sets up its own data, and inside a test later checks reuse the
// stored list and viewers built at its top. Updates change their record in place, which is why the
// update test starts again from a fresh copy between cases.
Json J(const char* text) { return Json::parse(text); }

Json chart(int id) { return {{"data-widget-type", "Chart"}, {"data-chart-id", "system_" + std::to_string(id)}}; }

// d1 links charts 7, 2, 9 and 41, so the count is 4 although 7 occurs three times. Charts 2 and 9
// also stand in other dashboards and are shared; 7 and 41 are exclusive. The second record with id
// d1 holds 41 too, yet that does not make 41 shared.
TEST(DeletePlan, ExclusiveAndSharedCharts) {
  // The list is JSON inside a text, and its first entry has blanks around it. It repeats 7 and is
  // the only place where d1 uses 9, so the plan has to read slideshows to find that chart.
  Json slideshow = {{"data-widget-type", "Slideshow"}, {"data-slideshow-charts", "[\" system_7 \", \"system_9\"]"}};
  const Json dashboards = Json::array({
      {{"id", "d1"}, {"name", "Satış"}, {"layout", {chart(7), chart(2), slideshow, chart(41), chart(7)}}},
      {{"id", "d2"}, {"name", "Stok"}, {"layout", {chart(9)}}},
      {{"id", "t"}, {"is_template", true}, {"layout", {chart(9), chart(2)}}},  // no name: its id stands
      {{"id", " "}, {"layout", {chart(2)}}},                                   // neither: "Dashboard"
      {{"id", "d1"}, {"name", "Kopya"}, {"layout", {chart(41)}}},              // same id: not another
  });
  // An empty title (7) and a chart without a record (41) both end as "Chart" plus the number. The
  // text id "9" still matches chart 9, and records with no id or the id "x" are passed over.
  const Json charts = J(R"([{"id": 2, "title": "Bölge"}, {"id": 7, "title": ""}, {"id": "9", "title": "Ay"}, {"title": "no id"},
                            {"id": "x"}])");
  const std::optional<Json> plan = _build_dashboard_delete_plan(dashboards, "d1", charts);
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, J(R"({
      "dashboard_id": "d1", "dashboard_name": "Satış", "linked_system_chart_count": 4,
      "exclusive_chart_ids": [7, 41], "exclusive_chart_count": 2, "exclusive_chart_titles": ["Chart 7", "Chart 41"],
      "shared_chart_count": 2,
      "shared_charts": [{"id": 2, "title": "Bölge", "dashboard_names": ["t", "Dashboard"]},
                        {"id": 9, "title": "Ay", "dashboard_names": ["Stok", "t"]}]})"));

  EXPECT_FALSE(_build_dashboard_delete_plan(dashboards, "D1", charts)) << "ids compare exactly";
  // A null chart list is accepted. The id is given as text because that is how the plan looks a
  // dashboard up.
  const std::optional<Json> bare = _build_dashboard_delete_plan(J(R"([{"id": 5, "layout": []}])"), "5", nullptr);
  ASSERT_TRUE(bare) << "a numeric id is found by its text form";
  // The dashboard being deleted falls back to the fixed word when it has no name, even though it
  // has the id 5; only the names listed under a shared chart fall back to the id first.
  EXPECT_EQ((*bare)["dashboard_name"], "Dashboard");
  EXPECT_EQ((*bare)["linked_system_chart_count"], 0);
  EXPECT_EQ((*bare)["shared_charts"], Json::array());
}

// The flag says whether the id list limits the viewer at all. With true, an empty list means no
// shared dashboard; with false, the list is ignored.
server::AllowedSubjectIds restricted_to(Json ids) { return {std::move(ids), true}; }

// The result puts the viewer's own dashboards first and the shared ones after them, each group in
// stored order. own-template is stored last but comes out before s2.
TEST(Visibility, OwnDashboardsThenSharedOfAllowedSubjects) {
  // Owner and subject ids appear both as numbers and as texts, since the two forms must match each
  // other. A template flag of 1 counts like true.
  const Json stored = J(R"([
      {"id": "t", "is_template": true},
      {"id": "own", "owner_user_id": "7", "subject_id": 5},
      {"id": "other", "owner_user_id": 8},
      {"id": "s2", "subject_id": 2},
      {"id": "s2text", "subject_id": "2"},
      {"id": "s3", "subject_id": 3},
      {"id": "none"},
      {"id": "own-template", "owner_user_id": 7, "is_template": 1}])");
  // The order is kept, so the comparisons check the sorting as well as the choice. Each id must be
  // a text here, because the conversion to a string throws for a number.
  auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& d : list) out.push_back(d["id"]);
    return out;
  };
  int asked = 0;
  DashboardViewer user{7, false, [&] { ++asked; return restricted_to(J("[2]")); }};
  EXPECT_EQ(ids(filter_dashboards_for_user(stored, user, false)), (std::vector<std::string>{"own", "s2", "s2text"}));
  EXPECT_EQ(ids(filter_dashboards_for_user(stored, user, true)), (std::vector<std::string>{"own", "own-template", "s2", "s2text"}));

  // The flag is false, so s3 and the dashboard without a subject are listed too. The one owned by
  // user 8 stays out, as the subject rule does not open other people's dashboards.
  DashboardViewer unrestricted{7, false, [] { return server::AllowedSubjectIds{J("[2, 3]"), false}; }};
  EXPECT_EQ(ids(filter_dashboards_for_user(stored, unrestricted, false)),
            (std::vector<std::string>{"own", "s2", "s2text", "s3", "none"}));
  DashboardViewer no_record{7, false, [] { return restricted_to(Json::array()); }};
  EXPECT_EQ(ids(filter_dashboards_for_user(stored, no_record, false)), (std::vector<std::string>{"own"}));

  asked = 0;
  // The callback would allow no subject, so a wrong use of it would show in the list as well as in
  // the counter. The administrator also sees what others own, in stored order.
  DashboardViewer admin{1, true, [&] { ++asked; return restricted_to(Json::array()); }};
  EXPECT_EQ(ids(filter_dashboards_for_user(stored, admin, false)), (std::vector<std::string>{"own", "other", "s2", "s2text", "s3", "none"}));
  EXPECT_EQ(asked, 0) << "the administrator view needs no subject rule";

  // The single read: the same rule, templates included.
  const Json* other = find_dashboard(stored, "other");
  const Json* t = find_dashboard(stored, "t");
  const Json* s3 = find_dashboard(stored, "s3");
  EXPECT_FALSE(can_read_dashboard(*other, user));
  EXPECT_TRUE(can_read_dashboard(*other, admin));
  EXPECT_FALSE(can_read_dashboard(*s3, user));
  EXPECT_TRUE(can_read_dashboard(*s3, unrestricted));
  EXPECT_FALSE(can_read_dashboard(*t, no_record));
  EXPECT_TRUE(can_read_dashboard(*find_dashboard(stored, "own"), no_record));

  // The index kept for the store's shared list answers alike; an owner that reads as empty but
  // names the user lists its record once.
  Json with_zero = stored;
  // Owner 0 is the edge case: it reads as empty, which makes the record look shared, and it also
  // names the viewer with id 0.
  with_zero.push_back(J(R"({"id": "zero", "owner_user_id": 0})"));
  const auto document = std::make_shared<const Json>(with_zero);
  auto pointed = [](const std::vector<const Json*>& list) {
    std::vector<std::string> out;
    for (const Json* d : list) out.push_back((*d)["id"]);
    return out;
  };
  DashboardViewer zero{0, false, [] { return server::AllowedSubjectIds{J("[2, 3]"), false}; }};
  // Five viewers with and without templates give ten comparisons, so the index and the plain
  // filter have to agree on order as well as on content.
  for (const DashboardViewer* viewer : {&user, &unrestricted, &no_record, &admin, &zero})
    for (bool templates : {false, true})
      EXPECT_EQ(pointed(visible_dashboards(document, *viewer, templates)), ids(filter_dashboards_for_user(with_zero, *viewer, templates)));
  EXPECT_EQ(pointed(visible_dashboards(document, zero, false)), (std::vector<std::string>{"zero", "s2", "s2text", "s3", "none"}));
}

// The two flags of an editor are separate: the first is the administrator view, the second the
// role. An administrator in the user view has false and true, and then gets an owned record like
// any user.
TEST(DashboardRecords, NewRecordsFromTheDesignersBody) {
  const Json catalog = _build_chart_catalog(J(R"([{"id": 1, "etl_id": "e1"}])"), nullptr);
  const DashboardEditor user{7, false, false};
  const DashboardEditor admin{1, true, true};
  const DashboardEditor admin_as_user{1, false, true};
  // The numeric id 12 is there to show that a new id "12" clashes with it, because ids are
  // compared as text.
  const Json stored = J(R"([{"id": "taken"}, {"id": 12}])");

  Json r = new_dashboard_record(Json::object(), catalog, user, stored);
  ASSERT_TRUE(r["id"].is_string());
  EXPECT_EQ(r["id"].get<std::string>().size(), 36u) << "a new UUID";
  // The generated id differs on each call, so it is taken out before the whole record is compared.
  r.erase("id");
  EXPECT_EQ(r, J(R"({"name": null, "subject_id": null, "is_default": false, "is_template": false, "refresh_interval": 0,
                     "load_concurrency": 4, "css": "", "css_preset": "manual", "layout": [], "interaction_matrix": {},
                     "ai_monitoring_policy": null, "owner_user_id": 7})"));
  EXPECT_FALSE(new_dashboard_record(Json::object(), catalog, admin, stored).contains("owner_user_id"));

  struct IdCase {
    Json given;
    const char* expected;  // nullptr: a new UUID
  };
  // 42 becomes the text "42". An id in use, an empty text and 0 are all replaced by a new UUID
  // instead of being refused.
  for (const IdCase& c : {IdCase{"abc", "abc"}, IdCase{42, "42"}, IdCase{"taken", nullptr}, IdCase{"12", nullptr},
                          IdCase{"", nullptr}, IdCase{0, nullptr}}) {
    const Json id = new_dashboard_record({{"id", c.given}}, catalog, user, stored)["id"];
    if (c.expected) EXPECT_EQ(id, c.expected) << c.given.dump();
    else EXPECT_EQ(id.get<std::string>().size(), 36u) << c.given.dump();
  }

  struct Number {
    Json given;
    std::int64_t concurrency;
    std::int64_t refresh;
  };
  // The same value goes into both fields to show their different limits. Concurrency is kept
  // between 1 and 8 and falls back to 4, so 12 gives 8 and 0 gives 1, not the default. The refresh
  // interval has no such limits and keeps -5; its fallback is 0.
  for (const Number& c : {Number{0, 1, 0}, Number{12, 8, 12}, Number{"6", 6, 6}, Number{2.9, 2, 2}, Number{"abc", 4, 0},
                          Number{nullptr, 4, 0}, Number{-5, 1, -5}, Number{true, 1, 1}, Number{"1.5", 4, 0}}) {
    const Json r2 = new_dashboard_record({{"load_concurrency", c.given}, {"refresh_interval", c.given}}, catalog, user, stored);
    EXPECT_EQ(r2["load_concurrency"], c.concurrency) << c.given.dump();
    EXPECT_EQ(r2["refresh_interval"], c.refresh) << c.given.dump();
  }

  const Json flags = J(R"({"is_default": true, "is_template": "yes", "ai_monitoring_policy": {"enabled": true}})");
  EXPECT_EQ(new_dashboard_record(flags, catalog, admin, stored)["is_template"], "yes");
  const Json as_user = new_dashboard_record(flags, catalog, admin_as_user, stored);
  EXPECT_EQ(as_user["is_default"], false);
  EXPECT_EQ(as_user["owner_user_id"], 1);
  EXPECT_EQ(as_user["ai_monitoring_policy"], J(R"({"enabled": true})")) << "the policy needs only the role";
  EXPECT_EQ(new_dashboard_record(flags, catalog, user, stored)["ai_monitoring_policy"], nullptr);

  // Chart 9 is not in the catalog, so widget b is dropped and the pair from a to b goes with it.
  // Widget c has no chart and stays.
  const Json body = J(R"({"layout": [{"id": "a", "data-chart-id": "system_1"}, {"id": "b", "data-chart-id": "system_9"},
                                     {"id": "c", "data-widget-type": "HTML"}],
                          "interaction_matrix": {"a": {"b": "filter", "c": "highlight"}}})");
  const Json built = new_dashboard_record(body, catalog, user, stored);
  EXPECT_EQ(built["layout"].size(), 2u);
  EXPECT_EQ(built["interaction_matrix"], J(R"({"a": {"c": "highlight"}})")) << "pairs of the cleaned layout only";
}

TEST(DashboardRecords, UpdatesKeepWhatTheBodyLacks) {
  const Json catalog = _build_chart_catalog(J(R"([{"id": 1, "etl_id": "e1"}])"), nullptr);
  const Json stored = J(R"({"id": "d", "name": "Eski", "owner_user_id": 7, "refresh_interval": 60, "intro_text": "kept",
                            "layout": [{"id": "a", "data-chart-id": "system_1"}, {"id": "b", "data-chart-id": "system_404"}],
                            "interaction_matrix": {"a": {"b": "filter"}}, "ai_monitoring_policy": {"on": 1}})");
  // The owner's id is a text while the record holds the number 7; both the update and the edit
  // check must treat them as equal.
  const DashboardEditor owner{"7", false, false};
  const DashboardEditor admin{1, true, true};

  Json r = stored;
  // An empty body still has effects: widget b is dropped for its unknown chart, the matrix loses
  // its only pair with it, and the missing load concurrency is filled in with 4.
  apply_dashboard_update(r, Json::object(), catalog, owner);
  EXPECT_EQ(r["name"], "Eski");
  EXPECT_EQ(r["refresh_interval"], 60);
  EXPECT_EQ(r["load_concurrency"], 4);
  EXPECT_EQ(r["layout"].size(), 1u) << "the stored layout is cleaned again";
  EXPECT_EQ(r["layout"][0]["data-etl-id"], "e1");
  EXPECT_EQ(r["interaction_matrix"], Json::object());
  EXPECT_EQ(r["intro_text"], "kept");
  EXPECT_FALSE(r.contains("subject_id")) << "administrator keys are not added for others";

  r = stored;
  // A key sent as null is not the same as a missing key: the name becomes null and the layout an
  // empty list. The keys reserved for administrators are ignored without an error, so the stored
  // policy stays.
  apply_dashboard_update(r, J(R"({"name": null, "refresh_interval": "x", "load_concurrency": 20, "subject_id": 3,
                                  "is_default": true, "ai_monitoring_policy": null, "layout": null})"),
                         catalog, owner);
  EXPECT_EQ(r["name"], nullptr);
  EXPECT_EQ(r["refresh_interval"], 0) << "a failed conversion gives 0, not the stored value";
  EXPECT_EQ(r["load_concurrency"], 8);
  EXPECT_FALSE(r.contains("subject_id"));
  EXPECT_FALSE(r.contains("is_default"));
  EXPECT_EQ(r["ai_monitoring_policy"], J(R"({"on": 1})"));
  EXPECT_EQ(r["layout"], Json::array());

  r = J(R"({"id": "d", "name": "x"})");
  // An administrator's update fills a bare record with the remaining keys. is_default becomes null
  // while is_template becomes false, and no owner is added.
  apply_dashboard_update(r, J(R"({"ai_monitoring_policy": null})"), catalog, admin);
  EXPECT_EQ(r, J(R"({"id": "d", "name": "x", "subject_id": null, "is_default": null, "is_template": false,
                     "refresh_interval": 0, "load_concurrency": 4, "css": "", "css_preset": "manual", "layout": [],
                     "interaction_matrix": {}, "ai_monitoring_policy": null})"));

  EXPECT_TRUE(may_edit_dashboard(stored, owner));
  EXPECT_FALSE(may_edit_dashboard(stored, DashboardEditor{8, false, false}));
  EXPECT_FALSE(may_edit_dashboard(J(R"({"id": "shared"})"), DashboardEditor{1, false, true}))
      << "an administrator in the user view edits only their own";
  EXPECT_TRUE(may_edit_dashboard(J(R"({"id": "shared"})"), admin));
}

}  // namespace
}  // namespace vx::dashboards
