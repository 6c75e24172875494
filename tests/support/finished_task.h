// Waiting for a background task in tests: its record once it has finished ("completed" or
// "failed"), or a test failure and an empty record after a minute.
#pragma once

#include "data/tasks/task_registry.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace vx::test_support {

inline vx::json::Json finished_task(const std::string& task_id) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const auto record = vx::tasks::get_task_status(task_id);
    if (record && ((*record)["status"] == "completed" || (*record)["status"] == "failed")) return *record;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "task " << task_id << " did not finish";
  return vx::json::Json::object();
}

}  // namespace vx::test_support
