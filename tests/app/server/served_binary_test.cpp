// The built server as users start it: from any working folder with only its base directory set
// (the resources it finds beside itself), the refusal to start without templates, and the
// operations log after a burst of requests ended by SIGTERM or by SIGKILL, and the log file
// rotating at its size limit while the server runs.
#include "server_child.h"
#include "server_test_support.h"

#include "app/telemetry/telemetry_writer.h"
#include "platform/os/files.h"
#include "platform/sql/sqlite_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <system_error>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace sqlite = sql::sqlite;

class ServedBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  }
  // PORT=0: the kernel picks a port nobody holds; the test reads it from the server's console.
  std::string port_text() const { return "0"; }
  fs::path ops_db() const { return base.path / "config" / "ops_telemetry.db"; }

  TempDir base;
  TempDir elsewhere;
  int port = 0;
};

TEST_F(ServedBinary, StartedFromAnotherFolderWithOnlyItsBaseDirectoryItServesItsPages) {
  ASSERT_TRUE(fs::is_directory(server_binary().parent_path() / "templates"))
      << "the build links the resources beside the server (target link_resources)";
  Child child(base.path, {}, {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=" + port_text()},
              {.working_dir = elsewhere.path});
  ASSERT_NE(port = child.wait_for_port(), 0) << child.console();
  ASSERT_THAT(child.wait_until_serving(port), StartsWith("HTTP/1.1 302")) << child.console();
  EXPECT_THAT(http_get(port, "/login"), StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(http_get(port, "/static/css/app.css"), StartsWith("HTTP/1.1 200"));
  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);
}

TEST_F(ServedBinary, WithoutItsTemplatesStartUpStopsAndSaysWhereItLooked) {
  // The same binary in a folder with nothing beside it: a hard link where the file system
  // allows one, else a copy.
  const fs::path lone = elsewhere.path / "bin-without-resources" / "vexorant";
  fs::create_directories(lone.parent_path());
  std::error_code ec;
  fs::create_hard_link(server_binary(), lone, ec);
  if (ec) fs::copy_file(server_binary(), lone);
  const fs::path empty = elsewhere.path / "empty-resources";
  fs::create_directories(empty);

  struct Case {
    const char* name;
    fs::path binary;
    std::vector<std::string> env;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"resources moved away from the executable", lone, {},
       "Looked in: " + (lone.parent_path() / "templates").string() +
           " (the folder of the executable; VEXORANT_RESOURCE_DIR is not set)"},
      {"VEXORANT_RESOURCE_DIR naming a folder without them", server_binary(),
       {"VEXORANT_RESOURCE_DIR=" + empty.string()},
       "Looked in: " + (empty / "templates").string() + " (from VEXORANT_RESOURCE_DIR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run_base;
    std::vector<std::string> env{"VEXORANT_BASE_DIR=" + run_base.path.string(), "PORT=" + port_text()};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Child child(run_base.path, {}, env, {.binary = c.binary, .working_dir = elsewhere.path});
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    const std::string console = child.console();
    EXPECT_THAT(console, HasSubstr("[ERROR] Start-up failed: The templates folder was not found. " + c.message +
                                   ". Set VEXORANT_RESOURCE_DIR to the folder that holds templates, static and "
                                   "languages."));
    EXPECT_THAT(os::read_file(run_base.path / "logs" / "app.log"), HasSubstr("The templates folder was not found"));
    // It stopped before generating any setting.
    EXPECT_FALSE(fs::exists(run_base.path / "config" / "instance_secrets.json"));
  }
}

// Requests to `path` from `clients` keep-alive connections, each sending `each` one after
// another (pausing `pause` between them) unless `stop` is set or its connection fails; every
// whole answer counts in `answered`.
void burst(int port, const std::string& path, int clients, std::int64_t each, const std::atomic<bool>& stop,
           std::atomic<std::int64_t>& answered, std::chrono::microseconds pause = {}) {
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t)
    threads.emplace_back([&] {
      KeepAliveClient client(port);
      for (std::int64_t i = 0; i < each && !stop; ++i) {
        if (!client.get(path)) return;
        ++answered;
        if (pause.count()) std::this_thread::sleep_for(pause);
      }
    });
  for (auto& th : threads) th.join();
}

