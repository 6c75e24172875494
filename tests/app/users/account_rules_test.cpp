// Rules that keep accounts safe beyond the sign-in itself: user ids are never given twice,
// password work runs on bounded slots, wrongly typed JSON is a client error, the company logo is
// typed by its bytes, and the user files are readable by the server's account alone.
#include "users_test_support.h"

#include "app/foundation/config_read_cache.h"
#include "app/foundation/languages.h"
#include "app/users/logo_type.h"
#include "app/users/password_hash.h"
#include "app/users/session_registry.h"
#include "app/users/user_store.h"
#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

namespace vx::users::testing {
namespace {

class AccountRules : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    app = make_users_app();
    ASSERT_TRUE(save_users({{"boss", {{"id", 1}, {"password", "boss-pw"}, {"role", "admin"}}},
                            {"newest", {{"id", 7}, {"password", "n-pw"}, {"role", "user"}}}}));
  }
  web::TestClient admin() {
    web::TestClient c(*app);
    sign_in_session(c, 1, "boss", "admin");
    return c;
  }
  Json add(web::TestClient& c, const std::string& code) {
    return c.post("/add_user", form({{"customer_code", code}, {"customer_display_name", code}, {"password", "pw"}})).json();
  }
  std::unique_ptr<web::App> app;
};

TEST_F(AccountRules, AnIdOnceGivenIsNeverGivenAgain) {
  web::TestClient c = admin();
  // The newest user of a store written before ids were remembered is deleted: its id stays taken.
  ASSERT_TRUE(c.post("/delete_user", form({{"user_key", "newest"}})).json()["success"]);
  ASSERT_TRUE(add(c, "first")["success"]);
  EXPECT_EQ(load_users()["first"]["id"], 8);
  ASSERT_TRUE(c.post("/delete_user", form({{"user_key", "first"}})).json()["success"]);
  ASSERT_TRUE(add(c, "second")["success"]);
  EXPECT_EQ(load_users()["second"]["id"], 9);
  ASSERT_TRUE(c.post("/delete_user", form({{"user_key", "second"}})).json()["success"]);
  ASSERT_TRUE(add(c, "second")["success"]) << "the same code comes back under a new id";
  EXPECT_EQ(load_users()["second"]["id"], 10);
  EXPECT_EQ(last_user_id(), 10);
}

TEST_F(AccountRules, TheLastAdministratorKeepsTheRole) {
  web::TestClient c = admin();
  const std::string refusal = foundation::get_translator("tr")("user_management.error_last_admin").get<std::string>();
  for (const char* role : {"user", "viewer"}) {
    Json r = c.post("/update_user", form({{"user_key", "boss"}, {"customer_display_name", "B"}, {"role", role}})).json();
    EXPECT_EQ(r, Json({{"message", refusal}, {"success", false}})) << role;
  }
  EXPECT_EQ(load_users()["boss"]["display_name"], Json()) << "a refused change changes nothing";
  EXPECT_FALSE(c.post("/delete_user", form({{"user_key", "boss"}})).json()["success"]);
  EXPECT_EQ(load_users()["boss"]["role"], "admin");
}

TEST(PasswordWork, RunsOnBoundedSlots) {
  // Many sign-ins at once never hash on more slots than there are.
  const std::string hash = hash_password_scrypt("password");
  std::vector<std::thread> threads;
  for (int i = 0; i < 24; ++i) threads.emplace_back([&] { check_password_hash(hash, "password"); });
  for (auto& t : threads) t.join();
  EXPECT_GE(password_work_slots(), 1u);
  EXPECT_LE(password_work_slots(), 4u);
  EXPECT_LE(password_work_stats().most_at_once, password_work_slots());
}

TEST_F(AccountRules, AJsonBodyThatIsNoObjectIsAClientError) {
  web::TestClient c(*app);
  sign_in_session(c, 7, "newest", "user");
  for (const char* body : {"[1]", "\"x\"", "null", "3"}) {
    web::TestRequestOptions options;
    options.body = body;
    options.content_type = "application/json";
    web::TestResponse r = c.post("/api/verify_password", options);
    EXPECT_EQ(r.status(), 400) << body;
  }
}

