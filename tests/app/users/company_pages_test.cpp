// The company profile store, its page and the logo upload, and the administrator dashboard.
#include "users_test_support.h"

#include "app/foundation/config_read_cache.h"
#include "app/foundation/config_store.h"
#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "app/users/admin_dashboard.h"
#include "app/users/company_profile.h"
#include "app/users/user_store.h"
#include "platform/os/files.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

namespace vx::users::testing {
namespace {

// Checks the company profile, the logo upload and the administrator dashboard, partly through a
// test client and partly by calling the store and counting functions directly. Tests plant
// configuration files and folders, act, and then compare the answer with what lies on disk. No
// users are saved by the fixture, so the built-in accounts are in force until a test writes
// users.json. The dashboard tests also change how long its results are kept; that setting belongs
// to the process and not to the fixture, so they set it back to two seconds at their end.
std::string text_of(const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); }

// Makes the missing folders and then a one-character file. The content is no real workbook, so the
// report counts below rest on names and places alone.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  os::atomic_write_file(path, "x");
}

class CompanyPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    app = make_users_app();
  }
  // Signs in as an administrator with a planted session; each call gives a separate client with
  // its own waiting messages.
  web::TestClient admin() {
    web::TestClient c(*app);
    sign_in_session(c, 1, "admin", "admin");
    return c;
  }
  std::unique_ptr<web::App> app;
};

TEST_F(CompanyPagesTest, ProfileStoreDefaultsAndSetupCheck) {
  // With no file on disk the store answers complete defaults, including a password policy, but no
  // report theme.
  EXPECT_EQ(load_company_profile(), Json({{"name", ""}, {"address", ""}, {"email", ""}, {"phone", ""},
                                          {"password_policy", {{"min_length", 6}, {"change_period_days", 90}}}}));
  put_config_json("company_profile.json", {{"email", " "}});
  EXPECT_EQ(load_company_profile()["password_policy"]["change_period_days"], 90);
  // The missing policy is filled in while loading; the file itself is not rewritten.
  EXPECT_FALSE(read_config_json("company_profile.json").contains("password_policy"));
  EXPECT_TRUE(is_setup_completed());  // blanks count; built-in accounts are users
  // An empty users.json means that there are no users, whereas a missing one brings the built-in
  // accounts. The same profile therefore no longer counts as a completed setup.
  put_config_json("users.json", Json::object());
  EXPECT_FALSE(is_setup_completed());

  // Without a customers file, or with a record that has no display_name, the code itself serves as
  // the name.
  EXPECT_EQ(get_customer_display_name("Velmora"), "Velmora");
  put_config_json("customers.json", {{"Velmora", {{"display_name", "Velmora Alüminyum"}}}, {"Bare", Json::object()}});
  EXPECT_EQ(get_customer_display_name("Velmora"), "Velmora Alüminyum");
  EXPECT_EQ(get_customer_display_name("Bare"), "Bare");
}

