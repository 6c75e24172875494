// The chart data endpoint and the chart and dataset lists.
#include "charts/serving/routes.h"

#include "app/users/route_guard.h"
#include "charts/serving/chart_data.h"
#include "charts/serving/chart_data_view.h"
#include "charts/serving/chart_lists.h"
#include "charts/serving/drill_check.h"
#include "charts/serving/render_chart_api.h"
#include "platform/py/str.h"
#include "platform/web/response.h"

namespace vx::charts {

namespace {

web::Response unauthorized() { return users::api_signed_out()(); }

web::Response chart_data(web::Request& request) {
  const Json& chart_id = request.view_args["chart_id"];
  return get_chart_data_api(chart_id.is_string() ? chart_id.get_ref<const std::string&>() : py::str(chart_id),
                            request.args());
}

// The rows of the dataset a chart data request draws, told before it waits for a slot.
std::optional<std::uint64_t> chart_data_request_rows(const web::Request& request) {
  const auto found = request.view_args.find("chart_id");
  if (found == request.view_args.end()) return std::nullopt;
  const Json& chart_id = *found;
  return chart_data_rows(chart_id.is_string() ? chart_id.get_ref<const std::string&>() : py::str(chart_id));
}

web::Response chart_data_preview(web::Request& request) {
  const Json& chart_id = request.view_args["chart_id"];
  return get_chart_data_preview_api(chart_id.is_string() ? chart_id.get_ref<const std::string&>() : py::str(chart_id),
                                    request.args());
}

}  // namespace

void register_serving_routes(const users::ProvideHandler& provide) {
  const users::Access signed_in = users::signed_in_api(unauthorized);
  provide("get_chart_data_api", users::reading_data(signed_in, chart_data_request_rows), chart_data);
  provide("get_chart_data_preview_api", users::reading_data(signed_in), chart_data_preview);
  provide("check_chart_hierarchy_api", signed_in, [](web::Request& r) { return check_chart_hierarchy_api(r.get_json()); });
  provide("get_subjects", signed_in, [](web::Request&) { return web::jsonify(get_subjects()); });
  provide("get_all_etls", signed_in, [](web::Request&) { return web::jsonify(get_all_etls()); });
  provide("get_all_charts", signed_in, [](web::Request&) { return web::jsonify(get_all_charts()); });
  provide("api_render_chart", users::reading_data(signed_in), [](web::Request& r) {
    return api_render_chart(r.view_args["chart_id"].get<std::int64_t>(), r.args().get("period"));
  });
}

}  // namespace vx::charts
