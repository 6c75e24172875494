// The chart administration pages, the chart wizards and their JSON endpoints.
#include "charts/manage/routes.h"

#include "app/common/paging.h"
#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "charts/manage/chart_pages.h"
#include "charts/manage/hierarchy_api.h"
#include "charts/manage/system_charts.h"
#include "charts/manage/user_charts.h"
#include "platform/py/str_methods.h"
#include "platform/web/context.h"

namespace vx::charts {
namespace {

// Connects the chart management endpoints to their actions by name. Each provide call pairs an
// endpoint with an access guard and a handler. The JSON handlers read the form, query, path or
// body, call the action and turn its ManageAnswer into a response through this helper, while the
// page handlers render a template from a context. Nothing is kept between requests: the owner, the
// form and the path id are read anew each time.
web::Response answer(const ManageAnswer& a) { return web::jsonify(a.body, a.status); }

web::Response unauthorized() { return users::api_signed_out()(); }

// A user without an id or a customer name gives null in that place, not an error. It reads the
// user of the current request, so it is called inside the handlers and not while the routes are
// being registered.
ChartOwner owner() {
  const users::CurrentUser user = users::current_user();
  return {user.id.value_or(Json()), user.customer_name.value_or(Json())};
}

// The posted form of a chart's save, its title and description within their bounds.
const web::MultiDict& chart_form(const web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  common::check_fields(form, {common::name_field("title"), common::description_field("description")});
  return form;
}

// The URL rule of an endpoint that uses this has to supply a whole-number chart_id; there is no
// fallback here.
std::int64_t path_chart_id(const web::Request& request) { return request.view_args.at("chart_id").get<std::int64_t>(); }

web::Response manage_charts(web::Request& request) {
  const web::MultiDict& args = request.args();
  const std::int64_t page = common::page_argument(request, "page", 1);
  const std::string query = args.get("q");
  // The bound of 200 applies to the raw text, before py::strip takes the outer spaces off.
  common::refuse_overlong_text("q", query, 200);
  return web::html(web::render_template(
      "manage_charts.html", manage_charts_context(args.get("subject_id"), args.get("usage"), py::strip(query), page)));
}

web::Response chart_wizard(web::Request& request) {
  return web::html(web::render_template("chart_wizard.html", chart_wizard_context(request.args().get_opt("edit_chart_id"))));
}

web::Response chart_wizard_single(web::Request& request) {
  return web::html(
      web::render_template("chart_wizard_single.html", chart_wizard_single_context(request.args().get_opt("edit_chart_id"))));
}

}  // namespace

void register_chart_manage_routes(const users::ProvideHandler& provide) {
  provide("manage_charts", users::admin_page(), manage_charts);
  provide("chart_wizard", users::admin_page(), chart_wizard);
  provide("chart_wizard_single", users::signed_in_page(), chart_wizard_single);

  // The first refusal answers a visitor, the second a signed-in user who is no administrator.
  const users::Access action = users::admin_api(users::to_sign_in(), users::json_refusal_key("manage_charts.msg_unauthorized"));
  // Adding and updating go through chart_form because they store a title and a description;
  // toggling and deleting store neither and take the form as posted.
  provide("add_chart", action, [](web::Request& r) { return answer(add_chart(chart_form(r))); });
  provide("update_chart", action, [](web::Request& r) { return answer(update_chart(chart_form(r))); });
  provide("toggle_chart", action, [](web::Request& r) { return answer(toggle_chart(common::posted_form(r))); });
  provide("delete_chart", action, [](web::Request& r) { return answer(delete_chart(common::posted_form(r))); });
  // Has its own guard because a visitor gets a JSON refusal here, where the four actions above
  // send them to the sign-in page.
  provide("bulk_delete_charts",
          users::admin_api(users::json_refusal_key("manage_charts.msg_sign_in"), users::json_refusal_key("manage_charts.msg_unauthorized")),
          [](web::Request& r) { return answer(bulk_delete_charts(common::posted_form(r))); });

  const users::Access reader = users::signed_in_api(unauthorized);
  // Lets in the same users as `reader`; only the refusal sent to a visitor differs.
  const users::Access writer = users::signed_in_api(users::json_refusal_key("common.api_sign_in_required", 401));
  provide("get_user_charts_api", reader, [](web::Request&) { return answer(list_user_charts(owner())); });
  provide("get_user_chart_api", reader,
          [](web::Request& r) { return answer(get_user_chart(owner(), path_chart_id(r))); });
  provide("save_user_chart", writer, [](web::Request& r) { return answer(save_user_chart(owner(), chart_form(r))); });
  provide("update_user_chart", writer, [](web::Request& r) { return answer(update_user_chart(owner(), chart_form(r))); });
  provide("delete_user_chart", writer,
          [](web::Request& r) { return answer(delete_user_chart(owner(), path_chart_id(r))); });

  provide("validate_hierarchy_api", reader, [](web::Request& r) {
    // An empty body is validated as one without a dataset; other JSON that is no object is refused.
    const Json& body = r.get_json();
    if (!body.is_null() && !body.is_object()) common::refuse_bad_input(common::tr("limits.body_not_object"));
    return answer(validate_hierarchy(body));
  });
  // Takes the dataset from the query string, unlike the validation above, which reads a JSON body.
  provide("infer_hierarchy_api", reader,
          [](web::Request& r) { return answer(infer_hierarchy(r.args().get("etl_id"))); });
}

}  // namespace vx::charts
