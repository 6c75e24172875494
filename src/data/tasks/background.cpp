// Background workers of registered tasks.
#include "data/tasks/background.h"

#include "app/foundation/failure_text.h"
#include "data/tasks/stopped_tasks.h"
#include "data/tasks/task_registry.h"
#include "platform/log/logger.h"
#include "platform/os/detached_thread.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace vx::tasks {
namespace {

// Each task's work goes to a detached thread, and a count of live workers under one lock lets a
// stop wait until it falls to zero. A task gets its note on disk before its thread starts and
// loses it after its work returns or fails, so a note still lying there means the process died in
// between. Apart from this, a second locked state maps keys to `end` callbacks; a stop raises its
// flag and calls them in the order they were registered.
struct Workers {
  std::mutex lock;
  std::condition_variable idle;
  std::size_t running = 0;
};

Workers& workers() {
  static Workers* w = new Workers;  // outlives detached threads that end after main returns
  return *w;
}

struct StopEnds {
  std::mutex lock;
  bool stopping = false;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::pair<std::string, std::function<void()>>> alive;
};

StopEnds& stop_ends() {
  static StopEnds* e = new StopEnds;  // outlives detached threads that end after main returns
  return *e;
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
    // Counted before the thread exists, so that a wait begun right after this call returns cannot
    // see zero while the work is still to start.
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
    // The note goes before the count falls: whoever sees zero workers also finds their notes
    // removed.
    note_task_ended(task_id);
    std::lock_guard guard(workers().lock);
    if (--workers().running == 0) workers().idle.notify_all();
  };
  try {
    os::start_detached(std::move(body));
  } catch (...) {
    {
      std::lock_guard guard(workers().lock);
      // No thread will run the body, so its share of the bookkeeping is undone here; otherwise the
      // count would never reach zero again.
      if (--workers().running == 0) workers().idle.notify_all();
    }
    note_task_ended(task_id);
    update_task_status(task_id, "failed", foundation::failure_message(std::current_exception(), fallback));
    throw;
  }
}

// The flag is read and the entry added under one lock, so a concurrent stop either finds the entry
// or is seen through the flag. `end` runs with that lock held and must not create or destroy an
// EndedAtStop, which would deadlock.
EndedAtStop::EndedAtStop(std::string task_id, std::function<void()> end) {
  StopEnds& e = stop_ends();
  std::lock_guard guard(e.lock);
  key_ = e.next++;
  // Begun while the server stops: it is ended at once.
  if (e.stopping) end();
  e.alive.emplace(key_, std::pair{std::move(task_id), std::move(end)});
}

// Waits for a stop that is going through the callbacks, so `end` is not called once the destructor
// has returned and what it captures may go.
EndedAtStop::~EndedAtStop() {
  StopEnds& e = stop_ends();
  std::lock_guard guard(e.lock);
  e.alive.erase(key_);
}

std::vector<std::string> end_work_for_stop() {
  StopEnds& e = stop_ends();
  std::lock_guard guard(e.lock);
  e.stopping = true;
  std::vector<std::string> ended;
  for (auto& [key, entry] : e.alive) {
    entry.second();
    ended.push_back(entry.first);
  }
  return ended;
}

// Only clears the flag; work already told to end is not started again.
void resume_work_after_stop() {
  StopEnds& e = stop_ends();
  std::lock_guard guard(e.lock);
  e.stopping = false;
}

std::size_t background_workers_running() {
  std::lock_guard guard(workers().lock);
  return workers().running;
}

bool wait_for_background_workers(std::chrono::milliseconds limit) {
  std::unique_lock guard(workers().lock);
  // The lock is released during the wait, so workers can count down; with none running it returns
  // true at once.
  return workers().idle.wait_for(guard, limit, [] { return workers().running == 0; });
}

}  // namespace vx::tasks
