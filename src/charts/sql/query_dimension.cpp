// The primary dimension of a chart's store query.
#include "charts/sql/query_dimension.h"

#include "charts/spec/vocabulary.h"
#include "charts/sql/legacy_form.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>

namespace vx::charts {

namespace {

// Expects a lower-cased word. An empty grain also lands on "year-month", so a time dimension
// without a hint is grouped by month.
std::string grain_operation(std::string_view grain) {
  if (grain == "day" || grain == "date") return "date";
  if (grain == "quarter") return "year-quarter";
  if (grain == "year") return "year";
  return "year-month";  // week, month and every other word
}

// An empty result means that no ready-made column exists for the operation, as for quarters and
// months, and the caller then groups by the operation itself.
std::string standardised_column(std::string_view op) {
  if (op == "date") return "std_date";
  if (op == "year") return "std_year";
  return {};
}

// Only the table's names are trimmed and lower-cased, so `lower_name` must be passed in lower
// case.
bool has_column(const std::vector<std::string>& available_cols, std::string_view lower_name) {
  return std::any_of(available_cols.begin(), available_cols.end(), [&](const std::string& c) {
    return py::lower(py::strip(c)) == lower_name;
  });
}

QueryDimension dimension(const Json& column, const Json& alias, const Json& op) {
  return Json::object({{"column", column}, {"alias", alias}, {"op", op}});
}

}  // namespace

// Case and outer blanks do not matter, so " Year-Month " counts. Null, "day", "week" and drill
// operations such as "first_letter" do not, which leaves a chart grouped by them open to ranking.
bool is_time_grain(const Json& op) {
  if (!op.is_string()) return false;
  const std::string name = py::lower(py::strip(op.get<std::string>()));
  return name == "year" || name == "quarter" || name == "month" || name == "year-quarter" || name == "year-month" ||
         name == "date";
}

std::optional<QueryDimension> _metric_sql_dimension_for_chart(const Json& metric_spec, const Json& chart_config,
                                                              std::string_view family_name, const Json& next_col,
                                                              const Json& next_op,
                                                              const std::vector<std::string>& available_cols) {
  // A drill step overrides the chart's own dimension, but only when both halves are given. Column
  // "city" with "first_letter" gets the alias "drill_city_first_letter".
  if (py::truthy(next_col) && py::truthy(next_op)) {
    return dimension(next_col, "drill_" + py::str(next_col) + "_" + py::str(next_op), next_op);
  }

  // The view may point straight at metric_spec, and `hints` below refers into it, so it has to
  // stay alive until the grain is read.
  const LegacySpecView view = _coerce_metric_spec_legacy(metric_spec);
  const std::string x_column = _norm_text(field(chart_config, "x_column"));
  const std::string time_dim = _norm_text(field(*view, "time_dim"));
  const std::string series_dim = _norm_text(field(*view, "series_dim"));
  // The chart record's x column wins over the spec's time dimension, which wins over its series
  // dimension.
  const std::string& base = !x_column.empty() ? x_column : !time_dim.empty() ? time_dim : series_dim;
  if (base.empty()) return std::nullopt;

  const Json& hints = field(*view, "_compiler_hints");
  const std::string grain = hints.is_object() ? norm_lower(field(hints, "time_grain")) : std::string();

  const bool grained_family = family_name == "line" || family_name == "area" || family_name == "scatter";
  // A grain applies only to line, area and scatter charts whose base is the time dimension itself.
  // A "std_" column is grouped as it stands.
  if (!grained_family || time_dim.empty() || base != time_dim || base.starts_with("std_")) {
    return dimension(base, base, nullptr);
  }

  const std::string op = grain_operation(grain);
  const std::string std_col = standardised_column(op);
  // A standardised column is grouped by its plain values, hence the null operation: grain "year"
  // uses "std_year" when the table has it.
  if (!std_col.empty() && has_column(available_cols, std_col)) return dimension(std_col, std_col, nullptr);
  // Only the alias gets underscores; the operation keeps its hyphen. Base "order_date" with grain
  // "quarter" gives "year-quarter" and the alias "drill_order_date_year_quarter".
  std::string alias_op = op;
  std::replace(alias_op.begin(), alias_op.end(), '-', '_');
  return dimension(base, "drill_" + base + "_" + alias_op, op);
}

}  // namespace vx::charts
