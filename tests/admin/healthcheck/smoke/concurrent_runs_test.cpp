// Smoke runs as the server starts them, child processes of the built binary on the server's own
// base folder, while people use the server: what the people saved is all there afterwards,
// nothing the runs made stays behind, and a run does not fail because another one ran beside it.
#include "data/subjects/fixture_dataset.h"
#include "app/server/server_child.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace vx::admin {
namespace {

namespace fs = std::filesystem;
using vx::json::Json;
using namespace vx::server::testing;

constexpr const char* kAdminPassword = "admin-pass-1";

// Reads the file from disk and not through the server, so the checks see what was really stored.
Json read_config(const fs::path& base, const char* name) { return json::loads(os::read_file(base / "config" / name)); }

// The summary line a run prints last ({"steps": [...], "summary": {...}}), or null.
Json summary_of(const std::string& console) {
  // Stays null when no line matches. A later match replaces an earlier one, while a line that does
  // not parse throws before the assignment and leaves the last good value.
  Json found;
  std::size_t at = 0;
  while (at < console.size()) {
    std::size_t end = console.find('\n', at);
    // The last line may lack a newline; its end is then the end of the text, and the step past it
    // ends the loop.
    if (end == std::string::npos) end = console.size();
    const std::string line = console.substr(at, end - at);
    // Parsing starts at the brace, so a log prefix before the JSON does no harm.
    const std::size_t brace = line.find("{\"steps\"");
    if (brace != std::string::npos) {
      try {
        found = json::loads(line.substr(brace));
      } catch (const std::exception&) {
      }
    }
    at = end + 1;
  }
  return found;
}

TEST(ConcurrentSmokeRuns, KeepEverySaveOfOthersAndRemoveExactlyWhatTheyMade) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  test_support::TempDir base("vx-smoke-runs");
  test_support::put_file(base.path / "config" / "company_profile.json",
                         R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  // The subject and dataset the second person's charts are saved on.
  test_support::put_file(base.path / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Sales", "enabled": true, "etl": [{"id": "e1", "name": "Orders", "duckdb_table": "etl_1_orders"}]}]})");
  // The server and the runs share these settings, the base folder above all, so that they meet on
  // the same config files.
  const std::vector<std::string> env = {"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                        "VEXORANT_SESSION_SECRET=smoke-runs-session", "VEXORANT_SECRET_KEY=smoke-runs-key",
                                        std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword};
  std::vector<std::string> server_env = env;
  // Only the server gets this. Port 0 lets the system choose a free port, which wait_for_port then
  // reports.
  server_env.push_back("PORT=0");
  Child server(base.path, {}, server_env);
  const int port = server.wait_for_port();
  ASSERT_NE(port, 0) << server.console();
  const std::string admin = sign_in(port, "admin", kAdminPassword);
  ASSERT_FALSE(admin.empty()) << server.console();

  // Two people at work: one adds users, one saves charts; each keeps what was acknowledged.
  std::atomic<bool> stop = false;
  // Guards users_added and charts_saved while the threads run. After the joins below they are read
  // without it.
  std::mutex lock;
  std::set<std::string> users_added;
  std::map<std::int64_t, std::string> charts_saved;
  // From here to the joins no ASSERT may be used: it would return from the test, and destroying a
  // std::thread that is still joinable ends the process.
  std::thread adding([&] {
    for (int n = 0; !stop; ++n) {
      const std::string code = "person" + std::to_string(n);
      const Reply r = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                               form_text({{"customer_code", code}, {"customer_display_name", code}, {"password", "person-pass-1"}}),
                               60);
      // A user is recorded only after the server has confirmed the save. A refused request is
      // therefore not missed later, and each recorded one must be on disk.
      if (r.status == 200 && r.json().is_object() && r.json().value("success", false)) {
        std::lock_guard<std::mutex> g(lock);
        users_added.insert(code);
      }
    }
  });
  std::thread saving([&] {
    for (int n = 0; !stop; ++n) {
      const std::string title = "REAL chart " + std::to_string(n);
      const Reply r = exchange(port, "POST", "/api/save_user_chart", admin, "application/x-www-form-urlencoded",
                               form_text({{"title", title}, {"subject_id", "1"}, {"etl_id", "e1"}, {"chart_type", "bar"}}), 60);
      const Json body = r.json();
      if (r.status == 200 && body.is_object() && body.contains("chart_id")) {
        std::lock_guard<std::mutex> g(lock);
        // Keyed by the id the server handed out, so two saves given the same id would collapse
        // into one entry and the stored title could match only one of them.
        charts_saved[body["chart_id"].get<std::int64_t>()] = title;
      }
    }
  });

