// The grouped metrics of a chart: dimensions, metrics, ordering and row limit in one grouped
// statement, so that only grouped rows leave the store.
#include <algorithm>
#include <optional>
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
#include "platform/sql/result_share.h"

namespace vx::store {
namespace {

using json::Json;
using json::member_or_null;

// Null or absent is the empty text; anything else its text form, trimmed.
std::string trimmed_text(const Json& value) { return value.is_null() ? std::string() : py::strip(_value_text(value)); }

// The reference returned is either the argument itself or the shared static empty array, so
// callers can loop over it directly. A list that py::truthy rejects, such as null, counts as
// empty. The entries are checked before the list is returned, so one bad entry fails the read
// before any of them is used.
const Json& records(const Json& list, const char* what) {
  static const Json none = Json::array();
  if (!py::truthy(list)) return none;
  if (!list.is_array()) throw std::invalid_argument(std::string(what) + " must be a list of mappings");
  for (const Json& r : list)
    if (!r.is_object()) throw std::invalid_argument(std::string(what) + " must be a list of mappings");
  return list;
}

}  // namespace

namespace {

// A time grain over a column stored as text: the text is parsed for every row unless the rows
// are first grouped by the text itself.
bool text_time_dimension(const std::string& op, std::string_view col_type, const ColumnMetadata& meta,
                         const Json& raw_op) {
  // These are the normalised spellings, so `op` must have gone through _normalize_time_op, while
  // `raw_op` stays as the query gave it for the call below.
  static constexpr std::string_view kGrains[] = {"year", "quarter", "month", "year-quarter", "year-month", "date"};
  if (std::find(std::begin(kGrains), std::end(kGrains), op) == std::end(kGrains)) return false;
  if (col_type == "DATE" || col_type == "TIMESTAMP") return false;
  // A dimension with a non-empty standardized expression is left out, even when its operation is
  // one of the grains.
  const auto standard = _standardized_dimension_expr(raw_op, meta.valid_cols, meta.col_map);
  return !(standard && !standard->empty());
}

struct Dimension {
  std::string key;     // the column's lower-cased name
  std::string stored;  // its stored name
  Json op;
  std::string alias;
  bool text_time = false;
};

// `number` feeds sum, avg, min and max; `column` is read only by COUNT(DISTINCT ...), which
// therefore compares the stored values and not their numeric form.
struct Metric {
  std::string agg;     // sum, avg, min, max, count_distinct; "count" for COUNT(*)
  std::string column;  // quoted stored name; empty for COUNT(*)
  std::string number;  // the column as a number
  std::string alias;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

}  // namespace

// Checks the query against the metadata, then builds one of two forms: a single grouped select, or
// an outer grouping over an inner one. Both fill `select` and `group_by`, so GROUP BY, ORDER BY
// and LIMIT are appended once at the end for either. Columns, aliases and order keys enter the
// text as quoted identifiers.
SqlStatement _grouped_metrics_statement(std::string_view table_ref, const ColumnMetadata& meta,
                                        const GroupedMetricsQuery& query) {
  std::vector<Dimension> dimensions;
  for (const Json& dim : records(query.dimensions, "dimensions")) {
    const Json& raw_column = member_or_null(dim, "column");
    const std::string column = py::lower(trimmed_text(raw_column));
    if (column.empty() || !meta.has(column))
      throw std::invalid_argument("Dimension column '" + _value_text(raw_column) + "' not found");
    Dimension d{column, meta.col_map.at(column), member_or_null(dim, "op"), trimmed_text(member_or_null(dim, "alias"))};
    if (d.alias.empty()) d.alias = d.stored;
    // Needs the alias-independent parts only, but the raw operation is passed as well, since the
    // standardized expression is looked up from it.
    d.text_time = text_time_dimension(_normalize_time_op(d.op), meta.type_of(column), meta, d.op);
    dimensions.push_back(std::move(d));
  }

  std::vector<Metric> metrics;
  for (const Json& metric : records(query.metrics, "metrics")) {
    const Json& raw_agg = member_or_null(metric, "agg");
    std::string agg =
        raw_agg.is_null() || raw_agg == "" ? std::string("sum") : py::lower(py::strip(_value_text(raw_agg)));
    std::string alias = trimmed_text(member_or_null(metric, "alias"));
    if (alias.empty()) alias = "value";
    const Json& raw_column = member_or_null(metric, "column");
    const std::string column = py::lower(trimmed_text(raw_column));
    // Taken before the column check, so a count needs no column. A "count" with a column still
    // counts rows, NULLs included, and "*" turns whatever aggregation was asked for into a row
    // count.
    if (agg == "count" || column == "*") {
      metrics.push_back({"count", "", "", std::move(alias)});
      continue;
    }
    if (column.empty() || !meta.has(column))
      throw std::invalid_argument("Metric column '" + _value_text(raw_column) + "' not found");
    const std::string c = quote_identifier(meta.col_map.at(column));
    // Synonyms are folded before the check because the branches below compare only with the folded
    // names and let their last `else` take what remains.
    if (agg == "mean") agg = "avg";
    if (agg == "nunique") agg = "count_distinct";
    if (agg != "avg" && agg != "sum" && agg != "min" && agg != "max" && agg != "count_distinct")
      throw std::invalid_argument("Unsupported metric aggregation: " + agg);
    metrics.push_back({agg, c, _lenient_double_sql(c, meta.type_of(column)), std::move(alias)});
  }

  // Either list alone is enough: metrics without dimensions give one row over the whole table,
  // dimensions without metrics give the distinct groups.
  if (dimensions.empty() && metrics.empty()) throw std::invalid_argument("No select expressions defined");

  // The clause is placed exactly once in whichever form is built, so its parameter list fits both.
  SqlStatement where = _build_filter_where_clause(meta, query.filters, query.drill_filters);
  std::vector<std::string> order;
  std::vector<std::string> order_keys;
  for (const Json& entry : records(query.order_by, "order_by")) {
    const std::string key = trimmed_text(member_or_null(entry, "key"));
    if (key.empty()) continue;
    const Json& direction = member_or_null(entry, "direction");
    // Only DESC, in any case and with blanks around it, sorts downwards; every other direction
    // sorts ascending.
    const bool desc = !direction.is_null() && py::upper(py::strip(_value_text(direction))) == "DESC";
    order.push_back(quote_identifier(key) + (desc ? " DESC" : " ASC"));
    order_keys.push_back(key);
  }

  // Rows grouped by the texts of their time columns first, when every metric can be summed up
  // from such groups and the order names only answer columns: each distinct text is then
  // parsed once, not once per row.
  bool by_text_first = std::any_of(dimensions.begin(), dimensions.end(), [](const Dimension& d) { return d.text_time; });
  // Distinct counts of parts can't be added: a value 5 under "2024-01-01" and again under
  // "2024-01-02" counts 1 in each text group, which would sum to 2 for January instead of 1.
  for (const Metric& m : metrics)
    if (m.agg == "count_distinct") by_text_first = false;
  // The outer select sees only the inner select's "__vx_" columns, so an order key naming a table
  // column would not resolve there. The match with the aliases is exact; a key differing in case
  // merely keeps the single select.
  for (const std::string& key : order_keys) {
    const bool answered = std::any_of(dimensions.begin(), dimensions.end(), [&](const Dimension& d) { return d.alias == key; }) ||
                          std::any_of(metrics.begin(), metrics.end(), [&](const Metric& m) { return m.alias == key; });
    if (!answered) by_text_first = false;
  }

  std::vector<std::string> select;
  std::vector<std::string> group_by;
  SqlStatement st;
  if (!by_text_first) {
    for (const Dimension& d : dimensions) {
      DimensionSql dimension = _dimension_sql_parts(quote_identifier(d.stored), d.op, meta.valid_cols, &meta.col_map,
                                                    meta.type_of(d.key));
      select.push_back(dimension.label + " AS " + quote_identifier(d.alias));
      group_by.push_back(std::move(dimension.group_key));
    }
    for (const Metric& m : metrics) {
      std::string expr;
      if (m.agg == "count") expr = "COUNT(*)";
      else if (m.agg == "avg") expr = "AVG(" + m.number + ")";
      else if (m.agg == "sum") expr = "SUM(" + m.number + ")";
      else if (m.agg == "min") expr = "MIN(" + m.number + ")";
      else if (m.agg == "max") expr = "MAX(" + m.number + ")";
      else expr = "COUNT(DISTINCT " + m.column + ")";
      select.push_back(expr + " AS " + quote_identifier(m.alias));
    }
    st.sql = "SELECT " + joined(select) + " FROM " + quote_identifier(table_ref) + where.sql;
  } else {
    // With a month grain, three rows of "2024-01-01" and two of "2024-01-15" become two inner rows
    // with counts 3 and 2; the outer select parses two texts and adds up 5. Inner names carry the
    // position in the list, so a column used twice does not clash.
    std::vector<std::string> inner;
    std::vector<std::string> inner_group;
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
      const Dimension& d = dimensions[i];
      const std::string n = std::to_string(i);
      if (d.text_time) {
        const std::string raw = quote_identifier("__vx_text_" + n);
        inner.push_back(quote_identifier(d.stored) + " AS " + raw);
        inner_group.push_back(quote_identifier(d.stored));
        // Built over the inner alias, not the stored column, which is what moves the parsing to
        // the outer select; the type passed is still the column's own.
        DimensionSql outer = _dimension_sql_parts(raw, d.op, meta.valid_cols, &meta.col_map,
                                                  meta.type_of(d.key));
        select.push_back(outer.label + " AS " + quote_identifier(d.alias));
        group_by.push_back(std::move(outer.group_key));
      } else {
        // Other dimensions are computed inside, where the table's columns are visible. Label and
        // key are both carried out and both grouped on, since the outer select shows the label.
        DimensionSql dimension = _dimension_sql_parts(quote_identifier(d.stored), d.op, meta.valid_cols,
                                                      &meta.col_map, meta.type_of(d.key));
        const std::string label = quote_identifier("__vx_label_" + n), key = quote_identifier("__vx_key_" + n);
        inner.push_back(dimension.label + " AS " + label);
        inner.push_back(dimension.group_key + " AS " + key);
        inner_group.push_back(dimension.label);
        inner_group.push_back(std::move(dimension.group_key));
        select.push_back(label + " AS " + quote_identifier(d.alias));
        group_by.push_back(label);
        group_by.push_back(key);
      }
    }
    for (std::size_t i = 0; i < metrics.size(); ++i) {
      const Metric& m = metrics[i];
      const std::string part = quote_identifier("__vx_part_" + std::to_string(i));
      const std::string count = quote_identifier("__vx_count_" + std::to_string(i));
      std::string expr;
      if (m.agg == "count") {
        inner.push_back("COUNT(*) AS " + part);
        // DuckDB sums BIGINT into a wider type; the cast gives the column the type COUNT(*) has in
        // the single select.
        expr = "CAST(SUM(" + part + ") AS BIGINT)";
      } else if (m.agg == "avg") {
        // Averages of parts can't be averaged: groups {10, 20, 30} and {40} carry 60 with 3 and 40
        // with 1, giving 100 / 4 = 25, not (20 + 40) / 2 = 30. Counting the number itself skips
        // NULLs, and NULLIF makes a group without numbers NULL, as AVG does.
        inner.push_back("SUM(" + m.number + ") AS " + part);
        inner.push_back("COUNT(" + m.number + ") AS " + count);
        expr = "SUM(" + part + ") / NULLIF(SUM(" + count + "), 0)";
      } else {
        const std::string fn = m.agg == "sum" ? "SUM" : m.agg == "min" ? "MIN" : "MAX";
        inner.push_back(fn + "(" + m.number + ") AS " + part);
        expr = fn + "(" + part + ")";
      }
      select.push_back(expr + " AS " + quote_identifier(m.alias));
    }
    // The filter belongs inside, where the table's columns exist. The inner GROUP BY is never
    // empty, as this form requires at least one text time dimension.
    st.sql = "SELECT " + joined(select) + " FROM (SELECT " + joined(inner) + " FROM " + quote_identifier(table_ref) +
             where.sql + " GROUP BY " + joined(inner_group) + ")";
  }
  st.params = std::move(where.params);

