// Test support of the chart management endpoints: the whole application as start-up builds it
// over the binary's temporary installation, clients signed in as given users, form and JSON
// requests, and the configuration files written and read back.
#pragma once

#include "platform/json/json.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"
#include "support/foundation_env.h"
#include "support/request_options.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::charts::testing {

using vx::json::Json;
using Fields = std::initializer_list<std::pair<std::string, std::string>>;

vx::testing::FoundationEnvironment& env();

// Removes every configuration file and forgets the printed lines.
void reset_installation();

void put_config_json(const std::string& name, const Json& value);
void put_config_text(const std::string& name, const std::string& text);
Json read_config_json(const std::string& name);
std::optional<std::string> read_config_text(const std::string& name);

// The main application with the handlers of every built area (made once per binary).
web::App& main_app();

// A client of main_app(), signed in when `role` is given.
std::unique_ptr<web::TestClient> client_as(const Json& user_id = nullptr, const std::string& role = "");

// Forms (a field may be given several times, as "chart_ids") and JSON bodies.
using test_support::form;
using test_support::json_body;

// The answer's JSON (null when it is not JSON).
Json json_of(web::TestResponse& response);
inline Json json_of(web::TestResponse&& response) { return json_of(response); }

// users.json with the given records by user code.
void put_users(const Json& users_by_code);

}  // namespace vx::charts::testing
