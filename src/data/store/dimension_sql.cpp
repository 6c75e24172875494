// Time-grain and text-operator expressions of dimensions and filters: from the standardised
// date columns where a table has them, else from the column itself.
#include <algorithm>

#include "data/store/query_building.h"
#include "data/store/table_reference.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::store {
namespace {

// The quoted stored name of a standardised column the table has; a name without a stored
// spelling counts as absent.
std::optional<std::string> standard_column(std::string_view name, std::span<const std::string> valid_cols,
                                           const std::map<std::string, std::string>& col_map) {
  if (std::find(valid_cols.begin(), valid_cols.end(), name) == valid_cols.end()) return std::nullopt;
  auto it = col_map.find(std::string(name));
  if (it == col_map.end() || it->second.empty()) return std::nullopt;
  return quote_identifier(it->second);
}

std::string as_text(const std::string& quoted) { return "CAST(" + quoted + " AS VARCHAR)"; }

// The column as a timestamp: a plain cast for date and timestamp columns (what the coercion
// gives them too), the coercion of the text layouts for anything else.
std::string timestamp_of(const std::string& quoted_col, std::string_view col_type) {
  if (col_type == "DATE" || col_type == "TIMESTAMP") return "CAST(" + quoted_col + " AS TIMESTAMP)";
  return _coerce_timestamp_sql(quoted_col);
}
std::string two_digits(const std::string& quoted) { return "LPAD(CAST(" + quoted + " AS VARCHAR), 2, '0')"; }

// A stored month or quarter text may already hold its year ("2003-01", "2003Q1"): such a text is
// the year-month (year-quarter) label as it stands, and its part after the year the month
// (quarter).
std::string holds_year(const std::string& quoted) {
  return "regexp_matches(" + as_text(quoted) + ", '^[0-9]{4}[^0-9]')";
}
std::string month_of(const std::string& m) {
  return "CASE WHEN " + holds_year(m) + " THEN LPAD(SUBSTRING(" + as_text(m) + ", 6), 2, '0') ELSE " + two_digits(m) +
         " END";
}
std::string quarter_of(const std::string& q) {
  return "CASE WHEN " + holds_year(q) + " THEN CONCAT('Q', RIGHT(" + as_text(q) + ", 1)) ELSE " + as_text(q) + " END";
}

}  // namespace

std::string _normalize_time_op(const json::Json& op) {
  if (op.is_null()) return {};
  return py::lower(py::strip(_value_text(op)));
}

std::optional<std::string> _standardized_dimension_expr(const json::Json& op, std::span<const std::string> valid_cols,
                                                        const std::map<std::string, std::string>& col_map) {
  const std::string name = _normalize_time_op(op);
  if (name.empty()) return std::nullopt;
  auto col = [&](std::string_view n) { return standard_column(n, valid_cols, col_map); };
  if (name == "year") {
    if (auto y = col("std_year")) return as_text(*y);
  } else if (name == "quarter") {
    if (auto q = col("std_quarter")) return quarter_of(*q);
  } else if (name == "month") {
    if (auto m = col("std_month")) return month_of(*m);
  } else if (name == "year-quarter") {
    auto y = col("std_year"), q = col("std_quarter");
    if (y && q)
      return "CASE WHEN " + holds_year(*q) + " THEN " + as_text(*q) + " ELSE CONCAT(" + as_text(*y) + ", " +
             as_text(*q) + ") END";
  } else if (name == "year-month") {
    auto y = col("std_year"), m = col("std_month");
    if (y && m)
      return "CASE WHEN " + holds_year(*m) + " THEN " + as_text(*m) + " ELSE CONCAT(" + as_text(*y) + ", '-', " +
             two_digits(*m) + ") END";
  } else if (name == "date") {
    if (auto dt = col("std_date")) return as_text(*dt);
  } else if (name == "day") {
    if (auto d = col("std_day")) return two_digits(*d);
  }
  return std::nullopt;
}

std::string _dimension_sql_expression(std::string_view quoted_col, const json::Json& op,
                                      std::span<const std::string> valid_cols,
                                      const std::map<std::string, std::string>* col_map, std::string_view col_type) {
  static const std::map<std::string, std::string> no_names;
  const std::string name = _normalize_time_op(op);
  if (auto standard = _standardized_dimension_expr(name, valid_cols, col_map ? *col_map : no_names);
      standard && !standard->empty())
    return *standard;

  const std::string c(quoted_col);
  if (name == "first_letter") return "UPPER(SUBSTRING(CAST(" + c + " AS VARCHAR), 1, 1))";
  if (name == "first_2") return "UPPER(SUBSTRING(CAST(" + c + " AS VARCHAR), 1, 2))";
  const std::string ts = timestamp_of(c, col_type);
  if (name == "year") return "CAST(EXTRACT(YEAR FROM " + ts + ") AS VARCHAR)";
  if (name == "quarter") return "CONCAT('Q', CAST(EXTRACT(QUARTER FROM " + ts + ") AS VARCHAR))";
  if (name == "month") return "LPAD(CAST(EXTRACT(MONTH FROM " + ts + ") AS VARCHAR), 2, '0')";
  if (name == "year-quarter")
    return "CONCAT(CAST(EXTRACT(YEAR FROM " + ts + ") AS VARCHAR), 'Q', CAST(EXTRACT(QUARTER FROM " + ts +
           ") AS VARCHAR))";
  if (name == "year-month") return "strftime(" + ts + ", '%Y-%m')";
  if (name == "date") return "strftime(" + ts + ", '%Y-%m-%d')";
  // "day" without std_day is the value itself, as is any other operator.
  return "CAST(" + c + " AS VARCHAR)";
}

DimensionSql _dimension_sql_parts(std::string_view quoted_col, const json::Json& op,
                                  std::span<const std::string> valid_cols,
                                  const std::map<std::string, std::string>* col_map, std::string_view col_type) {
  static const std::map<std::string, std::string> no_names;
  const std::string name = _normalize_time_op(op);
  const auto standard = _standardized_dimension_expr(name, valid_cols, col_map ? *col_map : no_names);
  const bool from_column = !(standard && !standard->empty());
  if (from_column && (name == "year-month" || name == "date")) {
    const std::string key = std::string("date_trunc('") + (name == "date" ? "day" : "month") + "', " +
                            timestamp_of(std::string(quoted_col), col_type) + ")";
    return {"strftime(" + key + (name == "date" ? ", '%Y-%m-%d')" : ", '%Y-%m')"), key};
  }
  std::string expr = _dimension_sql_expression(quoted_col, op, valid_cols, col_map, col_type);
  return {expr, expr};
}

}  // namespace vx::store