  if (!group_by.empty()) st.sql += " GROUP BY " + joined(group_by);
  if (!order.empty()) st.sql += " ORDER BY " + joined(order);

  if (!query.limit.is_null()) {
    // A limit that is no whole number is ignored rather than failing the chart.
    try {
      // Zero and negative limits become 1.
      const std::int64_t n = std::max<std::int64_t>(1, py::int_of(query.limit));
      st.sql += " LIMIT " + std::to_string(n);
    } catch (...) {
    }
  }
  return st;
}

// Applies `max_rows` on top of the statement's own limit; zero or less means no cap. A result over
// the cap is refused whole, not cut short.
frame::Frame get_grouped_metrics_dataframe(std::optional<std::string_view> table_name,
                                           const GroupedMetricsQuery& query) {
  auto conn = get_connection();
  std::optional<GroupedMetricsQuery> bounded;
  if (query.max_rows > 0) {
    // Zero stands for no usable limit; a usable one is raised to at least 1, just as the statement
    // does, so the two can't be confused.
    std::int64_t asked = 0;
    if (!query.limit.is_null()) {
      try {
        asked = std::max<std::int64_t>(1, py::int_of(query.limit));
      } catch (...) {
      }
    }
    if (asked == 0 || asked > query.max_rows) {
      bounded = query;
      // The extra row tells a full answer from an overflowing one. With max_rows 1000, a limit of
      // 50 is left alone; no limit, or 5000, becomes 1001, so 1000 rows pass and 1001 are refused.
      bounded->limit = query.max_rows + 1;
    }
  }
  frame::Frame frame = read_filtered_frame(*conn, table_name, bounded ? *bounded : query, _grouped_metrics_statement);
  if (bounded && static_cast<std::int64_t>(frame.num_rows()) > query.max_rows) sql::refuse_result();
  return frame;
}

}  // namespace vx::store
