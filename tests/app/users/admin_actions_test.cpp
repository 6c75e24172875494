// User administration, password change and the lock screen through the test client, and
// users.json under 32 concurrent writers.
#include "users_test_support.h"

#include "app/foundation/languages.h"
#include "app/users/local_dates.h"
#include "app/users/user_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace vx::users::testing {
namespace {

// Sends requests for user administration, password change and the lock screen through a test
// client, then reads users.json or the session back, so the answer and its stored effect are
// checked together. The fixture gives each test a fresh store with one administrator, boss, and
// one user, ali; sessions are planted directly, without going through the login page. Texts are
// compared in Turkish unless a test switches the session's language, some looked up by key through
// the helper here and some written out. Tests that walk a table run its rows in order on one
// store, so later rows depend on earlier ones.
std::string text_of(const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); }

class AdminActionsTest : public ::testing::Test {
 protected:
  // The store is saved last, after the reset and the app are in place. Tests delete, demote and
  // rename these two accounts freely, because the next test starts from this state again.
  void SetUp() override {
    reset_installation();
    app = make_users_app();
    // The ids matter: boss holds the highest one, 7, so the first user a test adds gets 8. The old
    // date of ali's last password change makes it visible whether an action renewed it.
    ASSERT_TRUE(save_users({{"boss", {{"id", 7}, {"password", "boss-pw"}, {"role", "admin"}, {"allowed_subjects", {"3"}}}},
                            {"ali", {{"id", 2}, {"password", "ali-pw"}, {"role", "user"}, {"favorites", {"c1"}},
                                     {"allowed_subjects", {"1", "2"}}, {"last_password_change", "2020-01-01"}}}}));
  }
  // The id and code planted in the session match the stored record of boss. Each call gives a new
  // client with this sign-in.
  web::TestClient admin_client() {
    web::TestClient c(*app);
    sign_in_session(c, 7, "boss", "admin");
    return c;
  }
  std::unique_ptr<web::App> app;
};

TEST_F(AdminActionsTest, OnlySignedInAdministratorsReachThePageAndTheActions) {
  for (const char* path : {"/user_management", "/add_user", "/update_user", "/delete_user"}) {
    web::TestClient anonymous(*app);
    // The page is fetched with GET and the three actions are sent with POST, so one loop covers
    // both kinds of address.
    auto r = std::string(path) == "/user_management" ? anonymous.get(path) : anonymous.post(path, form({{"user_key", "ali"}}));
    EXPECT_EQ(r.status(), 302) << path;
    EXPECT_EQ(r.location(), "/login") << path;

    web::TestClient user(*app);
    sign_in_session(user, 2, "ali", "user");
    // A signed-in user without the role is refused in two ways: the page redirects and leaves a
    // message for the next page, while an action answers JSON with status 200 and success false.
    if (std::string(path) == "/user_management") {
      auto page = user.get(path);
      EXPECT_EQ(page.location(), "/dashboard");
      EXPECT_EQ(pending_flashes(user), Json::array({Json::array({"danger", text_of("common.unauthorized_access")})}));
    } else {
      // The form carries the fields of all three actions at once, so the refusal can only come
      // from the role and not from a missing field.
      auto answer = user.post(path, form({{"user_key", "ali"}, {"customer_code", "x"}, {"customer_display_name", "x"},
                                          {"password", "x"}}));
      EXPECT_EQ(answer.status(), 200);
      EXPECT_EQ(answer.json(), Json({{"message", text_of("user_management.error_unauthorized")}, {"success", false}}));
    }
  }
  // Two records are left after all the refused posts: an add that went through would make three, a
  // delete would leave one.
  EXPECT_EQ(read_config_json("users.json").size(), 2u);

  web::TestClient admin = admin_client();
  admin.session_transaction([](web::Session& s) { s.set("view_as_user", true); });  // does not matter here
  Json page = admin.get("/user_management").json();
  EXPECT_EQ(page["template"], "user_management.html");
  EXPECT_EQ(page["context"]["users"]["ali"]["favorites"], Json({"c1"}));
  // The page is given the user records, but the password entry must be taken out of each one
  // first.
  for (const auto& [code, record] : page["context"]["users"].items()) EXPECT_FALSE(record.contains("password"));
  EXPECT_EQ(page["context"]["subjects"], Json::array());
}

