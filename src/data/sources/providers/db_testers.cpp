// The provider table, the dispatch of connection tests by key and the driver probes.
#include "data/sources/providers/db_testers.h"

#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "data/sources/providers/file_providers.h"
#include "data/sources/providers/mongodb.h"
#include "data/sources/providers/mssql.h"
#include "data/sources/providers/mysql.h"
#include "data/sources/providers/postgresql.h"
#include "platform/mongo/client.h"
#include "platform/py/str.h"
#include "platform/sql/mysql_client.h"
#include "platform/sql/odbc_client.h"
#include "platform/sql/pg_client.h"
#include "platform/sql/tds_client.h"
#include "platform/text/replace.h"


#include <cctype>
#include <exception>

namespace vx::sources::providers {
namespace {

// "Mssql", "Postgresql", ...: the key with its first letter upper-cased, the rest lower-cased.
std::string display_name(std::string_view key) {
  std::string out(key);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(out[i]))
                                      : std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

// Probes of the linked client libraries: each asks the library something that needs it loaded
// and working. A library that is linked but broken reports false.
bool probe(bool (*fn)()) {
  try {
    return fn();
  } catch (...) {
    return false;
  }
}
bool odbc_present() { return sql::client::odbc_driver_manager_present(); }
bool tds_present() { return !sql::client::tds_library_version().empty(); }
bool libpq_present() { return sql::client::pg_library_version() > 0; }
bool mysql_client_present() { return sql::client::mysql_library_version() > 0; }
bool mongo_present() { return !mongo::driver_version().empty(); }

const Provider* find_in(const std::vector<Provider>& table, std::string_view key) {
  for (const Provider& p : table)
    if (p.key == key) return &p;
  return nullptr;
}

}  // namespace

const std::vector<Provider>& PROVIDER_TESTERS() {
  static const std::vector<Provider> table = {
      {"mssql", mssql_form_html, mssql_test_connection},
      {"postgresql", postgresql_form_html, postgresql_test_connection},
      {"mysql", mysql_form_html, mysql_test_connection},
      {"mariadb", mariadb_form_html, mariadb_test_connection},
      {"mongodb", mongodb_form_html, mongodb_test_connection},
      {"ekvdb", ekvdb_form_html, ekvdb_test_connection},
      {"sqlite", sqlite_form_html, sqlite_test_connection},
      // The file test takes its language from the session itself.
      {"excel", excel_form_html, [](const Json& params, std::string_view) { return excel_test_connection(params); }},
  };
  return table;
}

const Provider* find_provider(std::string_view key) { return find_in(PROVIDER_TESTERS(), key); }

std::string session_language() {
  if (!foundation::session_lang_provider) return "tr";
  return foundation::session_lang_provider().value_or("tr");
}

ProviderTestResult test_db_connection(const std::optional<std::string>& provider, const Json& params) {
  return test_db_connection(provider, params, PROVIDER_TESTERS());
}

ProviderTestResult test_db_connection(const std::optional<std::string>& provider, const Json& params,
                                      const std::vector<Provider>& testers) {
  const foundation::Translator t = foundation::get_translator();
  const Provider* found = provider ? find_in(testers, *provider) : nullptr;
  if (!found) {
    std::string message = py::str(t("db_config.invalid_provider"));
    vx::text::replace_all_in(message, "{provider}", provider.value_or(""));
    return Json{{"success", false}, {"message", message}};
  }
  try {
    return found->test_connection(params, session_language());
  } catch (const DriverNotInstalled& e) {
    std::string message = py::str(t("db_config.driver_not_installed"));
    vx::text::replace_all_in(message, "{provider}", display_name(found->key));
    vx::text::replace_all_in(message, "{error}", e.what());
    return Json{{"success", false}, {"message", message}, {"requires_install", true}};
  } catch (...) {
    std::string message = py::str(t("db_config.connection_error"));
    vx::text::replace_all_in(message, "{error}", "");
    return Json{{"success", false}, {"message", message + " " + foundation::failure_message(std::current_exception())}};
  }
}

Json check_drivers() {
  Json status = Json::object();
  status["sqlite"] = true;
  status["excel"] = true;
  status["mssql"] = probe(odbc_present) || probe(tds_present);
  const bool pg = probe(libpq_present);
  status["postgresql"] = pg;
  const bool my = probe(mysql_client_present);
  status["mysql"] = my;
  status["mariadb"] = my;
  status["mongodb"] = probe(mongo_present);
  status["ekvdb"] = pg;
  return status;
}

}  // namespace vx::sources::providers
