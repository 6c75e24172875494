// The Filter widget's pick list: one SELECT DISTINCT in the store, narrowed by the other
// filters of the dashboard (the cascade), of at most kFilterValueLimit values, answered with the
// count of all the values, taken in the same statement.
#include "dashboards/widgets/filter_values.h"

#include "app/common/request_helpers.h"

#include "dashboards/widgets/widget_filters.h"
#include "data/store/store.h"
#include "data/subjects/dashboard_filters.h"
#include "data/subjects/dataset_access.h"
#include "platform/frame/records.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/sql/quote.h"
#include "platform/text/collate.h"
#include "platform/text/replace.h"

namespace vx::dashboards {
namespace {

// A value the dashboard filters read as a period or an operator ("OP:year|2024", or an object
// with "operator"), rather than as a stored value.
bool is_operator_form(const Json& value) {
  return value.is_object() || (value.is_string() && value.get<std::string>().starts_with("OP:"));
}

}  // namespace

std::string filter_value_expression(std::string_view operation, std::string_view quoted_col) {
  const std::string c(quoted_col);
  const std::string ts = store::_coerce_timestamp_sql(quoted_col);
  const auto part = [&](const char* field) { return "CAST(EXTRACT(" + std::string(field) + " FROM " + ts + ") AS VARCHAR)"; };
  if (operation == "year") return part("YEAR");
  if (operation == "quarter") return part("QUARTER");
  if (operation == "month") return "LPAD(" + part("MONTH") + ", 2, '0')";
  // "||" keeps a row whose date does not read as null, where CONCAT would make it "Q".
  if (operation == "year-quarter") return "(" + part("YEAR") + " || 'Q' || " + part("QUARTER") + ")";
  if (operation == "year-month") return "strftime(" + ts + ", '%Y-%m')";
  if (operation == "date") return "strftime(" + ts + ", '%Y-%m-%d')";
  if (operation == "first_letter") return "SUBSTR(CAST(" + c + " AS VARCHAR), 1, 1)";
  if (operation == "first_2") return "SUBSTR(CAST(" + c + " AS VARCHAR), 1, 2)";
  return "CAST(" + c + " AS VARCHAR)";
}

WidgetAnswer get_filter_values(const FilterValuesRequest& request) {
  const std::string filters_text = subjects::decode_filters_str(request.current_filters);
  if (!request.etl_id || request.etl_id->empty() || !request.column || request.column->empty())
    return {400, {{"error", common::tr("dashboard.widget_missing_parameters")}}};
  const std::optional<subjects::DatasetRecord> dataset = subjects::find_allowed_dataset(*request.etl_id);
  const Json table = dataset ? dataset->etl.value("duckdb_table", Json()) : Json();
  if (!table.is_string() || table.get<std::string>().empty()) return {404, {{"error", common::tr("dashboard.widget_etl_not_found")}}};
  const std::string table_name = table.get<std::string>();
  try {
    store::ConnectionPtr conn = store::get_connection();
    const store::ColumnMetadata meta = store::_get_table_column_metadata(*conn, table_name);
    const std::string column = py::lower(*request.column);
    if (!meta.has(column)) return {200, {{"values", Json::array()}}};
    const std::string ref = sql::quote_identifier(meta.col_map.at(column));

    store::SqlStatement where{ref + " IS NOT NULL", {}};
    // The cascade's plain values with the column each is compared with, to name the one the
    // column's type cannot hold when the engine refuses the comparison.
    std::vector<std::pair<std::string, std::string>> compared;
    Json filters;
    try {
      filters = json::loads(filters_text);
    } catch (const std::exception& e) {
      log::print(std::string("Error parsing current_filters: ") + e.what());
    }
    if (filters.is_object()) {
      for (auto it = filters.begin(); it != filters.end(); ++it) {
        const std::string key = py::lower(it.key());
        const Json& value = it.value();
        // A list never narrows itself.
        if (key == column || !py::truthy(value) || !meta.has(key)) continue;
        const std::string fcol = sql::quote_identifier(meta.col_map.at(key));
        if (is_operator_form(value)) {
          // Periods and operators select as they do for the dashboard's other widgets.
          store::SqlStatement clause = store::_build_filter_where_clause(
              meta, Json{{it.key(), subjects::normalize_filters(Json{{it.key(), value}})[it.key()]}}, nullptr);
          if (clause.sql.starts_with(" WHERE ")) {
            where.sql += " AND " + clause.sql.substr(7);
            for (auto& p : clause.params) where.params.push_back(std::move(p));
          }
        } else if (value.is_array()) {
          std::string marks;
          for (const Json& item : value) {
            marks += marks.empty() ? "?" : ", ?";
            where.params.emplace_back(py::str(item));
            compared.emplace_back(key, py::str(item));
          }
          where.sql += " AND " + fcol + " IN (" + marks + ")";
        } else {
          // Stored values compared exactly: case and blanks as they stand.
          where.sql += " AND " + fcol + " = ?";
          where.params.emplace_back(py::str(value));
          compared.emplace_back(key, py::str(value));
        }
      }
    }
    // The distinct values once, counted and the first of them in order kept as they stream past:
    // the distinct values themselves are never held apart from the grouping that finds them.
    store::SqlStatement query{"SELECT unnest(firsts) AS val, total FROM (SELECT min(val, " +
                                  std::to_string(kFilterValueLimit) + ") AS firsts, count(val) AS total FROM (SELECT DISTINCT " +
                                  filter_value_expression(request.operation.value_or("value"), ref) + " AS val FROM " +
                                  sql::quote_identifier(table_name) + " WHERE " + where.sql + "))",
                              std::move(where.params)};
    log::print("DEBUG Filter Query: " + query.sql);
    frame::Frame df;
    try {
      df = store::read_shared_frame(*conn, query.sql, query.params);
    } catch (const std::exception& e) {
      if (std::string_view(e.what()).find("Conversion Error") == std::string_view::npos) throw;
      for (const auto& [key, value] : compared) {
        const std::string type(meta.type_of(key));
        if (type.empty()) continue;
        sql::duckdb::Result checked = conn->query("SELECT TRY_CAST(? AS " + type + ") IS NULL AS bad", {value});
        const frame::Frame probe = store::result_to_frame(checked);
        if (probe.num_rows() == 1 && frame::cell_json(probe.column_at(0), 0) == Json(true))
          return {400, {{"error", text::replace_all(text::replace_all(common::tr("dashboard.filter_value_invalid"),
                                                                      "{value}", value),
                                                    "{column}", meta.col_map.at(key))}}};
      }
      throw;
    }
    std::vector<std::string> texts;
    if (df.num_columns() > 0)
      for (std::size_t r = 0; r < std::min<std::size_t>(df.num_rows(), kFilterValueLimit); ++r) {
        const Json cell = frame::cell_json(df.column_at(0), r);
        if (!cell.is_null()) texts.push_back(cell.is_string() ? cell.get<std::string>() : py::str(cell));
      }
    const Json total = df.num_rows() > 0 && df.num_columns() > 1 ? frame::cell_json(df.column_at(1), 0) : Json(0);
    // People read the list: in their language's order ("Çanakkale" before "Denizli").
    text::sort_for_language(texts, request.lang);
    Json values = Json::array();
    for (std::string& v : texts) values.push_back(std::move(v));
    return {200, {{"values", std::move(values)}, {"total", total}}};
  } catch (const std::exception& e) {
    log::print(std::string("Filter values error: ") + e.what());
    return {500, {{"error", e.what()}}};
  }
}

}  // namespace vx::dashboards
