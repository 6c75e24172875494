// The subject access rule, case by case on the decision alone, then through real requests of
// a signed-in session (allowed subjects, allowed ids, the subject menu).
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/web/context.h"
#include "subjects_test_support.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

namespace vx::subjects {
namespace {

using namespace testing;

// Tests which subjects a user may see, on two levels. The table of cases passes a hand-built user
// and a callback returning user records to subject_filter_for, with no request involved. The
// fixture tests then send requests from separate sessions to a small app whose /probe route
// returns the subjects, the ids, the restricted flag and the menu together. The last test calls
// the same functions with no request at all. Id -99901 is visible in each restricted case that
// finds a user record, even when nothing else is.
users::CurrentUser signed_in(Json id, const char* role, bool view_as_user = false) {
  users::CurrentUser u;
  u.id = std::move(id);
  u.role = Json(role);
  u.view_as_user = view_as_user;
  return u;
}

// The subjects of the cases: integer ids, a decimal text id, a package UUID and the fixture.
const Json kSubjects = {{{"id", 1}}, {{"id", 2}}, {{"id", 3}}, {{"id", "7"}}, {{"id", "pkg-uuid"}}, {{"id", -99901}}};

TEST(SubjectAccess, TheSevenRules) {
  // Records are keyed by name but found by id, and the type of the id counts: "15" is not 15. A
  // list holding only empty entries, as in "blanks", counts as no list and leaves the user
  // unrestricted, while "odd" holds values that are not empty but name no subject, so its user
  // stays restricted. In "digits", 7 matches the text id "7", and both "+2" and 2.9 come to 2.
  const Json users = {{"ali", {{"id", 5}, {"allowed_subjects", {"2"}}}},
                      {"boss", {{"id", 1}, {"role", "admin"}, {"allowed_subjects", {2}}}},
                      {"nolist", {{"id", 6}}},
                      {"empty", {{"id", 8}, {"allowed_subjects", Json::array()}}},
                      {"blanks", {{"id", 9}, {"allowed_subjects", {"", 0, nullptr, false}}}},
                      {"mixed", {{"id", 10}, {"allowed_subjects", {3, " 1 ", "", "pkg-uuid"}}}},
                      {"gone", {{"id", 11}, {"allowed_subjects", {55}}}},
                      {"odd", {{"id", 12}, {"allowed_subjects", {true, Json::object({{"a", 1}}), Json::array({1})}}}},
                      {"digits", {{"id", 13}, {"allowed_subjects", {7, "+2", 2.9}}}},
                      {"scalar", {{"id", 14}, {"allowed_subjects", "3"}}},
                      {"textid", {{"id", "15"}, {"allowed_subjects", {1}}}}};
  struct Case {
    const char* rule;
    // No value stands for work outside a request and sees everything; a default user stands for a
    // request without sign-in and sees nothing.
    std::optional<users::CurrentUser> who;
    bool restricted;
    std::vector<Json> visible;  // ids of kSubjects, in stored order
  } cases[] = {
      {"1 outside a request", std::nullopt, false, {1, 2, 3, "7", "pkg-uuid", -99901}},
      {"2 no signed-in user", users::CurrentUser{}, true, {}},
      {"3 administrator, own list ignored", signed_in(1, "admin"), false, {1, 2, 3, "7", "pkg-uuid", -99901}},
      {"3 administrator viewing as a user", signed_in(1, "admin", true), true, {2, -99901}},
      {"4 no record for the id", signed_in(404, "user"), true, {}},
      {"4 the id's type differs from the record's", signed_in(15, "user"), true, {}},
      {"5 no list", signed_in(6, "user"), false, {1, 2, 3, "7", "pkg-uuid", -99901}},
      {"5 empty list", signed_in(8, "user"), false, {1, 2, 3, "7", "pkg-uuid", -99901}},
      {"5 only empty entries", signed_in(9, "user"), false, {1, 2, 3, "7", "pkg-uuid", -99901}},
      {"6 a decimal text", signed_in(5, "user"), true, {2, -99901}},
      {"6 numbers, blanks around digits, a package id", signed_in(10, "user"), true, {1, 3, "pkg-uuid", -99901}},
      {"6 only subjects that no longer exist", signed_in(11, "user"), true, {-99901}},
      {"6 entries that name nothing are skipped", signed_in(12, "user"), true, {-99901}},
      {"6 a number matches a decimal text id; signs and whole parts", signed_in(13, "user"), true, {2, "7", -99901}},
      {"6 a single value instead of a list", signed_in(14, "user"), true, {3, -99901}},
      {"6 a text user id", signed_in("15", "user"), true, {1, -99901}},
      {"6 a missing role counts as a user", [] {
         // Built by hand because signed_in always sets a role, and this case needs one that was
         // never set.
         users::CurrentUser u;
         u.id = 5;
         return u;
       }(), true, {2, -99901}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Counts the calls of the callback, which shows whether the decision needed the user records
    // at all.
    int loads = 0;
    const SubjectFilter f = subject_filter_for(c.who, [&] {
      ++loads;
      return users;
    });
    EXPECT_EQ(f.restricted(), c.restricted);
    std::vector<Json> visible;
    for (const Json& s : kSubjects)
      if (f.allows(s["id"])) visible.push_back(s["id"]);
    EXPECT_EQ(visible, c.visible);
    // The user store is read only when the rule needs a record.
    if (!c.who || !c.who->signed_in() || (c.who->is_admin() && !c.who->view_as_user)) {
      EXPECT_EQ(loads, 0);
    }
  }
  // Ids as the dashboard API receives them, and read back by the same matching.
  const SubjectFilter mixed = subject_filter_for(signed_in(10, "user"), [&] { return users; });
  // The text " 1 " has become the number 1 and the empty entry is gone. The numbers come first in
  // list order, then the fixture id, then the text id.
  EXPECT_EQ(mixed.ids(), (Json{3, 1, -99901, "pkg-uuid"}));
  const server::AllowedSubjectIds allowed{mixed.ids(), true};
  EXPECT_TRUE(is_subject_allowed(allowed, "1"));
  EXPECT_TRUE(is_subject_allowed(allowed, 3.0));
  // Matching here takes 3.0 for 3 but refuses 3.5, unlike the entries of a user's list, where 2.9
  // is cut down to 2.
  EXPECT_FALSE(is_subject_allowed(allowed, 2));
  EXPECT_FALSE(is_subject_allowed(allowed, 3.5));
  // With the restricted flag off the ids are not consulted, so an empty list still allows 2. With
  // it on, 0 is an id like others, though a 0 in a user's own list counts as empty.
  EXPECT_TRUE(is_subject_allowed(server::AllowedSubjectIds{Json::array(), false}, 2));
  EXPECT_TRUE(is_subject_allowed(server::AllowedSubjectIds{Json{0}, true}, 0));
}

// Each test gets newly written config files and its own app. The access functions are called
// inside the /probe handler because their answer depends on the user of the current request.
class AccessInRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    put_config_json("subjects.json", {{"subjects", {{{"id", 1}, {"name", "Satış"}},
                                                    {{"id", 2}, {"name", "Finans"}, {"enabled", false}},
                                                    {{"id", 3}, {"name", nullptr}}}}});
    // Chart 12 is disabled and must be missing from the menu, although chart 11 of the same
    // subject is listed.
    put_config_json("charts_config.json", {{"charts", {{{"id", 10}, {"subject_id", 1}, {"title", "Ciro"}},
                                                       {{"id", 11}, {"subject_id", 2}, {"title", "Gider"}},
                                                       {{"id", 12}, {"subject_id", 2}, {"enabled", false}}}}});
    // The administrator has a list of their own, which must have no effect until the session is
    // switched to viewing as a user.
    put_config_json("users.json", {{"boss", {{"id", 1}, {"role", "admin"}, {"allowed_subjects", {"1"}}}},
                                   {"ayse", {{"id", 2}, {"role", "user"}, {"allowed_subjects", {"2"}}}}});
    app_ = std::make_unique<web::App>(web::AppConfig{.secret_key = "access-test"});
    app_->route("/probe", {"GET"}, "probe", [](web::Request&) {
      const server::AllowedSubjectIds ids = get_allowed_subject_ids();
      return web::jsonify({{"subjects", get_allowed_subjects()},
                           {"ids", ids.ids},
                           {"restricted", ids.restricted},
                           {"menu", get_subjects_menu()}});
    });
    app_->route("/view_as_user", {"GET"}, "view_as_user", [](web::Request&) {
      users::set_view_as_user(true);
      return web::text("ok");
    });
  }
  Json probe(web::TestClient& client) { return json::loads(client.get("/probe").body()); }
  std::unique_ptr<web::App> app_;
};

TEST_F(AccessInRequests, SessionsSeeWhatTheRuleAllows) {
  // A client that never signs in gets an empty, restricted answer, without even the fixture id.
  web::TestClient nobody(*app_);
  Json r = probe(nobody);
  EXPECT_EQ(r["subjects"], Json::array());
  EXPECT_EQ(r["ids"], Json::array());
  EXPECT_EQ(r["restricted"], true);

  web::TestClient admin(*app_);
  test_support::sign_in_as(admin, 1, "boss", "admin");
  r = probe(admin);
  EXPECT_EQ(r["ids"], (Json{1, 2, 3}));
  EXPECT_EQ(r["restricted"], false);
  // Every subject the user may see has an entry, disabled ones too; an unnamed one lists no chart.
  // (The answer's keys are sorted: compared without key order.)
  EXPECT_EQ(nlohmann::json::parse(r["menu"].dump()), nlohmann::json::parse(R"([
      {"name": "Satış", "charts": [{"id": 10, "subject_id": 1, "title": "Ciro"}]},
      {"name": "Finans", "charts": [{"id": 11, "subject_id": 2, "title": "Gider"}]},
      {"name": null, "charts": []}])"));
  // The switch is made in one request and read in the next, so it has to last in the client's
  // session.
  admin.get("/view_as_user");
  r = probe(admin);
  // The administrator's own list now applies and the fixture id is added. Only one subject comes
  // back all the same, because the config holds no subject with id -99901.
  EXPECT_EQ(r["ids"], (Json{1, -99901}));
  EXPECT_EQ(r["restricted"], true);
  EXPECT_EQ(r["subjects"].size(), 1u);
  EXPECT_EQ(r["menu"].size(), 1u);

  web::TestClient ayse(*app_);
  test_support::sign_in_as(ayse, 2, "ayse", "user");
  r = probe(ayse);
  // The list entry "2" is text and the stored id a number, yet they match, and the subject is
  // returned although it is disabled.
  ASSERT_EQ(r["subjects"].size(), 1u);
  EXPECT_EQ(r["subjects"][0]["name"], "Finans");

  // A user deleted while the cookie lives sees nothing.
  put_config_json("users.json", {{"boss", {{"id", 1}, {"role", "admin"}}}});
  // The client still sends its earlier session, so this answer shows that the record is looked up
  // again for the new request instead of being remembered from sign-in.
  r = probe(ayse);
  EXPECT_EQ(r["subjects"], Json::array());
  EXPECT_EQ(r["restricted"], true);
}

TEST(SubjectAccessOutsideRequests, BackgroundWorkIsUnrestricted) {
  reset_installation();
  put_config_json("subjects.json", {{"subjects", {{{"id", 4}}, {{"id", 5}}}}});
  // Guards the premise of the test: inside a request without a signed-in user the same calls would
  // return nothing.
  ASSERT_FALSE(web::has_request_context());
  EXPECT_EQ(get_allowed_subjects().size(), 2u);
  EXPECT_EQ(get_allowed_subject_ids().ids, (Json{4, 5}));
  EXPECT_FALSE(get_allowed_subject_ids().restricted);
}

}  // namespace
}  // namespace vx::subjects