TEST_F(AdminActionsTest, ActionsAnswerTheirMessagesAndChangeTheStoreAsTold) {
  // The rows build on each other. "Ali" is added beside "ali", gets id 8 and is deleted by the
  // last row; "zeynep" follows with id 9. Moving or removing a row changes the ids and the final
  // store checked below the loop.
  struct Case {
    const char* path;
    // Pairs in a vector rather than a map, since a name may come twice: the zeynep row sends
    // allowed_subjects once for each subject.
    std::vector<std::pair<std::string, std::string>> fields;
    const char* key;
    bool success;
  } cases[] = {
      {"/add_user", {{"customer_code", "zeynep"}, {"customer_display_name", "Zeynep"}}, "user_management.error_missing_fields", false},
      {"/add_user", {{"customer_code", "ali"}, {"customer_display_name", "A"}, {"password", "p"}}, "user_management.error_user_exists", false},
      {"/add_user", {{"customer_code", "Ali"}, {"customer_display_name", "Büyük Ali"}, {"password", "p"}}, "user_management.success_add", true},
      {"/add_user", {{"customer_code", "zeynep"}, {"customer_display_name", "Zeynep"}, {"password", "z-pw"}, {"email", "z@x.y"},
                     {"role", "admin"}, {"allowed_subjects", "5"}, {"allowed_subjects", "uuid-1"}}, "user_management.success_add", true},
      {"/update_user", {{"user_key", "ali"}}, "user_management.error_missing_fields", false},
      {"/update_user", {{"user_key", "nobody"}, {"customer_display_name", "N"}}, "user_management.error_user_not_found", false},
      {"/update_user", {{"user_key", "ali"}, {"customer_display_name", "Ali Veli"}, {"password", ""}, {"role", ""}}, "user_management.success_update", true},
      {"/update_user", {{"user_key", "boss"}, {"customer_display_name", "Boss"}, {"role", "admin"}}, "user_management.success_update", true},
      {"/delete_user", {}, "user_management.error_missing_fields", false},
      {"/delete_user", {{"user_key", "nobody"}}, "user_management.error_user_not_found", false},
      {"/delete_user", {{"user_key", "boss"}}, "user_management.error_admin_delete", false},
      {"/delete_user", {{"user_key", "Ali"}}, "user_management.success_delete", true},
  };
  web::TestClient admin = admin_client();
  for (const auto& c : cases) {
    const Json before = read_config_json("users.json");
    web::TestRequestOptions options;
    // The form is set before the loop fills it, so the row without fields still posts a form, just
    // an empty one.
    options.form = web::MultiDict{};
    for (const auto& [k, v] : c.fields) options.form->add(k, v);
    auto r = admin.post(c.path, options);
    // Refusals answer 200 too; a caller learns the outcome from "success", not from the status.
    EXPECT_EQ(r.status(), 200) << c.path;
    EXPECT_EQ(r.json(), Json({{"message", text_of(c.key)}, {"success", c.success}})) << c.path << " " << c.key;
    // A refused action must leave the whole store equal to the copy taken before the request, not
    // just the user it named.
    if (!c.success) {
      EXPECT_EQ(read_config_json("users.json"), before) << c.key;
    }
  }
  Json users = read_config_json("users.json");
  // Codes are compared with their letter case: deleting "Ali" removes that record, while "ali" is
  // still there for the checks further down.
  EXPECT_FALSE(users.contains("Ali"));
  const Json& z = users["zeynep"];
  EXPECT_EQ(z["id"], 9);  // the first added user got 8
  // The customer code is both the key of the record and its customer_name.
  EXPECT_EQ(z["customer_name"], "zeynep");
  EXPECT_EQ(z["email"], "z@x.y");
  EXPECT_EQ(z["role"], "admin");
  // Repeated form fields become one list in the order sent, and "5" stays a text rather than
  // turning into a number.
  EXPECT_EQ(z["allowed_subjects"], Json({"5", "uuid-1"}));
  EXPECT_EQ(z["last_password_change"], local_today());
  // The time is matched by its shape, with or without a six-digit fraction, because its value
  // differs on each run.
  EXPECT_THAT(z["created_at"].get<std::string>(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}(\\.[0-9]{6})?"));
  EXPECT_TRUE(verify_user_password(z, "z-pw"));
  // The password was posted as plain text and is stored as a scrypt hash, which the check above
  // can still verify.
  EXPECT_THAT(z["password"].get<std::string>(), ::testing::StartsWith("scrypt:"));

  const Json& ali = users["ali"];  // empty password and role keep both; no email field sets null
  EXPECT_EQ(ali["display_name"], "Ali Veli");
  EXPECT_TRUE(verify_user_password(ali, "ali-pw"));
  // An empty password field is no password change, so the date stays as it was seeded.
  EXPECT_EQ(ali["last_password_change"], "2020-01-01");
  EXPECT_EQ(ali["role"], "user");
  EXPECT_TRUE(ali["email"].is_null());
  // This form had no allowed_subjects and an empty role, and the list stays. Sending the role
  // "user" without the field empties it, as the next test shows.
  EXPECT_EQ(ali["allowed_subjects"], Json({"1", "2"}));
  EXPECT_EQ(ali["favorites"], Json({"c1"}));
  EXPECT_EQ(users["boss"]["allowed_subjects"], Json({"3"}));  // role admin without the field keeps it
}

TEST_F(AdminActionsTest, UpdateRulesForSubjectsRoleAndPassword) {
  web::TestClient admin = admin_client();
  auto post = [&](std::vector<std::pair<std::string, std::string>> fields) {
    return admin.post("/update_user", form(fields)).json();
  };
  // The role "user" is named and no subject is sent, which means no subject is allowed: the seeded
  // list of "1" and "2" becomes empty.
  post({{"user_key", "ali"}, {"customer_display_name", "Ali"}, {"role", "user"}});
  EXPECT_EQ(read_config_json("users.json")["ali"]["allowed_subjects"], Json::array());
  // Here the role is left out, yet the subjects that are sent still replace the list.
  post({{"user_key", "ali"}, {"customer_display_name", "Ali"}, {"password", "x"}, {"allowed_subjects", "4"}});
  Json ali = read_config_json("users.json")["ali"];
  EXPECT_EQ(ali["allowed_subjects"], Json({"4"}));
  EXPECT_TRUE(verify_user_password(ali, "x"));  // one character: no policy here
  EXPECT_EQ(ali["last_password_change"], local_today());
  // Demoted, an administrator can be deleted; the last one is never demoted.
  EXPECT_EQ(post({{"user_key", "boss"}, {"customer_display_name", "Boss"}, {"role", "user"}})["message"],
            text_of("user_management.error_last_admin"));
  EXPECT_EQ(read_config_json("users.json")["boss"]["role"], "admin");
  // The order counts: ali becomes an administrator first, so boss is no longer the last one and
  // the demotion refused a moment ago goes through.
  post({{"user_key", "ali"}, {"customer_display_name", "Ali"}, {"role", "admin"}});
  post({{"user_key", "boss"}, {"customer_display_name", "Boss"}, {"role", "user"}});
  // As an administrator boss could not be deleted in the test before; with the role "user" the
  // same request succeeds.
  EXPECT_TRUE(admin.post("/delete_user", form({{"user_key", "boss"}})).json()["success"]);
}

// The order is: all fields filled, new passwords equal, length, old password. Most rows break a
// later rule as well, to show which one answers first: "1234567" confirmed by "x" is also one
// character short of 8, but the mismatch is reported, and a wrong old password goes unmentioned
// while the new one is too short.
TEST_F(AdminActionsTest, PasswordChangeChecksInTheirOrder) {
  put_config_json("company_profile.json", {{"email", "a@b.c"}, {"password_policy", {{"min_length", 8}}}});
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string message;
  } cases[] = {
      {{{"old_password", "ali-pw"}, {"new_password", "12345678"}}, "Tüm alanları doldurun"},
      {{{"old_password", "ali-pw"}, {"new_password", "1234567"}, {"confirm_password", "x"}}, "Yeni şifreler eşleşmiyor"},
      {{{"old_password", "wrong"}, {"new_password", "1234567"}, {"confirm_password", "1234567"}}, "Şifre en az 8 karakter olmalıdır"},
      {{{"old_password", "wrong"}, {"new_password", "12345678"}, {"confirm_password", "12345678"}}, "Eski şifre hatalı"},
      {{{"old_password", "ali-pw"}, {"new_password", "şğüöçıİŞ"}, {"confirm_password", "şğüöçıİŞ"}}, "Şifreniz başarıyla değiştirildi"},
  };
  web::TestClient user(*app);
  sign_in_session(user, 2, "ali", "user");
  // The mark of an expired password is planted by hand. The loop expects it to survive each
  // refusal and to be gone after the one successful change.
  user.session_transaction([](web::Session& s) { s.set("password_expired", true); });
  for (const auto& c : cases) {
    const Json before = read_config_json("users.json");
    web::TestRequestOptions options;
    options.form = web::MultiDict{};
    for (const auto& [k, v] : c.fields) options.form->add(k, v);
    auto r = user.post("/change_password", options);
    EXPECT_EQ(r.status(), 200);
    // Success is told from the expected message, so the success text in the table and the one here
    // have to stay the same.
    const bool success = c.message == "Şifreniz başarıyla değiştirildi";
    EXPECT_EQ(r.json(), Json({{"message", c.message}, {"success", success}}));
    EXPECT_EQ(user.session().contains("password_expired"), !success);
    if (!success) {
      EXPECT_EQ(read_config_json("users.json"), before);
    }
  }
  Json ali = read_config_json("users.json")["ali"];
  EXPECT_TRUE(verify_user_password(ali, "şğüöçıİŞ"));
  EXPECT_EQ(ali["last_password_change"], local_today());
  // The change touched the record of the signed-in user alone; the password of boss still
  // verifies.
  EXPECT_TRUE(verify_user_password(read_config_json("users.json")["boss"], "boss-pw"));

  web::TestClient anonymous(*app);
  // Even an empty form gets the sign-in message rather than the one about missing fields, so the
  // sign-in is checked first.
  EXPECT_EQ(anonymous.post("/change_password", form({})).json()["message"], "Oturum açmanız gerekiyor");
  web::TestClient ghost(*app);
  // No record has this id or code. The passwords sent match and have eight characters, so the
  // request passes the earlier checks and reaches the search for the user.
  sign_in_session(ghost, 99, "ghost", "user");
  auto r = ghost.post("/change_password", form({{"old_password", "a"}, {"new_password", "abcdefgh"}, {"confirm_password", "abcdefgh"}}));
  EXPECT_EQ(r.json()["message"], "Kullanıcı bulunamadı");

  // The refusals are in the reader's language: an English session reads them in English.
  const std::pair<std::vector<std::pair<std::string, std::string>>, const char*> english[] = {
      {{{"old_password", "x"}}, "Fill in every field"},
      {{{"old_password", "x"}, {"new_password", "abcdefgh"}, {"confirm_password", "y"}}, "The new passwords do not match"},
      {{{"old_password", "x"}, {"new_password", "abc"}, {"confirm_password", "abc"}},
       "The password must be at least 8 characters long"},
      {{{"old_password", "x"}, {"new_password", "abcdefgh"}, {"confirm_password", "abcdefgh"}}, "The current password is wrong"},
  };
  // The language is read from the session. The old password "x" is wrong for ali, which the last
  // English row needs.
  user.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  for (const auto& [fields, message] : english)
    EXPECT_EQ(user.post("/change_password", form(fields)).json()["message"], message);
  ghost.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_EQ(ghost.post("/change_password", form({{"old_password", "a"}, {"new_password", "abcdefgh"}, {"confirm_password", "abcdefgh"}}))
                .json()["message"],
            "User not found");
  // Back to Turkish, because the length messages below are expected in that language.
  user.session_transaction([](web::Session& s) { s.set("lang", "tr"); });

  // Without min_length in the policy, or without a policy, the length is 6.
  for (const Json& profile : {Json{{"password_policy", Json::object()}}, Json{{"email", "a@b.c"}}}) {
    put_config_json("company_profile.json", profile);
    // Five characters are one too few for the length of 6. The old password is wrong too, but the
    // length is checked before it.
    auto short_one = user.post("/change_password", form({{"old_password", "x"}, {"new_password", "12345"}, {"confirm_password", "12345"}}));
    EXPECT_EQ(short_one.json()["message"], "Şifre en az 6 karakter olmalıdır");
  }
}