TEST_F(CompanyPagesTest, PageAccessAndSave) {
  web::TestClient anonymous(*app);
  EXPECT_EQ(anonymous.get("/company_profile").location(), "/login");
  // Someone not signed in is sent to the login page without a message; a signed-in user without
  // the role gets one.
  EXPECT_EQ(pending_flashes(anonymous), Json::array());
  web::TestClient user(*app);
  sign_in_session(user, 2, "ali", "user");
  EXPECT_EQ(user.post("/company_profile", web::TestRequestOptions{}).location(), "/dashboard");
  EXPECT_EQ(pending_flashes(user), Json::array({Json::array({"danger", text_of("common.unauthorized_access")})}));

  // The profile holds two entries the form does not know, active_plugins and package_store_url.
  // Saving must carry them over, so the form cannot simply replace the file.
  put_config_json("company_profile.json", {{"name", "Old"}, {"phone", "1"}, {"active_plugins", {"p1"}}, {"package_store_url", "u"}});
  web::TestClient client = admin();
  Json page = client.get("/company_profile").json();
  EXPECT_EQ(page["template"], "company_profile.html");
  EXPECT_EQ(page["context"]["profile"]["name"], "Old");
  EXPECT_FALSE(page["context"]["profile"].contains("report_theme"));

  // Numbers are read leniently: " 8 " becomes 8 and "+30" becomes 30. The phone is left out and
  // the colour is sent empty, to tell absent fields from empty ones.
  auto r = client.post("/company_profile", form({{"name", "Acme"}, {"email", "a@b.c"}, {"address", ""},
                                                 {"password_min_length", " 8 "}, {"password_change_period", "+30"},
                                                 {"primary_color", ""}}));
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/company_profile");
  EXPECT_EQ(pending_flashes(client), Json::array({Json::array({"success", text_of("company_profile.save_success")})}));
  Json stored = read_config_json("company_profile.json");
  // The absent phone turns from "1" to null, while the empty address stays an empty text. In the
  // theme the empty colour is kept as sent, and the absent font gets its default.
  EXPECT_EQ(stored, Json({{"name", "Acme"}, {"phone", nullptr}, {"active_plugins", {"p1"}}, {"package_store_url", "u"},
                          {"password_policy", {{"min_length", 8}, {"change_period_days", 30}}},
                          {"address", ""}, {"email", "a@b.c"},
                          {"report_theme", {{"primary_color", ""}, {"footer_text", ""}, {"font_family", "DejaVuSans"}}}}));

  client.post("/company_profile", form({{"name", "B"}}));
  stored = read_config_json("company_profile.json");
  // Absent numbers do not keep the stored 8 and 30 but go back to the defaults 6 and 90. The
  // absent colour gets its default too, where an empty one was kept above.
  EXPECT_EQ(stored["password_policy"], Json({{"min_length", 6}, {"change_period_days", 90}}));
  EXPECT_EQ(stored["report_theme"]["primary_color"], "#2c3e50");

  // Numbers that are not whole numbers in range, and oversized texts, are refused with a message
  // naming the field; the file stays as it was.
  struct Bad {
    const char* field;
    std::string value;
    std::string message;
  };
  // Builds the expected text from the translated label of the field and its upper limit, 128 for
  // the length and 3650 for the period in days; the lower limit is 1 for both.
  auto number_message = [](const std::string& field, int max) {
    return "“" + text_of("company_profile." + field) + "” 1 ile " + std::to_string(max) + " arasında bir tam sayı olmalıdır.";
  };
  // An empty number that is sent is refused, although an absent one takes the default. The row of
  // twenty nines does not fit into 64 bits, and the two long texts are one character over their
  // limits of 200 and 1000.
  const Bad bad_values[] = {
      {"password_min_length", "", number_message("password_min_length", 128)},
      {"password_min_length", "sekiz", number_message("password_min_length", 128)},
      {"password_min_length", "8.5", number_message("password_min_length", 128)},
      {"password_min_length", "0", number_message("password_min_length", 128)},
      {"password_min_length", "99999999999999999999", number_message("password_min_length", 128)},
      {"password_change_period", "-5", number_message("password_change_period", 3650)},
      {"password_change_period", "abc", number_message("password_change_period", 3650)},
      {"name", std::string(201, 'n'), "“" + text_of("company_profile.name") + "” en fazla 200 karakter olabilir."},
      {"footer_text", std::string(1001, 'f'), "“" + text_of("company_profile.footer_text") + "” en fazla 1000 karakter olabilir."},
  };
  for (const Bad& bad : bad_values) {
    // The value is cut to 20 characters, so a failure does not print a thousand letters.
    SCOPED_TRACE(std::string(bad.field) + "=" + bad.value.substr(0, 20));
    // The raw text is kept rather than the parsed JSON, so even a rewrite with equal values but
    // another layout would show.
    const std::string before = os::read_file(config_dir() / "company_profile.json");
    web::TestRequestOptions fields = form({{bad.field, bad.value}});
    // A valid name goes along with each bad field, except where the name is the field under test:
    // adding it there would send it twice.
    if (std::string(bad.field) != "name") fields.form->add("name", "C");
    auto refused = client.post("/company_profile", fields);
    EXPECT_EQ(refused.status(), 302);
    EXPECT_EQ(refused.location(), "/company_profile");
    // Just the latest message is compared, whatever is still waiting from earlier requests.
    EXPECT_EQ(pending_flashes(client).back(), Json::array({"danger", bad.message}));
    EXPECT_EQ(os::read_file(config_dir() / "company_profile.json"), before);
  }
  // Characters are counted, not bytes: 200 Turkish letters fit.
  std::string letters;
  // Each of these letters takes two bytes in UTF-8, so the name has 400 bytes and yet exactly the
  // 200 characters allowed.
  for (int i = 0; i < 200; ++i) letters += "ş";
  client.post("/company_profile", form({{"name", letters}}));
  EXPECT_EQ(read_config_json("company_profile.json")["name"], letters);
}

