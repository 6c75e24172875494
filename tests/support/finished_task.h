// Waiting for background tasks in tests. A loaded machine may take many times as long as an idle
// one, so the waits are generous; they are still bounded, and a wait that runs out is a test
// failure, never a crash.
#pragma once

#include "data/tasks/background.h"
#include "data/tasks/task_registry.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vx::test_support {

// How long a test waits for a background task of its own.
inline constexpr std::chrono::minutes kTaskWait{10};

// The task's record once it has finished ("completed" or "failed"), or a test failure and a
// record of status "unfinished" when it has not within kTaskWait (a record the test may read as
// it reads a finished one: its status fails the test's check of it).
inline vx::json::Json finished_task(const std::string& task_id) {
  const auto until = std::chrono::steady_clock::now() + kTaskWait;
  while (std::chrono::steady_clock::now() < until) {
    const auto record = vx::tasks::get_task_status(task_id);
    if (record && ((*record)["status"] == "completed" || (*record)["status"] == "failed")) return *record;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "task " << task_id << " did not finish within " << kTaskWait.count() << " minutes";
  return vx::json::Json{{"task_id", task_id}, {"status", "unfinished"}};
}

// For a fixture's TearDown, before it takes away what the test's tasks use (the store, its
// directory, the configuration): waits up to kTaskWait for every background worker to return. A
// worker still running then cannot be stopped and would go on with freed state, so the program
// ends at once with the failure reported, rather than crash in a later test.
inline void settle_background_workers() {
  if (vx::tasks::wait_for_background_workers(kTaskWait)) return;
  ADD_FAILURE() << vx::tasks::background_workers_running() << " background task(s) still running after "
                << kTaskWait.count() << " minutes; ending the test program";
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace vx::test_support
