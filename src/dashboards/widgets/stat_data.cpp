// The statistic value.
#include "dashboards/widgets/stat_data.h"

#include "app/common/request_helpers.h"
#include "dashboards/widgets/widget_filters.h"
#include "data/store/store.h"
#include "data/subjects/dataset_access.h"
#include "platform/log/setup.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vx::dashboards {

// Computes one aggregate for a Statistic widget and says how to show it. get_stat_data finds the
// dataset's table, lets the store aggregate under the filters, rounds the result with stat_value
// and asks statistic_of_decimals whether the page should show decimals. Refusals by the store
// become a 400 with translated text, other failures a 500.
Json stat_value(const Json& value) {
  if (value.is_number_integer()) return value;
  // Null and text end here as the integer 0, so the page gets a number even when no row matched.
  if (!value.is_number_float()) return 0;
  const double d = value.get<double>();
  if (!std::isfinite(d)) return 0;
  // printf formats the exact binary value and breaks exact ties to even.
  char text[400];
  // The largest double has 309 digits before the point; with sign, point, two decimals and the
  // terminator that is 314 characters, so 400 hold any finite value.
  std::snprintf(text, sizeof text, "%.2f", d);
  // Both calls use the same locale, so the decimal point written above is the one read back.
  return std::strtod(text, nullptr);
}

bool statistic_of_decimals(const std::string& table, const StatRequest& request) {
  // Normalised so that " AVG " is recognised; a missing operation counts rows and returns false
  // without reading the table's metadata.
  const std::string operation = py::lower(py::strip(request.operation.value_or("count")));
  if (operation != "sum" && operation != "avg" && operation != "mean" && operation != "min" && operation != "max")
    return false;
  try {
    const store::ColumnMetadata meta = store::_get_table_column_metadata(*store::get_connection(), table);
    // The lookup uses the lower-cased name, so the request may write the column in any case.
    const std::string type(meta.type_of(py::lower(request.column.value_or("*"))));
    // Only the start of the type is compared, because a type can carry arguments: "DECIMAL(18,2)"
    // matches "DECIMAL".
    for (const char* fractional : {"DOUBLE", "FLOAT", "REAL", "DECIMAL", "NUMERIC"})
      if (type.rfind(fractional, 0) == 0) return true;
  } catch (const std::exception& e) {
    // A failed type read costs only the decimals flag; the computed value is still answered.
    log::print(std::string("Error reading the statistic's column type: ") + e.what());
  }
  return false;
}

std::string statistic_refusal_text(const store::AggregateRefused& refusal,
                                   const std::function<std::string(std::string_view key)>& translate) {
  const bool operation = refusal.reason() == store::AggregateRefused::Reason::operation;
  // The placeholder is filled after translation, so each language can put the refused name where
  // its sentence needs it.
  return text::replace_all(translate(operation ? "dashboard.widget_stat_unknown_operation" : "dashboard.widget_stat_unknown_column"),
                           operation ? "{operation}" : "{column}", refusal.value());
}

WidgetAnswer get_stat_data(const StatRequest& request) {
  const Json filters = read_widget_filters(request.current_filters);
  if (!request.etl_id || request.etl_id->empty()) return {400, {{"error", common::tr("dashboard.widget_etl_id_required")}}};
  const std::optional<subjects::DatasetRecord> dataset = subjects::find_allowed_dataset(*request.etl_id);
  if (!dataset) return {404, {{"error", common::tr("dashboard.widget_etl_not_found")}}};
  try {
    const Json table = dataset->etl.value("duckdb_table", Json());
    if (!table.is_string() || table.get<std::string>().empty())
      return {404, {{"error", common::tr("dashboard.widget_store_table_not_found")}}};
    // The defaults, "count" and "*", are the same as in statistic_of_decimals; keep them equal, or
    // the flag would describe another aggregate than the value.
    const Json value = store::get_aggregated_value(table.get<std::string>(),
                                                   {.operation = request.operation.value_or("count"),
                                                    .column = request.column.value_or("*"),
                                                    .filters = filters});
    return {200, {{"value", stat_value(value)}, {"decimals", statistic_of_decimals(table.get<std::string>(), request)}}};
  } catch (const store::AggregateRefused& e) {
    // An operation or a column the dataset does not have: the request's fault, told in the
    // reader's words.
    log::print(std::string("Error calculating stats: ") + e.what());
    return {400, {{"error", statistic_refusal_text(e, [](std::string_view key) { return common::tr(key); })}}};
  } catch (const std::invalid_argument& e) {
    // This handler must stay before the std::exception one, its base class, or a bad argument
    // would be answered with 500.
    log::print(std::string("Error calculating stats: ") + e.what());
    return {400, {{"error", e.what()}}};
  } catch (const std::exception& e) {
    log::print(std::string("Error calculating stats: ") + e.what());
    return {500, {{"error", e.what()}}};
  }
}

}  // namespace vx::dashboards
