// The application object and the main definitions in their order.
#include "server/main_app.h"

#include "admin/healthcheck/pages/routes.h"
#include "admin/healthcheck/full_ai/catalogue.h"
#include "admin/healthcheck/resilience/suite.h"
#include "admin/healthcheck/service/job_runner.h"
#include "admin/healthcheck/smoke/messages.h"

#include "ai/insights/monitoring_policy.h"
#include "ai/insights/routes.h"
#include "ai/wizard/routes.h"
#include "app/foundation/languages.h"
#include "server/charts_menu.h"
#include "server/context_processors.h"
#include "app/server/error_pages.h"
#include "app/server/home_routes.h"
#include "app/server/help_routes.h"
#include "app/server/language_routes.h"
#include "app/server/locked_session.h"
#include "app/server/request_limits.h"
#include "app/server/request_hooks.h"
#include "app/server/route_table.h"
#include "app/server/template_bridge.h"
#include "server/wiring.h"
#include "app/users/area_loaders.h"
#include "app/users/logo_type.h"
#include "app/users/routes.h"
#include "app/users/session_user_check.h"
#include "charts/manage/preview/routes.h"
#include "charts/manage/routes.h"
#include "charts/serving/routes.h"
#include "charts/special/place_marks.h"
#include "dashboards/pages/routes.h"
#include "dashboards/widgets/routes.h"
#include "data/dashboard_store/dashboard_store.h"
#include "delivery/jobs/routes.h"
#include "data/sources/connection_registry.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/preview/routes.h"
#include "data/subjects/routes.h"
#include "data/subjects/subject_store.h"
#include "delivery/smtp_routes.h"
#include "delivery/reports/analysis_report_routes.h"
#include "delivery/reports/dashboard_report_routes.h"
#include "delivery/reports/favorites_report_routes.h"
#include "platform/os/files.h"

