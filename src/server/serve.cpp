// Serving until a stop signal. The signal handler only writes to a pipe; the main thread reads
// it and stops the server, so no server code runs inside the handler.
#include "server/serve.h"

#include "data/store/write_safety.h"
#include "data/tasks/background.h"
#include "data/tasks/stopped_tasks.h"
#include "data/tasks/task_registry.h"
#include "platform/log/later.h"
#include "platform/log/logger.h"
#include "platform/log/setup.h"
#include "platform/os/files.h"
#include "platform/py/numbers.h"
#include "platform/web/server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace vx::server {

namespace {
int g_stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_stop_pipe[1], &byte, 1);
  errno = saved;
}

// Installs the stop handlers for its lifetime and puts the previous ones back afterwards.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(g_stop_pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &old_int_);
    ::sigaction(SIGTERM, &sa, &old_term_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    ::close(g_stop_pipe[0]);
    ::close(g_stop_pipe[1]);
    g_stop_pipe[0] = g_stop_pipe[1] = -1;
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void wait() {
    char byte;
    while (::read(g_stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// VEXORANT_STOP_WAIT_S (whole seconds, default 60; an unreadable or negative value is 60).
std::chrono::seconds stop_wait() {
  const auto text = os::getenv("VEXORANT_STOP_WAIT_S");
  if (!text) return std::chrono::seconds(60);
  try {
    const std::int64_t s = py::parse_int(*text);
    return std::chrono::seconds(s < 0 ? 60 : std::min<std::int64_t>(s, 24 * 3600));
  } catch (...) {
    return std::chrono::seconds(60);
  }
}

}  // namespace

void finish_background_work(std::chrono::milliseconds wait, std::uint64_t stop_began) {
  // Work no stop waits for (a health check's suite) is ended at once; its task reads as ended by
  // the stop like any other.
  std::vector<std::string> unfinished = tasks::end_work_for_stop();
  if (tasks::background_workers_running() > 0 || !unfinished.empty()) {
    if (const std::size_t running = tasks::background_workers_running())
      vx::log::print("[Shutdown] Waiting for " + std::to_string(running) + " running background task(s)");
    if (!tasks::wait_for_background_workers(wait)) {
      // The tasks still under way when the wait ran out; those that fail from here on failed
      // because of the stop, whatever their own failure text says.
      for (const json::Json& task : tasks::list_active_tasks())
        if (task.contains("id") && task["id"].is_string() &&
            std::find(unfinished.begin(), unfinished.end(), task["id"].get<std::string>()) == unfinished.end())
          unfinished.push_back(task["id"].get<std::string>());
      store::interrupt_store_writes();
      tasks::wait_for_background_workers(std::chrono::seconds(10));
    }
    for (const std::string& id : unfinished) {
      const auto status = tasks::get_task_status(id);
      if (!status || status->value("status", json::Json()) == "completed") continue;
      tasks::update_task_status(id, "failed", store::kInterruptedByStop);
      log::root_logger().error("[Task " + id + "] " + store::kInterruptedByStop);
    }
  }
  // Their status still answers after the restart: those the stop ended, and those that ended by
  // themselves while it waited, completed or failed.
  const std::vector<std::string> ended = tasks::finished_after(stop_began);
  if (!ended.empty() && !tasks::keep_stopped_tasks(ended))
    log::root_logger().error("[Shutdown] The tasks that ended at the stop could not be kept for the next start");
}

int port_from(const std::optional<std::string>& port_setting) {
  if (!port_setting) return 5000;
  std::int64_t port = py::parse_int(*port_setting);
  if (port < 0 || port > 65535) throw std::out_of_range("port must be 0-65535.");
  return static_cast<int>(port);
}

bool serve_until_stopped(const web::App& app, const std::string& host, int port, const ServerSettings& settings) {
  if (const std::size_t kept = tasks::restore_stopped_tasks())
    vx::log::print("[Startup] Kept the outcome of " + std::to_string(kept) + " task(s) that ended at the last stop");
  if (const std::size_t ended = tasks::restore_interrupted_tasks())
    vx::log::print("[Startup] " + std::to_string(ended) + " task(s) were running when the last run ended: answered failed");
  web::ServerOptions options;
  options.host = host;
  options.port = port;
  options.max_connections_per_address = settings.max_connections_per_address;
  web::Server server(app, options);
  server.bind();
  StopSignals signals;
  server.start();
  vx::log::print("[Startup] Listening on " + host + ":" + std::to_string(server.port()));
  signals.wait();
  // The lines of the answers given so far come before the stop's own.
  vx::log::flush_later();
  vx::log::print("[Shutdown] Stopping the server");
  // Tasks that end from here on, by themselves or by the stop, keep their outcome.
  const std::uint64_t stop_began = tasks::finish_mark();
  // Requests and background tasks share one wait: both run on from the signal.
  const auto until = std::chrono::steady_clock::now() + stop_wait();
  auto left = [&until] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
  };
  std::vector<std::string> refused;
  const std::size_t still_running = server.stop(left(), std::chrono::seconds(2), &refused);
  vx::log::flush_later();
  for (const std::string& request : refused)
    log::root_logger().warning("[Shutdown] " + request + " -> 503: still running when the stop's wait ran out");
  finish_background_work(left(), stop_began);
  if (still_running > 0)
    vx::log::print("[Shutdown] " + std::to_string(still_running) + " request(s) still running are left behind");
  return still_running == 0;
}

}  // namespace vx::server
