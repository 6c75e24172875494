// Table names of a data source written into statements the system builds itself (the
// select-all statement of a generated dataset): each part of a dotted name quoted the way the
// source's dialect quotes identifiers, so that no name can change what the statement does.
#pragma once

#include <string>

namespace vx::query_builder {

// One identifier in the provider's quotes: brackets for "mssql", backticks for "mysql" and
// "mariadb", double quotes for every other provider; the closing quote inside it is doubled.
std::string quote_source_identifier(const std::string& provider, const std::string& name);

// A table name, a dotted name read as schema and table (each part quoted on its own).
std::string quote_source_table(const std::string& provider, const std::string& table);

// "SELECT * FROM " and the quoted table: every column of every row, no condition or limit.
std::string select_all_statement(const std::string& provider, const std::string& table);

// The zero-row probe of a query's columns: the text trimmed, its trailing semicolons removed,
// inside "SELECT * FROM (...) AS vexorant_preview LIMIT 0" (SQL Server: "SELECT TOP 0 * ...").
std::string preview_sql(const std::string& provider, const std::string& sql_query);

}  // namespace vx::query_builder
