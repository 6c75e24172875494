// Process entry of the Vexorant server: brings the process up in its fixed order, then either
// runs one health-check suite and ends, or serves HTTP until it is stopped.
#include "app/foundation/base_lock.h"
#include "app/foundation/private_files.h"
#include "app/foundation/directories.h"
#include "app/foundation/driver_loader.h"
#include "app/foundation/instance_secrets.h"
#include "app/foundation/resource_check.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "server/crash_cleanup.h"
#include "server/health_check_cli.h"
#include "server/main_app.h"
#include "server/serve.h"
#include "app/server/settings.h"
#include "app/telemetry/store_connection_closer.h"
#include "app/telemetry/telemetry.h"
#include "app/users/user_store.h"
#include "data/sources/upload_cleanup.h"
#include "data/store/store.h"
#include "data/subjects/row_count_reconcile.h"
#include "platform/browser/browser.h"
#include "platform/log/setup.h"
#include "platform/os/files.h"
#include "delivery/jobs/jobs.h"
#include "platform/scheduler/thread_scheduler.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The allocator's settings, read by jemalloc before main runs (MALLOC_CONF in the environment
// still overrides them). Each arena hands freed pages back to the system only when it is used
// again, so under steady load the pages that requests freed in arenas of threads that went
// quiet stayed resident: a server answering sixty requests a second grew by some 10 MB a
// minute while what it held stayed level (bench/store_soak.sh). A background thread purges
// every arena on its decay timeline instead, and freed pages go back after a second rather
// than ten, as the store engine's own allocator does: each page request frees megabytes, and
// ten seconds of them kept the server 30 to 70 MB above what it held.
extern "C" const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000";

namespace {

// The job scheduler's pools; jobs name none, so they run on "default".
vx::scheduler::Executors main_executors() { return {{"default", 20}, {"large_etl", 5}}; }

int run(const std::vector<std::string>& argv) {
  namespace f = vx::foundation;
  namespace server = vx::server;

  // 1. Environment name.
  const std::string APP_ENV = f::app_env_from(vx::os::getenv("VEXORANT_ENV"));
  const bool IS_PRODUCTION = APP_ENV == "production";

  // 2. Console only: the log does not exist yet.
  if (!IS_PRODUCTION) vx::log::print("DEBUG: App Starting... Imports done.");

  // 3. Directories and the move of legacy configuration files. Everything the process writes
  //    is the owner's alone, and so is what an older run left. A serving process first takes
  //    the base folder's lock: while another server holds it, this one stops here, before it
  //    has changed anything. The health-check suites run beside the server that started them.
  f::create_private_files();
  const bool serving = !server::is_health_check_run(argv);
  f::init(f::startup_inputs_from_process(), f::stdout_sink(), [serving](const f::Directories& d) {
    if (serving) f::hold_base_folder_lock(d.BASE_DIR);
  });
  const f::Directories& dirs = f::directories();
  f::tighten_private_files(dirs.BASE_DIR);

  // 4.
  if (!IS_PRODUCTION) {
    vx::log::print("DEBUG: BASE_DIR=" + dirs.BASE_DIR);
    vx::log::print("DEBUG: RESOURCE_DIR=" + dirs.RESOURCE_DIR);
  }

  // 5. From here on every printed line is a log record.
  vx::log::setup_logging(dirs.BASE_DIR, IS_PRODUCTION);
  // Without its templates the server would answer 500 on every page: stop here, before any
  // setting is generated, and say where the templates were looked for.
  if (auto missing = f::missing_resources_message(dirs)) throw std::runtime_error(*missing);

  // 6. The areas' process-wide state: the stored-secret cipher key first, then the database
  //    driver path of the data-source package. The other areas keep no start-up state yet.
  f::init_secrets();
  f::setup_drivers(dirs.BASE_DIR);

  // 7. The web application object.
  const server::ServerSettings settings = server::settings_from_process();
  std::unique_ptr<vx::web::App> app = server::create_app(settings);

  // 8. The operations log; it never fails. Request teardown closes the thread's store connection.
  //    However the run ends from here on (a stop signal, the health-check switch, a failure),
  //    what the operations log was handed is written before the process exits.
  vx::telemetry::init_telemetry();
  struct WriteTelemetryAtEnd {
    ~WriteTelemetryAtEnd() { vx::telemetry::stop_telemetry(); }
  } write_telemetry_at_end;
  vx::telemetry::set_store_connection_closer(vx::store::close_thread_connection);
  // Once no statement of the store has run for ten seconds (requests', builds', refreshes', every
  // one), the store's cached blocks and the allocator's free pages go back to the system, off
  // every request's path.
  vx::store::release_memory_when_quiet(std::chrono::seconds(10));

  // 9. The job scheduler, built and not started. However the run ends, running jobs finish first.
  std::unique_ptr<vx::scheduler::Scheduler> scheduler = std::make_unique<vx::scheduler::ThreadScheduler>(main_executors());
  struct StopSchedulerAtEnd {
    vx::scheduler::Scheduler& s;
    ~StopSchedulerAtEnd() {
      s.shutdown();
      vx::delivery::jobs::set_job_scheduler(nullptr);
    }
  } stop_scheduler_at_end{*scheduler};

  // 10. Every area's handlers, hooks, context processors, the main URL map and the service
  //     wiring: the composition the in-process tests use as well.
  server::compose_main(*app, settings);

  // 11. Health-check switch; the suites drive the application built above.
  vx::admin::set_process_app(app.get());
  int health_check_status = 0;
  switch (server::maybe_run_health_check_cli(argv, health_check_status)) {
    case server::HealthCheckOutcome::Ran:
    case server::HealthCheckOutcome::UnknownSuite:
      return health_check_status;
    case server::HealthCheckOutcome::NotRequested:
      break;
  }

  // 12. Serving-process start: housekeeping (its failure is only logged), then the scheduler.
  try {
    vx::sources::cleanup_system_files(dirs.BASE_DIR);
  } catch (const std::exception& e) {
    vx::log::print(std::string("Cleanup Error: ") + e.what());
  }
  // What a killed run left behind (interrupted multi-file writes, temporary files, shadow and
  // unrecorded tables, report pictures, renderer profiles), one log line each.
  server::clean_up_after_earlier_runs(dirs);
  for (const auto& profile : vx::browser::remove_profiles_of_ended_runs())
    vx::log::print("[Startup] Removed leftover Chromium profile " + profile.string());
  vx::subjects::reconcile_dataset_row_counts();
  vx::delivery::jobs::init_scheduler(*scheduler);

  // Until users.json exists, say where the generated initial administrator password is kept.
  vx::users::protect_user_files();
  vx::users::announce_initial_admin_password();

  // 13. Serve until SIGINT or SIGTERM.
  const int port = server::port_from(vx::os::getenv("PORT"));
  if (!server::serve_until_stopped(*app, "0.0.0.0", port, settings)) {
    // Request handlers still run past the stop's wait (they were answered 503) and use the
    // application: the process ends here, once the scheduler's running jobs are done and the
    // operations log and the log are written, without taking the application down under them.
    scheduler->shutdown();
    vx::telemetry::stop_telemetry();
    vx::log::shutdown();
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv, argv + argc));
  } catch (const vx::foundation::BaseFolderInUse& e) {
    vx::log::print_error(std::string("[Startup] ") + e.what());
    return 1;
  } catch (const std::exception& e) {
    vx::log::print_error(std::string("Start-up failed: ") + e.what());
    return 1;
  }
}
