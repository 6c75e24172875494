// A Statistic widget's single value: one aggregate of a dataset under the dashboard's filters.
#pragma once

#include "dashboards/widgets/grid_data.h"

#include <functional>
#include <string>
#include <string_view>

namespace vx::store {
class AggregateRefused;
}

namespace vx::dashboards {

// Null, NaN and infinities give 0; an integer is unchanged; a double is rounded to 2 places on
// its exact binary value, halves to even (0.125 -> 0.12, 2.675 -> 2.67), and stays a double.
Json stat_value(const Json& value);

struct StatRequest {
  std::optional<std::string> etl_id, operation, column, current_filters;
};
// {"value": <stat_value>, "decimals": <statistic_of_decimals>}, or an error.
WidgetAnswer get_stat_data(const StatRequest& request);

// Whether the statistic is an amount of a column of decimals (the sum, average, least or greatest
// value of a DOUBLE, FLOAT, REAL, DECIMAL or NUMERIC column of `table`): a page shows it with two
// decimals even when it is whole, as a grid shows that column. Counts and columns of whole
// numbers or text give false, and so does a column the table lacks.
bool statistic_of_decimals(const std::string& table, const StatRequest& request);

// What the reader is told of an aggregate the store refused (an operation or a column the dataset
// does not have), by `translate` (a dotted key -> its text in the reader's language): the widget
// and the dashboard report say the same.
std::string statistic_refusal_text(const store::AggregateRefused& refusal,
                                   const std::function<std::string(std::string_view key)>& translate);

}  // namespace vx::dashboards
