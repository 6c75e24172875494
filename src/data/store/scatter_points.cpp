// Row-level x/y points of one store table, read as numbers inside the store.
#include <stdexcept>

#include "data/store/internal/filtered_read.h"
#include "data/store/query_building.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "data/store/table_reference.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"

namespace vx::store {
namespace {

using json::Json;

// A null name gives an empty key, which the caller reads as "not given". Other names are stripped
// and lowered, so " Price " is looked up as "price".
std::string lookup_key(const Json& name) {
  return name.is_null() ? std::string() : py::lower(py::strip(_value_text(name)));
}

// The inner cast to text lets TRIM work on a column of any type. A blank becomes NULL through
// NULLIF, and TRY_CAST yields NULL where a plain cast would fail the whole query: ' 12.5 ' reads
// as 12.5, 'n/a' as NULL.
std::string numeric(const std::string& quoted) {
  return "TRY_CAST(NULLIF(TRIM(CAST(" + quoted + " AS VARCHAR)), '') AS DOUBLE)";
}

}  // namespace

SqlStatement _scatter_points_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                       const ScatterQuery& query) {
  const std::string x = lookup_key(query.x_column), y = lookup_key(query.y_column),
                    label = lookup_key(query.label_column);
  if (x.empty() || !meta.has(x))
    throw std::invalid_argument("Scatter x column '" + _value_text(query.x_column) + "' not found");
  if (y.empty() || !meta.has(y))
    throw std::invalid_argument("Scatter y column '" + _value_text(query.y_column) + "' not found");
  // The label is optional: left empty it is simply not selected, but a name that is given must
  // exist, as for x and y.
  if (!label.empty() && !meta.has(label))
    throw std::invalid_argument("Scatter label column '" + _value_text(query.label_column) + "' not found");

  std::string select = numeric(quote_identifier(meta.col_map.at(x))) + " AS " + quote_identifier("x_metric_value") +
                       ", " + numeric(quote_identifier(meta.col_map.at(y))) + " AS " +
                       quote_identifier("metric_value");
  if (!label.empty()) {
    // The label keeps its stored name in the result, while x and y get fixed aliases that the
    // outer WHERE and ORDER BY rely on.
    const std::string l = quote_identifier(meta.col_map.at(label));
    select += ", " + l + " AS " + l;
  }

  // Converted before anything runs; a limit that is no whole number fails the call.
  std::int64_t limit = 0;
  if (py::truthy(query.limit)) limit = py::int_of(query.limit);

  SqlStatement where = _build_filter_where_clause(meta, query.filters, query.drill_filters);
  // The conversion sits in a subquery so that the outer WHERE can test the converted values by
  // alias: a row whose x or y is no number drops out before sampling and does not use up the
  // limit.
  const std::string points = "SELECT * FROM (SELECT " + select + " FROM " + quote_identifier(table_ref) + where.sql +
                             ") AS scatter_src WHERE x_metric_value IS NOT NULL AND metric_value IS NOT NULL";
  SqlStatement st;
  // The filters' values are the only parameters; the limit is written into the text as a converted
  // integer.
  st.params = std::move(where.params);
  if (limit != 0) {
    // A sample of the filtered points, not the smallest x values: the chart shows the spread.
    st.sql = "SELECT * FROM (" + points + ") USING SAMPLE reservoir(" + std::to_string(limit) +
             " ROWS) REPEATABLE (42) ORDER BY x_metric_value, metric_value";
  } else {
    // Without a limit, or with 0, all the points are returned.
    st.sql = points + " ORDER BY x_metric_value ASC, metric_value ASC";
  }
  return st;
}

frame::Frame get_scatter_points_dataframe(std::optional<std::string_view> table_name, const ScatterQuery& query) {
  auto conn = get_connection();
  auto result = run_filtered_read(*conn, table_name, query, _scatter_points_statement);
  return result_to_frame(result);
}

}  // namespace vx::store
