// The two service-wiring steps. Services whose areas are not built yet stay empty in the bundles.
#include "server/wiring.h"

#include "admin/erp_apps/routes.h"
#include "ai/gateway/gateway.h"
#include "ai/interpret/batch_route.h"
#include "ai/interpret/chat_stream.h"
#include "ai/playground/routes.h"
#include "ai/playground/sessions.h"
#include "ai/prompts/prompts.h"
#include "charts/code/code_hygiene.h"
#include "charts/special/special_renderers.h"
#include "charts/sql/metric_sql.h"
#include "app/foundation/config_store.h"
#include "app/foundation/languages.h"
#include "app/server/handler_registry.h"
#include "app/users/route_guard.h"
#include "app/users/user_store.h"
#include "dashboards/api/routes.h"
#include "data/dashboard_store/dashboard_store.h"
#include "datastudio/routes.h"
#include "data/etl/steps.h"
#include "data/plugins/admin/routes.h"
#include "data/query_builder/admin/routes.h"
#include "data/sources/admin/routes.h"
#include "data/steps/engine.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "data/store/store_connection.h"
#include "delivery/alarm_email.h"
#include "delivery/alerts/routes.h"
#include "delivery/alerts/service.h"
#include "delivery/owner_subjects.h"
#include "delivery/pdf/slideshow_pdf.h"
#include "delivery/reports/report_deps.h"
#include "delivery/smtp_config.h"

