// The connection registry on a real configuration directory: additions, updates, deletions,
// the default mark, passwords encrypted at rest, the older single-configuration form, and the
// writes that must not happen.
#include "data/sources/connection_registry.h"

#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vx::sources {
namespace {

namespace fs = std::filesystem;

// The tests save, update, delete and load connections through the registry's functions and check
// the result in two ways: as loaded, with passwords readable, and as the raw text of the file,
// where they are tokens. They share one registry file in the environment's configuration
// directory, which is cleared before each test, so no test depends on another's records. Small
// helpers build a connection form, add it as a new record and return its id, or plant a file by
// hand to imitate older or damaged contents.
vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();

class Registry : public ::testing::Test {
 protected:
  // Removing the whole directory means that the first save in a test must also cope with a missing
  // folder. The error code overload keeps a failed removal from throwing.
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(g_env->config_dir(), ec);
  }
  static fs::path file() { return g_env->config_dir() / kRegistryFile; }
  // Gives an empty string when the file cannot be opened.
  static std::string file_text() {
    std::ifstream in(file());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Parses the file without going through load_db_config, so passwords appear as stored.
  static Json on_disk() { return Json::parse(file_text()); }
  // Replaces the whole file. The stream is a temporary, so it is flushed and closed before the
  // next statement reads the file.
  static void put(const std::string& text) {
    fs::create_directories(g_env->config_dir());
    std::ofstream(file()) << text;
  }
  // The password is a Json value, not a string, so that a test can pass null as well as text.
  static Json form(const std::string& name, const Json& password = "secret") {
    return Json{{"name", name}, {"server", "db01"}, {"port", "5432"}, {"database", "sales"},
                {"username", "u"}, {"password", password}, {"windows_auth", false},
                {"trust_certificate", false}, {"ssl", false}};
  }
  // An empty optional in place of an id asks for a new record. The check is EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  static std::string add(const std::string& name, const std::string& provider = "postgresql") {
    SaveResult r = save_connection(provider, std::nullopt, form(name));
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }
};

TEST_F(Registry, FirstConnectionCreatesTheFileAndIsTheDefault) {
  // A missing file loads as an empty object, not as an error.
  EXPECT_EQ(load_db_config(), Json::object());
  const std::string first = add("A");
  const Json set = load_db_config()["postgresql"];
  EXPECT_EQ(set["connections"].size(), 1u);
  EXPECT_EQ(set["default_connection_id"], first);
  EXPECT_EQ(set["total_connections"], 1);
  EXPECT_EQ(set["configured"], true);
  const Json& record = set["connections"][0];
  EXPECT_EQ(record["id"].get<std::string>().size(), 36u);
  std::vector<std::string> keys;
  // The keys are compared in order: the fields the registry manages come first, with the name
  // among them, then the rest of the form in the order it was given.
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "created_at", "last_test", "test_status", "is_default", "server",
                                            "port", "database", "username", "password", "windows_auth",
                                            "trust_certificate", "ssl"}));
  EXPECT_EQ(record["is_default"], true);
  EXPECT_EQ(record["test_status"], "pending");

  const std::string second = add("B");
  const Json again = load_db_config()["postgresql"];
  EXPECT_EQ(again["connections"][1]["id"], second);  // appended last
  EXPECT_EQ(again["connections"][1]["is_default"], false);
  EXPECT_EQ(again["default_connection_id"], first);
  EXPECT_EQ(again["total_connections"], 2);
}

TEST_F(Registry, PasswordsAreTokensOnDiskAndComeBackAsGiven) {
  add("A");
  // Copied out now, because adding "B" below rewrites the file.
  const std::string token1 = on_disk()["postgresql"]["connections"][0]["password"];
  EXPECT_EQ(file_text().find("secret"), std::string::npos);
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["password"], "secret");
  add("B");  // any write makes new tokens for every password
  EXPECT_NE(on_disk()["postgresql"]["connections"][0]["password"], token1);
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["password"], "secret");

  // Null and empty passwords are stored as they are.
  save_connection("mysql", std::nullopt, form("N", nullptr));
  save_connection("mysql", std::nullopt, form("E", ""));
  // A null stays null here, whereas save_db_config turns a null password into an empty string.
  EXPECT_TRUE(on_disk()["mysql"]["connections"][0]["password"].is_null());
  EXPECT_EQ(on_disk()["mysql"]["connections"][1]["password"], "");
}

