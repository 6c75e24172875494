// Logins of the real test servers that scripts/test-services starts: read from the
// VEXORANT_TEST_<NAME>_* variables that scripts/run-tests exports, or from the environment file
// the script writes in the checkout when the variables are not set.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace vx::testing {

struct ServerLogin {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string database;
  std::string socket;  // MariaDB: the server's Unix socket (empty when not published)
};

inline std::map<std::string, std::string> test_services_file() {
  std::map<std::string, std::string> out;
#ifdef VX_SOURCE_DIR
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/.test-services/env");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
#endif
  return out;
}

// `name` is "PG" or "MARIADB". None when the server is not known.
inline std::optional<ServerLogin> test_server(const std::string& name) {
  const std::string prefix = "VEXORANT_TEST_" + name + "_";
  auto from_env = [&](const char* key) -> std::optional<std::string> {
    const char* v = std::getenv((prefix + key).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  ServerLogin login;
  if (auto port = from_env("PORT")) {
    login.host = from_env("HOST").value_or("127.0.0.1");
    login.port = *port;
    login.user = from_env("USER").value_or("");
    login.password = from_env("PASSWORD").value_or("");
    login.database = from_env("DATABASE").value_or("");
    login.socket = from_env("SOCKET").value_or("");
    return login;
  }
  const auto file = test_services_file();
  auto get = [&](const char* key) {
    auto it = file.find(prefix + key);
    return it == file.end() ? std::string() : it->second;
  };
  if (get("PORT").empty()) return std::nullopt;
  login.host = get("HOST");
  login.port = get("PORT");
  login.user = get("USER");
  login.password = get("PASSWORD");
  login.database = get("DATABASE");
  login.socket = get("SOCKET");
  return login;
}

inline std::string missing_server_message(const std::string& name) {
  return "the " + name +
         " test server is not running: start it with `scripts/test-services start` (scripts/run-tests and "
         "`make test` do this) or set the VEXORANT_TEST_" + name + "_* variables";
}

}  // namespace vx::testing