namespace vx::server {

namespace {
// Collects functions of the foundation, users, subjects, delivery, chart and store areas and hands
// them to the areas that call them, as direct arguments or as bundles of callbacks. Step A sets up
// the AI gateway, adds the route groups and makes three calls that take no application object;
// step B adds the dashboard API, then the alarm service and its routes. The build functions only
// fill and return a bundle, so each step builds one right inside the call that receives it. Three
// of the four bundles get their translator from the same factory.
TranslatorFactory translator_factory() {
  return [](std::optional<std::string> lang_code) { return foundation::get_translator(std::move(lang_code)); };
}
}  // namespace

void run_wiring_step_a(web::App& app, const std::filesystem::path& base_dir) {
  // 1. The AI gateway with the chart prompt builders and the chart code repairs.
  ai::init_ai_provider(app, base_dir, nullptr, nullptr, ai::read_allowed_subject_data,
                       ai::prompts::single_chart_prompt_from_arguments, ai::prompts::batch_chart_prompt_from_arguments,
                       charts::code::auto_fix_unclosed_paren, charts::code::clean_plotly_code, not_implemented,
                       ai::interpret::api_batch_generate, ai::interpret::api_chat_stream);
  // 2. register_group: dataprovider, query_builder, datastudio, erp_apps, plugin_manager, playground
  app.register_group(sources::admin::dataprovider_bp(not_implemented));
  // This group and the data sources group before it take not_implemented as their one argument, as
  // the AI gateway does in a single slot of its list. The position of an argument decides what it
  // serves, so a replacement has to go into exactly the same slot.
  app.register_group(query_builder::admin::query_builder_bp(not_implemented));
  app.register_group(datastudio::datastudio_bp());
  app.register_group(erp_apps::erp_apps_bp());
  app.register_group(plugins::admin::plugin_manager_bp());
  // The callbacks in this bundle capture nothing, so they stay callable after this function has
  // returned and the temporary bundle is gone.
  app.register_group(playground::playground_bp(build_playground_deps()));
  // This call and the two after it take no app: they act on state outside the application object,
  // and composing a second application in the same process runs them again.
  etl::set_step_engine(steps::process_steps);
  // 3. start_cleanup_thread()
  playground::start_cleanup_thread();
  // The render engine's builders of the special chart families.
  charts::register_special_builders();
}

// The alarm service is initialised before the alarm routes are added, so these routes join the
// application with their service already wired. The service call takes no app; only the two route
// registrations do.
void run_wiring_step_b(web::App& app) {
  dashboards::register_dashboard_api_routes(app, build_dashboard_api_deps());
  alerts::init_alert_service(build_alert_service_deps());
  alerts::register_alert_routes(app, build_alert_routes_deps());
}

playground::PlaygroundDeps build_playground_deps() {
  playground::PlaygroundDeps deps;
  // chart_config stays a mutable reference all the way through, so a change the chart builder
  // makes lands in the caller's object and not in a copy.
  deps.build_playground_chart = [](json::Json& chart_config, std::optional<std::string_view> table,
                                   const charts::MetricSqlRequest& request) {
    return charts::_build_metric_sql_chart_result(chart_config, table, request);
  };
  // The analysis report of the session's charts, in the request's language.
  deps.create_playground_pdf = [](const json::Json& grouped_data, const std::string& display_name) {
    // Built anew for each report and lent by pointer. It lives until this lambda returns, so the
    // PDF call must be finished with it by then.
    const delivery::pdf::PdfExportDeps pdf_deps = delivery::reports::_get_pdf_export_deps();
    return delivery::pdf::create_slideshow_pdf(grouped_data, display_name, &pdf_deps);
  };
  return deps;
}

DashboardApiDeps build_dashboard_api_deps() {
  DashboardApiDeps deps;
  deps.load_dashboards = dashboards::load_dashboards;
  deps.save_dashboards = dashboards::save_dashboards;
  deps.update_dashboards = dashboards::update_dashboards;
  deps.load_users = users::load_users;
  deps.load_charts_config = subjects::load_charts_config;
  deps.save_charts_config = subjects::save_charts_config;
  deps.update_charts_config = subjects::update_charts_config;
  // The user id is passed on as it came: a missing id reaches the store as an empty optional and
  // is not replaced here.
  deps.load_user_charts = [](std::optional<Json> user_id) { return subjects::load_user_charts(user_id); };
  deps.save_user_charts = subjects::save_user_charts;
  deps.update_user_charts = subjects::update_user_charts;
  // The updates that span two stores come from the subjects area, while the functions for
  // dashboards alone come from the dashboards area.
  deps.update_dashboards_and_charts_config = subjects::update_dashboards_and_charts_config;
  deps.update_dashboards_and_user_charts = subjects::update_dashboards_and_user_charts;
  deps.get_allowed_subject_ids = subjects::get_allowed_subject_ids;
  deps.get_translator = translator_factory();
  return deps;
}

// Configuration files can be reached in two ways here: the plain load and save, and the pair
// ending in _held, which goes with hold_config_file for a read and a write under one lock.
AlertServiceDeps build_alert_service_deps() {
  AlertServiceDeps deps;
  deps.load_config_json = [](std::string_view file_name, std::optional<Json> default_data) {
    return foundation::load_config_json(file_name, std::move(default_data));
  };
  deps.save_config_json = [](std::string_view file_name, const Json& data) {
    return foundation::save_config_json(file_name, data);
  };
  // The handle is typed as shared_ptr<void>, which still remembers how to destroy the FileLock.
  // The alarm service can therefore keep a lock for a scope without knowing its type, and dropping
  // the last copy destroys the lock object.
  deps.hold_config_file = [](std::string_view file_name) -> std::shared_ptr<void> {
    return std::shared_ptr<os::FileLock>(foundation::config_file_lock(foundation::get_config_path(file_name)));
  };
  // For use while the handle from hold_config_file for the same file name is still alive.
  deps.load_config_json_held = [](std::string_view file_name, std::optional<Json> default_data) {
    return foundation::load_config_json_held(file_name, std::move(default_data));
  };
  deps.save_config_json_held = [](std::string_view file_name, const Json& data) {
    return foundation::save_config_json_held(file_name, data);
  };
  deps.load_users = users::load_users;
  deps.load_subjects = subjects::load_subjects;
  deps.load_config_document = [](std::string_view file_name, std::optional<Json> default_data) {
    return foundation::load_config_document(file_name, std::move(default_data));
  };
  deps.load_smtp_config = delivery::load_smtp_config;
  deps.create_alarm_email_html = [](const Json& alarm, const std::string& etl_name, const Json& current_value,
                                    const Json& threshold_value, const std::string& lang) {
    return delivery::create_alarm_email_html(alarm, etl_name, current_value, threshold_value, lang);
  };
  // The thread's cached read connection, which stays open for the thread's next use.
  deps.duckdb_manager.get_connection = []() -> sql::duckdb::Connection& { return store::get_connection()->raw(); };
  deps.get_translator = translator_factory();
  // Visibility in the service is decided by the delivery area's function; the alarm routes get
  // get_allowed_subjects of the subjects area instead. A change to the access rules has to
  // consider both.
  deps.subjects_visible_to_user = delivery::subjects_visible_to_user;
  return deps;
}

AlertRoutesDeps build_alert_routes_deps() {
  AlertRoutesDeps deps;
  deps.load_subjects = subjects::load_subjects;
  deps.get_subjects_menu = subjects::get_subjects_menu;
  deps.get_translator = translator_factory();
  deps.get_allowed_subjects = subjects::get_allowed_subjects;
  return deps;
}

}  // namespace vx::server