namespace vx::server {

std::unique_ptr<web::App> create_app(const ServerSettings& settings) {
  web::AppConfig config;
  config.template_folder = settings.resource_dir / "templates";
  config.static_folder = settings.resource_dir / "static";
  config.secret_key = settings.session_secret;
  config.templates_auto_reload = !settings.is_production;
  config.max_content_length = kDefaultBodyBytes;
  config.trusted_proxies = settings.trusted_proxies;
  // Secure only when the server is reached over HTTPS; no SameSite, so the playground can be framed.
  config.session_cookie_secure = settings.https;
  // Pages are not sniffed, framed by other sites or named to them in referrers; routes that are
  // made to be embedded set their own framing headers, which are kept. Pages hold the signed-in
  // user's data, so no cache keeps them; their assets are cached by versioned URLs instead.
  config.html_headers = {{"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "same-origin"},
                         {"X-Frame-Options", "SAMEORIGIN"},
                         {"Cache-Control", "no-store"}};
  // Uploads wait here while their request lasts; start-up housekeeping clears the folder.
  std::error_code ec;
  const std::filesystem::path upload_folder = settings.base_dir / "DataSet" / "temp";
  std::filesystem::create_directories(upload_folder, ec);
  if (!ec) config.upload_folder = upload_folder;
  auto app = std::make_unique<web::App>(std::move(config));
  set_request_limits(*app, settings);
  // An uploaded logo lives in the base directory; the other static files ship with the program.
  // It is served with the type its bytes tell (an SVG in a sandbox), never sniffed.
  app->add_static_override("images/company_logo.png", settings.base_dir / "static", users::finish_logo_answer);

  auto bridge = std::make_shared<TemplateBridge>();
  bridge->add_context_function("t", bind_translator);
  app->set_template_renderer(std::move(bridge));
  app->set_language_resolver([] { return session_lang().value_or("tr"); });
  foundation::session_lang_provider = session_lang;
  return app;
}

void collect_main_handlers(HandlerRegistry& handlers) {
  register_home_handlers(handlers);
  register_language_handlers(handlers, origin_policy_from(os::getenv("VEXORANT_ALLOWED_ORIGINS")));
  register_help_handlers(handlers);
  users::set_area_loaders({.load_subjects = subjects::load_subjects,
                           .load_db_config = sources::load_db_config,
                           .load_charts_config = subjects::load_charts_config,
                           .load_dashboards = dashboards::load_dashboards,
                           .files = {subjects::kSubjectsFile, sources::kRegistryFile, subjects::kChartsFile,
                                     dashboards::kDashboardsFile}});
  users::register_users_routes(handlers.provider());
  subjects::register_subjects_routes(handlers.provider());
  ai::register_wizard_routes(handlers.provider());
  ai::register_insight_routes(handlers.provider());
  dashboards::set_ai_monitoring_reader(ai::_evaluate_dashboard_ai_monitoring_state);
  charts::register_serving_routes(handlers.provider());
  // Chart management and the dataset preview the chart wizards read.
  charts::register_chart_manage_routes(handlers.provider());
  charts::register_chart_preview_routes(handlers.provider());
  subjects::register_dataset_preview_routes(handlers.provider(), charts::maps::add_place_marks);
  dashboards::register_widget_routes(handlers.provider());
  dashboards::register_dashboard_pages_routes(handlers.provider());
  delivery::register_delivery_routes(handlers.provider());
  delivery::reports::register_dashboard_report_routes(handlers.provider());
  delivery::reports::register_analysis_report_routes(handlers.provider());
  delivery::reports::register_favorites_report_routes(handlers.provider());
  delivery::jobs::register_job_routes(handlers.provider());
  admin::register_health_check_routes(handlers.provider());
  admin::register_suite_unit_count("browser_smoke", [](const std::string&) { return admin::get_browser_smoke_step_count(); });
  admin::register_suite_unit_count("full_ai", [](const std::string& lang) { return admin::get_full_test_count(lang); });
  admin::register_suite_unit_count("resilience", [](const std::string&) { return admin::get_resilience_test_count(); });
}

DefinitionLog compose_main(web::App& app, const ServerSettings& settings, const HandlerSlots& replace_slots) {
  HandlerRegistry handlers;
  collect_main_handlers(handlers);
  if (replace_slots) replace_slots(handlers);
  return define_main(app, handlers, settings);
}

std::unique_ptr<web::App> make_composed_app(const ServerSettings& settings, const HandlerSlots& replace_slots) {
  std::unique_ptr<web::App> app = create_app(settings);
  compose_main(*app, settings, replace_slots);
  return app;
}

std::filesystem::path dashboard_images_dir(const ServerSettings& settings) {
  return settings.base_dir / "dashboard_images";
}

DefinitionLog define_main(web::App& app, const HandlerRegistry& handlers, const ServerSettings& settings) {
  DefinitionLog log;
  auto after_last_rule = [&app] {
    const auto& rules = app.router().rules();
    return rules.empty() ? std::string() : " after " + rules.back()->endpoint;
  };

  const std::filesystem::path resource_dir = settings.resource_dir;
  const bool is_production = settings.is_production;

  app.context_processor([resource_dir] { return inject_version(resource_dir); });
  log.push_back("processor:inject_version");
  app.context_constant("chart_type_options", chart_type_options_value());
  log.push_back("processor:inject_chart_type_options");
  app.context_constant("text_bounds", text_bounds_value());

  app.before_request([is_production](web::Request& r) { return before_request_func(r, is_production); });
  log.push_back("before:before_request_func");
  // Right after the first hook: the session's user re-checked against the store, then the
  // cross-site refusal and the refusal of a locked session's writes.
  app.before_request(users::session_user_recheck_hook());
  log.push_back("before:session_user_recheck");
  app.before_request([origins = settings.origins](web::Request& r) { return check_request_origin(r, origins); });
  log.push_back("before:check_request_origin");
  app.before_request([](web::Request& r) { return refuse_while_locked(r); });
  log.push_back("before:refuse_while_locked");
  app.after_request(after_request_timing);
  log.push_back("after:after_request_timing");
  app.teardown_request(teardown_request_telemetry);
  log.push_back("teardown:teardown_request_telemetry");
  app.on_refusal(log_refused_request);
  log.push_back("refusal:log_refused_request");
  app.teardown_request(teardown_close_duckdb);
  log.push_back("teardown:teardown_close_duckdb");

  app.context_processor(inject_lock_status);
  log.push_back("processor:inject_lock_status");
  app.context_processor(inject_language_support);
  log.push_back("processor:inject_language_support");
  app.context_processor(inject_favorites);
  log.push_back("processor:inject_favorites");

  std::filesystem::create_directories(dashboard_images_dir(settings));

  RouteTablePoints points;
  points.before_chart_admin = [&] {
    app.context_shared_value("charts_config_menu", inject_charts_config);
    app.context_shared_value("charts_menu_html", charts_menu_html);
    log.push_back("processor:inject_charts_config" + after_last_rule());
  };
  // Each step is placed after the main rule before it (the steps add route groups of their own).
  points.wiring_step_a = [&] {
    const std::string place = after_last_rule();
    run_wiring_step_a(app, settings.base_dir);
    log.push_back("wiring:A" + place);
  };
  points.wiring_step_b = [&] {
    const std::string place = after_last_rule();
    run_wiring_step_b(app);
    log.push_back("wiring:B" + place);
  };
  install_main_routes(app, handlers, points);

  register_error_pages(app);
  return log;
}

}  // namespace vx::server
