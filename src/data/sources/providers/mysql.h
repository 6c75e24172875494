// The MySQL provider and its twin MariaDB: the same form, the same test over the MySQL
// client/server protocol, differing in the TLS option's name, in how a missing version row is
// answered and in the product named by the messages.
#pragma once

#include "data/sources/providers/provider.h"
#include "platform/sql/mysql_client.h"

namespace vx::sources::providers {

std::string mysql_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
ProviderTestResult mysql_test_connection(const Json& params, std::string_view lang = "tr");

std::string mariadb_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
ProviderTestResult mariadb_test_connection(const Json& params, std::string_view lang = "tr");

// The client options of a test: host and port, or only the Unix socket when one is given;
// TLS required when the box is ticked, the client's default otherwise. Throws for a port that
// is not a whole number.
sql::client::MysqlParams mysql_client_params(const Json& params);

}  // namespace vx::sources::providers
