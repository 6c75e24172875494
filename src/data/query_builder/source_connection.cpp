// Opening outside sources: one branch per provider key, each failure printed and answered
// with no connection.
#include "data/query_builder/source_connection.h"

#include "app/foundation/directories.h"
#include "data/query_builder/file_cache.h"
#include "data/query_builder/upload_paths.h"
#include "data/sources/connection_registry.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/sql/mysql_client.h"
#include "platform/sql/odbc_client.h"
#include "platform/sql/pg_client.h"
#include "platform/sql/sqlite_client.h"
#include "platform/sql/tds_client.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace vx::query_builder {

namespace fs = std::filesystem;
namespace client = vx::sql::client;

namespace {

// A record value as connection text: texts as they are, numbers and booleans in their Python
// text form, null and absent as the empty text.
std::string text_of(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return vx::py::str(*it);
}

bool flag(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && vx::py::truthy(*it);
}

bool is_blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The port as a number: absent, null, empty or blank give the default; any other text must
// read as a whole number (std::runtime_error otherwise).
int port_of(const Json& record, int fallback) {
  auto it = record.find("port");
  if (it == record.end() || it->is_null()) return fallback;
  if (it->is_number_integer()) return it->get<int>();
  if (it->is_number()) return static_cast<int>(it->get<double>());
  const std::string text = vx::py::str(*it);
  if (is_blank(text)) return fallback;
  const std::int64_t v = vx::py::parse_int(text);
  if (v < 0 || v > 65535) throw std::runtime_error("port " + text + " is out of range");
  return static_cast<int>(v);
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void print_connection_error(const std::string& reason) {
  vx::foundation::print_sink()("Connection Error: " + reason);
}

std::unique_ptr<client::Connection> open_sqlite_file(const std::string& path) {
  vx::sql::sqlite::OpenOptions options;
  options.mode = vx::sql::sqlite::OpenMode::ReadOnly;
  return client::sqlite_connection(vx::sql::sqlite::Database(path, options));
}

std::unique_ptr<client::Connection> open_mssql(const Json& p) {
  try {
    client::OdbcOptions options;
    options.dialect = vx::sql::Dialect::tsql;
    return client::odbc_connect(mssql_odbc_connection_string(p), options);
  } catch (const std::exception&) {
    // The ODBC failure is dropped; the TDS client is the second way in.
  }
  client::TdsParams tds;
  tds.server = text_of(p, "server");
  tds.port = port_of(p, 1433);
  tds.user = text_of(p, "username");
  tds.password = text_of(p, "password");
  tds.database = text_of(p, "database");
  tds.require_encryption = flag(p, "ssl");
  return client::tds_connect(tds);
}

std::unique_ptr<client::Connection> open_excel(const Json& p) {
  std::string path = text_of(p, "database");
  if (path.empty()) return nullptr;
  if (!ends_with(path, ".cache.db")) {
    // The cache builder checks the source's modification time, so a re-upload is seen.
    const std::string cache = path + ".cache.db";
    std::optional<std::string> built = ensure_file_cache(path);
    if (built) path = *built;
    else if (fs::exists(cache)) path = cache;  // the source is gone; its cache still reads
    else return nullptr;
  }
  if (path.empty() || !fs::exists(path)) return nullptr;
  return client::sqlite_connection(open_file_cache(path), {.declared_dates = true});
}

std::mutex& refused_lock() {
  static std::mutex m;
  return m;
}

// Logs a refused stored path the first time it is seen.
void log_refused_once(const std::string& provider, const std::string& path) {
  static auto* seen = new std::set<std::string>;
  std::lock_guard lock(refused_lock());
  if (!seen->insert(provider + "\n" + path).second) return;
  vx::foundation::print_sink()("Connection Error: the " + provider + " source's file " + path +
                               " is not inside the upload folders; it is not opened");
}

}  // namespace

bool stored_file_outside_uploads(const std::string& provider, const Json& params) {
  if (provider != "sqlite" && provider != "excel") return false;
  const std::string path = text_of(params, "database");
  // Nothing to open, or a file missing from the uploads: the failed connection's answer applies.
  if (path.empty()) return false;
  return !lies_in_upload_folders(path);
}

ConnectionParams get_connection_params(const std::string& connection_id) {
  const Json config = vx::sources::load_db_config();
  ConnectionParams out;
  if (!config.is_object()) return out;
  for (auto it = config.begin(); it != config.end(); ++it) {
    const Json& entry = it.value();
    if (!entry.is_object() || !entry.contains("connections")) continue;
    const Json& list = entry["connections"];
    if (!list.is_array()) continue;
    for (const Json& record : list) {
      if (!record.is_object()) continue;
      auto id = record.find("id");
      if (id == record.end()) throw std::runtime_error("a stored connection has no 'id'");
      const std::string text = vx::py::str(*id);
      if (text == connection_id) {
        out.provider = it.key();
        out.record = record;
        return out;
      }
    }
  }
  return out;
}

std::string mssql_odbc_connection_string(const Json& p) {
  using client::odbc_attribute_value;
  std::string port = text_of(p, "port");
  if (!p.contains("port") || is_blank(port)) port = "1433";
  std::string out = "DRIVER={" + std::string(kMssqlOdbcDriver) + "};";
  out += "SERVER=" + odbc_attribute_value(text_of(p, "server") + "," + port) + ";";
  out += "DATABASE=" + odbc_attribute_value(text_of(p, "database")) + ";";
  if (flag(p, "windows_auth")) {
    out += "Trusted_Connection=yes;";
  } else {
    out += "UID=" + odbc_attribute_value(text_of(p, "username")) + ";";
    out += "PWD=" + odbc_attribute_value(text_of(p, "password")) + ";";
  }
  out += std::string("TrustServerCertificate=") + (flag(p, "trust_certificate") ? "yes" : "no");
  return out;
}

std::unique_ptr<client::Connection> get_db_connection(const std::string& provider, const Json& params) {
  const Json& p = params;
  if (stored_file_outside_uploads(provider, p)) {
    log_refused_once(provider, text_of(p, "database"));
    return nullptr;
  }
  try {
    if (provider == "mssql") return open_mssql(p);
    if (provider == "postgresql" || provider == "ekvdb") {
      client::PgParams pg;
      pg.host = text_of(p, "server");
      pg.port = std::to_string(port_of(p, 5432));
      pg.dbname = text_of(p, "database");
      pg.user = text_of(p, "username");
      pg.password = text_of(p, "password");
      pg.sslmode = flag(p, "ssl") ? "require" : "prefer";
      return client::pg_connect(pg);
    }
    if (provider == "mysql" || provider == "mariadb") {
      client::MysqlParams my;
      my.host = text_of(p, "server");
      my.port = static_cast<unsigned>(port_of(p, 3306));
      my.database = text_of(p, "database");
      my.user = text_of(p, "username");
      my.password = text_of(p, "password");
      my.require_tls = flag(p, "ssl");
      // A source saved with a Unix socket is reached through it, as its connection test is.
      my.unix_socket = text_of(p, "unix_socket");
      return client::mysql_connect(my);
    }
    if (provider == "sqlite") return open_sqlite_file(text_of(p, "database"));
    if (provider == "excel") return open_excel(p);
  } catch (const std::exception& e) {
    print_connection_error(e.what());
    return nullptr;
  }
  return nullptr;
}

}  // namespace vx::query_builder
