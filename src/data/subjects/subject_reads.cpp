// Subject reads beside get_subject_data.
#include "data/subjects/subject_reads.h"

#include "data/query_builder/source_query.h"
#include "data/store/store.h"
#include "data/subjects/dashboard_filters.h"
#include "data/subjects/subject_data.h"
#include "data/subjects/subject_store.h"
#include "platform/frame/records.h"
#include "platform/json/members.h"
#include "app/foundation/directories.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/sql/quote.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vx::subjects {
namespace {

using json::member_or_null;

void print(const std::string& line) { foundation::print_sink()(line); }

// NaN is read as null, so such a cell has the same text as a null among the wanted values. Text
// cells are taken as they are, without quotes.
std::string cell_text(const frame::Column& col, std::size_t row) {
  const Json cell = frame::cell_json(col, row, {.nan_as_null = true});
  return cell.is_string() ? cell.get<std::string>() : py::str(cell);
}

// Rows whose cell, as text, is one of `wanted`.
frame::Frame keep_rows(const frame::Frame& df, std::size_t column, const std::vector<std::string>& wanted) {
  // Row numbers are collected in ascending order, so the kept rows stay in their original order.
  std::vector<std::int64_t> rows;
  const frame::Column& col = df.column_at(column);
  for (std::size_t r = 0; r < df.num_rows(); ++r)
    if (std::find(wanted.begin(), wanted.end(), cell_text(col, r)) != wanted.end())
      rows.push_back(static_cast<std::int64_t>(r));
  return df.take(rows);
}

}  // namespace

std::optional<frame::Frame> get_subject_data_with_fallback(const Json& subject_id, const Json& etl_id,
                                                           const Json& subject_stats, const Json& filters,
                                                           const Json& drill_filters) {
  if (py::truthy(etl_id)) {
    std::optional<frame::Frame> df =
        get_subject_data(subject_id, {.etl_id = etl_id, .filters = filters, .drill_filters = drill_filters});
    // An empty frame is an answer too: the saved query is tried only when there was no data at
    // all, not when the filters left no rows.
    if (df) return df;
  }
  // `subject_stats` only switches the fallback on; its content is not read here.
  if (!py::truthy(subject_stats)) return std::nullopt;
  print("[INFO] ETL data not available, falling back to raw query");
  std::optional<frame::Frame> df = execute_subject_query(subject_id);
  if (!df || df->num_rows() == 0 || !py::truthy(filters) || !filters.is_object()) return df;
  std::map<std::string, std::size_t> by_lower;  // the later of two same-lowered names wins
  for (std::size_t c = 0; c < df->num_columns(); ++c) by_lower[py::lower(df->columns()[c])] = c;
  // Each filter narrows what the one before left, so columns combine as "and" and the values of
  // one list as "or". {"Region": ["North", "South"], "Year": 2024} keeps the rows of either region
  // whose year reads "2024", whether that cell is an integer or a text.
  for (auto it = filters.begin(); it != filters.end(); ++it) {
    const auto col = by_lower.find(py::lower(it.key()));
    // A filter on a column the query does not return is ignored.
    if (col == by_lower.end()) continue;
    std::vector<std::string> wanted;
    if (it.value().is_array()) {
      // An empty list means no restriction. Without this line `wanted` would stay empty and every
      // row would be dropped.
      if (it.value().empty()) continue;
      for (const Json& v : it.value()) wanted.push_back(v.is_string() ? v.get<std::string>() : py::str(v));
    } else {
      wanted.push_back(it.value().is_string() ? it.value().get<std::string>() : py::str(it.value()));
    }
    *df = keep_rows(*df, col->second, wanted);
  }
  return df;
}

std::optional<frame::Frame> execute_subject_query(const Json& subject_id) {
  // The list must stay in this local, because `subject` points into it until the queries are
  // copied out.
  const Json subjects = load_subjects();
  const Json* subject = nullptr;
  for (const Json& s : subjects)
    if (s.is_object() && s.contains("id") && s["id"] == subject_id) {
      subject = &s;
      break;
    }
  // An unknown subject gives null here, so it shares the check and the printed line with a subject
  // that has no queries.
  const Json queries = subject ? member_or_null(*subject, "queries") : Json();
  if (!queries.is_array() || queries.empty()) {
    print("[ERROR] Subject " + py::str(subject_id) + " has no queries defined");
    return std::nullopt;
  }
  const Json& query = queries[0];
  const Json& diagram = member_or_null(query, "diagram_data");
  // A `diagram_data` that is not an object is itself taken as the connection id; an object must
  // carry `connectionId`.
  const Json& connection = diagram.is_object() ? member_or_null(diagram, "connectionId") : diagram;
  if (!py::truthy(connection) || diagram.is_null()) {
    print("[ERROR] Query has no connection ID");
    return std::nullopt;
  }
  const Json& sql = member_or_null(query, "sql");
  // Checked before the run because the text is taken out with `get<std::string>()`, which throws
  // for a value that is no text.
  if (!sql.is_string()) {
    print("[ERROR] Failed to execute subject query: the query has no SQL text");
    return std::nullopt;
  }
  // The saved query runs on its own source under the source rules, never on the store.
  query_builder::UserQueryFrame run = query_builder::execute_user_query_frame(
      connection.is_string() ? connection.get<std::string>() : py::str(connection), sql.get<std::string>(), false);
  // Failures of the run arrive as a text in the result, not as an exception.
  if (run.error) {
    print("[ERROR] Failed to execute subject query: " + *run.error);
    return std::nullopt;
  }
  // The explicit move is needed: `frame` is a member of a local, which a plain return would copy.
  return std::move(run.frame);
}