  // Sixteen runs, one started every 0.35 s, each in a folder of its own for its console.
  std::vector<std::unique_ptr<test_support::TempDir>> run_dirs;
  // Declared after run_dirs, so it is destroyed first: each child goes before the folder that
  // holds its console and report.
  std::vector<std::unique_ptr<Child>> runs;
  for (int i = 0; i < 16; ++i) {
    run_dirs.push_back(std::make_unique<test_support::TempDir>("vx-smoke-run"));
    const fs::path dir = run_dirs.back()->path;
    runs.push_back(std::make_unique<Child>(
        dir,
        std::vector<std::string>{"--health-check-runner", "browser_smoke", "--subject-id",
                                 std::to_string(HEALTH_CHECK_FIXTURE_SUBJECT_ID), "--etl-id",
                                 std::string(HEALTH_CHECK_FIXTURE_ETL_ID), "--lang", "tr", "--report-path",
                                 (dir / "report.md").string()},
        env, ChildOptions{.working_dir = base.path}));
    // The stagger spreads 16 starts over about 5.6 s, so that runs that last longer than a gap
    // overlap at different steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }
  std::vector<int> statuses;
  // Each run is waited for before stop is set, which keeps both people saving until the last run
  // has ended, its clean-up included.
  for (auto& run : runs) statuses.push_back(exit_code(run->wait()));
  stop = true;
  adding.join();
  saving.join();

  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string console = runs[i]->console();
    EXPECT_EQ(statuses[i], 0) << console.substr(0, 3000);
    const Json summary = summary_of(console);
    // Without a summary the step checks below would have nothing to read, so the test ends here
    // and shows the start of the console.
    ASSERT_TRUE(summary.is_object()) << console.substr(0, 3000);
    EXPECT_EQ(summary["steps"].size(), 28u) << summary["summary"]["failures"];
    // Without an assistant its two steps fail; every other step passes however many runs go on.
    for (const Json& step : summary["steps"])
      if (!step["ok"].get<bool>()) EXPECT_EQ(step["category"], "ai") << step.dump();
  }

  const Json users = read_config(base.path, "users.json");
  // Without at least one confirmed user the loop below would pass without checking anything. The
  // charts get the same guard further down.
  EXPECT_GT(users_added.size(), 0u);
  for (const std::string& code : users_added) EXPECT_TRUE(users.contains(code)) << code << " was acknowledged and is gone";
  // A missing favorites key counts as an empty list, so the check holds whether or not the runs
  // left the key itself behind.
  const Json favorites = users["admin"].value("favorites", Json::array());
  EXPECT_EQ(favorites, Json::array()) << "the runs' favourites stay behind";

  const Json user_charts = read_config(base.path, "user_charts.json")["user_charts"];
  std::map<std::int64_t, std::string> stored;
  for (const Json& chart : user_charts) {
    // A title that is missing or not a string becomes an empty one, so an odd entry does not throw
    // and can still be listed by its id.
    const std::string title = chart.value("title", Json("")).is_string() ? chart["title"].get<std::string>() : "";
    // The runs' own charts are told apart by this text in the title; those of the second person
    // start with "REAL chart".
    EXPECT_EQ(title.find("Smoke Test"), std::string::npos) << "a run's chart stays behind: " << chart.dump();
    stored[chart["id"].get<std::int64_t>()] = title;
  }
  EXPECT_GT(charts_saved.size(), 0u);
  // For a lost chart stored[id] inserts an empty title, so the comparison fails with the message
  // below instead of throwing.
  for (const auto& [id, title] : charts_saved) EXPECT_EQ(stored[id], title) << "chart " << id << " was acknowledged";

