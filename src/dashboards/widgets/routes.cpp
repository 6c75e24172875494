// The widget data endpoints: each reads its query parameters and answers its service's result.
#include "dashboards/widgets/routes.h"

#include "app/foundation/languages.h"
#include "app/users/route_guard.h"
#include "dashboards/widgets/dashboard_images.h"
#include "dashboards/widgets/filter_values.h"
#include "dashboards/widgets/pivot_data.h"
#include "dashboards/widgets/stat_data.h"
#include "data/subjects/dataset_access.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::dashboards {
namespace {

// Binds the widget endpoints to their services: a handler copies query parameters into a request
// struct, the service returns a status with a JSON body, and answer() turns that into the
// response. Access is decided in register_widget_routes, not in the handlers, so a handler
// registered with another access rule has no sign-in check of its own here.
web::Response unauthorized() { return users::api_signed_out()(); }

web::Response answer(const WidgetAnswer& a) { return web::jsonify(a.body, a.status); }

// Falls back to "tr" both when no provider is installed and when the provider has no language; the
// provider is tested first because it may be unset.
std::string reader_lang() {
  return foundation::session_lang_provider ? foundation::session_lang_provider().value_or("tr") : "tr";
}

web::Response get_filter_values_api(web::Request& request) {
  const web::MultiDict& args = request.args();
  return answer(get_filter_values({args.get_opt("etl_id"), args.get_opt("column"), args.get_opt("operation"),
                                    args.get_opt("current_filters"), reader_lang()}));
}

web::Response get_stat_data_api(web::Request& request) {
  const web::MultiDict& args = request.args();
  // The values fill the struct by position and share one type, so swapping two of them still
  // compiles but sends, say, the column as the operation.
  return answer(get_stat_data(
      {args.get_opt("etl_id"), args.get_opt("operation"), args.get_opt("column"), args.get_opt("current_filters")}));
}

web::Response get_grid_data_api(web::Request& request) {
  const web::MultiDict& args = request.args();
  return answer(get_grid_data({args.get_opt("etl_id"), args.get_opt("limit"), args.get_opt("columns"),
                               args.get_opt("page"), args.get_opt("lightweight"), args.get_opt("current_filters")}));
}

web::Response get_pivot_data_api(web::Request& request) {
  const web::MultiDict& args = request.args();
  return answer(get_pivot_data({args.get_opt("etl_id"), args.get_opt("rows"), args.get_opt("cols"), args.get_opt("value"),
                                args.get_opt("agg"), args.get_opt("current_filters"), reader_lang()}));
}

// The rows of the dataset a widget's request reads (its etl_id), told before it waits for a slot.
std::optional<std::uint64_t> widget_read_rows(const web::Request& request) {
  const std::optional<std::string> etl_id = request.args().get_opt("etl_id");
  // No id means no row count to tell; the request still goes on, and its handler answers for the
  // missing id.
  if (!etl_id || etl_id->empty()) return std::nullopt;
  return subjects::allowed_dataset_rows(*etl_id);
}

}  // namespace

void register_widget_routes(const users::ProvideHandler& provide) {
  // One access rule serves the four data reads, so they share the sign-in check and the row
  // estimate. Image management below needs only the sign-in.
  const users::Access reads = users::reading_data(users::signed_in_api(unauthorized), widget_read_rows);
  provide("get_filter_values", reads, get_filter_values_api);
  provide("get_stat_data_api", reads, get_stat_data_api);
  provide("get_grid_data_api", reads, get_grid_data_api);
  provide("get_pivot_data_api", reads, get_pivot_data_api);
  provide("manage_dashboard_images", users::signed_in_api(unauthorized), manage_dashboard_images);
  // Pictures are fetched by <img> tags of shared and exported dashboards: no sign-in.
  provide("dashboard_assets", users::anyone(), dashboard_assets);
}

}  // namespace vx::dashboards
