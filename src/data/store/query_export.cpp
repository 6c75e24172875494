// Ad-hoc store queries and the CSV export.
#include "data/store/query_export.h"

#include <duckdb.h>

#include "data/store/internal/failure_report.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"
#include "platform/sql/error.h"

namespace vx::store {

frame::Frame execute_query(std::string_view sql, const std::optional<std::string>& /*connection_id*/) {
  auto conn = get_connection();
  try {
    // Read connections share the one read-write instance, so read-only access is enforced
    // here: a statement that would change the store is refused before it runs.
    auto statement = conn->raw().prepare(sql);
    const duckdb_statement_type type = duckdb_prepared_statement_type(statement.handle());
    if (type != DUCKDB_STATEMENT_TYPE_SELECT)
      throw sql::Error("Invalid Input Error: Cannot execute a statement that changes the store on a read connection",
                       sql::ErrorKind::ReadOnly);
    auto result = statement.execute();
    return result_to_frame(result);
  } catch (...) {
    print_failure("DuckDB sorgu hatası: ", std::current_exception());
    return frame::Frame();
  }
}

bool export_table_to_csv(std::optional<std::string_view> table_name, const std::string& csv_path) {
  auto conn = get_connection();
  try {
    std::string literal;
    literal.reserve(csv_path.size());
    for (char c : csv_path) {
      if (c == '\'') literal.push_back('\'');
      literal.push_back(c);
    }
    conn->execute("COPY " + quote_identifier(normalize_table_reference(table_name)) + " TO '" + literal +
                  "' (HEADER, DELIMITER ',')");
    return true;
  } catch (...) {
    print_failure("DuckDB CSV export hatası: ", std::current_exception());
    return false;
  }
}

}  // namespace vx::store
