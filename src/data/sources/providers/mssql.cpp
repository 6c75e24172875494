// SQL Server: form, ODBC connection string and the two-client connection test.
#include "data/sources/providers/mssql.h"

#include <exception>

#include "data/sources/providers/first_value.h"
#include "data/sources/providers/form_markup.h"
#include "platform/py/numbers.h"
#include "platform/sql/odbc_client.h"
#include "platform/sql/tds_client.h"

namespace vx::sources::providers {
namespace {

const LangTexts kFormTexts = with_server_form_texts({{"mssql"}});

const LangTexts kMessages{{"mssql_messages"}};

constexpr const char* kVersionQuery = "SELECT @@VERSION";

std::string read_version(sql::client::Connection& connection) {
  const FirstValue version = first_value(connection, kVersionQuery);
  connection.close();
  return reported_version(version);
}

std::string odbc_version(const Json& params) {
  auto connection = sql::client::odbc_connect(mssql_odbc_connection_string(params));
  return read_version(*connection);
}

std::string tds_version(const Json& params) {
  sql::client::TdsParams p;
  p.server = param(params, "server").value_or("");
  p.port = static_cast<int>(py::parse_int(param(params, "port").value_or("1433")));
  p.user = param(params, "username").value_or("");
  p.password = param(params, "password").value_or("");
  p.database = param(params, "database").value_or("");
  // The ODBC attempt asks for encryption when the box is ticked; the second client must not
  // quietly connect without it.
  p.require_encryption = box_on(params, "ssl");
  auto connection = sql::client::tds_connect(p);
  return read_version(*connection);
}

}  // namespace

std::string mssql_form_html(const Json& config, std::string_view lang) {
  const TextTable& t = kFormTexts.pick(lang);
  std::string out;
  name_group(out, config, t, true);
  server_groups(out, config, t, "1433");
  field_group(out, FieldSpec("username", text(t, "username"), prefill(config, "username")).needed());
  // A stored password never reaches the browser.
  field_group(out, FieldSpec("password", text(t, "password"), "").as("password").with_help(text(t, "password_help")));
  checkbox_group(out, "windows_auth", text(t, "windows_auth"), ticked(config, "windows_auth"),
                 text(t, "windows_auth_help"));
  checkbox_group(out, "trust_certificate", text(t, "trust_certificate"), ticked(config, "trust_certificate", true));
  checkbox_group(out, "ssl", text(t, "use_ssl"), ticked(config, "ssl"));
  return out;
}

std::string mssql_odbc_connection_string(const Json& params) {
  using sql::client::odbc_attribute_value;
  const bool windows_auth = box_on(params, "windows_auth");
  const std::string server = param(params, "server").value_or("");
  const std::string port = param(params, "port").value_or("1433");
  std::string s = "DRIVER={" + std::string(kMssqlOdbcDriver) + "};";
  s += "SERVER=" + odbc_attribute_value(server + "," + port) + ";";
  s += "DATABASE=" + odbc_attribute_value(param(params, "database").value_or("")) + ";";
  if (windows_auth) {
    s += "Trusted_Connection=yes;";
  } else {
    s += "UID=" + odbc_attribute_value(param(params, "username").value_or("")) + ";";
    s += "PWD=" + odbc_attribute_value(param(params, "password").value_or("")) + ";";
  }
  s += std::string("TrustServerCertificate=") + (box_on(params, "trust_certificate") ? "yes" : "no") + ";";
  if (!windows_auth) s += std::string("Encrypt=") + (box_on(params, "ssl") ? "yes" : "no") + ";";
  return s;
}

ProviderTestResult mssql_test_connection(const Json& params, std::string_view lang) {
  const TextTable& m = kMessages.pick(lang);
  try {
    std::string version;
    try {
      version = odbc_version(params);
    } catch (const std::exception& odbc_error) {
      const std::string first = odbc_error.what();
      try {
        version = tds_version(params);
      } catch (const std::exception& tds_error) {
        throw std::runtime_error("ODBC Error: " + first + " | TDS Error: " + tds_error.what());
      }
    }
    return test_success(text(m, "success"), Json{{"server_version", cut_version(version, 50)},
                                                 {"database", param_value(params, "database")}});
  } catch (const std::exception& e) {
    return test_failure(text(m, "error") + " " + e.what());
  }
}

}  // namespace vx::sources::providers