TEST(LogoType, TheBytesTellTheType) {
  struct Case {
    std::string bytes;
    const char* type;  // "" when refused
  } cases[] = {
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF", "image/jpeg"},
      {"GIF89a\x01\0", "image/gif"},
      {"GIF87a\x01\0", "image/gif"},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- logo -->\n<!DOCTYPE svg>\n<svg>", "image/svg+xml"},
      {"<html><script>alert(1)</script></html>", ""},
      {"<svgfoo>", ""},
      {"RIFF\x24\0\0\0WAVEfmt ", ""},
      {"\x89PNG", ""},
      {"", ""},
      {"plain text", ""},
  };
  for (const Case& c : cases) {
    std::optional<ImageType> t = image_type_of(c.bytes);
    EXPECT_EQ(t ? t->mimetype : "", c.type) << c.bytes;
    if (t) {
      EXPECT_EQ(t->svg, std::string(c.type) == "image/svg+xml");
    }
  }
}

TEST_F(AccountRules, OnlyImagesAreTakenAsTheLogo) {
  web::TestClient c = admin();
  const fs::path logo = base_dir() / "static" / "images" / "company_logo.png";
  auto upload = [&](const std::string& name, const std::string& content) {
    web::TestRequestOptions o;
    o.files.push_back({"logo", name, content, "image/png"});
    return c.post("/upload_logo", o);
  };
  ASSERT_EQ(upload("logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>").status(), 200);
  for (const char* refused : {"<html><script>alert(1)</script></html>", "MZ\x90\0", "just text"}) {
    web::TestResponse r = upload("logo.png", refused);
    EXPECT_EQ(r.status(), 400) << refused;
    EXPECT_EQ(r.json()["message"], "Unsupported file type: the logo must be a PNG, JPEG, GIF, WebP or SVG image");
  }
  EXPECT_EQ(os::read_file(logo), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << "a refused upload keeps the logo";
}

TEST_F(AccountRules, UserFilesAreOwnerOnly) {
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(config_dir() / "users.json"), 0600u);
  ASSERT_TRUE(end_session("0123456789abcdef", std::chrono::seconds(60)));
  EXPECT_EQ(mode(config_dir() / "users_state.json"), 0600u);
  // A file an older version left readable by everyone is tightened at start and stays so.
  fs::permissions(config_dir() / "users.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  protect_user_files();
  EXPECT_EQ(mode(config_dir() / "users.json"), 0600u);
  update_users([](Json& users) { users["boss"]["display_name"] = "Boss"; });
  EXPECT_EQ(mode(config_dir() / "users.json"), 0600u);
  EXPECT_TRUE(session_ended("0123456789abcdef"));
  EXPECT_FALSE(session_ended("fedcba9876543210"));
}

// The ended sessions are kept in memory and read again when they change: a sign-out of this
// process and a file written by another are seen by a request thread that checked before, as by
// any other thread.
TEST_F(AccountRules, AnEndedSessionIsSeenByThreadsThatCheckedBefore) {
  const std::string signed_out = "0123456789abcdef", written = "00112233445566778899", kept = "fedcba9876543210";
  std::promise<void> checked, changed;
  std::promise<std::pair<bool, bool>> seen_after;
  std::thread request_thread([&] {
    const bool before = session_ended(signed_out) || session_ended(written) || session_ended(kept);
    checked.set_value();
    changed.get_future().wait();
    // The file's identity is taken at most once a second: another process's write shows within it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!session_ended(written) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    seen_after.set_value({!before && session_ended(signed_out) && session_ended(written), session_ended(kept)});
  });
  checked.get_future().wait();
  // The sign-out's own request: the file's identity it took first stands for the whole request.
  foundation::begin_request_file_memo();
  EXPECT_FALSE(session_ended(signed_out));
  ASSERT_TRUE(end_session(signed_out, std::chrono::seconds(60)));
  EXPECT_TRUE(session_ended(signed_out));
  foundation::end_request_file_memo();
  Json state = Json::parse(os::read_file(config_dir() / "users_state.json"));
  state["ended_sessions"][written] = 4102444800;  // 2100
  os::atomic_write_file(config_dir() / "users_state.json", state.dump());
  changed.set_value();
  const auto [ended, kept_ended] = seen_after.get_future().get();
  request_thread.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(kept_ended);
  EXPECT_TRUE(session_ended(written));
}

}  // namespace
}  // namespace vx::users::testing
