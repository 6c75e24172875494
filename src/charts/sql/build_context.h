// What the store chart builder's common preparation hands every family path, and the paths.
// Internal to the builder (metric_sql.h is the entry).
#pragma once

#include "charts/renderers/chart_result.h"
#include "charts/sql/query_dimension.h"
#include "charts/sql/skip_log.h"
#include "platform/json/json.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

struct MetricSqlBuild {
  MetricSqlBuild(Json& config, Json id, std::optional<std::string> table, Json drill_col, Json drill_op,
                 SqlSkipLog skip_log)
      : chart_config(config),
        chart_id(std::move(id)),
        table_name(std::move(table)),
        next_col(std::move(drill_col)),
        next_op(std::move(drill_op)),
        log(std::move(skip_log)) {}

  Json& chart_config;
  Json chart_id;  // the record's "id", else "unknown"
  std::optional<std::string> table_name;
  Json next_col;
  Json next_op;
  SqlSkipLog log;

  std::string family_name;
  Json normalized_metric_spec;  // canonical, every measure
  Json measures;                // cut to the first for first-measure families
  bool is_multi_measure = false;
  Json metric_spec;             // the legacy projection of the first measure, with the stored
                                // presentation keys the canonical form leaves out
  bool x_is_time = false;       // a bar's x axis is a date column grouped by its grain
  bool hover_copies_apart = false;  // MetricSqlRequest::hover_copies_apart
  Json x_dimension;             // {"column", "op"} of the x axis' store column, for the answer
  std::vector<std::string> available_cols;
  Json merged_filters;        // request filters with the chart's equality filters over them
  Json merged_drill_filters;  // request drill filters, then the chart's other comparisons
  // The same without the first measure's own filters: what the queries shared by several
  // measures (categories, ranking) are narrowed by, and what each measure's own filters join.
  Json base_filters;
  Json base_drill_filters;
  std::map<std::string, std::string> available_type_map;  // lower-cased name -> lower-cased type

  // Whether the table stores the column (any case, blanks around) under a numeric type.
  bool is_numeric_column(const Json& col_name) const;
  std::optional<std::string_view> table() const {
    return table_name ? std::optional<std::string_view>(*table_name) : std::nullopt;
  }
};

ChartResult _metric_sql_gauge_chart(const MetricSqlBuild& b);
ChartResult _metric_sql_default_chart(const MetricSqlBuild& b, const QueryDimension& dim_primary);
ChartResult _metric_sql_single_value_chart(const MetricSqlBuild& b);
ChartResult _metric_sql_distribution_chart(const MetricSqlBuild& b);
ChartResult _metric_sql_combo_chart(const MetricSqlBuild& b);
ChartResult _metric_sql_scatter_chart(const MetricSqlBuild& b);  // when scatter_path_takes
// A scatter chart's x metric: the metric spec's "x_metric", else its x dimension when that is numeric
// (by the store's type, the x role or an enabled identity line); "" when there is none.
std::string scatter_x_metric(const MetricSqlBuild& b);
ChartResult _metric_sql_multi_measure_chart(const MetricSqlBuild& b);

// The categories of `dim` under the shared filters, ranked by the first configuration with a
// top_n when `may_rank` (else every category, ascending), with one column per configuration
// ("label") holding its aggregate under its own filters, 0 where it has none. nullopt after the
// line "[ChartSQL] <path> base query failed: <error>" when the category query fails; the
// measures' queries are not guarded.
std::optional<frame::Frame> measures_by_category(const MetricSqlBuild& b, const Json& measure_configs,
                                                 const QueryDimension& dim, bool may_rank, std::string_view path);
// The shared filters with one configuration's own over them (and its drill list in `drill`).
Json combine_measure_filters(const MetricSqlBuild& b, const Json& config, Json& drill);

// Readers shared by the paths.
Json mapping_or_empty(const Json& value);
// float(value): numbers and booleans as numbers, texts parsed (vx::py::ValueError when they do
// not read), anything else vx::py::TypeError.
double float_of(const Json& value);
// An aggregate read from the store as a number: null and NaN count as 0.
double aggregate_number(const Json& value);

}  // namespace vx::charts