  const fs::path dashboards_file = base.path / "config" / "dashboards.json";
  // The file may not exist at all, and then no dashboard can have stayed behind.
  if (fs::exists(dashboards_file))
    for (const Json& dashboard : read_config(base.path, "dashboards.json"))
      EXPECT_EQ(dashboard.dump().find("Smoke Test"), std::string::npos) << "a run's dashboard stays behind: " << dashboard.dump();
}

// A run asked for a dataset of the server's store while the server holds it: its private store
// holds the fixture alone, so it checks the fixture, says so, and reads no table it lacks.
TEST(ConcurrentSmokeRuns, ARunForADatasetTheServerHoldsChecksTheFixtureInstead) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  test_support::TempDir base("vx-smoke-held");
  test_support::put_file(base.path / "config" / "company_profile.json",
                         R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  // Points the store of this test process at the base folder, so that the table is made in the
  // same database the server will open.
  store::set_store_base_dir(base.path.string());
  {
    auto conn = store::get_connection(false);
    // Thirty rows, with region running through r0, r1 and r2, ten rows each. The row_count of 30
    // in subjects.json below matches this.
    conn->execute("CREATE TABLE etl_1_sales AS SELECT 'r' || (range % 3) AS region, range AS amount FROM range(30)");
    store::_safe_close_connection(conn);
  }
  // All of this process's hold on the database has to go before the server starts, since DuckDB
  // lets only one process have a database file open for writing. The connection is closed first,
  // then the database is released, and last the base folder is reset.
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  test_support::put_file(base.path / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
                              "etl": [{"id": "e1", "name": "Satışlar", "duckdb_table": "etl_1_sales", "row_count": 30}]}]})");
  const std::vector<std::string> env = {"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                        "VEXORANT_SESSION_SECRET=smoke-held-session", "VEXORANT_SECRET_KEY=smoke-held-key",
                                        std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword};
  std::vector<std::string> server_env = env;
  server_env.push_back("PORT=0");
  Child server(base.path, {}, server_env);
  // Waiting for the port also fixes the order: the server is up before the run starts, which the
  // case under test needs.
  ASSERT_NE(server.wait_for_port(), 0) << server.console();

  test_support::TempDir dir("vx-smoke-run");
  Child run(dir.path,
            {"--health-check-runner", "browser_smoke", "--subject-id", "1", "--etl-id", "e1", "--lang", "tr", "--report-path",
             (dir.path / "report.md").string()},
            env, ChildOptions{.working_dir = base.path});
  EXPECT_EQ(exit_code(run.wait()), 0);
  const std::string console = run.console();
  // The notice is looked for in English although the run was started with Turkish as its language.
  EXPECT_NE(console.find("The dataset e1 is in the store the running server holds; this run checks the fixture dataset "
                         "instead."),
            std::string::npos)
      << console.substr(0, 3000);
  // "Catalog Error" is how DuckDB reports a table it does not know. It would show up if a step
  // still asked the private store for etl_1_sales.
  EXPECT_EQ(console.find("Catalog Error"), std::string::npos) << console;
  const Json summary = summary_of(console);
  ASSERT_TRUE(summary.is_object()) << console.substr(0, 3000);
  // The run was asked for e1; the summary must name the dataset that was really checked.
  EXPECT_EQ(summary["summary"]["etl_id"], std::string(HEALTH_CHECK_FIXTURE_ETL_ID));
  // As in the test above, only steps of the ai category may fail, as no assistant is set up.
  for (const Json& step : summary["steps"])
    if (!step["ok"].get<bool>()) EXPECT_EQ(step["category"], "ai") << step.dump();
}

}  // namespace
}  // namespace vx::admin