TEST_F(Registry, PlainPasswordsInTheFileLoadUnchangedAndAreEncryptedByTheNextWrite) {
  put(R"({"postgresql": {"connections": [{"id": "c1", "name": "old", "password": "plain", "is_default": true}],
          "default_connection_id": "c1", "total_connections": 1, "configured": true}})");
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["password"], "plain");
  // The new record goes to another provider, yet the postgresql password is encrypted too: a write
  // covers the whole file, not just the entry that changed.
  add("new", "mysql");
  EXPECT_EQ(file_text().find("plain"), std::string::npos);
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["password"], "plain");
}

TEST_F(Registry, UpdatesKeepIdentityPlaceAndStoredPassword) {
  const std::string a = add("A");
  add("B");
  // Taken after "B" was added, so finding the updated record at index 0 again shows that an update
  // does not move it to the end.
  const Json before = load_db_config()["postgresql"]["connections"][0];
  Json change = form("A2", "");
  // A key that the form does not normally have is stored along with the others.
  change["extra"] = "kept";
  SaveResult r = save_connection("postgresql", a, change);
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.connection_id, a);
  Json after = load_db_config()["postgresql"]["connections"][0];
  EXPECT_EQ(after["name"], "A2");
  EXPECT_EQ(after["password"], "secret");  // empty password keeps the stored one
  EXPECT_EQ(after["extra"], "kept");
  for (const char* key : {"id", "created_at", "last_test", "test_status", "is_default"}) EXPECT_EQ(after[key], before[key]) << key;
  save_connection("postgresql", a, form("A3", "changed"));
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["password"], "changed");
  // The last form had no "extra", so an update lays the given fields over the stored record
  // instead of replacing it.
  EXPECT_EQ(load_db_config()["postgresql"]["connections"][0]["extra"], "kept");
}

TEST_F(Registry, RefusedChangesWriteNothing) {
  add("A");
  const std::string before = file_text();
  // The time stamp would reveal a rewrite even if the text came out the same.
  const fs::file_time_type stamp = fs::last_write_time(file());

  SaveResult unknown = save_connection("postgresql", std::string("no-such-id"), form("X"));
  EXPECT_FALSE(unknown.success);
  EXPECT_EQ(unknown.message, kConnectionNotFound);

  struct Case {
    Json result;
    bool success;
    const char* message;
  };
  // The calls run while this array is being built, so all four have finished before the loop looks
  // at their results. An unknown provider and an unknown id under a known provider get different
  // messages when setting the default.
  const Case cases[] = {
      {delete_connection("mongodb", "x"), false, kProviderOrConnectionNotFound},
      {delete_connection("postgresql", "x"), false, kConnectionNotFound},
      {set_default_connection("mongodb", "x"), false, kProviderNotFound},
      {set_default_connection("postgresql", "x"), false, kConnectionNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result["success"], c.success);
    EXPECT_EQ(c.result["message"], c.message);
  }
  Json no_name = form("x");
  no_name.erase("name");
  // A form without a name throws instead of returning an unsuccessful result, and it does so
  // before anything is written.
  EXPECT_THROW(save_connection("postgresql", std::nullopt, no_name), std::runtime_error);
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(fs::last_write_time(file()), stamp);

  // A single-configuration entry has no list to add to.
  ASSERT_TRUE(save_db_config("excel", Json{{"database", "/x.csv"}}).success);
  // A new baseline, since the save just above was meant to change the file.
  const std::string with_single = file_text();
  // Adding to such an entry throws, while deleting from it reports that nothing was found. Neither
  // touches the file.
  EXPECT_THROW(save_connection("excel", std::nullopt, form("y")), std::runtime_error);
  EXPECT_EQ(delete_connection("excel", "y")["message"], kProviderOrConnectionNotFound);
  EXPECT_EQ(file_text(), with_single);
}

TEST_F(Registry, DamagedFileIsNeverOverwritten) {
  put("{ not json");
  // Loading gives the same empty object as for a missing file. Saving has to tell the two apart:
  // treating damaged text as empty would replace all that is in it with one new record.
  EXPECT_EQ(load_db_config(), Json::object());
  SaveResult r = save_connection("postgresql", std::nullopt, form("A"));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, kSaveFailed);
  EXPECT_EQ(file_text(), "{ not json");
  EXPECT_EQ(delete_connection("postgresql", "x")["success"], false);
}

