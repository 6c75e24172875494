// The user store without HTTP: built-in accounts and the initial administrator password, loads
// and saves, and the stored password forms.
#include "users_test_support.h"

#include "app/foundation/directories.h"
#include "app/foundation/stored_secrets.h"
#include "app/users/password_hash.h"
#include "app/users/user_store.h"
#include "platform/os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace vx::users::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Exercises the user store and the password functions directly, against files in a temporary
// configuration directory. The fixture tests begin from an emptied installation, arrange it
// through environment variables and configuration files, and compare what loading returns with
// what is on disk. The password hash tests need no installation, since they verify records built
// in memory. Both groups share the process-wide scrypt cost that the test environment lowers, so a
// test that changes the cost has to put it back.
class UserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_installation(); }
  // reset_installation leaves the defaults directory alone, so it is removed here. A defaults file
  // that stayed behind would be loaded by a later test that expects the built-in accounts. The
  // error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::path(foundation::directories().DEFAULTS_DIR), ec);
  }
};

TEST_F(UserStoreTest, WithoutFileTheBuiltInAccountsComeFreshOnEveryLoad) {
  // Must be set before the load, which takes the administrator's password from it. With a password
  // given, no generated password file appears, as the last check of this block confirms.
  setenv("VEXORANT_INITIAL_ADMIN_PASSWORD", "first-admin", 1);
  Json users = load_users();
  ASSERT_EQ(users.size(), 2u);
  std::vector<std::string> admin_keys;
  for (const auto& [k, v] : users["admin"].items()) admin_keys.push_back(k);
  // The expected list is not alphabetical, so this pins the order in which the keys are kept as
  // well as their names.
  EXPECT_EQ(admin_keys, (std::vector<std::string>{"id", "customer_name", "display_name", "password", "role"}));
  EXPECT_EQ(users["admin"]["role"], "admin");
  EXPECT_EQ(users["velmora"]["id"], 2);
  EXPECT_EQ(users["velmora"]["display_name"], "Velmora Alüminyum");
  EXPECT_FALSE(users["velmora"].contains("role"));
  EXPECT_EQ(users["velmora"]["password"], "");  // no demo setting: cannot sign in
  EXPECT_TRUE(verify_user_password(users["admin"], "first-admin"));
  EXPECT_FALSE(fs::exists(initial_admin_password_path()));

  // Changes to a loaded document stay with the caller. The next load still shows "Admin" and both
  // accounts, because nothing was saved in between.
  users["admin"]["display_name"] = "changed";
  users.erase("velmora");
  EXPECT_EQ(load_users()["admin"]["display_name"], "Admin");
  EXPECT_EQ(load_users().size(), 2u);
  EXPECT_FALSE(fs::exists(config_dir() / "users.json"));  // reading writes nothing
}

TEST_F(UserStoreTest, GeneratedInitialPasswordIsKeptPrivateAndDroppedAtFirstWrite) {
  // The fixture has unset the password variable, so a password is generated and written to a file
  // whose path is returned.
  auto announced = announce_initial_admin_password();
  ASSERT_TRUE(announced);
  const fs::path path = initial_admin_password_path();
  EXPECT_EQ(*announced, path);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
  // write and gives group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string password = os::read_file(path);
  // The file ends with one character that is not part of the password, so 17 bytes on disk give
  // the 16 characters checked next.
  password.pop_back();
  EXPECT_EQ(password.size(), 16u);

  Json users = load_users();
  EXPECT_TRUE(verify_user_password(users["admin"], password));
  EXPECT_TRUE(verify_user_password(load_users()["admin"], password));  // same password every load
  bool path_said = false;
  for (const auto& line : printed_lines()) {
    // The output may name the file but must not contain the password itself, so the check covers
    // each printed line, not only the one with the path.
    EXPECT_THAT(line, ::testing::Not(HasSubstr(password)));
    if (line.find(path.string()) != std::string::npos) path_said = true;
  }
  EXPECT_TRUE(path_said);

  // After this save the users file carries the administrator's password, so the generated file can
  // go. The last check of the test signs in with the same password once that file is gone.
  ASSERT_TRUE(save_users(users));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(announce_initial_admin_password());  // a readable store exists now
  EXPECT_TRUE(verify_user_password(load_users()["admin"], password));
}

