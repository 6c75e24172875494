// Test support for the chart endpoints.
#include "serving_test_support.h"
#include "charts/serving/chart_log.h"

#include "app/foundation/directories.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/text/percent.h"
#include "support/fixture_files.h"
#include "support/main_app.h"
#include "support/temp_dir.h"
#include "support/test_foundation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vx::charts::testing {
namespace {

class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    test_support::link_repository_resources(resources.path);
    test_support::init_development_foundation(base.path, resources.path);
  }
  // The calling thread's connection is closed before the database is released. Both happen while
  // the temporary directories still exist, since those are removed only when this object is
  // destroyed.
  void TearDown() override {
    store::close_thread_connection();
    store::release_store_database();
  }
  test_support::TempDir base{"vx-serving"};
  test_support::TempDir resources{"vx-serving-res"};
};
// Registered during static initialization, so it is in place before the tests start. GoogleTest
// takes ownership and deletes the object; the pointer is kept only to read the two paths and must
// not be deleted here.
ProcessEnvironment* const g_env =
    static_cast<ProcessEnvironment*>(::testing::AddGlobalTestEnvironment(new ProcessEnvironment));

}  // namespace

void reset_configuration() {
  std::error_code ec;
  // With the error code overload a failed removal does not throw, and the error is ignored.
  fs::remove_all(foundation::directories().CONFIG_DIR, ec);
}

void put_config_json(const std::string& name, const Json& value) {
  test_support::write_json_file(fs::path(foundation::directories().CONFIG_DIR) / name, value);
}

void put_table(const frame::Frame& df, const std::string& table) {
  // A fatal assertion returns from this helper only: the failure is recorded, but the caller goes
  // on without the table.
  ASSERT_TRUE(store::create_table_from_dataframe(df, table)) << table;
}

std::unique_ptr<web::App> make_main_app() {
  return test_support::make_main_app(g_env->base.path, g_env->resources.path, "serving-test-session-secret");
}

std::vector<std::string> Answer::lines_with(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

Answer get(web::TestClient& client, const std::string& url) {
  ::testing::internal::CaptureStdout();
  web::TestResponse r = client.get(url);
  // Has to run before the capture ends, otherwise these lines would be missing from the answer's
  // lines that tests count.
  flush_lines_after_answer();  // the endpoint's own lines are written after its answer
  const std::string printed = ::testing::internal::GetCapturedStdout();
  Answer a;
  a.status = r.status();
  try {
    a.body = json::loads(r.body());
  } catch (const std::exception&) {
    // A body that is not JSON is kept as a JSON string, so tests can still compare or dump it.
    a.body = r.body();
  }
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) a.lines.push_back(line);
  return a;
}

std::string q(const std::string& text) { return text::percent_encode(text, ""); }

}  // namespace vx::charts::testing
