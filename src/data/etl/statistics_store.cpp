// The dataset statistics store, the table ai_etl_statistics of the analytical store.
#include "data/etl/statistics_store.h"

#include "app/foundation/failure_text.h"
#include "data/store/store.h"
#include "platform/frame/text_form.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"
#include "platform/py/whole_number.h"

#include <stdexcept>

namespace vx::etl {
namespace {

// Keeps dataset profiles as rows of one table and changes them by rewriting the table whole. A
// replacement or deletion reads the rows to keep, adjusts that list and rebuilds the table from
// it, all under one process-wide lock. Lookups read a single row without the lock and merge its
// columns into the parsed profile. Cells travel by position, so this select list, kStatsColumns
// and is_text_column must agree on the order. The table has to exist before rows are read, hence
// the ensure step ahead of each entry.
constexpr const char* kSelectRows =
    "SELECT etl_id, table_name, updated_at, row_count, column_count, sample_size, numeric_column_count, "
    "categorical_column_count, identifier_candidate_count, stats_json FROM ai_etl_statistics";

// The positions of etl_id, table_name, updated_at and stats_json in the full ten-column row; the
// other six hold whole numbers.
constexpr bool is_text_column(std::size_t i) { return i == 0 || i == 1 || i == 2 || i == 9; }

// A cell as a stored value: null, a text, or a whole number.
Json cell_value(const frame::Column& col, std::size_t i, bool text) {
  if (col.is_null(i)) return nullptr;
  // The column type is tested before the flag because get_etl_statistics selects just four
  // columns. stats_json then sits at position 3, which is_text_column does not count as text.
  if (col.type() == frame::Type::string) return std::string(col.str(i));
  if (text) return frame::CellText(col)(i);
  if (col.type() == frame::Type::int64) return col.ints()[i];
  return col.json_at(i);
}

std::vector<StatsRow> read_rows(const std::string& sql, const std::vector<sql::Value>& params) {
  auto conn = store::get_connection();
  auto result = conn->query(sql, std::span<const sql::Value>(params.data(), params.size()));
  const frame::Frame df = store::result_to_frame(result);
  std::vector<StatsRow> rows(df.num_rows());
  for (std::size_t r = 0; r < df.num_rows(); ++r) {
    rows[r].reserve(df.num_columns());
    for (std::size_t c = 0; c < df.num_columns(); ++c) rows[r].push_back(cell_value(df.column_at(c), r, is_text_column(c)));
  }
  return rows;
}

bool empty_value(const Json& v) { return !py::truthy(v); }

}  // namespace

// Created on first use, which C++ guarantees to happen once even with several threads. The mutex
// is not recursive: code holding it must not call ensure_etl_stats_table, which may lock it too.
std::mutex& stats_write_lock() {
  static std::mutex m;
  return m;
}

void ensure_etl_stats_table() {
  if (store::table_exists(kStatsTable)) return;
  std::lock_guard guard(stats_write_lock());
  // Asked again under the lock, since another thread may have created the table between the first
  // test and the lock. The first test spares the usual call the lock.
  if (store::table_exists(kStatsTable)) return;
  auto conn = store::get_connection(false);
  try {
    conn->execute(kStatsCreateStatement);
  } catch (...) {
    conn->close();
    throw;
  }
  conn->close();
}

frame::Frame _stats_table_frame(const std::vector<StatsRow>& rows) {
  std::vector<std::pair<std::string, frame::Column>> columns;
  for (std::size_t c = 0; c < std::size(kStatsColumns); ++c) {
    if (is_text_column(c)) {
      frame::StringArena text;
      std::vector<frame::NullKind> nulls(rows.size(), frame::NullKind::present);
      bool any_null = false;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const Json& v = rows[r].at(c);
        if (v.is_null()) {
          nulls[r] = frame::NullKind::none;
          any_null = true;
          // The placeholder keeps the text at index r in step with nulls[r]; without it, later
          // texts would shift up a row.
          text.push_back("");
        } else {
          text.push_back(py::str(v));
        }
      }
      columns.emplace_back(kStatsColumns[c], frame::Column::string(std::move(text), any_null ? std::move(nulls)
                                                                                          : std::vector<frame::NullKind>{}));
    } else {
      std::vector<std::int64_t> values(rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) values[r] = py::int_of(rows[r].at(c));
      columns.emplace_back(kStatsColumns[c], frame::Column::int64(std::move(values)));
    }
  }
  return frame::Frame::from_columns(std::move(columns));
}

