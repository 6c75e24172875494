// Finding a saved data source connection by id and opening it through the provider's driver.
// Nothing is pooled or cached: every lookup reads the registry anew and every open connects.
#pragma once

#include "platform/json/json.h"
#include "platform/sql/client.h"

#include <memory>
#include <optional>
#include <string>

namespace vx::query_builder {

using Json = vx::json::Json;

// The provider key and the stored record of a connection (password decrypted); both empty
// when no record carries the id.
struct ConnectionParams {
  std::optional<std::string> provider;
  Json record = nullptr;
  bool found() const { return provider && !provider->empty() && record.is_object() && !record.empty(); }
};

// The first record, in registry order, whose "id" equals `connection_id` (compared by text
// form). A record without "id" throws std::runtime_error.
ConnectionParams get_connection_params(const std::string& connection_id);

// An open connection for the record, or null when the provider has no driver here, a file
// provider's record names no usable file, or opening fails (then "Connection Error: <reason>"
// is printed). Every connection is read-only: database sources run in a read-only (or always
// rolled back) transaction, file sources are opened read-only and never created.
std::unique_ptr<vx::sql::client::Connection> get_db_connection(const std::string& provider, const Json& params);

// The answer to a file source whose file is not an upload.
inline constexpr const char* kFileNotFoundMessage = "Dosya sunucuda bulunamadı (Yükleme hatası olabilir).";

// A "sqlite" or "excel" record whose `database` lies outside the upload folders (links
// resolved). Such a record is never opened: get_db_connection answers null for it and logs it
// once per path.
bool stored_file_outside_uploads(const std::string& provider, const Json& params);

// The ODBC connection string of an "mssql" record.
std::string mssql_odbc_connection_string(const Json& params);

// The name of the SQL Server ODBC driver the connection string asks for.
inline constexpr const char* kMssqlOdbcDriver = "ODBC Driver 17 for SQL Server";

}  // namespace vx::query_builder
