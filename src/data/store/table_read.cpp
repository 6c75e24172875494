// The filtered read of a whole table and the single aggregate of one column, both under a
// request's filters and computed inside the store.
#include <optional>
#include <set>
#include <stdexcept>

#include "data/store/internal/failure_report.h"
#include "data/store/internal/filtered_read.h"
#include "data/store/query_building.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"
#include "platform/py/str.h"
#include "platform/sql/error.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::store {
namespace {

using json::Json;

// Builds one SELECT under a request's filters, either for the rows of a table or for a single
// aggregate value, and runs it on a connection from get_connection. Both entry points pass a
// statement builder to a shared runner; the builder receives the table reference and the column
// metadata and puts its own text around the filter clause. They differ on failure: the table read
// reports it and gives an empty frame, except on a timeout, while the aggregate path catches
// nothing here.
const std::set<std::string, std::less<>> kAggregations = {"count", "count_distinct", "nunique", "sum",
                                                          "avg",   "min",            "max"};

}  // namespace

SqlStatement _table_read_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                   const TableReadQuery& query) {
  // The filter clause comes first because the SELECT is then put in front of its text. Only st.sql
  // is rewritten, so the parameters that belong to the filters stay with the statement.
  SqlStatement st = _build_filter_where_clause(meta, query.filters, query.drill_filters);
  st.sql = "SELECT * FROM " + quote_identifier(table_ref) + st.sql;
  // A limit of 0 counts as no limit. Limit 50 with offset 100 ends the text in " LIMIT 50 OFFSET
  // 100".
  if (query.limit && *query.limit != 0) st.sql += " LIMIT " + std::to_string(*query.limit);
  if (query.offset > 0) st.sql += " OFFSET " + std::to_string(query.offset);
  return st;
}

frame::Frame load_table_as_dataframe(std::optional<std::string_view> table_name, const TableReadQuery& query) {
  auto conn = get_connection();
  try {
    // Declared outside the if so that the order object lives until the frame has been built from
    // the result.
    std::optional<TableOrder> order;
    if (query.in_table_order) order.emplace(*conn);
    auto result = run_filtered_read(*conn, table_name, query, _table_read_statement);
    return result_to_frame(result);
  } catch (const sql::Error& e) {
    // A read stopped by the request's time limit is no empty table: the caller answers the limit.
    if (e.is_timed_out()) throw;
    print_failure("DuckDB okuma hatası: ", std::current_exception());
    return frame::Frame();
  } catch (...) {
    print_failure("DuckDB okuma hatası: ", std::current_exception());
    return frame::Frame();
  }
}

SqlStatement _aggregate_statement(std::string_view table_ref, const ColumnMetadata& meta, const AggregateQuery& query) {
  // Only null and the empty text mean a count; an operation of blanks is unsupported.
  const bool given = !query.operation.is_null() && query.operation != "";
  std::string op = given ? py::lower(py::strip(_value_text(query.operation))) : std::string("count");
  // Must come before the check below, because kAggregations does not list "mean": " Mean " becomes
  // "mean", then "avg", and passes.
  if (op == "mean") op = "avg";
  if (!kAggregations.contains(op))
    throw AggregateRefused(AggregateRefused::Reason::operation, _value_text(query.operation),
                           "Unsupported aggregation operation: " + _value_text(query.operation));

  std::string expr;
  if (op == "count") {
    expr = "COUNT(*)";
  } else {
    const bool column_given = !query.column.is_null() && query.column != "";
    const std::string col_lower = column_given ? py::lower(_value_text(query.column)) : std::string();
    if (col_lower.empty() || col_lower == "*" || !meta.has(col_lower))
      throw AggregateRefused(AggregateRefused::Reason::column, _value_text(query.column),
                             "Column '" + _value_text(query.column) + "' not found");
    const std::string c = quote_identifier(meta.col_map.at(col_lower));
    if (op == "count_distinct" || op == "nunique") {
      expr = "COUNT(DISTINCT " + c + ")";
    } else {
      const std::string raw = _lenient_double_sql(c, meta.type_of(col_lower));
      // Text such as 'inf' or 'nan' casts to a double and would swamp the result, so it becomes
      // NULL, which the aggregates skip: over '1', 'inf' and '3', SUM gives 4 and AVG gives 2. MIN
      // and MAX compare as numbers too, so '9' is less than '10'.
      const std::string numeric = "CASE WHEN isfinite(" + raw + ") THEN " + raw + " ELSE NULL END";
      expr = (op == "sum" ? "SUM(" : op == "avg" ? "AVG(" : op == "min" ? "MIN(" : "MAX(") + numeric + ")";
    }
  }
  SqlStatement st = _build_filter_where_clause(meta, query.filters, query.drill_filters);
  st.sql = "SELECT " + expr + " AS value FROM " + quote_identifier(table_ref) + st.sql;
  return st;
}

namespace {

Json aggregate_of(sql::duckdb::Result& result) {
  auto buffers = result.fetch_all();
  // No row at all gives 0, but a null in the row gives a JSON null, as when SUM finds no value to
  // add.
  if (buffers.empty() || buffers[0].size() == 0) return 0;
  const auto& b = buffers[0];
  if (b.is_null(0)) return nullptr;
  switch (b.storage) {
    case sql::duckdb::Storage::Int64:
      return b.ints[0];
    case sql::duckdb::Storage::UInt64:
      return b.uints[0];
    case sql::duckdb::Storage::Double:
      return b.doubles[0];
    case sql::duckdb::Storage::Bool:
      return b.bools[0] != 0;
    case sql::duckdb::Storage::Text:
      return b.texts[0];
  }
  return nullptr;
}

}  // namespace

Json get_aggregated_value(std::optional<std::string_view> table_name, const AggregateQuery& query) {
  auto conn = get_connection();
  const SqlStatement st = filtered_statement(*conn, table_name, query, _aggregate_statement);
  return read_shared_value<Json>(*conn, st.sql, st.params, "aggregate", aggregate_of);
}

}  // namespace vx::store
