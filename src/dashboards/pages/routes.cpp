// The dashboard pages.
#include "dashboards/pages/routes.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "dashboards/pages/card_pages.h"
#include "dashboards/pages/chart_pages.h"
#include "dashboards/pages/dashboard_page.h"
#include "dashboards/pages/favorites.h"
#include "data/dashboard_store/dashboard_store.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "platform/py/str_methods.h"
#include "platform/text/digit_groups.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"

namespace vx::dashboards {
namespace {

// Gathers the signed-in user, the dashboards document and the subject and chart readers into one
// inputs object, from which both the viewer page and the menu answer are built, and binds the page
// handlers to their access guards. The AI monitoring reader is the one piece of shared state: a
// function-local static, so it is constructed on first use whatever order other files initialise
// in. It stays empty until set_ai_monitoring_reader runs, and page_inputs copies it, so a later
// set reaches only inputs built after it.
std::function<Json(const Json&)>& ai_monitoring_reader() {
  static std::function<Json(const Json&)> reader;
  return reader;
}

// Built anew for each request, so the document and the user are read at that moment. A user
// without an id or display name gives JSON null.
DashboardPageInputs page_inputs() {
  const users::CurrentUser user = users::current_user();
  DashboardPageInputs in;
  in.user_id = user.id.value_or(nullptr);
  // An administrator viewing as a user gets that user's view, without the administrator's extras.
  in.is_admin_view = user.is_admin() && !user.view_as_user;
  in.display_name = user.display_name.value_or(nullptr);
  in.dashboards = load_dashboards_document();
  in.system_charts = subjects::stored_system_charts;
  in.user_charts = subjects::stored_user_charts;
  in.allowed_subjects = subjects::get_allowed_subject_ids;
  in.ai_monitoring_state = ai_monitoring_reader();
  return in;
}

// `template` with "{count}" as `n` in the reader's marks.
std::string with_count(std::string_view key, std::int64_t n) {
  return text::with_counts(common::tr(key), common::tr("limits.digit_group_mark"), {{"count", n}});
}

web::Response dashboard(web::Request& request) {
  // Stays nullopt when the route carries no id or one that is not a text; dashboard_page_view then
  // gets no id to look up.
  std::optional<std::string> dashboard_id;
  if (auto it = request.view_args.find("dashboard_id"); it != request.view_args.end() && it->is_string())
    dashboard_id = it->get<std::string>();
  DashboardPageView view = dashboard_page_view(page_inputs(), dashboard_id);
  // A refusal does not end the request: the message is queued before the render and the page is
  // still answered from view.values.
  if (view.refusal == DashboardPageView::Refusal::unauthorized) web::flash(common::tr("common.unauthorized_access"), "warning");
  if (view.refusal == DashboardPageView::Refusal::not_found) web::flash(common::tr("dashboard.report_not_found"), "warning");
  view.values["all_dashboards_text"] = with_count("dashboard.all_dashboards", view.values["dashboards_total"].get<std::int64_t>());
  return web::html(web::render_template("dashboard.html", view.values));
}

// GET /api/dashboard_menu?q=&page=: the switch's full list, a page at a time.
web::Response dashboard_menu(web::Request& request) {
  const std::int64_t page = page_argument(request, "page", 1);
  const std::string query = request.args().get("q");
  // The length is checked on the text as sent, so blanks that strip removes below still count
  // towards the 200.
  common::refuse_overlong_text("q", query, 200);
  Json answer = dashboard_list_page(page_inputs(), py::strip(query), page);
  put_dashboard_list_texts(answer);
  return web::jsonify(answer);
}

web::Response dashboard_manager(web::Request&) { return web::html(web::render_template("dashboard_manager.html")); }

}  // namespace

void set_ai_monitoring_reader(std::function<Json(const Json& dashboard)> reader) { ai_monitoring_reader() = std::move(reader); }

void register_dashboard_pages_routes(const users::ProvideHandler& provide) {
  provide("dashboard", users::signed_in_page(), dashboard);
  provide("dashboard_manager", users::admin_page(), dashboard_manager);
  provide("dashboard_menu", users::signed_in_api(users::api_signed_out()), dashboard_menu);
  provide("toggle_favorite",
          users::signed_in_api(users::api_signed_out()),
          toggle_favorite);
  // The chart pages go through the same `provide`, so one call registers both groups.
  register_chart_pages_routes(provide);
}

}  // namespace vx::dashboards
