// The pages that show finished charts drawn on the server: the system chart list of a subject
// (/charts) and one system chart (/chart/<id>), the user's own charts (/my_charts,
// /my_chart/<id>), the favourites (/favorites) and the raw rows of a dataset (/raw_data,
// /api/get_raw_data_json). Only charts of subjects the user may see are drawn; every figure
// reaches the page as JSON text that is safe inside HTML.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <optional>
#include <string>

namespace vx::dashboards {

using Json = vx::json::Json;

// The chart drawn over its whole dataset in `subject`, as figure JSON text with <, >, & and
// U+2028/U+2029 escaped; nullopt when it cannot be drawn (the reason in `error` when given).
std::optional<std::string> draw_chart_json(const Json& chart, const Json& subject, std::string* error = nullptr);

web::Response charts_page(web::Request& request);
web::Response chart_detail_page(web::Request& request);
web::Response my_charts_page(web::Request& request);
web::Response user_chart_detail_page(web::Request& request);
web::Response favorites_page(web::Request& request);
web::Response raw_data_page(web::Request& request);
web::Response get_raw_data_json(web::Request& request);

void register_chart_pages_routes(const users::ProvideHandler& provide);

}  // namespace vx::dashboards
