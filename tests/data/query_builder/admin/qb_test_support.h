// Test support for the query builder's routes and background saves: the server's own
// application object (route table, wiring, guards, the real templates and language files), a
// store file of its own per test, signed-in clients, sources of the real test servers and of
// SQLite files, and waiting for background tasks.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "data/sources/connection_registry.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/sql/sqlite_database.h"
#include "platform/web/test_client.h"
#include "support/finished_task.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vx::query_builder::admin::testing {

namespace fs = std::filesystem;
using Json = vx::json::Json;

// An inline variable is one object for the whole program, so this initialiser runs once however
// many test sources include the header. It runs during static initialisation, not when the first
// test starts.
inline vx::testing::FoundationEnvironment* const g_foundation = vx::testing::foundation_environment();
inline vx::testing::FoundationEnvironment* env() { return g_foundation; }

using test_support::json_body;

// Expands to a declaration and an assertion, so it needs a scope of its own and cannot be the body
// of an unbraced if. The assertion returns from the enclosing function, which must be void.
// Without the server the test fails and is not skipped. The variable is an optional, read as *pg.
#define VX_REQUIRE_SERVER(var, name)               \
  const auto var = vx::testing::test_server(name); \
  ASSERT_TRUE(var.has_value()) << vx::testing::missing_server_message(name)

// Built on the first call and then shared by the tests of the process, so anything the application
// object itself holds outlives a test. SetUp therefore resets the files and the store around it
// instead of building a new one.
inline const web::App& app() {
  static const std::unique_ptr<web::App> instance = [] {
    env();
    return test_support::make_main_app(foundation::directories().BASE_DIR, foundation::directories().RESOURCE_DIR,
                                       "query-builder-test-session-secret");
  }();
  return *instance;
}

// Lets a test expect the text of the language files, so rewording an entry there does not break
// it. An entry that is not a string makes get throw.
inline std::string t(const char* key, const char* lang = "tr") {
  return foundation::get_translator(std::string(lang))(key).get<std::string>();
}

inline fs::path subjects_path() { return env()->config_dir() / subjects::kSubjectsFile; }
// A missing file reads as empty text, so a before and after comparison also works when nothing has
// been written yet.
inline std::string subjects_text() { return fs::exists(subjects_path()) ? os::read_file(subjects_path()) : std::string(); }

class QueryBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // Closed before the base directory changes below, so this thread does not carry a connection
    // to the preceding test's store into the new one.
    store::close_thread_connection();
    std::error_code ec;
    // With an error code, remove_all does not throw, and a directory that does not exist yet is no
    // error.
    fs::remove_all(env()->config_dir(), ec);
    fs::remove_all(uploads(), ec);
    fs::create_directories(uploads());
    store_dir_.emplace("vx-qb-store");
    store::set_store_base_dir(store_dir_->path.string());
    env()->take_lines();
  }
  void TearDown() override {
    // The workers must be done before the store is closed and its directory reset, because a save
    // still running would go on using them.
    test_support::settle_background_workers();
    store::close_thread_connection();
    store::set_store_base_dir(std::nullopt);
  }

  static fs::path uploads() { return env()->base() / "DataSet" / "uploads"; }

  // A client signed in as an administrator (or with `role`).
  static web::TestClient client(const std::string& role = "admin") {
    // User id is 1 whatever the role, which is why saved records are expected with created_by 1.
    // The role is passed on unchanged: "Admin" signs in as "ayse" with exactly that spelling.
    web::TestClient c(app());
    vx::test_support::sign_in_as(c, 1, role == "admin" ? "admin" : "ayse", role);
    return c;
  }

  static std::string save(const std::string& provider, Json record) {
    // Only a missing name is filled in. A name given as "" stays empty, and the page test relies
    // on that.
    if (!record.contains("name")) record["name"] = provider + " kaynağı";
    const auto r = sources::save_connection(provider, std::nullopt, record);
    // A check that does not return is needed here, since ASSERT macros cannot be used in a
    // function returning a value.
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }
  static std::string pg_source(const vx::testing::ServerLogin& s) {
    return save("postgresql", Json{{"server", s.host}, {"port", s.port}, {"database", s.database}, {"username", s.user},
                                   {"password", s.password}});
  }
  // An SQLite file under the uploads holding `script`, saved as an "sqlite" source.
  static std::string sqlite_source(const std::string& file_name, const std::string& script) {
    const fs::path path = uploads() / file_name;
    {
      // The inner scope destroys the database object, closing the file before it is registered as
      // a source.
      vx::sql::sqlite::Database db(path);
      db.exec(script);
    }
    return save("sqlite", Json{{"database", path.string()}});
  }

  // A failed assertion leaves only this helper. The failure is recorded, but the calling test
  // carries on.
  static void write_subjects(const Json& subjects) { ASSERT_TRUE(subjects::save_subjects_data(Json{{"subjects", subjects}})); }

  static Json finished(const std::string& task_id) { return test_support::finished_task(task_id); }

  static std::int64_t count(const std::string& table) {
    // Opens the calling thread's view of the store, so call it after the background task has
    // finished, as finished() ensures.
    auto conn = store::get_connection();
    auto result = conn->query("SELECT COUNT(*) AS n FROM " + store::quote_identifier(table));
    return store::result_to_frame(result).column("n").ints().at(0);
  }

  std::optional<test_support::TempDir> store_dir_;
};

// The member names of an object, in order.
inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace vx::query_builder::admin::testing
