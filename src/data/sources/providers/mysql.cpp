// MySQL and MariaDB: form and connection test.
#include "data/sources/providers/mysql.h"

#include <exception>

#include "data/sources/providers/first_value.h"
#include "data/sources/providers/form_markup.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"

namespace vx::sources::providers {
namespace {

const LangTexts kFormTexts = with_server_form_texts({{"mysql"}});

const LangTexts kMysqlMessages{{"mysql_messages"}};

const LangTexts kMariadbMessages{{"mariadb_messages"}};

std::string form_html(const Json& config, std::string_view lang) {
  const TextTable& t = kFormTexts.pick(lang);
  std::string out;
  name_group(out, config, t, true);
  server_groups(out, config, t, "3306");
  field_group(out, FieldSpec("username", text(t, "username"), prefill(config, "username")).needed());
  // A stored password never reaches the browser.
  field_group(out, FieldSpec("password", text(t, "password"), "").as("password"));
  field_group(out, FieldSpec("unix_socket", text(t, "unix_socket"), prefill(config, "unix_socket"))
                       .with_help(text(t, "unix_socket_help")));
  checkbox_group(out, "ssl", text(t, "use_ssl"), ticked(config, "ssl"));
  return out;
}

// MariaDB answers a version query without a row as "N/A"; MySQL fails on it.
ProviderTestResult test(const Json& params, std::string_view lang, const LangTexts& messages, bool no_row_is_na) {
  const TextTable& m = messages.pick(lang);
  try {
    auto connection = sql::client::mysql_connect(mysql_client_params(params));
    const FirstValue version = first_value(*connection, "SELECT VERSION()");
    connection->close();
    const std::string shown =
        !version.has_row && no_row_is_na ? std::string("N/A") : cut_version(reported_version(version), 60);
    return test_success(text(m, "success"),
                        Json{{"server_version", shown}, {"database", param_value(params, "database")}});
  } catch (const std::exception& e) {
    return test_failure(text(m, "error") + " " + e.what());
  }
}

}  // namespace

sql::client::MysqlParams mysql_client_params(const Json& params) {
  sql::client::MysqlParams p;
  // Converted first: a bad port fails the test even when a socket is given.
  const std::int64_t port = py::parse_int(param(params, "port").value_or("3306"));
  if (port < 0 || port > 65535) throw py::ValueError("port must be 0-65535");
  p.host = param(params, "server").value_or("");
  p.port = static_cast<unsigned>(port);
  p.database = param(params, "database").value_or("");
  p.user = param(params, "username").value_or("");
  p.password = param(params, "password").value_or("");
  const std::string socket = param(params, "unix_socket").value_or("");
  if (!socket.empty()) {
    p.unix_socket = socket;
    p.host.clear();
    p.port = 0;
  }
  p.require_tls = box_on(params, "ssl");
  return p;
}

std::string mysql_form_html(const Json& config, std::string_view lang) { return form_html(config, lang); }
ProviderTestResult mysql_test_connection(const Json& params, std::string_view lang) {
  return test(params, lang, kMysqlMessages, false);
}
std::string mariadb_form_html(const Json& config, std::string_view lang) { return form_html(config, lang); }
ProviderTestResult mariadb_test_connection(const Json& params, std::string_view lang) {
  return test(params, lang, kMariadbMessages, true);
}

}  // namespace vx::sources::providers
