// The data preview and dataset columns endpoints.
#include "data/subjects/preview/routes.h"

#include "app/common/request_helpers.h"
#include "data/columns/columns_data.h"
#include "data/columns/date_like.h"
#include "data/etl/statistics_store.h"
#include "data/store/catalogue.h"
#include "data/subjects/preview/data_preview.h"
#include "data/subjects/subject_access.h"
#include "platform/web/request.h"
#include "platform/log/setup.h"
#include "platform/py/unicode.h"
#include "platform/web/response.h"

#include <map>

namespace vx::subjects {
namespace {

web::Response unauthorized() { return users::api_signed_out()(); }

web::Response api_get_data_preview(web::Request& request) {
  const web::MultiDict& args = request.args();
  DataPreviewAnswer a = get_data_preview({args.get("subject_id"), args.get("subject"), args.get("period")});
  return web::jsonify(a.body, a.status);
}

// Each column entry gets "profile" {"distinct_count", "distinct_ratio", "sample_count",
// "semantic_type", "dtype"} from the dataset's stored profile, for the choices a page proposes
// (the chart wizard's first axis and measure); a dataset without a profile has none.
void add_column_profiles(Json& data, const std::string& etl_id) {
  auto columns = data.find("columns_data");
  if (columns == data.end() || !columns->is_array() || columns->empty()) return;
  std::optional<Json> stats;
  try {
    stats = etl::get_etl_statistics(etl_id);
  } catch (const std::exception& e) {
    vx::log::print("[Columns] No profile for dataset " + etl_id + ": " + e.what());
  }
  if (!stats || !stats->is_object() || !stats->contains("columns") || !(*stats)["columns"].is_array()) return;
  std::map<std::string, const Json*> by_name;
  for (const Json& c : (*stats)["columns"])
    if (c.is_object() && c.contains("name") && c["name"].is_string())
      by_name.emplace(py::lower(c["name"].get<std::string>()), &c);
  for (Json& entry : *columns) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
    const auto it = by_name.find(py::lower(entry["name"].get<std::string>()));
    if (it == by_name.end()) continue;
    Json profile = Json::object();
    for (const char* key : {"distinct_count", "distinct_ratio", "sample_count", "semantic_type", "dtype"})
      if (it->second->contains(key)) profile[key] = (*it->second)[key];
    entry["profile"] = std::move(profile);
  }
}

web::Response get_etl_columns(web::Request& request, const ColumnMarks& marks) {
  const std::string etl_id = request.args().get("etl_id");
  if (etl_id.empty()) return web::jsonify({{"error", common::tr("charts.missing_etl_id")}}, 400);
  // Only the datasets of subjects the user may see are found; any other id reads as unknown.
  Json data = dashboards::get_etl_columns_data(
      [] { return get_allowed_subjects(); },
      [](std::string_view table) { return store::get_table_schema_info(table); }, etl_id);
  if (data.is_object() && !data.value("columns", Json::array()).empty()) {
    add_column_profiles(data, etl_id);
    const Json table = dashboards::resolve_etl_table_name([] { return get_allowed_subjects(); }, etl_id);
    // Text columns holding dates are marked, so that the chart wizard offers their time grain.
    if (auto columns = data.find("columns_data"); columns != data.end()) dashboards::mark_date_like_columns(*columns, table, etl_id);
    if (marks && table.is_string() && !table.get<std::string>().empty()) {
      try {
        marks(data, table.get<std::string>());
      } catch (const std::exception& e) {
        vx::log::print("[Columns] No marks for dataset " + etl_id + ": " + e.what());
      }
    }
  }
  return web::jsonify(data);
}

}  // namespace

void register_dataset_preview_routes(const users::ProvideHandler& provide, ColumnMarks marks) {
  provide("api_get_data_preview", users::reading_data(users::signed_in_api(unauthorized)), api_get_data_preview);
  provide("get_etl_columns", users::signed_in_api(unauthorized),
          [marks = std::move(marks)](web::Request& request) { return get_etl_columns(request, marks); });
}

}  // namespace vx::subjects
