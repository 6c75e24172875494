// A TDS server connection through FreeTDS's DB-Library, behind the client interface: implicit
// transactions on, rolled back at close.
#pragma once

#include "platform/sql/client.h"

#include <memory>
#include <string>

namespace vx::sql::client {

struct TdsParams {
  std::string server;  // host name or address, "host\instance" also
  int port = 1433;
  std::string user;
  std::string password;
  std::string database;
  bool require_encryption = false;
  bool read_only = true;
};

// Throws sql::Error (kind Connection) with the library's messages on failure.
std::unique_ptr<Connection> tds_connect(const TdsParams& params);

// The TDS library's version text ("freetds v1.3.17"); empty when it reports none.
std::string tds_library_version();

}  // namespace vx::sql::client