// The operations log opened as any reader would, checked whole.
std::int64_t logged_requests(const fs::path& db_file, const std::string& path) {
  sqlite::Database db(db_file);
  auto check = db.prepare("PRAGMA integrity_check");
  EXPECT_TRUE(check.step());
  EXPECT_EQ(check.column_text(0), "ok");
  auto st = db.prepare("SELECT COUNT(*) FROM request_logs WHERE path = ?");
  st.bind_text(1, path);
  EXPECT_TRUE(st.step());
  return st.column_int64(0);
}

std::vector<std::string> production_env(const fs::path& base, const std::string& port) {
  return {"VEXORANT_ENV=production", "VEXORANT_BASE_DIR=" + base.string(),
          "VEXORANT_RESOURCE_DIR=" + std::string(VX_SOURCE_DIR) + "/resources", "PORT=" + port};
}

TEST_F(ServedBinary, SigtermAfterABurstLeavesEveryRequestsRow) {
  Child child(base.path, {}, production_env(base.path, port_text()));
  ASSERT_NE(port = child.wait_for_port(), 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port).empty()) << child.console();
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> answered{0};
  burst(port, "/login", 8, 250, stop, answered);
  const std::int64_t sent = answered.load();
  ASSERT_EQ(sent, 2000);
  // At once: the last rows are still waiting for their batch.
  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);
  EXPECT_EQ(logged_requests(ops_db(), "/login"), sent);
}

TEST_F(ServedBinary, SigkillMidBurstLosesAtMostTheLastBatchAndNeverDamagesTheLog) {
  Child child(base.path, {}, production_env(base.path, port_text()));
  ASSERT_NE(port = child.wait_for_port(), 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port).empty()) << child.console();
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> answered{0};
  // A steady pace the writer keeps up with, as on a working server; the kill comes in the middle.
  std::thread load([&] { burst(port, "/login", 4, 1'000'000, stop, answered, std::chrono::microseconds(500)); });
  while (answered.load() < 1500 && child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  child.signal(SIGKILL);
  child.wait();
  stop = true;
  load.join();

  const std::int64_t got = answered.load();
  const std::int64_t logged = logged_requests(ops_db(), "/login");
  // Every answered request's row was handed over before its answer went out; of those only the
  // batch not yet committed may be missing. A few rows may belong to requests whose answers the
  // kill cut off.
  EXPECT_GE(logged, got - static_cast<std::int64_t>(telemetry::WriterLimits{}.batch_rows)) << got;
  EXPECT_LE(logged, got + 4);
  EXPECT_GT(logged, 0);
  RecordProperty("answered", std::to_string(got));
  RecordProperty("logged", std::to_string(logged));
}

TEST_F(ServedBinary, TheLogRotatesAtItsSizeLimitWhileTheServerRuns) {
  std::vector<std::string> env = production_env(base.path, port_text());
  env.push_back("VEXORANT_LOG_MAX_MB=1");
  Child child(elsewhere.path, {}, env);
  ASSERT_NE(port = child.wait_for_port(), 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port).empty()) << child.console();
  // Every request writes a line of more than 2 KiB (its path): 3 MiB of log in all.
  const std::string path = "/no-such-page/" + std::string(2048, 'a');
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> answered{0};
  burst(port, path, 4, 384, stop, answered);
  ASSERT_EQ(answered.load(), 4 * 384);
  child.signal(SIGTERM);
  EXPECT_EQ(exit_code(child.wait()), 0);

  const fs::path logs = base.path / "logs";
  constexpr std::uintmax_t kLimit = 1024 * 1024;
  static const std::regex part(R"(app\.log\.\d{4}-\d{2}-\d{2}\.\d{6})");
  int parts = 0;
  std::string all;
  for (const auto& entry : fs::directory_iterator(logs)) {
    const std::string name = entry.path().filename().string();
    if (name != "app.log" && !std::regex_match(name, part)) continue;
    if (name != "app.log") ++parts;
    // A file is cut before the record that would take it past the limit.
    EXPECT_LE(fs::file_size(entry.path()), kLimit) << name;
    all += os::read_file(entry.path());
  }
  EXPECT_GE(parts, 2) << "3 MiB of log in files of 1 MiB";
  EXPECT_LE(parts, 5) << "at most five parts are kept";
  // The newest records are kept: the stop's own lines are in the current file.
  EXPECT_THAT(os::read_file(logs / "app.log"), HasSubstr("[Shutdown] Stopping the server"));
  EXPECT_THAT(all, HasSubstr(path));
}

}  // namespace
}  // namespace vx::server::testing
