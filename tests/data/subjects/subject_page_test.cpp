// The subject administration page and its four actions through the whole application: who may
// use them, what each action writes (and, for unknown ids or bad input, does not write), the
// answers, and the page as it renders.
#include "subjects_test_support.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

namespace vx::subjects {
namespace {

using namespace testing;

// Each test starts from an empty configuration folder, an application built afresh and a client
// already signed in as administrator with user id 1. Members are destroyed in reverse order, so
// `admin_` goes before the `app_` it was built on; keep that order of declaration.
class SubjectPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing comes first, so that neither the new application nor the sign-in meets files left
    // by the previous test.
    reset_installation();
    app_ = make_main_app();
    admin_ = std::make_unique<web::TestClient>(*app_);
    test_support::sign_in_as(*admin_, 1, "admin", "admin");
  }
  // The status defaults to 200 because the actions answer refusals and unknown ids with 200 as
  // well and tell them apart by `success`. An answer that is not JSON comes back as a null Json,
  // so the caller's comparison fails readably instead of the parser throwing.
  Json post(web::TestClient& client, const std::string& path, std::initializer_list<std::pair<std::string, std::string>> fields,
            int status = 200) {
    web::TestResponse r = client.post(path, form(fields));
    EXPECT_EQ(r.status(), status) << path << " " << r.body();
    if (r.content_type() != "application/json") return Json();
    return json::loads(r.body());
  }
  // Reads the file again on each call, so the assertions see what an action saved, not what it
  // answered. Positions such as `[0]` are positions in the file.
  Json subjects() { return read_config_json("subjects.json")["subjects"]; }
  // Compared as a whole object, so an extra or missing key in an answer fails the test too.
  static Json answer(bool success, const std::string& message) { return {{"message", message}, {"success", success}}; }

  std::unique_ptr<web::App> app_;
  std::unique_ptr<web::TestClient> admin_;
};

// Two kinds of refusal are told apart. Without a sign-in, page and actions redirect to the login.
// A signed-in ordinary user is redirected from the page to the dashboard, but gets a JSON refusal
// from the actions, with status 200.
TEST_F(SubjectPage, OnlyAdministratorsGetIn) {
  put_config_json("subjects.json", {{"subjects", {{{"id", 1}, {"name", "Satış"}}}}});
  // The raw text is kept rather than the parsed value, so even a rewrite that changes only the
  // formatting would show at the end.
  const std::string before = *read_config_text("subjects.json");
  web::TestClient nobody(*app_);
  web::TestClient user(*app_);
  test_support::sign_in_as(user, 2, "ayse", "user");
  const char* actions[] = {"/add_subject", "/update_subject", "/delete_subject", "/toggle_subject"};

  web::TestResponse page = nobody.get("/manage_subjects");
  EXPECT_EQ(page.status(), 302);
  EXPECT_EQ(page.location(), "/login");
  for (const char* path : actions) {
    SCOPED_TRACE(path);
    // Subject 1 exists and the fields suffice for each of the four actions, so only the missing
    // sign-in can be what stops them.
    web::TestResponse r = nobody.post(path, form({{"subject_id", "1"}, {"name", "x"}, {"order", "1"}}));
    EXPECT_EQ(r.status(), 302);
    EXPECT_EQ(r.location(), "/login");
    EXPECT_EQ(post(user, path, {{"subject_id", "1"}, {"name", "x"}, {"order", "1"}}), answer(false, "Yetkisiz erişim"));
  }
  page = user.get("/manage_subjects");
  EXPECT_EQ(page.status(), 302);
  EXPECT_EQ(page.location(), "/dashboard");
  // The redirect leaves a message in the session; the first element of a flash entry is its
  // category.
  EXPECT_EQ(user.session()["_flashes"][0][0], "danger");
  EXPECT_EQ(*read_config_text("subjects.json"), before);
}

