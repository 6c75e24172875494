// Test support for the chart endpoints: one process-wide installation (temporary base directory
// holding the configuration files and the store file, the repository's templates and language
// files), the whole application as start-up builds it, signed-in clients, and the lines the
// endpoints print while a request runs.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::charts::testing {

namespace fs = std::filesystem;
using vx::json::Json;

// Removes the configuration directory (subjects, charts, users).
void reset_configuration();
void put_config_json(const std::string& name, const Json& value);

// A store table of `df` under `table` (replacing one of that name).
void put_table(const frame::Frame& df, const std::string& table);

// The main application with the handlers of every built area.
std::unique_ptr<web::App> make_main_app();

// What one request answered, with the lines printed while it ran.
struct Answer {
  int status = 0;
  Json body;
  std::vector<std::string> lines;
  // The printed lines that begin with `prefix`.
  std::vector<std::string> lines_with(const std::string& prefix) const;
};
Answer get(web::TestClient& client, const std::string& url);

// `text` percent-encoded for a query value.
std::string q(const std::string& text);

}  // namespace vx::charts::testing
