// The main definitions in their order: hooks and processors as registered, the chart menu
// processor and the two wiring steps at their places among the rules, the dashboard images
// folder, and the scheduler stand-in.
#include "platform/scheduler/scheduler.h"
#include "server_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vx::server::testing {
namespace {

std::size_t rule_rank(const web::App& app, std::string_view endpoint) {
  const auto& rules = app.router().rules();
  auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r->endpoint == endpoint; });
  return static_cast<std::size_t>(it - rules.begin());
}

TEST(MainDefinitions, HooksProcessorsAndWiringInTheirOrder) {
  TestApp t = make_app();
  EXPECT_THAT(t.log, ::testing::ElementsAre("processor:inject_version", "processor:inject_chart_type_options",
                                            "before:before_request_func", "before:session_user_recheck", "before:check_request_origin",
                                            "before:refuse_while_locked",
                                            "after:after_request_timing", "teardown:teardown_request_telemetry",
                                            "refusal:log_refused_request", "teardown:teardown_close_duckdb", "processor:inject_lock_status",
                                            "processor:inject_language_support", "processor:inject_favorites",
                                            "processor:inject_charts_config after get_stat_data_api",
                                            "wiring:A after toggle_task", "wiring:B after download_pdf"));
  // Step A comes before the slideshow export, step B after the wizard and before the favourites export.
  EXPECT_LT(rule_rank(*t.app, "toggle_task"), rule_rank(*t.app, "export_pdf_slideshow"));
  EXPECT_LT(rule_rank(*t.app, "wizard_generate"), rule_rank(*t.app, "download_pdf"));
  // Step B attaches the dashboard API's nine rules there, in their order.
  const char* api[] = {"get_dashboards",        "export_dashboard_package", "import_dashboard_package",
                       "get_dashboard",         "create_dashboard",         "set_default_dashboard",
                       "update_dashboard",      "delete_dashboard_preview", "delete_dashboard"};
  for (std::size_t i = 0; i < std::size(api); ++i)
    EXPECT_EQ(rule_rank(*t.app, "download_pdf") + 1 + i, rule_rank(*t.app, api[i])) << api[i];
  // ... then the alarm and notification rules, in their order, before the favourites export.
  const char* alerts[] = {"alarms_page",           "create_alarm",
                          "delete_alarm",          "get_notifications",
                          "mark_notification_read", "mark_all_notifications_read",
                          "clear_notifications"};
  for (std::size_t i = 0; i < std::size(alerts); ++i)
    EXPECT_EQ(rule_rank(*t.app, "delete_dashboard") + 1 + i, rule_rank(*t.app, alerts[i])) << alerts[i];
  EXPECT_EQ(rule_rank(*t.app, "clear_notifications") + 1, rule_rank(*t.app, "export_favorites_pdf"));
  // Step A registers the AI gateway's seven rules first, then the data source group.
  EXPECT_EQ(rule_rank(*t.app, "toggle_task") + 1, rule_rank(*t.app, "ai_provider.ai_settings"));
  EXPECT_EQ(rule_rank(*t.app, "ai_provider.api_batch_generate") + 1, rule_rank(*t.app, "dataprovider.upload_db_file"));
}

TEST(MainDefinitions, TheDashboardImagesFolderIsCreatedAndAnExistingOneKept) {
  TempDir base;
  ServerSettings settings = test_settings();
  settings.base_dir = base.path / "nested" / "base";
  make_app({}, settings);
  EXPECT_TRUE(fs::is_directory(settings.base_dir / "dashboard_images"));

  put_file(settings.base_dir / "dashboard_images" / "logo.png", "png");
  make_app({}, settings);
  EXPECT_TRUE(fs::exists(settings.base_dir / "dashboard_images" / "logo.png"));
}

TEST(MainDefinitions, AnUncreatableDashboardImagesFolderEndsStartUp) {
  TempDir base;
  ServerSettings settings = test_settings();
  settings.base_dir = base.path;
  put_file(base.path / "dashboard_images", "a file in the way");
  EXPECT_THROW(make_app({}, settings), std::exception);
}

TEST(HeldScheduler, KeepsJobsOnItsPoolsAndRunsNone) {
  vx::scheduler::HeldScheduler s({{"default", 20}, {"large_etl", 5}});
  bool ran = false;
  vx::scheduler::Job job{"alarm_check", "Alarm check", [&] { ran = true; },
                         vx::scheduler::Trigger::every(std::chrono::minutes(15))};
  s.add_job(job);
  EXPECT_THROW(s.add_job(job), std::invalid_argument);
  s.add_job(job, true);
  job.id = "etl";
  job.executor = "nightly";
  EXPECT_THROW(s.add_job(job), std::invalid_argument);
  EXPECT_FALSE(s.running());
  s.start();
  EXPECT_TRUE(s.running());
  EXPECT_THROW(s.start(), std::logic_error);
  EXPECT_THAT(s.job_ids(), ::testing::ElementsAre("alarm_check"));
  s.shutdown();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vx::server::testing
