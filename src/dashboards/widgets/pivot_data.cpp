// The pivot: dimension checks and defaults, one grouped query, the cell map.
#include "dashboards/widgets/pivot_data.h"

#include "app/common/request_helpers.h"
#include "dashboards/widgets/widget_filters.h"
#include "data/store/store.h"
#include "platform/text/collate.h"
#include "data/subjects/dataset_access.h"
#include "platform/frame/records.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/sql/quote.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vx::dashboards {
namespace {

// Cross-tabulates a store table: get_pivot_data parses the request and finds the dataset's table,
// and read_pivot checks the names against that table, fills in defaults and runs one GROUP BY
// query. Each result row is one group, laid out as row dimensions, then column dimensions, then
// the metric, and the key helpers cut it by those positions. Names must be checked before the SQL
// is built, because the defaults and the choice of aggregate depend on which names survive.
bool among(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A JSON list of names: texts as they are, other items by their text form; blank ones dropped.
// Anything that is not a list (bad JSON, an object, a text) names nothing.
std::vector<std::string> name_list(const std::optional<std::string>& raw) {
  // Bad input is not an error here: it leaves the list empty, and read_pivot then picks default
  // dimensions.
  std::vector<std::string> names;
  if (!raw || raw->empty()) return names;
  Json parsed;
  try {
    parsed = json::loads(*raw);
  } catch (const std::exception&) {
    return names;
  }
  if (!parsed.is_array()) return names;
  for (const Json& item : parsed) {
    std::string name = item.is_string() ? item.get<std::string>() : py::str(item);
    // Stripping only decides whether the name is blank; the name is kept with its spaces, so "
    // city " must match a column spelled exactly that way.
    if (!py::strip(name).empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string key_part(const Json& cell) {
  // A null dimension still forms a group in SQL, so it needs a visible header of its own.
  if (cell.is_null()) return "(blank)";
  if (cell.is_string()) return cell.get<std::string>();
  return py::str(cell);
}

// Joins `count` adjacent cells starting at column `first`: with two row dimensions, the cells
// "Izmir" and 2024 give the key "Izmir - 2024".
std::string joined_key(const frame::Frame& df, std::size_t row, std::size_t first, std::size_t count) {
  std::string key;
  for (std::size_t c = first; c < first + count; ++c) {
    if (c > first) key += " - ";
    key += key_part(frame::cell_json(df.column_at(c), row));
  }
  return key;
}

std::string joined(const std::vector<std::string>& names, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? std::string(sep) : "") + names[i];
  return out;
}

}  // namespace

WidgetAnswer get_pivot_data(const PivotRequest& request) {
  if (!request.etl_id || request.etl_id->empty()) return {400, {{"error", common::tr("dashboard.widget_etl_id_required")}}};
  const std::vector<std::string> rows = name_list(request.rows.value_or("[]"));
  const std::vector<std::string> cols = name_list(request.cols.value_or("[]"));
  const Json filters = read_widget_filters(request.current_filters);
  const std::optional<subjects::DatasetRecord> dataset = subjects::find_allowed_dataset(*request.etl_id);
  if (!dataset) return {404, {{"error", common::tr("dashboard.widget_etl_not_found")}}};
  const Json table = dataset->etl.value("duckdb_table", Json());
  // A dataset can exist before it has a stored table, and that case gets its own message.
  if (!table.is_string() || table.get<std::string>().empty()) return {404, {{"error", common::tr("dashboard.widget_table_not_ready")}}};
  return read_pivot(table.get<std::string>(), rows, cols, request.value.value_or(""), request.agg.value_or("sum"),
                    filters, request.lang);
}

WidgetAnswer read_pivot(const std::string& table_name, std::vector<std::string> rows, std::vector<std::string> cols,
                        std::string value, const std::string& aggregation, const Json& filters, std::string_view lang) {
  // Lower-cased so that "SUM" passes the whitelist below, whose entries are in lower case.
  std::string agg = py::lower(aggregation);
  const std::optional<store::TableInfo> info = store::get_table_info(table_name);
  // A table with no readable info has no valid names, so every dimension is dropped and the
  // request ends in the 400 below.
  const std::vector<std::string> valid = info ? info->columns : std::vector<std::string>{};

  std::erase_if(rows, [&](const std::string& r) { return !among(valid, r); });
  // Rows are filtered first because this test reads them: rows ["city"] with cols ["city", "year"]
  // leaves cols ["year"], so a requested dimension is not used on both axes.
  std::erase_if(cols, [&](const std::string& c) { return !among(valid, c) || among(rows, c); });
  if (!among(valid, value)) value.clear();
  // With columns id, city, year and nothing requested, rows become {id} and cols {city}. A table
  // of one column keeps cols empty and gets the single "Total" header.
  if (rows.empty() && !valid.empty()) rows = {valid.front()};
  if (cols.empty() && valid.size() > 1)
    for (const std::string& c : valid)
      if (!among(rows, c)) {
        cols = {c};
        break;
      }
  static const std::set<std::string> safe_aggs = {"sum", "avg", "min", "max", "count"};
  // The aggregate name goes into the SQL as text, so it must come from this fixed set; "median"
  // becomes "sum".
  if (!safe_aggs.contains(agg)) agg = "sum";
  // Runs after the whitelist so that it wins: without a usable value column even "avg" turns into
  // a row count.
  if (value.empty()) agg = "count";
  std::vector<std::string> group_cols = rows;
  group_cols.insert(group_cols.end(), cols.begin(), cols.end());
  // Past this point rows is not empty, which the call to rows.front() below relies on.
  if (group_cols.empty()) return {400, {{"error", common::tr("dashboard.widget_no_pivot_dimensions")}}};

  std::string metric;
  if (agg == "count") {
    metric = "COUNT(*) AS metric";
  } else {
    const std::string q = sql::quote_identifier(value);
    // TRY_CAST gives NULL for text that is not a number. A sum counts it as 0, while avg, min and
    // max skip it: "4", "x", "8" sum to 12 and average 6, not 4.
    metric = agg == "sum" ? "SUM(COALESCE(TRY_CAST(" + q + " AS DOUBLE), 0)) AS metric"
                          : py::upper(agg) + "(TRY_CAST(" + q + " AS DOUBLE)) AS metric";
  }
  std::string group_list;
  for (const std::string& g : group_cols) group_list += (group_list.empty() ? "" : ", ") + sql::quote_identifier(g);
  // This is also the complete answer for an empty result, so every key is present even when no
  // group is found.
  Json body = {{"rows", Json::array()}, {"cols", Json::array()}, {"data", Json::object()},
               {"row_label", joined(rows, " / ")}, {"first_row_column", rows.front()},
               {"agg", agg}, {"value", value}};
  try {
    // The groups are ranked by their keys in the store and only the first ones read: a pivot
    // over many groups shows its first cells, whichever order the engine finds them in.
    store::SqlStatement query = widget_where(table_name, filters);
    // query.sql on the right still holds the WHERE text, which is placed between the table and
    // GROUP BY. The bound values stay in the same statement, so their order keeps matching the
    // placeholders.
    query.sql = "SELECT " + group_list + ", " + metric + " FROM " + sql::quote_identifier(table_name) + query.sql +
                " GROUP BY " + group_list + " ORDER BY " + group_list + " LIMIT " + std::to_string(kPivotGroupLimit);
    log::print("[PivotDataAPI] query=" + query.sql);
    const frame::Frame df = run_widget_query(query);
    // A query that failed and was logged comes back as an empty frame, and is answered as a pivot
    // without cells.
    if (df.num_rows() == 0 || df.num_columns() < group_cols.size() + 1) return {200, std::move(body)};
    std::set<std::string> row_keys, col_keys;
    const frame::Column& metric_col = df.column_at(group_cols.size());
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
      const std::string row_key = joined_key(df, r, 0, rows.size());
      const std::string col_key = cols.empty() ? "Total" : joined_key(df, r, rows.size(), cols.size());
      Json m = frame::cell_json(metric_col, r);
      // An avg, min or max over values that all fail the cast is NULL; it becomes 0.0, so each
      // stored cell is a finite number.
      if (!m.is_number() || (m.is_number_float() && !std::isfinite(m.get<double>())))
        m = agg == "count" ? Json(0) : Json(0.0);
      row_keys.insert(row_key);
      col_keys.insert(col_key);
      // Only pairs that occur as groups get an entry, so a reader of "data" must expect gaps in
      // the grid of headers.
      body["data"][row_key][col_key] = std::move(m);
    }
    std::vector<std::string> row_list(row_keys.begin(), row_keys.end()), col_list(col_keys.begin(), col_keys.end());
    // The sets order keys by bytes, which is not alphabetical for letters such as "ç", hence the
    // second sort.
    text::sort_for_language(row_list, lang);
    text::sort_for_language(col_list, lang);
    body["rows"] = Json(std::move(row_list));
    body["cols"] = Json(std::move(col_list));
    return {200, std::move(body)};
  } catch (const std::exception& e) {
    log::print(std::string("[PivotDataAPI] error: ") + e.what());
    return {500, {{"error", e.what()}}};
  }
}

}  // namespace vx::dashboards