// The rows given become the entire table, so a caller must pass each row it wants to keep. A
// failed write is turned into an exception, so no caller can take it for success.
void _rebuild_etl_stats_table(const std::vector<StatsRow>& rows) {
  // The store's rebuild writes the shadow table and swaps it in under the table's write lock;
  // a failure leaves the previous table in place.
  if (!store::create_table_from_dataframe(_stats_table_frame(rows), kStatsTable))
    throw std::runtime_error("the statistics table ai_etl_statistics could not be rewritten (see the log)");
}

// Without a payload, or with a null one, this just removes the dataset's row. The payload is
// converted before the lock and the read, so a missing column or an unreadable number throws while
// the table is still untouched.
void _replace_etl_stats_row(const Json& etl_id, const std::optional<Json>& row_payload) {
  StatsRow payload_row;
  if (row_payload && !row_payload->is_null()) {
    for (std::size_t c = 0; c < std::size(kStatsColumns); ++c) {
      const Json& v = row_payload->at(kStatsColumns[c]);  // a missing column throws here
      payload_row.push_back(is_text_column(c) ? Json(py::str(v)) : Json(py::int_of(v)));
    }
  }
  // Held from the read to the rebuild. Otherwise two refreshes could both read the old rows, and
  // the later rebuild would drop the row the earlier one had added.
  std::lock_guard guard(stats_write_lock());
  std::vector<StatsRow> rows;
  try {
    // The dataset's own row is filtered out here and the new one appended below, which keeps one
    // row per id.
    rows = read_rows(std::string(kSelectRows) + " WHERE etl_id != ? ORDER BY updated_at DESC", {py::str(etl_id)});
  } catch (...) {
    // Rewriting now would drop every other dataset's profile.
    const std::string why = foundation::failure_message(std::current_exception(), "unknown error");
    log::root_logger().warning("[ETLStats] profile rows could not be read; the replacement was abandoned: " + why);
    throw;
  }
  if (!payload_row.empty()) rows.push_back(std::move(payload_row));
  _rebuild_etl_stats_table(rows);
}

// The id wins when both are given, and the table name is then not consulted. Looking up by table
// name takes the most recently updated row, as several datasets may name the same table.
std::optional<Json> get_etl_statistics(const Json& etl_id, const Json& table_name) {
  if (empty_value(etl_id) && empty_value(table_name)) return std::nullopt;
  ensure_etl_stats_table();
  const std::vector<StatsRow> rows =
      !empty_value(etl_id)
          ? read_rows("SELECT etl_id, table_name, updated_at, stats_json FROM ai_etl_statistics WHERE etl_id = ? LIMIT 1",
                      {py::str(etl_id)})
          : read_rows("SELECT etl_id, table_name, updated_at, stats_json FROM ai_etl_statistics WHERE table_name = ? "
                      "ORDER BY updated_at DESC LIMIT 1",
                      {py::str(table_name)});
  if (rows.empty()) return std::nullopt;
  const StatsRow& row = rows.front();
  Json profile = Json::object();
  const std::string text = row[3].is_string() ? row[3].get<std::string>() : "";
  // Unreadable or non-object JSON gives an empty profile, not an error. The caller then gets just
  // the three members set below, which has_detailed_etl_statistics reports as not detailed.
  try {
    profile = json::loads(text.empty() ? "{}" : text);
  } catch (...) {
    profile = Json::object();
  }
  if (!profile.is_object()) profile = Json::object();
  profile["etl_id"] = row[0];
  profile["table_name"] = row[1];
  profile["updated_at"] = row[2];
  return profile;
}

// Removes rows that match either the id or the table name, so passing both can remove more than
// one dataset's row. True means the rewrite succeeded, even if nothing matched. Failures to read
// or rewrite are logged and give false, while those of the ensure step reach the caller.
bool delete_etl_statistics(const Json& etl_id, const Json& table_name) {
  if (empty_value(etl_id) && empty_value(table_name)) return false;
  ensure_etl_stats_table();
  std::lock_guard guard(stats_write_lock());
  try {
    std::vector<StatsRow> kept;
    for (StatsRow& row : read_rows(std::string(kSelectRows) + " ORDER BY updated_at DESC", {})) {
      // Both sides are compared as text, because ids are stored that way: a numeric id 12 matches
      // the stored "12".
      const bool by_id = !empty_value(etl_id) && py::str(row[0]) == py::str(etl_id);
      const bool by_table = !empty_value(table_name) && py::str(row[1]) == py::str(table_name);
      if (!by_id && !by_table) kept.push_back(std::move(row));
    }
    _rebuild_etl_stats_table(kept);
    return true;
  } catch (...) {
    log::root_logger().warning("[ETLStats] profile deletion failed: " +
                               foundation::failure_message(std::current_exception(), "unknown error"));
    return false;
  }
}

}  // namespace vx::etl
