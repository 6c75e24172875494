// PostgreSQL and EKVDB: form and connection test.
#include "data/sources/providers/postgresql.h"

#include <exception>

#include "data/sources/providers/first_value.h"
#include "data/sources/providers/form_markup.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/sql/pg_client.h"

namespace vx::sources::providers {
namespace {

const LangTexts kFormTexts = with_server_form_texts({{"postgresql"}});

const LangTexts kPostgresMessages{{"postgresql_messages"}};

const LangTexts kEkvdbMessages{{"ekvdb_messages"}};

std::string form_html(const Json& config, std::string_view lang) {
  const TextTable& t = kFormTexts.pick(lang);
  std::string out;
  name_group(out, config, t, true);
  server_groups(out, config, t, "5432");
  field_group(out, FieldSpec("username", text(t, "username"), prefill(config, "username")).needed());
  // A stored password never reaches the browser.
  field_group(out, FieldSpec("password", text(t, "password"), "").as("password"));
  field_group(
      out,
      FieldSpec("schema", text(t, "schema"), prefill(config, "schema", "public")).with_help(text(t, "schema_help")));
  checkbox_group(out, "ssl", text(t, "use_ssl"), ticked(config, "ssl"));
  return out;
}

ProviderTestResult test(const Json& params, std::string_view lang, const LangTexts& messages) {
  const TextTable& m = messages.pick(lang);
  try {
    sql::client::PgParams p;
    p.host = param(params, "server").value_or("");
    // Converted before anything is tried, so a bad port fails at once.
    p.port = py::str_int(py::parse_int(param(params, "port").value_or("5432")));
    p.dbname = param(params, "database").value_or("");
    p.user = param(params, "username").value_or("");
    p.password = param(params, "password").value_or("");
    p.sslmode = box_on(params, "ssl") ? "require" : "prefer";
    auto connection = sql::client::pg_connect(p);
    const FirstValue version = first_value(*connection, "SELECT version()");
    connection->close();
    return test_success(text(m, "success"), Json{{"server_version", cut_version(reported_version(version), 60)},
                                                 {"database", param_value(params, "database")}});
  } catch (const std::exception& e) {
    return test_failure(text(m, "error") + " " + e.what());
  }
}

}  // namespace

std::string postgresql_form_html(const Json& config, std::string_view lang) { return form_html(config, lang); }
ProviderTestResult postgresql_test_connection(const Json& params, std::string_view lang) {
  return test(params, lang, kPostgresMessages);
}
std::string ekvdb_form_html(const Json& config, std::string_view lang) { return form_html(config, lang); }
ProviderTestResult ekvdb_test_connection(const Json& params, std::string_view lang) {
  return test(params, lang, kEkvdbMessages);
}

}  // namespace vx::sources::providers
