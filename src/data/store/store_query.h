// Reads of one store table under a request's dashboard and drill-down filters: grouped metrics,
// a filtered table read, a single aggregate and scatter points. Each runs one statement on the
// calling thread's read connection (left open: it belongs to the thread) and never loads the
// table to filter or aggregate it.
//
// Filters, records and scalar arguments are Json values in the shapes the callers already hold:
// `filters` is a DashboardFilters mapping (column -> value, condition mapping, or a list of
// them), `drill_filters` a list of DrillFilter mappings ("col", "val", "op", "values"); null
// means "not given". The argument structs stand for keyword arguments, e.g.
//   get_grouped_metrics_dataframe(table, {.dimensions = dims, .metrics = metrics, .limit = 10});
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/frame/frame.h"
#include "platform/json/json.h"

namespace vx::store {

// dimensions: list of {"column", "op", "alias"}; metrics: list of {"column", "agg", "alias"};
// order_by: list of {"key", "direction"}; limit: a whole number (or its text), raised to 1.
struct GroupedMetricsQuery {
  json::Json dimensions;
  json::Json metrics;
  json::Json filters;
  json::Json drill_filters;
  json::Json order_by;
  json::Json limit;
  // At most so many groups are read: a chart answer keeps 12,000 points at most, so a read of ten
  // times as many groups has no use; one that has more stops at this bound and fails as too
  // large (sql::refuse_result). 0: every group.
  std::int64_t max_rows = 120000;
};

// One row per group: the dimension labels (text) under their aliases, then the metrics.
// Bad records fail with std::invalid_argument ("Dimension column 'x' not found", ...); store
// failures pass unchanged.
frame::Frame get_grouped_metrics_dataframe(std::optional<std::string_view> table_name,
                                           const GroupedMetricsQuery& query);

struct TableReadQuery {
  std::optional<std::int64_t> limit;  // absent or 0: every row
  json::Json filters;
  json::Json drill_filters;
  std::int64_t offset = 0;      // rows passed over before the first one read
  bool in_table_order = false;  // the rows in the table's own order (a page or the first rows)
};

// Every column of the rows that pass the filters. Any failure after the connection was obtained
// prints "DuckDB okuma hatası: <message>" and gives the empty frame. In table order the scan
// stops after offset + limit rows instead of reading the table.
frame::Frame load_table_as_dataframe(std::optional<std::string_view> table_name, const TableReadQuery& query = {});

// An aggregate a request asked for that the store cannot compute: an operation it does not know,
// or a column the table does not have. `value` is the operation or column as the request gave it;
// the message is the store's own ("Unsupported aggregation operation: median", "Column 'x' not
// found"), for logs.
class AggregateRefused : public std::invalid_argument {
 public:
  enum class Reason { operation, column };
  AggregateRefused(Reason reason, std::string value, const std::string& message)
      : std::invalid_argument(message), reason_(reason), value_(std::move(value)) {}
  Reason reason() const noexcept { return reason_; }
  const std::string& value() const noexcept { return value_; }

 private:
  Reason reason_;
  std::string value_;
};

// operation: count (null or empty), count_distinct, nunique, sum, avg/mean, min, max.
struct AggregateQuery {
  json::Json operation;
  json::Json column = "*";
  json::Json filters;
  json::Json drill_filters;
};

// The aggregate: an integer for the counts, a double or null for the others (non-finite values
// are left out). Every failure reaches the caller.
json::Json get_aggregated_value(std::optional<std::string_view> table_name, const AggregateQuery& query);

struct ScatterQuery {
  json::Json x_column;
  json::Json y_column;
  json::Json label_column;  // null or blank: no label column
  json::Json filters;
  json::Json drill_filters;
  json::Json limit = 5000;  // null or 0: every point
};

// Columns "x_metric_value" and "metric_value" (doubles, never null), then the label column under
// its stored name. With a limit, a repeatable sample of that many filtered points; ordered by x,
// then y.
frame::Frame get_scatter_points_dataframe(std::optional<std::string_view> table_name, const ScatterQuery& query);

}  // namespace vx::store
