// An ODBC driver manager connection behind the client interface: autocommit off, every
// statement's transaction rolled back at close.
#pragma once

#include "platform/sql/client.h"
#include "platform/sql/statement_text.h"

#include <memory>
#include <string>
#include <string_view>

namespace vx::sql::client {

// `value` written for a keyword=value attribute of an ODBC connection string: enclosed in
// braces with every "}" doubled when it holds ";", "{" or "}", or starts or ends with a
// blank; as it is otherwise.
std::string odbc_attribute_value(std::string_view value);

struct OdbcOptions {
  // Refuses a text holding a second statement by this dialect's rules before it is sent.
  Dialect dialect = Dialect::tsql;
  bool read_only = true;
};

// Throws sql::Error (kind Connection) with the driver manager's diagnostics on failure. The
// connection string is never part of a message.
std::unique_ptr<Connection> odbc_connect(const std::string& connection_string, const OdbcOptions& options = {});

// Whether the ODBC driver manager hands out an environment handle (a driver may still be missing).
bool odbc_driver_manager_present();

}  // namespace vx::sql::client
