// The SQL Server provider: the form, and a test that tries the ODBC driver first and the TDS
// client second.
#pragma once

#include "data/sources/providers/provider.h"

namespace vx::sources::providers {

inline constexpr const char* kMssqlOdbcDriver = "ODBC Driver 17 for SQL Server";

std::string mssql_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
ProviderTestResult mssql_test_connection(const Json& params, std::string_view lang = "tr");

// The ODBC connection string the test opens (it holds the password: never logged or shown).
std::string mssql_odbc_connection_string(const Json& params);

}  // namespace vx::sources::providers
