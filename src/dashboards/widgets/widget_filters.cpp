// Dashboard filters of widget requests.
#include "dashboards/widgets/widget_filters.h"

#include "data/store/store.h"
#include "data/subjects/dashboard_filters.h"
#include "platform/log/setup.h"
#include "platform/sql/error.h"

namespace vx::dashboards {

// Carries a widget's filters from request text to store rows: read_widget_filters yields a JSON
// object, widget_where turns it into a WHERE clause with values, and the caller builds its full
// statement around that for run_widget_query. Unreadable filters become an empty object, which
// selects all rows.
Json read_widget_filters(const std::optional<std::string>& raw) {
  try {
    Json filters = subjects::normalize_filters(json::loads(subjects::decode_filters_str(raw)));
    if (filters.is_object()) return filters;
  } catch (const std::exception&) {
  }
  return Json::object();
}

store::SqlStatement widget_where(std::string_view table, const Json& filters) {
  // Without filters the empty statement is returned before a connection or the table's metadata is
  // needed.
  if (!filters.is_object() || filters.empty()) return {};
  store::ConnectionPtr conn = store::get_connection();
  const store::ColumnMetadata meta = store::_get_table_column_metadata(*conn, table);
  return store::_build_filter_where_clause(meta, filters, nullptr);
}

frame::Frame run_widget_query(const store::SqlStatement& statement, bool in_table_order) {
  try {
    store::ConnectionPtr conn = store::get_connection();
    std::optional<store::TableOrder> order;
    if (in_table_order) {
      // `order` lives until the return, so it still holds while the result is turned into a frame.
      order.emplace(*conn);
      sql::duckdb::Result result = conn->query(statement.sql, statement.params);
      return store::result_to_frame(result);
    }
    return store::read_shared_frame(*conn, statement.sql, statement.params);
  } catch (const sql::Error& e) {
    // The request's time limit is its own answer, not an empty result.
    if (e.is_timed_out()) throw;
    // An empty frame therefore means either no rows or a logged failure; callers cannot tell them
    // apart.
    log::print(std::string("DuckDB sorgu hatası: ") + e.what());
    return frame::Frame();
  } catch (const std::exception& e) {
    log::print(std::string("DuckDB sorgu hatası: ") + e.what());
    return frame::Frame();
  }
}

}  // namespace vx::dashboards