TEST_F(AdminActionsTest, LockScreenEndpoints) {
  web::TestClient anonymous(*app);
  EXPECT_EQ(anonymous.post("/api/lock_session").json(), Json({{"message", "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."}, {"success", false}}));
  // A refused lock leaves nothing in the session, not even a lock mark.
  EXPECT_EQ(anonymous.session(), Json::object());
  EXPECT_EQ(anonymous.post("/api/unlock_session", form({{"password", "x"}})).json()["message"], "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın.");
  web::TestRequestOptions json_body;
  json_body.json = Json{{"password", "x"}};
  auto expired = anonymous.post("/api/verify_password", json_body);
  EXPECT_EQ(expired.status(), 401);
  EXPECT_EQ(expired.json()["message"], "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın.");

  web::TestClient user(*app);
  // The session gets just an id and a code, with no name. That is why the lock screen falls back
  // to "User" as the name it shows.
  user.session_transaction([](web::Session& s) {
    s.set("user_id", 2);
    s.set("user_code", "ali");
  });
  EXPECT_EQ(user.post("/api/lock_session").json(), Json({{"success", true}}));
  EXPECT_EQ(user.session()["locked"], true);
  EXPECT_EQ(user.session()["locked_user_name"], "User");

  // A wrong password and a missing one get the same answer, and both leave the session locked.
  for (const auto& fields : {form({{"password", "wrong"}}), form({})}) {
    auto r = user.post("/api/unlock_session", fields);
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.json(), Json({{"message", "Şifre hatalı."}, {"success", false}}));
    EXPECT_EQ(user.session()["locked"], true);
  }
  json_body.json = Json{{"password", "ali-pw"}};
  EXPECT_EQ(user.post("/api/verify_password", json_body).json(), Json({{"success", true}}));
  EXPECT_EQ(user.session()["locked"], true);  // a re-check never unlocks
  json_body.json = Json{{"password", "nope"}};
  EXPECT_EQ(user.post("/api/verify_password", json_body).json()["message"], "Şifre hatalı.");
  // An empty password counts as a malformed request: status 400 and no message, unlike a wrong
  // one.
  json_body.json = Json{{"password", ""}};
  auto empty = user.post("/api/verify_password", json_body);
  EXPECT_EQ(empty.status(), 400);
  EXPECT_EQ(empty.json(), Json({{"success", false}}));
  // This endpoint takes JSON only; a form is refused with 415 even though its password is right.
  EXPECT_EQ(user.post("/api/verify_password", form({{"password", "ali-pw"}})).status(), 415);

  auto ok = user.post("/api/unlock_session", form({{"password", "ali-pw"}}));
  EXPECT_EQ(ok.json(), Json({{"success", true}}));
  // Unlocking sets the mark to false instead of removing it, while the stored name is removed.
  EXPECT_EQ(user.session()["locked"], false);
  EXPECT_FALSE(user.session().contains("locked_user_name"));

  // A deleted user can neither unlock nor pass the re-check.
  user.post("/api/lock_session");
  // The session outlives the record. The password that unlocked a moment ago now gets the answer
  // given for a wrong one.
  ASSERT_TRUE(update_users([](Json& users) { users.erase("ali"); }));
  EXPECT_EQ(user.post("/api/unlock_session", form({{"password", "ali-pw"}})).json()["message"], "Şifre hatalı.");
  json_body.json = Json{{"password", "ali-pw"}};
  EXPECT_EQ(user.post("/api/verify_password", json_body).json()["message"], "Şifre hatalı.");
}

