// A MongoDB server reached through the MongoDB C driver (libmongoc): one client per call, one
// command on the "admin" database, the reply handed back as JSON.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::mongo {

struct ClientOptions {
  std::optional<std::string> auth_source;     // authSource
  std::optional<std::string> auth_mechanism;  // authMechanism
  bool tls = false;                            // TLS with the server's certificate verified
};

// Creates a client from `uri` and `options`, runs {<command_name>: 1} on "admin", releases
// the client and returns the reply document (relaxed extended JSON). No time-out is set beyond
// the driver's own defaults. Throws std::runtime_error with the driver's message.
vx::json::Json run_admin_command(const std::string& uri, const ClientOptions& options, std::string_view command_name);

// The driver's version text ("1.23.1"); the library is linked, so this also tells it loads.
std::string driver_version();

}  // namespace vx::mongo
