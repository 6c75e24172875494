// The grouped metrics of a chart: dimensions, metrics, ordering and row limit in one grouped
// statement, so that only grouped rows leave the store.
#include <algorithm>
#include <stdexcept>

#include "data/store/internal/filtered_read.h"
#include "data/store/query_building.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"

namespace vx::store {
namespace {

using json::Json;
using json::member_or_null;

// Null or absent is the empty text; anything else its text form, trimmed.
std::string trimmed_text(const Json& value) { return value.is_null() ? std::string() : py::strip(_value_text(value)); }

const Json& records(const Json& list, const char* what) {
  static const Json none = Json::array();
  if (!py::truthy(list)) return none;
  if (!list.is_array()) throw std::invalid_argument(std::string(what) + " must be a list of mappings");
  for (const Json& r : list)
    if (!r.is_object()) throw std::invalid_argument(std::string(what) + " must be a list of mappings");
  return list;
}

}  // namespace

SqlStatement _grouped_metrics_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                        const GroupedMetricsQuery& query) {
  std::vector<std::string> select;
  std::vector<std::string> group_by;

  for (const Json& dim : records(query.dimensions, "dimensions")) {
    const Json& raw_column = member_or_null(dim, "column");
    const std::string column = py::lower(trimmed_text(raw_column));
    if (column.empty() || !meta.has(column))
      throw std::invalid_argument("Dimension column '" + _value_text(raw_column) + "' not found");
    const std::string& stored = meta.col_map.at(column);
    DimensionSql dimension = _dimension_sql_parts(quote_identifier(stored), member_or_null(dim, "op"),
                                                  meta.valid_cols, &meta.col_map, meta.type_of(column));
    std::string alias = trimmed_text(member_or_null(dim, "alias"));
    if (alias.empty()) alias = stored;
    select.push_back(dimension.label + " AS " + quote_identifier(alias));
    group_by.push_back(std::move(dimension.group_key));
  }

  for (const Json& metric : records(query.metrics, "metrics")) {
    const Json& raw_agg = member_or_null(metric, "agg");
    const std::string agg =
        raw_agg.is_null() || raw_agg == "" ? std::string("sum") : py::lower(py::strip(_value_text(raw_agg)));
    std::string alias = trimmed_text(member_or_null(metric, "alias"));
    if (alias.empty()) alias = "value";
    const Json& raw_column = member_or_null(metric, "column");
    const std::string column = py::lower(trimmed_text(raw_column));

    std::string expr;
    if (agg == "count" || column == "*") {
      expr = "COUNT(*)";
    } else {
      if (column.empty() || !meta.has(column))
        throw std::invalid_argument("Metric column '" + _value_text(raw_column) + "' not found");
      const std::string c = quote_identifier(meta.col_map.at(column));
      const std::string n = _lenient_double_sql(c, meta.type_of(column));
      if (agg == "avg" || agg == "mean") expr = "AVG(" + n + ")";
      else if (agg == "sum") expr = "SUM(" + n + ")";
      else if (agg == "min") expr = "MIN(" + n + ")";
      else if (agg == "max") expr = "MAX(" + n + ")";
      else if (agg == "count_distinct" || agg == "nunique") expr = "COUNT(DISTINCT " + c + ")";
      else throw std::invalid_argument("Unsupported metric aggregation: " + agg);
    }
    select.push_back(expr + " AS " + quote_identifier(alias));
  }

  if (select.empty()) throw std::invalid_argument("No select expressions defined");

  SqlStatement where = _build_filter_where_clause(meta, query.filters, query.drill_filters);
  SqlStatement st;
  st.sql = "SELECT ";
  for (std::size_t i = 0; i < select.size(); ++i) st.sql += (i ? ", " : "") + select[i];
  st.sql += " FROM " + quote_identifier(table_ref) + where.sql;
  st.params = std::move(where.params);

  if (!group_by.empty()) {
    st.sql += " GROUP BY ";
    for (std::size_t i = 0; i < group_by.size(); ++i) st.sql += (i ? ", " : "") + group_by[i];
  }

  std::vector<std::string> order;
  for (const Json& entry : records(query.order_by, "order_by")) {
    const std::string key = trimmed_text(member_or_null(entry, "key"));
    if (key.empty()) continue;
    const Json& direction = member_or_null(entry, "direction");
    const bool desc = !direction.is_null() && py::upper(py::strip(_value_text(direction))) == "DESC";
    order.push_back(quote_identifier(key) + (desc ? " DESC" : " ASC"));
  }
  if (!order.empty()) {
    st.sql += " ORDER BY ";
    for (std::size_t i = 0; i < order.size(); ++i) st.sql += (i ? ", " : "") + order[i];
  }

  if (!query.limit.is_null()) {
    // A limit that is no whole number is ignored rather than failing the chart.
    try {
      const std::int64_t n = std::max<std::int64_t>(1, py::int_of(query.limit));
      st.sql += " LIMIT " + std::to_string(n);
    } catch (...) {
    }
  }
  return st;
}

frame::Frame get_grouped_metrics_dataframe(std::optional<std::string_view> table_name,
                                           const GroupedMetricsQuery& query) {
  auto conn = get_connection();
  auto result = run_filtered_read(*conn, table_name, query, _grouped_metrics_statement);
  return result_to_frame(result);
}

}  // namespace vx::store
