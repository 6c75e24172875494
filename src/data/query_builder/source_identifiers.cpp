// Identifier quoting per source dialect.
#include "data/query_builder/source_identifiers.h"

#include "platform/py/str_methods.h"

namespace vx::query_builder {

// Builds SQL text around names and queries for a source, choosing quotes and row limits by
// provider key. select_all_statement() goes through quote_source_table(), which splits at dots and
// quotes each part here; in mssql, a]b becomes [a]]b]. preview_sql() quotes nothing and wraps a
// whole query instead.
std::string quote_source_identifier(const std::string& provider, const std::string& name) {
  char open = '"', close = '"';
  if (provider == "mssql") {
    open = '[';
    close = ']';
  } else if (provider == "mysql" || provider == "mariadb") {
    open = close = '`';
  }
  std::string out(1, open);
  for (char c : name) {
    out.push_back(c);
    if (c == close) out.push_back(close);
  }
  out.push_back(close);
  return out;
}

std::string quote_source_table(const std::string& provider, const std::string& table) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = table.find('.', start);
    // A quoted part is never empty, so text in `out` means an earlier part exists. Empty parts are
    // kept: a..b gives "a".""."b".
    if (!out.empty()) out.push_back('.');
    out += quote_source_identifier(provider, table.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string select_all_statement(const std::string& provider, const std::string& table) {
  return "SELECT * FROM " + quote_source_table(provider, table);
}

std::string preview_sql(const std::string& provider, const std::string& sql_query) {
  // A semicolon before the closing parenthesis would end the statement early.
  const std::string body = py::rstrip(py::strip(sql_query), ";");
  if (provider == "mssql") return "SELECT TOP 0 * FROM (" + body + ") AS vexorant_preview";
  // held_preview() in source_query.cpp compares this exact wording, so both must change together.
  return "SELECT * FROM (" + body + ") AS vexorant_preview LIMIT 0";
}

}  // namespace vx::query_builder
