// The live preview endpoint.
#include "charts/manage/preview/routes.h"

#include "app/common/request_helpers.h"
#include "app/users/route_guard.h"
#include "charts/manage/preview/chart_preview.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace vx::charts {

// Binds the live preview endpoint: the guard turns visitors away, then the handler passes the
// posted JSON object to preview_chart and returns its body and status as JSON.
void register_chart_preview_routes(const users::ProvideHandler& provide) {
  provide("api_preview_chart",
          users::reading_data(users::signed_in_api(users::api_signed_out())),
          [](web::Request& r) {
            const Json& body = r.get_json();
            // Arrays, plain values and null are refused here, so preview_chart is given only
            // records.
            if (!body.is_object()) common::refuse_bad_input(common::tr("limits.body_not_object"));
            const ManageAnswer a = preview_chart(body);
            return web::jsonify(a.body, a.status);
          });
}

}  // namespace vx::charts