TEST_F(SubjectPage, AddingSubjects) {
  // No subjects.json exists yet. The first add has to create it, and both the id and the order
  // start at 1.
  EXPECT_EQ(post(*admin_, "/add_subject", {{"name", "Satış"}, {"description", "Bölge satışları"}}),
            answer(true, "Konu başarıyla eklendi!"));
  EXPECT_EQ(subjects(), Json::parse(R"([{"id": 1, "name": "Satış", "description": "Bölge satışları", "enabled": true,
                                         "order": 1, "statistical_cards": []}])"));

  // The gap in the ids separates two rules: the new id is the highest plus one (7 + 1 = 8), while
  // the default order is the number of subjects plus one (3 + 1 = 4).
  put_config_json("subjects.json", {{"subjects", {{{"id", 1}}, {{"id", 2}}, {{"id", 7}}}}});
  post(*admin_, "/add_subject", {{"name", "Finans"}});
  EXPECT_EQ(subjects()[3], Json::parse(R"({"id": 8, "name": "Finans", "description": null, "enabled": true, "order": 4,
                                           "statistical_cards": []})"));
  // Blanks around a given order are ignored, and " 12 " is stored as the number 12, not as text.
  post(*admin_, "/add_subject", {{"name", "İK"}, {"order", " 12 "}});
  EXPECT_EQ(subjects()[4]["order"], 12);
  EXPECT_EQ(subjects()[4]["id"], 9);

  // An order that is no whole number is refused and writes nothing.
  const std::string before = *read_config_text("subjects.json");
  EXPECT_EQ(admin_->post("/add_subject", form({{"name", "x"}, {"order", "ilk"}})).status(), 400);
  // An empty order is not the same as a missing one: the missing field gets the default, the empty
  // one is refused.
  EXPECT_EQ(admin_->post("/add_subject", form({{"name", "x"}, {"order", ""}})).status(), 400);
  EXPECT_EQ(*read_config_text("subjects.json"), before);

  // The highest subject deleted: its charts keep pointing at 9, so the next subject gets 10.
  put_config_json("charts_config.json", {{"charts", {{{"id", 1}, {"subject_id", 9}}}}});
  EXPECT_EQ(post(*admin_, "/delete_subject", {{"subject_id", "9"}}), answer(true, "Konu başarıyla silindi!"));
  EXPECT_EQ(read_config_json("charts_config.json")["charts"][0]["subject_id"], 9);
  // The subjects alone would give 8 + 1 = 9 again, and the orphaned chart would then show up under
  // the new subject. The id therefore also has to pass the highest `subject_id` among the charts.
  post(*admin_, "/add_subject", {{"name", "Yeni"}});
  EXPECT_EQ(subjects().back()["id"], 10);
}

