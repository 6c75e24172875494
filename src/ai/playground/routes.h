// The route group "playground" under "/playground": the playground page and its in-application
// wrapper, and eleven JSON or streamed endpoints for the browser's playground session (open,
// refresh and end it, upload a file and build it into a store table, bind a dataset the user
// may read, chat with it, draw charts and export them as a PDF report). Every route needs a
// signed-in user: the pages send visitors to the sign-in page, the endpoints answer 401
// {"error": "Giriş gerekli"}. Every answer of the group may be framed by any site.
#pragma once

#include "charts/sql/metric_sql.h"
#include "platform/json/json.h"
#include "platform/web/route_group.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::playground {

// The services the group borrows from the server, set at start-up.
struct PlaygroundDeps {
  // The store chart builder (charts::_build_metric_sql_chart_result).
  std::function<charts::ChartResult(vx::json::Json& chart_config, std::optional<std::string_view> table,
                                    const charts::MetricSqlRequest& request)>
      build_playground_chart;
  // Grouped chart data and a display name to the bytes of a PDF document; empty while the
  // report builder is not available.
  std::function<std::string(const vx::json::Json& grouped_data, const std::string& display_name)> create_playground_pdf;
};

web::RouteGroup playground_bp(PlaygroundDeps deps);

}  // namespace vx::playground
