// Test support for the users area: one process-wide foundation on temporary base and resource
// directories, a clean configuration directory per test, and a small application with the
// area's routes whose renderer answers the template name and its values as JSON.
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

namespace vx::users::testing {

namespace fs = std::filesystem;
using vx::json::Json;

const fs::path& base_dir();
const fs::path& config_dir();

// Removes the configuration directory, the logo folder and the data directory, and unsets the
// initial password settings.
void reset_installation();

void put_config(const std::string& name, const std::optional<std::string>& content);
void put_config_json(const std::string& name, const Json& value);
// The parsed file of the configuration directory (throws when missing or invalid).
Json read_config_json(const std::string& name);

// Every line the foundation's sink received since the last reset.
std::vector<std::string> printed_lines();

// The area's routes, a stub "dashboard" endpoint, and the static folder of the repository.
std::unique_ptr<web::App> make_users_app();

// The flashed [category, message] pairs waiting in the client's session.
Json pending_flashes(const web::TestClient& client);

// A session signed in as this user (keys as the sign-in writes them).
void sign_in_session(web::TestClient& client, const Json& id, const std::string& user_code,
                     const std::string& role, const std::string& display_name = "Firma");

using test_support::form;

}  // namespace vx::users::testing