TEST_F(UserStoreTest, FileContentDecidesOverBuiltInAccounts) {
  // An empty object is a valid store with no users. It must not be treated like a missing file,
  // which would bring the built-in accounts back.
  put_config("users.json", "{}");
  EXPECT_EQ(load_users(), Json::object());

  // A damaged file gives the built-in accounts, is reported, and is never overwritten.
  put_config("users.json", "{\"admin\": ");
  // A defaults file is present as well, to show which source wins: a damaged configuration file
  // leads to the two built-in accounts, not to from_defaults.
  fs::create_directories(foundation::directories().DEFAULTS_DIR);
  os::atomic_write_file(fs::path(foundation::directories().DEFAULTS_DIR) / "users.json", R"({"from_defaults": {}})");
  setenv("VEXORANT_INITIAL_ADMIN_PASSWORD", "x-admin", 1);
  Json users = load_users();
  EXPECT_EQ(users.size(), 2u);
  EXPECT_TRUE(users.contains("admin"));
  bool reported = false;
  for (const auto& line : printed_lines()) reported |= line.starts_with("Error loading users.json: ");
  EXPECT_TRUE(reported);
  // Saving is refused while the existing file cannot be parsed, and the next check finds its
  // damaged text unchanged byte for byte.
  EXPECT_FALSE(save_users(users));
  EXPECT_EQ(os::read_file(config_dir() / "users.json"), "{\"admin\": ");

  // Without a configuration file the defaults file serves.
  put_config("users.json", std::nullopt);
  EXPECT_TRUE(load_users().contains("from_defaults"));
}

TEST_F(UserStoreTest, SaveHashesPlainTextOnlyAndKeepsEverythingElse) {
  const std::string token = foundation::encrypt_text("old secret");
  const std::string hash = hash_user_password("kept");
  Json users = {
      {"plain", {{"id", 1}, {"password", "düz metin"}, {"display_name", "Çağrı Öztürk"}, {"custom", {1, 2}}}},
      {"token", {{"id", 2}, {"password", token}}},
      {"hashed", {{"id", 3}, {"password", hash}}},
      {"empty", {{"id", 4}, {"password", ""}}},
      {"none", {{"id", 5}}},
  };
  // save_users must not write the hashes back into the caller's document, so a copy is kept for
  // comparison.
  const Json before = users;
  ASSERT_TRUE(save_users(users));
  EXPECT_EQ(users, before);

  Json stored = read_config_json("users.json");
  // The cost is left open as digits because the suite runs with a lowered one. The 128 hexadecimal
  // digits stand for a 64-byte key.
  EXPECT_THAT(stored["plain"]["password"].get<std::string>(), MatchesRegex("scrypt:[0-9]+:8:1\\$.{16}\\$[0-9a-f]{128}"));
  EXPECT_TRUE(verify_user_password(stored["plain"], "düz metin"));
  EXPECT_EQ(stored["token"]["password"], token);
  EXPECT_EQ(stored["hashed"]["password"], hash);
  EXPECT_EQ(stored["empty"]["password"], "");
  EXPECT_FALSE(stored["none"].contains("password"));
  EXPECT_EQ(stored["plain"]["display_name"], "Çağrı Öztürk");
  EXPECT_EQ(stored["plain"]["custom"], Json({1, 2}));
  EXPECT_THAT(os::read_file(config_dir() / "users.json"), HasSubstr("Çağrı Öztürk"));  // not escaped

  // The record whose password was hashed is left out on both sides. The other four must come back
  // from a load exactly as the file holds them.
  Json reloaded = load_users();
  reloaded.erase("plain");
  Json expected = stored;
  expected.erase("plain");
  EXPECT_EQ(reloaded, expected);
}

