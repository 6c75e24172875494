// Test support for the data studio: the server's own application (route table, wiring, guards,
// templates and language files), a store of its own per test, signed-in clients, SQLite and
// PostgreSQL sources, saved queries and waiting for background tasks.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/languages.h"
#include "data/etl/writer.h"
#include "data/sources/connection_registry.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "data/tasks/background.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/sql/sqlite_database.h"
#include "platform/web/test_client.h"
#include "support/finished_task.h"
#include "support/fixture_files.h"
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

namespace vx::datastudio::testing {

namespace fs = std::filesystem;
using Json = vx::json::Json;
using test_support::json_body;

// Gives data studio tests one application per process and a clean set of files and a new store per
// test. The foundation is fetched while static variables are initialised, before main runs; the
// application is built on first use and then shared. DataStudioTest clears the configuration,
// uploads and exports, points the store at a temporary directory, and undoes that once background
// work has ended. Its static helpers save sources, subjects and tables through the program's own
// functions, so they depend on SetUp having run.
inline vx::testing::FoundationEnvironment* const g_foundation = vx::testing::foundation_environment();
inline vx::testing::FoundationEnvironment* env() { return g_foundation; }

// Expands to two statements that declare var in the caller's scope, so it cannot be the body of an
// if without braces. ASSERT_TRUE returns from the function on failure, so it fits only functions
// returning void.
#define VX_REQUIRE_SERVER(var, name)               \
  const auto var = vx::testing::test_server(name); \
  ASSERT_TRUE(var.has_value()) << vx::testing::missing_server_message(name)

inline const web::App& app() {
  static const std::unique_ptr<web::App> instance = [] {
    env();
    return test_support::make_main_app(foundation::directories().BASE_DIR, foundation::directories().RESOURCE_DIR,
                                       "datastudio-test-session-secret");
  }();
  return *instance;
}

// Throws if the translation found is not a string, because of get<std::string>().
inline std::string t(const char* key, const char* lang = "tr") {
  return foundation::get_translator(std::string(lang))(key).get<std::string>();
}

// Goes through text to reach the default nlohmann type, whose objects are sorted by key;
// comparisons then do not depend on key order.
inline nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }

inline fs::path subjects_path() { return env()->config_dir() / subjects::kSubjectsFile; }
// A missing file reads as an empty string, so this cannot tell it from an empty file.
inline std::string subjects_text() { return fs::exists(subjects_path()) ? os::read_file(subjects_path()) : std::string(); }
inline fs::path temp_folder() { return env()->base() / "DataSet" / "temp"; }
// SetUp removes this folder and does not create it again, unlike uploads.
inline fs::path exports_folder() { return env()->base() / "DataSet" / "exports"; }

class DataStudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // The connection of this thread belongs to the previous store directory, so it is closed
    // before the directory changes.
    store::close_thread_connection();
    std::error_code ec;
    fs::remove_all(env()->config_dir(), ec);
    fs::remove_all(uploads(), ec);
    fs::remove_all(exports_folder(), ec);
    fs::create_directories(uploads());
    store_dir_.emplace("vx-ds-store");
    store::set_store_base_dir(store_dir_->path.string());
    // Drops the lines printed so far, so a test reads only its own.
    env()->take_lines();
  }
  void TearDown() override {
    // Workers may still be using the store, so they must finish before its directory is reset.
    // After 60 seconds the test fails, but the cleanup below still runs.
    EXPECT_TRUE(tasks::wait_for_background_workers(std::chrono::seconds(60)));
    store::close_thread_connection();
    store::set_store_base_dir(std::nullopt);
  }

  static fs::path uploads() { return env()->base() / "DataSet" / "uploads"; }

  // Any role but "admin" signs in under the name "ayse", with the role passed on as given.
  static web::TestClient client(const std::string& role = "admin") {
    web::TestClient c(app());
    vx::test_support::sign_in_as(c, 1, role == "admin" ? "admin" : "ayse", role);
    return c;
  }

  // The record is taken by value because a missing name is filled in here: "sqlite" gives "sqlite
  // kaynağı". A failed save marks the test as failed but still returns the id field.
  static std::string save(const std::string& provider, Json record) {
    if (!record.contains("name")) record["name"] = provider + " kaynağı";
    const auto r = sources::save_connection(provider, std::nullopt, record);
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }
  static std::string pg_source(const vx::testing::ServerLogin& s) {
    return save("postgresql", Json{{"server", s.host}, {"port", s.port}, {"database", s.database}, {"username", s.user},
                                   {"password", s.password}});
  }
  static std::string sqlite_source(const std::string& file_name, const std::string& script) {
    const fs::path path = uploads() / file_name;
    {
      // The inner block destroys the database object, and so ends its use of the file, before the
      // path is saved as a source.
      vx::sql::sqlite::Database db(path);
      db.exec(script);
    }
    return save("sqlite", Json{{"database", path.string()}});
  }
  static Json query(const std::string& id, const std::string& connection_id, const std::string& sql) {
    return Json{{"id", id}, {"name", "Q " + id}, {"sql", sql}, {"diagram_data", {{"connectionId", connection_id}}}};
  }

  // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
  static void write_subjects(const Json& subjects) { ASSERT_TRUE(subjects::save_subjects_data(Json{{"subjects", subjects}})); }
  static Json subject(std::size_t i) { return subjects::load_subjects().at(i); }

  // A store table holding `df`.
  static void make_table(const std::string& table, const frame::Frame& df) {
    ASSERT_TRUE(etl::write_dataframe_to_table(df, table).success);
  }

  static Json finished(const std::string& task_id) { return test_support::finished_task(task_id); }

  // The alias n is the name under which the count is then found in the frame.
  static std::int64_t count(const std::string& table) {
    auto conn = store::get_connection();
    auto result = conn->query("SELECT COUNT(*) AS n FROM " + store::quote_identifier(table));
    return store::result_to_frame(result).column("n").ints().at(0);
  }

  std::optional<test_support::TempDir> store_dir_;
};

}  // namespace vx::datastudio::testing
