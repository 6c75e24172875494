// MySQL and MariaDB through MariaDB Connector/C, behind the client interface: one statement
// per call (multi-statements never switched on), rows streamed from the server.
#pragma once

#include "platform/sql/client.h"

#include <memory>
#include <string>

namespace vx::sql::client {

struct MysqlParams {
  std::string host;  // reached over TCP, "localhost" included
  unsigned port = 3306;
  // When set, the server is reached through this Unix socket; host and port are not used.
  std::string unix_socket;
  std::string database;
  std::string user;
  std::string password;
  // Requires TLS (without verifying the server's certificate); otherwise the client default.
  bool require_tls = false;
  // Statements run inside START TRANSACTION READ ONLY, rolled back at close.
  bool read_only = true;
};

// Throws sql::Error (kind Connection) with the client's message when the connection fails.
std::unique_ptr<Connection> mysql_connect(const MysqlParams& params);

// The client library's version number (e.g. 30303).
unsigned long mysql_library_version();

}  // namespace vx::sql::client