TEST_F(CompanyPagesTest, LogoUploadAnswers) {
  // Three uploads: a file under the wrong field name, the right field with an empty file name, and
  // one that is accepted.
  web::TestRequestOptions no_part;
  no_part.files.push_back({"other", "a.png", "data"});
  web::TestRequestOptions unnamed;
  unnamed.files.push_back({"logo", "", "data"});
  web::TestRequestOptions good;
  // These eight bytes are the PNG signature, by which the upload is recognised as an image. The
  // word added after them tells the first upload from the second.
  const std::string png = "\x89PNG\r\n\x1A\n";
  // The name sent has folders and another extension in it. Neither is used: the logo is stored
  // under its fixed name.
  good.files.push_back({"logo", "../../evil.svg", png + "first"});

  web::TestClient user(*app);
  sign_in_session(user, 2, "ali", "user");
  auto refused = user.post("/upload_logo", no_part);
  // The role is checked before the upload is looked at: the same request gets 400 from an
  // administrator.
  EXPECT_EQ(refused.status(), 401);
  EXPECT_EQ(refused.json(), Json({{"message", "Bu işlemi yalnızca bir yönetici yapabilir."}, {"success", false}}));

  web::TestClient client = admin();
  auto r1 = client.post("/upload_logo", no_part);
  EXPECT_EQ(r1.status(), 400);
  EXPECT_EQ(r1.json()["message"], "No file part");
  auto r2 = client.post("/upload_logo", unnamed);
  EXPECT_EQ(r2.status(), 400);
  EXPECT_EQ(r2.json()["message"], "No selected file");

  auto ok = client.post("/upload_logo", good);
  EXPECT_EQ(ok.status(), 200);
  EXPECT_EQ(ok.json(), Json({{"message", "Logo uploaded"}, {"success", true}, {"url", "/static/images/company_logo.png"}}));
  const fs::path logo = base_dir() / "static" / "images" / "company_logo.png";
  EXPECT_EQ(os::read_file(logo), png + "first");
  // The second upload overwrites the first, and the address stays the same.
  good.files[0].content = png + "second";
  EXPECT_EQ(client.post("/upload_logo", good).json()["url"], "/static/images/company_logo.png");
  EXPECT_EQ(os::read_file(logo), png + "second");
  // Two steps up from static/images lead to the base folder, so the file would be here if the name
  // sent had been followed.
  EXPECT_FALSE(fs::exists(base_dir() / "evil.svg"));
}