TEST_F(Registry, DeletingMovesTheDefaultAndEmptiesTheEntry) {
  const std::string a = add("A"), b = add("B"), c = add("C");
  // Removing a record that is not the default leaves the default where it was.
  EXPECT_EQ(delete_connection("postgresql", b)["message"], kConnectionDeleted);  // not the default
  Json set = load_db_config()["postgresql"];
  EXPECT_EQ(set["default_connection_id"], a);
  EXPECT_EQ(set["total_connections"], 2);

  // "B" is already gone, so "C" is the first remaining record. Both the entry's default id and the
  // record's own mark have to move to it.
  EXPECT_EQ(delete_connection("postgresql", a)["success"], true);  // the default: the first remaining takes over
  set = load_db_config()["postgresql"];
  EXPECT_EQ(set["default_connection_id"], c);
  EXPECT_EQ(set["connections"][0]["is_default"], true);

  delete_connection("postgresql", c);
  set = load_db_config()["postgresql"];
  // The provider's entry outlives its last connection, with an empty list, a null default and
  // configured set to false.
  EXPECT_EQ(set["connections"], Json::array());
  EXPECT_EQ(set["total_connections"], 0);
  EXPECT_EQ(set["configured"], false);
  EXPECT_TRUE(set["default_connection_id"].is_null());
}

TEST_F(Registry, SetDefaultMarksExactlyOneRecord) {
  const std::string a = add("A"), b = add("B");
  Json r = set_default_connection("postgresql", b);
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["message"], kDefaultSet);
  const Json set = load_db_config()["postgresql"];
  EXPECT_EQ(set["default_connection_id"], b);
  // The default is kept in two places, the entry's id and a mark on each record, so setting a new
  // one must also clear the old mark.
  EXPECT_EQ(set["connections"][0]["is_default"], false);
  EXPECT_EQ(set["connections"][1]["is_default"], true);
  (void)a;
}

TEST_F(Registry, SingleConfigurationReplacesTheEntryAndCountsAreTheListLength) {
  add("A");
  // The provider already has a list holding "A"; the whole entry gives way to the single
  // configuration, list included.
  SaveResult r = save_db_config("postgresql", Json{{"server", "s"}, {"password", nullptr}});
  ASSERT_TRUE(r.success);
  const Json entry = load_db_config()["postgresql"];
  EXPECT_FALSE(entry.contains("connections"));
  // The save fills in configured, last_test and test_status by itself, and the null password
  // becomes an empty string.
  EXPECT_EQ(entry, (Json{{"server", "s"}, {"password", ""}, {"configured", true}, {"last_test", nullptr}, {"test_status", "pending"}}));

  // A count that an older write got wrong is set right by the next write.
  put(R"({"mysql": {"connections": [{"id": "m1", "name": "x"}], "default_connection_id": "m1",
          "total_connections": 7, "configured": true}})");
  // The write goes to a different provider, yet the count of 7 under mysql drops to 1, the length
  // of its list. The provider name is not checked against a fixed set.
  add("any-key", "not-a-provider");
  const Json all = load_db_config();
  EXPECT_EQ(all["mysql"]["total_connections"], 1);
  EXPECT_EQ(all["not-a-provider"]["total_connections"], 1);
}

TEST_F(Registry, ConcurrentAdditionsAreAllKept) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Names run from c0 to c74 without repeats, since i stays below 10. The results are ignored
      // here; a failed save shows up as a count below 40.
      for (int i = 0; i < 5; ++i) save_connection("postgresql", std::nullopt, form("c" + std::to_string(t * 10 + i)));
    });
  // Every thread must be joined before the file is read, and before the vector is destroyed, as
  // destroying a joinable thread ends the program.
  for (auto& th : threads) th.join();
  const Json set = load_db_config()["postgresql"];
  EXPECT_EQ(set["connections"].size(), 40u);
  EXPECT_EQ(set["total_connections"], 40);
  int defaults = 0;
  for (const Json& r : set["connections"]) defaults += r["is_default"].get<bool>();
  // Only the addition that finds the list empty may set the mark. Two saves that both saw it empty
  // would leave two defaults or lose a record.
  EXPECT_EQ(defaults, 1);
}

}  // namespace
}  // namespace vx::sources