// The steps build on each other's saved state. Updates and switches keep a subject's place in the
// list, so `[0]` stays subject 3 and `[1]` stays the package subject until the deletion at the
// end.
TEST_F(SubjectPage, UpdatingDeletingAndSwitching) {
  put_config_json("subjects.json",
                  {{"subjects", {{{"id", 3}, {"name", "Eski"}, {"order", 3}, {"queries", {{{"id", "q"}}}},
                                  {"statistical_cards", {{{"title", "Eski kart"}}}}},
                                 {{"id", "pkg-1"}, {"name", "Paket"}, {"enabled", true}}}}});
  // The form sends the id as the text "3", which has to find the stored number 3. The cards arrive
  // as JSON text and replace the old list whole: "Eski kart" is gone, while the key `x` is kept as
  // sent.
  EXPECT_EQ(post(*admin_, "/update_subject",
                 {{"subject_id", "3"}, {"name", "Yeni"}, {"description", "d"}, {"order", "5"},
                  {"statistical_cards", R"([{"title": "Ciro", "etl_source": "e1", "operation": "sum", "x": 1}])"}}),
            answer(true, "Konu başarıyla güncellendi!"));
  Json s = subjects()[0];
  EXPECT_EQ(s["name"], "Yeni");
  EXPECT_EQ(s["order"], 5);
  EXPECT_EQ(s["queries"], Json::parse(R"([{"id": "q"}])"));  // what the page does not edit stays
  EXPECT_EQ(s["statistical_cards"], Json::parse(R"([{"title": "Ciro", "etl_source": "e1", "operation": "sum", "x": 1}])"));
  // For the fields the page edits, an update is no merge: the description left out here becomes
  // null, and an empty card text empties the list.
  post(*admin_, "/update_subject", {{"subject_id", "3"}, {"name", "Yeni"}, {"order", "5"}, {"statistical_cards", ""}});
  EXPECT_EQ(subjects()[0]["statistical_cards"], Json::array());
  EXPECT_EQ(subjects()[0]["description"], nullptr);

  // Package subjects carry text ids; they are edited and switched by that text.
  post(*admin_, "/update_subject", {{"subject_id", "pkg-1"}, {"name", "Paket 2"}, {"order", "2"}});
  EXPECT_EQ(subjects()[1]["name"], "Paket 2");
  EXPECT_EQ(post(*admin_, "/toggle_subject", {{"subject_id", "pkg-1"}}), answer(true, "Konu başarıyla pasif edildi!"));

  // A subject without `enabled` counts as enabled.
  EXPECT_EQ(post(*admin_, "/toggle_subject", {{"subject_id", "3"}}), answer(true, "Konu başarıyla pasif edildi!"));
  EXPECT_EQ(subjects()[0]["enabled"], false);
  EXPECT_EQ(post(*admin_, "/toggle_subject", {{"subject_id", "3"}}), answer(true, "Konu başarıyla aktif edildi!"));
  // A reader of English reads the answers in English.
  admin_->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  // The two switches before left subject 3 enabled, so the first English answer has to be the one
  // for switching off.
  EXPECT_EQ(post(*admin_, "/toggle_subject", {{"subject_id", "3"}}), answer(true, "The subject was switched off."));
  EXPECT_EQ(post(*admin_, "/toggle_subject", {{"subject_id", "3"}}), answer(true, "The subject was switched on."));
  EXPECT_EQ(post(*admin_, "/update_subject", {{"subject_id", "3"}, {"name", "Satış"}, {"order", "1"}}),
            answer(true, "The subject was updated."));
  EXPECT_EQ(post(*admin_, "/add_subject", {{"name", "Geçici"}}), answer(true, "The subject was added."));
  // The last entry is the subject just added. Reading its id as an int relies on new ids being
  // numbers even while a text id such as "pkg-1" is in the list.
  EXPECT_EQ(post(*admin_, "/delete_subject", {{"subject_id", std::to_string(subjects().back()["id"].get<int>())}}),
            answer(true, "The subject was deleted."));
  admin_->session_transaction([](web::Session& s) { s.set("lang", "tr"); });

  // Unknown ids change nothing and say so; bad input is refused before anything is written.
  const std::string before = *read_config_text("subjects.json");
  for (const char* path : {"/update_subject", "/delete_subject", "/toggle_subject"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(post(*admin_, path, {{"subject_id", "44"}, {"name", "x"}, {"order", "1"}}), answer(false, "Konu bulunamadı"));
    // Without an order, an unknown id is still answered as not found, so the update looks up the
    // subject before it asks for the order. For the existing subject 3 the missing order gives
    // 400.
    EXPECT_EQ(post(*admin_, path, {{"subject_id", "44"}}), answer(false, "Konu bulunamadı"));
    // A text that is neither a number nor a stored id is bad input with status 400, unlike the
    // well-formed but unknown 44.
    EXPECT_EQ(admin_->post(path, form({{"subject_id", "üç"}, {"order", "1"}})).status(), 400);
    EXPECT_EQ(admin_->post(path, form({})).status(), 400);
  }
  EXPECT_EQ(admin_->post("/update_subject", form({{"subject_id", "3"}, {"name", "x"}, {"order", "1"},
                                                   {"statistical_cards", "[{bad json"}})).status(), 400);
  EXPECT_EQ(admin_->post("/update_subject", form({{"subject_id", "3"}, {"name", "x"}})).status(), 400);  // order required
  EXPECT_EQ(*read_config_text("subjects.json"), before);

  EXPECT_EQ(post(*admin_, "/delete_subject", {{"subject_id", "3"}}), answer(true, "Konu başarıyla silindi!"));
  EXPECT_EQ(subjects().size(), 1u);
  EXPECT_EQ(subjects()[0]["id"], "pkg-1");
}

// The file lacks its closing brackets and cannot be parsed. Treating it as empty and saving would
// destroy what is left of it, so the add has to fail with 500 and leave the bytes as they were.
TEST_F(SubjectPage, AFailedSaveIsNotAnsweredAsSuccess) {
  put_config("subjects.json", "{\"subjects\": [{\"id\": 1}");  // damaged: never overwritten
  EXPECT_EQ(post(*admin_, "/add_subject", {{"name", "x"}}, 500),
            answer(false, "Değişiklikler kaydedilemedi. Lütfen tekrar deneyin."));
  EXPECT_EQ(*read_config_text("subjects.json"), "{\"subjects\": [{\"id\": 1}");
}

// The stored order is 1, 2, 3 and the expected one 3, 1, 2: order 1 comes first, order 3 next, and
// the subject without an order last. Being disabled does not hide a subject.
TEST_F(SubjectPage, ThePageListsEverySubjectInDisplayOrder) {
  put_config_json("subjects.json",
                  {{"subjects", {{{"id", 1}, {"name", "Üçüncü"}, {"order", 3}},
                                 {{"id", 2}, {"name", "Sırasız <b>"}, {"enabled", false}},
                                 {{"id", 3}, {"name", "Birinci"}, {"order", 1}, {"etl", {{{"id", "e1"}, {"name", "Ham"}}}},
                                  {"statistical_cards", {{{"title", "Ciro"}}}}}}}});
  web::TestResponse r = admin_->get("/manage_subjects");
  ASSERT_EQ(r.status(), 200) << r.body();
  const std::string html = r.body();
  const auto first = html.find("data-vx-subject-row=\"3\"");
  const auto second = html.find("data-vx-subject-row=\"1\"");
  const auto third = html.find("data-vx-subject-row=\"2\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The name holds markup on purpose: it must appear escaped and must not appear raw.
  EXPECT_NE(html.find("Sırasız &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("Sırasız <b>"), std::string::npos);
  EXPECT_NE(html.find("js/manage_subjects.js"), std::string::npos);

  // The sign-in outlives the reset, so the same client can ask again. With no subjects.json the
  // page still answers 200 and shows its empty state.
  reset_installation();
  r = admin_->get("/manage_subjects");
  ASSERT_EQ(r.status(), 200);
  EXPECT_NE(r.body().find("id=\"ms-empty\""), std::string::npos);
}

}  // namespace
}  // namespace vx::subjects
