// The SQL builders behind the store's filtered reads: column metadata, the WHERE clause of a
// request's filters, timestamp coercion and relative dates, time-grain and dimension expressions,
// and the statements of the reads in store_query.h. They build text and bound values only; the
// one exception, _get_table_column_metadata, describes a table on the connection it is given.
//
// Every value from outside reaches SQL as a bound parameter ("?" in the text, the value in
// `params` in the same order); columns and aliases only through quote_identifier.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/store/store_query.h"
#include "platform/json/json.h"
#include "platform/sql/value.h"

namespace vx::store {

class StoreConnection;

// Statement text and the values of its "?" in order.
struct SqlStatement {
  std::string sql;
  std::vector<sql::Value> params;
};

// A table's columns for case-insensitive lookups: `valid_cols` lower-cased in table order,
// `col_map` lower-cased -> stored name, `col_types` lower-cased -> upper-cased type text.
struct ColumnMetadata {
  std::vector<std::string> valid_cols;
  std::map<std::string, std::string> col_map;
  std::map<std::string, std::string> col_types;

  bool has(std::string_view lower_name) const;
  // The type text of a column (lower-cased name), "" when the catalogue gave none.
  std::string_view type_of(const std::string& lower_name) const;
};

// From the schema cache when it holds the table at the store file's current state, else
// "DESCRIBE" on `conn` (whose failure passes unchanged; nothing is cached then). The caller owns
// what it gets.
ColumnMetadata _get_table_column_metadata(StoreConnection& conn, std::optional<std::string_view> table_name);

// Filter values read as Python prints them: "None", "True", "2024.0", "5".
std::string _value_text(const json::Json& value);

// A column read as a double: the lenient cast, else its trimmed text read as a number, else
// NULL. For a column stored as a number type (`col_type` as the catalogue reports it) that is
// the value itself, and the text fallback is left out of the per-row work.
std::string _lenient_double_sql(std::string_view quoted_col, std::string_view col_type = {});

// COALESCE of the lenient cast to TIMESTAMP and eleven text layouts, over a quoted column.
std::string _coerce_timestamp_sql(std::string_view quoted_col);

// The predicate for today / yesterday / tomorrow (English or Turkish, any case, blanks around)
// against the store's CURRENT_DATE, or nothing for any other value.
std::optional<std::string> _relative_date_clause(std::string_view quoted_col, const json::Json& raw_value);

// Trimmed, lower-cased operator text; null is "".
std::string _normalize_time_op(const json::Json& op);

// The time grain `op` read from the standardised date columns (std_year, std_quarter,
// std_month, std_day, std_date) when the table has every one it needs, else nothing.
std::optional<std::string> _standardized_dimension_expr(const json::Json& op, std::span<const std::string> valid_cols,
                                                        const std::map<std::string, std::string>& col_map);

// The text label of one dimension: standardised columns first, else the timestamp coercion of
// the column at the grain, the first one or two letters, or the value as text.
// `col_type` (the column's store type, upper case) lets a DATE or TIMESTAMP column skip the
// coercion of text layouts, which gives the same timestamps.
std::string _dimension_sql_expression(std::string_view quoted_col, const json::Json& op = nullptr,
                                      std::span<const std::string> valid_cols = {},
                                      const std::map<std::string, std::string>* col_map = nullptr,
                                      std::string_view col_type = {});

// A dimension as a grouped statement uses it: the label it selects and the expression it groups
// on. The month and day grains taken from the column itself are grouped on the truncated
// timestamp and labelled once per group: the same groups and labels as grouping on the label,
// without formatting a text for every row.
struct DimensionSql {
  std::string label;
  std::string group_key;
};
DimensionSql _dimension_sql_parts(std::string_view quoted_col, const json::Json& op,
                                  std::span<const std::string> valid_cols,
                                  const std::map<std::string, std::string>* col_map, std::string_view col_type);

// "" or " WHERE " + predicates joined by " AND ": the dashboard entries in mapping order, then
// the drill-down filters in list order. Columns the table lacks and empty values are dropped.
// `col_types` null or empty: every column counts as a date column for a plain year value.
// Fails (std::invalid_argument) when `filters` is not a mapping or a drill-down filter is not one.
SqlStatement _build_filter_where_clause(std::span<const std::string> valid_cols,
                                        const std::map<std::string, std::string>& col_map,
                                        const json::Json& filters = nullptr, const json::Json& drill_filters = nullptr,
                                        const std::map<std::string, std::string>* col_types = nullptr);
SqlStatement _build_filter_where_clause(const ColumnMetadata& meta, const json::Json& filters,
                                        const json::Json& drill_filters);

// The statements of the reads of store_query.h over a normalised table reference and its
// metadata; they fail as those reads do, before anything runs.
SqlStatement _grouped_metrics_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                        const GroupedMetricsQuery& query);
SqlStatement _table_read_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                   const TableReadQuery& query);
SqlStatement _aggregate_statement(std::string_view table_ref, const ColumnMetadata& meta, const AggregateQuery& query);
SqlStatement _scatter_points_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                       const ScatterQuery& query);

}  // namespace vx::store
