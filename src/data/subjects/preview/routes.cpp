// The data preview and dataset columns endpoints.
#include "data/subjects/preview/routes.h"

#include "dashboards/services/columns_data.h"
#include "data/store/catalogue.h"
#include "data/subjects/preview/data_preview.h"
#include "data/subjects/subject_access.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::subjects {
namespace {

web::Response unauthorized() { return web::jsonify({{"error", "Unauthorized"}}, 401); }

web::Response api_get_data_preview(web::Request& request) {
  const web::MultiDict& args = request.args();
  DataPreviewAnswer a = get_data_preview({args.get("subject_id"), args.get("subject"), args.get("period")});
  return web::jsonify(a.body, a.status);
}

web::Response get_etl_columns(web::Request& request) {
  const std::string etl_id = request.args().get("etl_id");
  if (etl_id.empty()) return web::jsonify({{"error", "Missing etl_id"}}, 400);
  // Only the datasets of subjects the user may see are found; any other id reads as unknown.
  return web::jsonify(dashboards::get_etl_columns_data(
      [] { return get_allowed_subjects(); },
      [](std::string_view table) { return store::get_table_schema_info(table); }, etl_id));
}

}  // namespace

void register_dataset_preview_routes(const users::ProvideHandler& provide) {
  provide("api_get_data_preview", users::signed_in_api(unauthorized), api_get_data_preview);
  provide("get_etl_columns", users::signed_in_api(unauthorized), get_etl_columns);
}

}  // namespace vx::subjects