TEST_F(AdminActionsTest, ThirtyTwoConcurrentWritersLoseNoChange) {
  // Even on purpose: half of the threads add a user, the other half change a password.
  constexpr int kThreads = 32;
  Json seed = read_config_json("users.json");
  // Sixteen users, old0 to old15 with ids 100 to 115, are stored up front, so each password change
  // has a record of its own.
  for (int i = 0; i < kThreads / 2; ++i)
    seed["old" + std::to_string(i)] = {{"id", 100 + i}, {"password", hash_user_password("start")}};
  ASSERT_TRUE(save_users(seed));

  std::vector<std::thread> threads;
  // The list gets its full size before the threads start. Each thread writes to its own place in
  // it, so no lock is needed and nothing is moved while they run.
  std::vector<Json> answers(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The app is shared by all threads, but each has its own client and so its own session.
      web::TestClient client(*app);
      // Threads are paired by halving the number: thread 6 adds new3 and thread 7 changes the
      // password of old3.
      const int i = t / 2;
      if (t % 2 == 0) {
        sign_in_session(client, 7, "boss", "admin");
        answers[t] = client.post("/add_user", form({{"customer_code", "new" + std::to_string(i)},
                                                    {"customer_display_name", "N"}, {"password", "pw" + std::to_string(i)}}))
                         .json();
      } else {
        sign_in_session(client, 100 + i, "old" + std::to_string(i), "user");
        const std::string next = "changed-" + std::to_string(i);
        answers[t] = client.post("/change_password", form({{"old_password", "start"}, {"new_password", next},
                                                           {"confirm_password", next}}))
                         .json();
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& a : answers) EXPECT_EQ(a["success"], true) << a.dump();

  Json users = read_config_json("users.json");
  // Two seeded users, sixteen old and sixteen new ones make 34. A writer that saved over another's
  // addition would leave fewer.
  EXPECT_EQ(users.size(), 2u + kThreads);
  std::set<std::int64_t> ids;
  for (const auto& [code, record] : users.items()) ids.insert(record["id"].get<std::int64_t>());
  EXPECT_EQ(ids.size(), users.size());  // every added user got its own id
  // The count alone would miss a lost password change, so both the added and the changed passwords
  // are verified.
  for (int i = 0; i < kThreads / 2; ++i) {
    EXPECT_TRUE(verify_user_password(users["new" + std::to_string(i)], "pw" + std::to_string(i)));
    EXPECT_TRUE(verify_user_password(users["old" + std::to_string(i)], "changed-" + std::to_string(i)));
  }
}

}  // namespace
}  // namespace vx::users::testing
