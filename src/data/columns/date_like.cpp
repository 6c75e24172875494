// Text columns whose values are dates.
#include "data/columns/date_like.h"

#include "data/store/query_building.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "platform/frame/records.h"
#include "platform/log/setup.h"
#include "platform/sql/quote.h"

#include <vector>

namespace vx::dashboards {

// Finds text columns that hold dates by asking the store to count, in one query over up to 200
// rows, the filled values and those that convert to a timestamp. The entries are marked in place,
// and a failure is only logged, leaving them as they were.
void mark_date_like_columns(Json& columns_data, const Json& table, const std::string& etl_id) {
  if (!columns_data.is_array() || columns_data.empty()) return;
  if (!table.is_string() || table.get<std::string>().empty()) return;
  std::vector<Json*> texts;
  std::string select;
  for (Json& entry : columns_data) {
    if (!entry.is_object() || entry.value("type", Json()) != "string" || !entry.value("name", Json()).is_string()) continue;
    const std::string q = sql::quote_identifier(entry["name"].get<std::string>());
    // Blank text becomes NULL, which COUNT skips, so empty cells do not speak against a column.
    const std::string text = "NULLIF(TRIM(CAST(" + q + " AS VARCHAR)), '')";
    if (!select.empty()) select += ", ";
    select += "COUNT(" + text + "), COUNT(CASE WHEN " + text + " IS NOT NULL THEN " + store::_coerce_timestamp_sql(q) + " END)";
    // The pointers stay valid because the array is not resized here; their order matches the pairs
    // of counts in the query.
    texts.push_back(&entry);
  }
  if (texts.empty()) return;
  try {
    store::ConnectionPtr conn = store::get_connection();
    // The limit sits in the subquery: applied outside, it would cut the single row of counts and
    // not the rows read.
    sql::duckdb::Result result = conn->query("SELECT " + select + " FROM (SELECT * FROM " +
                                             sql::quote_identifier(table.get<std::string>()) + " LIMIT 200) AS sample");
    const frame::Frame counts = store::result_to_frame(result);
    // Column i has its counts at 2i and 2i + 1, so another shape could not be matched to the
    // entries.
    if (counts.num_rows() != 1 || counts.num_columns() != 2 * texts.size()) return;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const Json present = frame::cell_json(counts.column_at(2 * i), 0), dated = frame::cell_json(counts.column_at(2 * i + 1), 0);
      // Every filled value must convert: 180 of 180 marks the column, 179 of 180 does not, and a
      // column with no filled value stays unmarked.
      if (present.is_number_integer() && present.get<std::int64_t>() > 0 && dated == present) (*texts[i])["date_like"] = true;
    }
  } catch (const std::exception& e) {
    vx::log::print("[Columns] No date reading for dataset " + etl_id + ": " + e.what());
  }
}

}  // namespace vx::dashboards
