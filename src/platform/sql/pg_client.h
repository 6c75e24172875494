// PostgreSQL through libpq, behind the client interface: statements run as a cursor inside one
// transaction, rows are fetched a batch at a time.
#pragma once

#include "platform/sql/client.h"

#include <memory>
#include <string>

namespace vx::sql::client {

struct PgParams {
  // Empty texts are not passed, so libpq's defaults (and its environment) apply.
  std::string host;
  std::string port;
  std::string dbname;
  std::string user;
  std::string password;
  std::string sslmode;
  // Statements run inside BEGIN READ ONLY; otherwise inside a plain BEGIN. Either way the
  // transaction is rolled back at close.
  bool read_only = true;
};

// Throws sql::Error (kind Connection) with libpq's message when the connection fails.
std::unique_ptr<Connection> pg_connect(const PgParams& params);

// libpq's version number (e.g. 150004); the library is linked, so a positive number also says it works.
int pg_library_version();

}  // namespace vx::sql::client
