// The dashboard filters a widget's data request carries, and the statement a widget runs on the
// store under them. The conditions are the store's own (data/store/query_building.h), values
// bound, so a Grid, a Pivot, a Statistic and the charts of one dashboard select the same rows
// for the same filters, periods picked in a Filter widget included.
#pragma once

#include "data/store/query_building.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::dashboards {

using vx::json::Json;

// The `current_filters` text decoded, parsed and normalised; the empty mapping when any step
// fails or the result is no mapping.
Json read_widget_filters(const std::optional<std::string>& raw);

// {"" or " WHERE " + conditions, their values} over the table's columns: keys matched without
// regard to case, entries for columns the table lacks and empty values dropped.
store::SqlStatement widget_where(std::string_view table, const Json& filters);

// Runs a read on the thread's store connection; a statement the store cannot run is logged
// and gives the empty frame. A read past the request's time limit fails (sql::Error, TimedOut).
vx::frame::Frame run_widget_query(const store::SqlStatement& statement, bool in_table_order = false);

}  // namespace vx::dashboards