TEST_F(CompanyPagesTest, DashboardAccessCountsAndChecklist) {
  web::TestClient anonymous(*app);
  EXPECT_EQ(anonymous.get("/admin_dashboard").location(), "/login");
  web::TestClient user(*app);
  sign_in_session(user, 2, "ali", "user");
  EXPECT_EQ(user.get("/admin_dashboard").location(), "/dashboard");
  EXPECT_EQ(pending_flashes(user), Json::array({Json::array({"danger", text_of("common.unauthorized_access")})}));
  web::TestClient viewing = admin();
  // An administrator who views the site as a user is sent away like one, but without a message.
  // The mark is the number 1 here, not true.
  viewing.session_transaction([](web::Session& s) { s.set("view_as_user", 1); });
  EXPECT_EQ(viewing.get("/admin_dashboard").location(), "/dashboard");
  EXPECT_EQ(pending_flashes(viewing), Json::array());

  web::TestClient client = admin();
  Json page = client.get("/admin_dashboard").json();
  EXPECT_EQ(page["template"], "admin_dashboard.html");
  EXPECT_EQ(page["context"]["total_users"], 2);  // the built-in accounts
  EXPECT_EQ(page["context"]["total_reports"], 0);
  const Json all_open = {{"company", false}, {"subject", false}, {"datasource", false}, {"query", false},
                         {"etl", false},     {"chart", false},   {"dashboard", false}};
  EXPECT_EQ(compute_setup_status(), all_open);  // the keys in their order
  EXPECT_EQ(page["context"]["setup_status"].size(), 7u);
  for (const auto& [key, done] : page["context"]["setup_status"].items()) EXPECT_EQ(done, false) << key;

  // The tree is customer, year, month, file. The nine entries below lie at four depths, differ in
  // extension and letter case, and include a folder named like a file; four of them count.
  const fs::path data = base_dir() / "DataSet";
  touch(data / "cust" / "2024" / "05" / "a.xlsx");
  touch(data / "cust" / "2024" / "05" / "B.XLSX");
  touch(data / "cust" / "2024" / "05" / "c.xls");
  fs::create_directories(data / "cust" / "2024" / "05" / "folder.xls");
  touch(data / "cust" / "2024" / "05" / "d.xlsm");
  touch(data / "cust" / "2024" / "05" / "e.csv");
  touch(data / "cust" / "top.xlsx");
  touch(data / "cust" / "2024" / "05" / "deeper" / "f.xlsx");
  touch(data / "loose.xlsx");
  EXPECT_EQ(count_legacy_reports(base_dir()), 4);

  // Kept while the folders stand still; every change of a listed folder is counted afresh.
  set_admin_dashboard_cache_window(std::chrono::milliseconds(30));
  // The wait of 40 ms is longer than the window of 30 ms, so the last change of the folders lies
  // outside it when the next count is made.
  auto settled = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
  settled();
  // Asked twice after the wait, so that a result kept by the first call is also tried by the
  // second.
  EXPECT_EQ(count_legacy_reports(base_dir()), 4);
  EXPECT_EQ(count_legacy_reports(base_dir()), 4);
  // No wait comes between the new file and the count: a kept result must give way at once.
  touch(data / "cust" / "2024" / "05" / "g.xlsx");
  EXPECT_EQ(count_legacy_reports(base_dir()), 5);
  settled();
  EXPECT_EQ(count_legacy_reports(base_dir()), 5);
  // A rename changes neither the number of files nor their content, but the new extension makes
  // this one count, from 5 to 6.
  fs::rename(data / "cust" / "2024" / "05" / "e.csv", data / "cust" / "2024" / "05" / "e.xls");
  EXPECT_EQ(count_legacy_reports(base_dir()), 6);
  settled();
  // The report comes with a new customer, year and month folder, none of which existed at the last
  // count.
  touch(data / "other" / "2025" / "01" / "h.xlsx");
  EXPECT_EQ(count_legacy_reports(base_dir()), 7);
  settled();
  EXPECT_EQ(count_legacy_reports(base_dir()), 7);
  // Three changes in a row take away h.xlsx, g.xlsx and e.xls, so 7 goes back to 4.
  fs::remove_all(data / "other");
  fs::remove(data / "cust" / "2024" / "05" / "g.xlsx");
  fs::rename(data / "cust" / "2024" / "05" / "e.xls", data / "cust" / "2024" / "05" / "e.csv");
  EXPECT_EQ(count_legacy_reports(base_dir()), 4);
  settled();
  EXPECT_EQ(count_legacy_reports(base_dir()), 4);
  // The checklist below is kept between its files' changes as well.
  set_admin_dashboard_cache_window(std::chrono::nanoseconds(0));

  struct Case {
    const char* file;
    Json content;
    // The files of earlier rows stay, so each row lists all steps done up to then, not just its
    // own. Rows with the same list show content that does not finish a step: connections that are
    // an empty list, or a dashboard that is a template. Just the names are looked up here; the
    // values are not read.
    Json expected;  // the steps that are done
  } cases[] = {
      {"company_profile.json", {{"name", "A"}, {"email", ""}}, Json::object()},
      {"company_profile.json", {{"name", "A"}, {"email", " "}}, {{"company", true}}},
      {"subjects.json", {{"subjects", {{{"id", 1}, {"etl", {{{"id", "e"}}}}, {"queries", Json::array()}}}}},
       {{"company", true}, {"subject", true}, {"etl", true}}},
      {"db_config.json", {{"sqlite", {{"connections", Json::array()}}}}, {{"company", true}, {"subject", true}, {"etl", true}}},
      {"db_config.json", {{"sqlite", {{"connections", Json::array()}}}, {"pg", {{"connections", {{{"id", 1}}}}}}},
       {{"company", true}, {"subject", true}, {"etl", true}, {"datasource", true}}},
      {"charts_config.json", {{"charts", {{{"id", 1}}}}}, {{"company", true}, {"subject", true}, {"etl", true}, {"datasource", true}, {"chart", true}}},
      {"dashboards.json", {{{"id", 1}, {"is_template", true}}},
       {{"company", true}, {"subject", true}, {"etl", true}, {"datasource", true}, {"chart", true}}},
      {"dashboards.json", {{{"id", 1}, {"is_template", true}}, {{"id", 2}}},
       {{"company", true}, {"subject", true}, {"etl", true}, {"datasource", true}, {"chart", true}, {"dashboard", true}}},
  };
  for (const auto& c : cases) {
    put_config_json(c.file, c.content);
    // The second call may be answered from what the first one kept and has to agree with it.
    for (int again = 0; again < 2; ++again) {
      Json status = compute_setup_status();
      // All steps in the answer are checked, so one wrongly reported as done fails as well as one
      // that is missing.
      for (const auto& [key, done] : status.items())
        EXPECT_EQ(done.get<bool>(), c.expected.contains(key)) << c.file << " " << c.content.dump() << " " << key;
    }
  }
  // The page shows the same number as the direct count: the four reports are still in place.
  EXPECT_EQ(client.get("/admin_dashboard").json()["context"]["total_reports"], 4);
  // A file removed reads its defaults again.
  fs::remove(fs::path(foundation::get_config_path("dashboards.json")));
  EXPECT_EQ(compute_setup_status()["dashboard"], false);
  // Later tests in the same process would otherwise run with the window of zero.
  set_admin_dashboard_cache_window(std::chrono::seconds(2));
}

