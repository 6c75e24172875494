// The eight providers by key, the connection-test dispatch and the driver report.
#pragma once

#include "data/sources/providers/provider.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::sources::providers {

// "mssql", "postgresql", "mysql", "mariadb", "mongodb", "ekvdb", "sqlite", "excel", in this
// order, each with its form and its test. Keys match exactly (no case folding).
const std::vector<Provider>& PROVIDER_TESTERS();
const Provider* find_provider(std::string_view key);

// Runs the provider's test in the session's language ("tr" outside a request or when the
// session has none). An unknown or absent key, a driver that cannot be loaded and any failure a
// test lets escape are answered, never thrown.
ProviderTestResult test_db_connection(const std::optional<std::string>& provider, const Json& params);
// The same over another table (tests of the dispatch itself).
ProviderTestResult test_db_connection(const std::optional<std::string>& provider, const Json& params,
                                      const std::vector<Provider>& testers);

// Provider key -> whether its client library is present, in the order "sqlite", "excel",
// "mssql", "postgresql", "mysql", "mariadb", "mongodb", "ekvdb". Probes again on each call.
Json check_drivers();

// The session's language code ("tr" when none).
std::string session_language();

}  // namespace vx::sources::providers
