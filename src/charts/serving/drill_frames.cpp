// Drill-down on data frames.
#include "charts/serving/drill_frames.h"

#include "data/store/frame_source.h"
#include "data/store/query_building.h"
#include "platform/frame/convert.h"
#include "platform/frame/date_ops.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/records.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/quote.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx::charts {
namespace {

using frame::Column;
using frame::Frame;

// The first `n` code points of UTF-8 text.
std::string first_code_points(const std::string& text, std::size_t n) {
  // Steps over one lead byte and then its continuation bytes (10xxxxxx), so a character is never
  // cut in half. For "Île" and n = 1 the result is the two bytes of "Î". Text shorter than `n`
  // comes back whole.
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < n; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// One value per row of `source`, in row order. The letter operations work on the cell's text, the
// others on the cell read as a date. Rows that are skipped stay null.
std::vector<Json> derived_values(const Column& source, std::string_view op) {
  std::vector<Json> out(source.size());
  if (op == "first_letter" || op == "first_2") {
    for (std::size_t i = 0; i < source.size(); ++i) {
      const Json cell = frame::cell_json(source, i);
      if (cell.is_null()) continue;
      const std::string text = cell.is_string() ? cell.get<std::string>() : py::str(cell);
      // Empty text has no first letter and stays null; under "first_2" it gives "".
      if (op == "first_letter" && text.empty()) continue;
      out[i] = py::upper(first_code_points(text, op == "first_letter" ? 1 : 2));
    }
    return out;
  }
  // With `coerce`, a cell that cannot be read as a date becomes a missing one instead of failing
  // the whole column.
  const Column stamps = frame::to_datetime(source, {.errors = frame::Errors::coerce});
  const auto text_of = [](const Column& texts, std::size_t i) { return frame::cell_json(texts, i); };
  if (op == "month" || op == "year-month" || op == "date") {
    // The texts are zero-padded, so they sort in date order: 2024-05-17 gives "05", "2024-05" or
    // "2024-05-17". No "N/A" is put in for missing dates on this path, unlike the year and quarter
    // operations below.
    const Column texts = frame::strftime(stamps, op == "month" ? "%m" : op == "year-month" ? "%Y-%m" : "%Y-%m-%d");
    for (std::size_t i = 0; i < source.size(); ++i) out[i] = text_of(texts, i);
    return out;
  }
  const Column years = frame::date_part(stamps, frame::DatePart::year);
  const Column quarters = frame::date_part(stamps, frame::DatePart::quarter);
  // A date part may arrive as a float, where a missing date shows as a non-finite number. Going
  // through a whole number turns 2024.0 into "2024" and gives nothing for a missing part.
  const auto whole = [](const Column& parts, std::size_t i) -> std::optional<std::string> {
    const Json v = frame::cell_json(parts, i);
    if (!v.is_number() || (v.is_number_float() && !std::isfinite(v.get<double>()))) return std::nullopt;
    return std::to_string(static_cast<long long>(v.get<double>()));
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    const auto y = whole(years, i), q = whole(quarters, i);
    if (!y || !q) {
      out[i] = "N/A";
      continue;
    }
    // For 2024-05-17 this gives "2024", "Q2" or "2024-Q2".
    out[i] = op == "year" ? *y : op == "quarter" ? "Q" + *q : *y + "Q" + *q;
  }
  return out;
}

// The list has to match the branches of derived_values: a name added only here would fall through
// to its last case and be drawn as year and quarter.
bool is_drill_op(std::string_view op) {
  for (const char* known : {"year", "quarter", "month", "year-quarter", "year-month", "date", "first_letter", "first_2"})
    if (op == known) return true;
  return false;
}

// The store's type names for the frame's columns, so that date columns skip the text coercion
// and plain years read as they do in the store.
std::string store_type(const Column& col) {
  switch (col.type()) {
    case frame::Type::int64: return "BIGINT";
    case frame::Type::float64: return "DOUBLE";
    case frame::Type::boolean: return "BOOLEAN";
    case frame::Type::datetime: return "TIMESTAMP";
    default: return "VARCHAR";
  }
}

// A filter that names something to compare: a non-blank value, or for "in" and "not_in" at
// least one non-blank item. One without would select no row at all.
bool has_value(const Json& f) {
  const auto blank = [](const Json& v) { return v.is_null() || py::strip(store::_value_text(v)).empty(); };
  const auto op = f.find("op");
  // "in" and "not_in" read "values", every other operation reads "val"; a filter that fills the
  // wrong member counts as empty.
  if (op != f.end() && op->is_string() && (*op == "in" || *op == "not_in")) {
    const auto values = f.find("values");
    if (values == f.end() || !values->is_array()) return false;
    return std::any_of(values->begin(), values->end(), [&](const Json& v) { return !blank(v); });
  }
  const auto val = f.find("val");
  return val != f.end() && !blank(*val);
}

// The row numbers travel through the query under this name, so a frame column must not bear it.
constexpr std::string_view kRowColumn = "__drill_row__";

}  // namespace

// Adds the derived column to `df` and returns its name, which is the column to plot. An exact name
// wins over one that differs in case. An unknown column or operation, or a failure, returns `col`
// unchanged.
std::string transform_column_for_drilldown(Frame& df, std::string_view col, std::string_view op) {
  const std::vector<std::string>& names = df.columns();
  std::optional<std::size_t> source;
  for (std::size_t i = 0; i < names.size() && !source; ++i)
    if (names[i] == col) source = i;
  const std::string lowered = py::lower(col);
  for (std::size_t i = 0; i < names.size() && !source; ++i)
    if (py::lower(names[i]) == lowered) source = i;
  if (!source || !is_drill_op(op)) return std::string(col);
  // Built from the name as asked, not as the frame spells it: "Order_Date" with "year" gives
  // "drill_Order_Date_year".
  const std::string derived = "drill_" + std::string(col) + "_" + std::string(op);
  try {
    // All values are ready before the frame is touched, so a failed derivation leaves it without a
    // new column.
    std::vector<Json> values = derived_values(df.column_at(*source), op);
    df.set_column(derived, Column::from_json(values));
    return derived;
  } catch (const std::exception& e) {
    log::print("Drilldown Transform Error (" + std::string(op) + "): " + e.what());
    return std::string(col);
  }
}

// Returns the rows that pass, with the filters that were applied. When no filter is usable, the
// frame comes back whole with an empty list, so the caller can tell from the second part what took
// effect.
std::pair<std::optional<Frame>, Json> _apply_safe_drill_filters(const std::optional<Frame>& df,
                                                               const Json& drill_filters) {
  if (!df || df->num_rows() == 0 || !drill_filters.is_array() || drill_filters.empty()) return {df, Json::array()};
  store::ColumnMetadata meta;
  for (std::size_t i = 0; i < df->num_columns(); ++i) {
    const std::string lower = py::lower(df->columns()[i]);
    meta.valid_cols.push_back(lower);
    // Of two columns that differ only in case, the later one takes the entry.
    meta.col_map[lower] = df->columns()[i];
    meta.col_types[lower] = store_type(df->column_at(i));
  }
  // Each filter on its own: kept when the store's rules make a condition of it.
  Json kept = Json::array();
  for (const Json& f : drill_filters) {
    if (!f.is_object() || !has_value(f)) continue;
    try {
      // Tried one at a time, so a filter that throws or yields no condition drops out alone and
      // the others still apply.
      if (!store::_build_filter_where_clause(meta, nullptr, Json::array({f})).sql.empty()) kept.push_back(f);
    } catch (const std::exception&) {
    }
  }
  if (kept.empty()) return {df, kept};
  const store::SqlStatement where = store::_build_filter_where_clause(meta, nullptr, kept);

  // The rows are numbered and filtered by the same SQL conditions in a private in-memory
  // database; the frame keeps its own column types.
  Frame numbered = *df;
  // Numbers from 0, because they serve as row positions for `take` below.
  std::vector<std::int64_t> rows(df->num_rows());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int64_t>(i);
  numbered.set_column(std::string(kRowColumn), Column::int64(rows));
  sql::duckdb::Database database = sql::duckdb::Database::in_memory({.threads = 1});
  sql::duckdb::Connection conn(database);
  // The registration is held until the function ends, and being declared after the connection and
  // the database it is released before them.
  auto registration = store::register_frame(conn, "drill_rows", std::move(numbered));
  // `where.sql` follows the table name directly, so it brings its own leading space and WHERE. The
  // ORDER BY restores the frame's row order, which SQL does not otherwise promise.
  sql::duckdb::Result result =
      conn.query("SELECT " + sql::quote_identifier(kRowColumn) + " FROM drill_rows" + where.sql + " ORDER BY 1",
                 where.params);
  const std::vector<sql::duckdb::ColumnBuffer> columns = result.fetch_all();
  const std::vector<std::int64_t> picked = columns.empty() ? std::vector<std::int64_t>{} : columns[0].ints;
  // Rows are taken from `df`, not from the numbered copy, so the helper column never reaches the
  // caller. If rows 1 and 4 of five match, `picked` is {1, 4}.
  return {df->take(picked), kept};
}

}  // namespace vx::charts