namespace {

// The store table of the first subject's dataset `etl_id` that names one; "" when none does.
std::string etl_table_of(const Json& etl_id) {
  for (const Json& s : load_subjects()) {
    const Json& etls = member_or_null(s, "etl");
    if (!etls.is_array()) continue;
    for (const Json& e : etls)
      if (e.is_object() && same_id(member_or_null(e, "id"), etl_id)) {
        const Json& t = member_or_null(e, "duckdb_table");
        if (t.is_string() && !t.get<std::string>().empty()) return t.get<std::string>();
        // Leaves this subject's datasets and goes on with the next subject. A second entry with
        // the same id in the same subject is therefore not looked at, unlike in the search of
        // get_subject_data.
        break;
      }
  }
  return "";
}

}  // namespace

// Finds the table through etl_table_of, as fetch_etl_data_internal does, so the count and the rows
// come from the same table. No filters are applied: it counts the whole table.
std::optional<std::int64_t> count_etl_rows(const Json& etl_id) {
  if (!py::truthy(etl_id)) return std::nullopt;
  const std::string table = etl_table_of(etl_id);
  if (table.empty()) return std::nullopt;
  try {
    return store::get_aggregated_value(table, store::AggregateQuery{.operation = "count"}).get<std::int64_t>();
  } catch (const std::exception& e) {
    print(std::string("Fetch ETL data error: ") + e.what());
    return std::nullopt;
  }
}

// Exactly one half of the pair is filled. Errors inside the try, including a bad limit, are
// printed and returned as the text, so callers need not catch them.
std::pair<std::optional<frame::Frame>, std::optional<std::string>> fetch_etl_data_internal(const Json& etl_id,
                                                                                         const Json& columns,
                                                                                         const Json& limit,
                                                                                         const Json& filters) {
  if (!py::truthy(etl_id)) return {std::nullopt, "Missing etl_id"};
  const std::string table = etl_table_of(etl_id);
  if (table.empty()) return {std::nullopt, "ETL not found"};
  try {
    std::string cols_query = "*";
    if (py::truthy(columns) && !(columns.is_string() && columns.get<std::string>() == "*")) {
      std::vector<std::string> asked;
      // The parts are not trimmed: "a, b" asks for "a" and " b", and the second matches only a
      // column whose name begins with a space.
      if (columns.is_string()) asked = py::split(columns.get<std::string>(), ",");
      else if (columns.is_array())
        for (const Json& c : columns) asked.push_back(c.is_string() ? c.get<std::string>() : py::str(c));
      // Names enter the SQL only after they are found among the table's columns, and then quoted.
      // Asking for a and x of a table with a and b selects just "a". If the table's description is
      // missing, nothing is picked and all columns are read.
      const std::optional<store::TableInfo> info = store::get_table_info(table);
      std::string picked;
      for (const std::string& name : asked)
        if (info && std::find(info->columns.begin(), info->columns.end(), name) != info->columns.end())
          picked += (picked.empty() ? "" : ", ") + sql::quote_identifier(name);
      if (!picked.empty()) cols_query = picked;
    }
    std::string where;
    if (py::truthy(filters) && filters.is_object()) {
      const std::optional<store::TableInfo> info = store::get_table_info(table);
      // Maps each lowered name to the spelling in the table, which the clause needs; of two names
      // that differ only in case the later one stays.
      std::map<std::string, std::string> col_map;
      if (info)
        for (const std::string& c : info->columns) col_map[py::lower(c)] = c;
      for (auto it = filters.begin(); it != filters.end(); ++it) {
        const auto col = col_map.find(py::lower(it.key()));
        // A value that is not truthy, such as null, "" or an empty list, sets no condition, and
        // neither does a key that is no column.
        if (!py::truthy(it.value()) || col == col_map.end()) continue;
        // Empty clauses are left out before joining, so the first real clause gets WHERE and the
        // later ones AND, with no dangling keyword.
        if (std::optional<std::string> clause = build_string_filter_clause(col->second, it.value()); clause && !clause->empty())
          where += (where.empty() ? " WHERE " : " AND ") + *clause;
      }
    }
    std::string limit_part;
    if (!limit.is_null()) {
      const std::string text = limit.is_string() ? limit.get<std::string>() : "";
      // A text limit must consist of the digits 0 to 9 only: "250" is accepted, "-5", " 5" and ""
      // are refused.
      const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!limit.is_number_integer() && !digits)
        throw std::invalid_argument("invalid literal for int() with base 10: " + py::str(limit));
      // The limit is written from the parsed number, not from the posted text, so "007" becomes
      // LIMIT 7. Digits too many for the integer type make `stoll` throw, which ends as an error
      // text below.
      limit_part = " LIMIT " + (digits ? std::to_string(std::stoll(text)) : std::to_string(limit.get<std::int64_t>()));
    }
    store::ConnectionPtr conn = store::get_connection();
    // The rows in the table's order, as the grid shows them: without it a LIMIT read may stop
    // at whichever row groups the scan's threads finished first.
    store::TableOrder order(*conn);
    sql::duckdb::Result result = conn->query("SELECT " + cols_query + " FROM " + sql::quote_identifier(table) + where + limit_part);
    return {store::result_to_frame(result), std::nullopt};
  } catch (const std::exception& e) {
    print(std::string("Fetch ETL data error: ") + e.what());
    return {std::nullopt, std::string(e.what())};
  }
}

}  // namespace vx::subjects
