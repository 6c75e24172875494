// The designer's check of a chart widget's drill levels.
#include "charts/serving/drill_check.h"

#include "app/common/request_helpers.h"
#include "charts/manage/hierarchy_api.h"
#include "charts/manage/interaction_metadata.h"
#include "charts/manage/runtime_hierarchy.h"
#include "data/semantic/semantic_model.h"
#include "charts/serving/chart_ref.h"
#include "data/columns/columns_data.h"
#include "data/columns/hierarchy.h"
#include "data/store/catalogue.h"
#include "data/subjects/subject_access.h"
#include "platform/json/members.h"
#include "platform/text/replace.h"

#include <set>
#include <string>

namespace vx::charts {

namespace {

using json::member_or_null;

// The errors of the level list itself that keep a level from being drawn: a column the dataset
// lacks, an empty column, a repeated pair, too many levels. Type and operation names are not
// among them: the store draws any operation of any column.
const std::set<std::string> kDrawingErrors = {"too_many_levels", "invalid_level_format", "column_required",
                                              "column_not_found", "duplicate_pair"};

Json columns_of(const Json& etl_id) {
  const Json data = dashboards::get_etl_columns_data(
      [] { return subjects::get_allowed_subjects(); },
      [](std::string_view table) { return store::get_table_schema_info(table); }, etl_id);
  auto it = data.find("columns_data");
  return it == data.end() || !it->is_array() ? Json::array() : *it;
}

// The column a chart is drilled from: its interaction key, else its x column.
std::string drill_key_of(const Json& chart) {
  const Json meta = _build_interaction_metadata(interaction_inputs_of(chart));
  const std::string key = _safe_text(meta.value("interaction_key_column", Json("")));
  return key.empty() ? _safe_text(meta.value("x_column", Json(""))) : key;
}

}  // namespace

web::Response check_chart_hierarchy_api(const Json& body) {
  if (!body.is_object()) common::refuse_bad_input(common::tr("limits.body_not_object"));
  const Json& levels = member_or_null(body, "levels");
  if (!levels.is_array()) common::refuse_bad_input(common::tr("dashboard_manager.hierarchy_err_empty_levels"));
  const std::optional<ChartRef> ref = parse_chart_ref(_safe_text(member_or_null(body, "chart_id")));
  const std::optional<Json> chart =
      ref ? find_chart_for_current_user(*ref, subjects::get_allowed_subject_ids()) : std::nullopt;
  if (!chart) return web::jsonify({{"error", common::tr("dashboard_manager.hierarchy_chart_not_found")}}, 404);

  Json errors = Json::array();
  if (!levels.empty()) {
    const Json checked = dashboards::validate_hierarchy_levels(columns_of(member_or_null(*chart, "etl_id")), levels);
    for (const Json& error : checked.value("errors", Json::array()))
      if (kDrawingErrors.contains(_safe_text(member_or_null(error, "code")))) errors.push_back(to_localized_error(error));
  }
  std::string key;
  for (std::size_t i = 0; i < levels.size() && i < 10; ++i) {
    const Json& level = levels[i];
    const std::string column = level.is_object() ? _safe_text(member_or_null(level, "column")) : std::string();
    if (column.empty()) continue;
    std::string op = _safe_text(member_or_null(level, "operation"));
    if (op.empty()) op = "value";
    if (_sanitize_runtime_hierarchy_request(*chart, column, op).next_col) continue;
    if (key.empty()) key = drill_key_of(*chart);
    std::string text = common::tr("dashboard_manager.hierarchy_err_not_drawable");
    text::replace_all_in(text, "{index}", std::to_string(i + 1));
    text::replace_all_in(text, "{column}", column);
    text::replace_all_in(text, "{key}", key);
    errors.push_back(std::move(text));
  }
  const bool valid = errors.empty();
  return web::jsonify({{"valid", valid}, {"errors", std::move(errors)}});
}

}  // namespace vx::charts
