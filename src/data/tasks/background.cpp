// Background workers of registered tasks.
#include "data/tasks/background.h"

#include "app/foundation/failure_text.h"
#include "data/tasks/stopped_tasks.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vx::tasks {
namespace {

struct Workers {
  std::mutex lock;
  std::condition_variable idle;
  std::size_t running = 0;
};

Workers& workers() {
  static Workers* w = new Workers;  // outlives detached threads that end after main returns
  return *w;
}

}  // namespace

void run_in_background(const std::string& task_id, std::function<void()> work, std::string fallback) {
  // Started by a request the stopping server answered 503: the task never runs.
  try {
    note_task_running(task_id);
  } catch (...) {
    update_task_status(task_id, "failed", foundation::failure_message(std::current_exception(), fallback));
    throw;
  }
  {
    std::lock_guard guard(workers().lock);
    ++workers().running;
  }
  auto body = [task_id, work = std::move(work), fallback = std::move(fallback)] {
    try {
      work();
    } catch (...) {
      const std::string message = foundation::failure_message(std::current_exception(), fallback);
      log::root_logger().error("[Task " + task_id + "] " + message + "\n" +
                               foundation::failure_trace(std::current_exception()));
      update_task_status(task_id, "failed", message);
    }
    note_task_ended(task_id);
    std::lock_guard guard(workers().lock);
    if (--workers().running == 0) workers().idle.notify_all();
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (...) {
    {
      std::lock_guard guard(workers().lock);
      if (--workers().running == 0) workers().idle.notify_all();
    }
    note_task_ended(task_id);
    update_task_status(task_id, "failed", foundation::failure_message(std::current_exception(), fallback));
    throw;
  }
}

std::size_t background_workers_running() {
  std::lock_guard guard(workers().lock);
  return workers().running;
}

bool wait_for_background_workers(std::chrono::milliseconds limit) {
  std::unique_lock guard(workers().lock);
  return workers().idle.wait_for(guard, limit, [] { return workers().running == 0; });
}

}  // namespace vx::tasks