// Within a request each file's identity is taken once (config_read_cache.h): the kept checklist
// still answers every write of the process at once, and another process's at the next request.
TEST_F(CompanyPagesTest, ChecklistWithinARequestSeesEveryWriteOfTheProcess) {
  set_admin_dashboard_cache_window(std::chrono::nanoseconds(0));  // kept by identity alone
  // Start and end of a request are tied to a block, so the request also ends when a failed ASSERT
  // leaves the test early.
  struct RequestScope {
    RequestScope() { foundation::begin_request_file_memo(); }
    ~RequestScope() { foundation::end_request_file_memo(); }
  };
  {
    RequestScope request;
    EXPECT_EQ(compute_setup_status()["subject"], false);
    // Repeated so that a result is already kept, and the file's identity already taken, when the
    // write below comes.
    EXPECT_EQ(compute_setup_status()["subject"], false);
    ASSERT_TRUE(foundation::save_config_json("subjects.json", {{"subjects", {{{"id", 1}}}}}));
    EXPECT_EQ(compute_setup_status()["subject"], true) << "the request's own write";
    // This thread takes no part in the request opened above. It is joined before the check, so its
    // write is finished by then.
    std::thread([] { ASSERT_TRUE(foundation::save_config_json("charts_config.json", {{"charts", {{{"id", 1}}}}})); })
        .join();
    EXPECT_EQ(compute_setup_status()["chart"], true) << "another thread's write";
  }
  put_config_json("db_config.json", {{"pg", {{"connections", {{{"id", 1}}}}}}});  // as another process writes
  {
    RequestScope request;
    // The file was written between the two blocks, outside any request, and the new request takes
    // its identity afresh.
    EXPECT_EQ(compute_setup_status()["datasource"], true) << "another process's write, at the next request";
  }
  set_admin_dashboard_cache_window(std::chrono::seconds(2));
}

}  // namespace
}  // namespace vx::users::testing