TEST(PasswordHash, NewHashesUseTheProductionCostAndAreSaltedEachTime) {
  // The cost is shared by the process, so it is remembered and restored at once. The first hash is
  // made at 32768 and the second at the suite's own cost.
  const auto cost = scrypt_cost();
  set_scrypt_cost(32768);
  const std::string a = hash_user_password("Parola 1");
  set_scrypt_cost(cost);
  const std::string b = hash_user_password("Parola 1");
  EXPECT_THAT(a, MatchesRegex("scrypt:32768:8:1\\$[A-Za-z0-9]{16}\\$[0-9a-f]{128}"));
  EXPECT_NE(a, b);
  for (const auto& stored : {a, b}) {
    Json record = {{"password", stored}};
    // Both hashes verify although the current cost matches only the second, so verification has to
    // take the cost from the stored text.
    EXPECT_TRUE(verify_user_password(record, "Parola 1"));
    EXPECT_FALSE(verify_user_password(record, "parola 1"));
    EXPECT_FALSE(verify_user_password(record, "Parola 1 "));
  }
}

TEST(PasswordHash, HashesMadeByOtherToolsVerify) {
  Json cases = json::loads(os::read_file(fs::path(VX_FIXTURES_DIR) / "app/users/password_hashes.json"));
  ASSERT_EQ(cases.size(), 2u);
  for (const auto& c : cases) {
    Json record = {{"password", c["stored"]}};
    EXPECT_TRUE(verify_user_password(record, c["password"])) << c["stored"];
    // One extra character must be enough to fail, which rules out a comparison that stops at a
    // prefix.
    EXPECT_FALSE(verify_user_password(record, c["password"].get<std::string>() + "x")) << c["stored"];
  }
  // The published PBKDF2-HMAC-SHA256 vector ("password", "salt", 1 round).
  Json vector_record = {{"password", "pbkdf2:sha256:1$salt$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"}};
  EXPECT_TRUE(verify_user_password(vector_record, "password"));
}

TEST(PasswordHash, EveryStoredFormAndCandidateFollowsItsRule) {
  const std::string token = foundation::encrypt_text("Token Text");
  // The candidate is Json rather than a string so that the table can also pass null and numbers,
  // which must be refused without throwing. Text with a token's prefix that does not decrypt is
  // not compared as plain text, an empty stored password matches nothing, not even an empty
  // candidate, and malformed hashes or the huge cost 1099511627776 (2 to the 40th) are simply
  // refused.
  struct Case {
    Json record;
    Json candidate;
    bool accepted;
  } cases[] = {
      {{{"password", token}}, "Token Text", true},
      {{{"password", token}}, "token text", false},
      {{{"password", token}}, "Token Text ", false},
      {{{"password", "gAAAAnot-a-token"}}, "gAAAAnot-a-token", false},
      {{{"password", "plain"}}, "plain", true},
      {{{"password", "plain"}}, "Plain", false},
      {{{"password", "plain"}}, "", false},
      {{{"password", ""}}, "", false},
      {Json::object(), "", false},
      {Json::object(), "anything", false},
      {{{"password", nullptr}}, "x", false},
      {{{"password", 12}}, "12", false},
      {{{"password", "plain"}}, nullptr, false},
      {{{"password", "plain"}}, 5, false},
      {{{"password", "scrypt:abc:8:1$salt$00ff"}}, "x", false},
      {{{"password", "scrypt:32768:8:1$salt$zz"}}, "x", false},
      {{{"password", "scrypt:1099511627776:8:1$salt$00ff"}}, "x", false},
      {{{"password", "pbkdf2:nosuchdigest:10$salt$00ff"}}, "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify_user_password(c.record, c.candidate), c.accepted) << c.record.dump() << " / " << c.candidate.dump();
}

}  // namespace
}  // namespace vx::users::testing
