// Test support for the subjects area: one process-wide installation (temporary base directory,
// the repository's templates and language files), a clean configuration directory per test,
// and the whole application as start-up builds it, for the page and endpoint tests.
#pragma once

#include "platform/json/json.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"
#include "support/request_options.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::subjects::testing {

namespace fs = std::filesystem;
using vx::json::Json;

const fs::path& base_dir();
const fs::path& config_dir();

// Removes the configuration directory and forgets the printed lines.
void reset_installation();

void put_config(const std::string& name, const std::optional<std::string>& content);
void put_config_json(const std::string& name, const Json& value);
// The parsed file (throws when missing or invalid).
Json read_config_json(const std::string& name);
// The raw bytes, or nullopt when the file is missing.
std::optional<std::string> read_config_text(const std::string& name);

std::vector<std::string> printed_lines();

// The main application with the handlers of every built area.
std::unique_ptr<web::App> make_main_app();

using test_support::form;

}  // namespace vx::subjects::testing
