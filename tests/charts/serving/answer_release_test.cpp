// Chart answers released off the request's path: destroyed on the releasing thread, never kept.
#include "charts/serving/answer_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::charts {
namespace {

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::thread::id> destroyed_on;
};

struct Answer {
  Seen* seen;
  explicit Answer(Seen* s) : seen(s) {}
  Answer(Answer&& other) noexcept : seen(other.seen) { other.seen = nullptr; }
  ~Answer() {
    if (!seen) return;
    std::lock_guard lock(seen->mutex);
    seen->destroyed_on.push_back(std::this_thread::get_id());
    seen->changed.notify_all();
  }
};

TEST(AnswerRelease, EveryAnswerIsDestroyedOnceAndTheFirstOffTheCallersThread) {
  Seen seen;
  release_off_request_value(Answer(&seen));
  {
    std::unique_lock lock(seen.mutex);
    ASSERT_TRUE(seen.changed.wait_for(lock, std::chrono::minutes(1), [&] { return seen.destroyed_on.size() == 1; }));
    EXPECT_NE(seen.destroyed_on[0], std::this_thread::get_id());
  }
  // Many at once: those the releasing thread has no room for go in place; none is lost or kept.
  for (int i = 0; i < 200; ++i) release_off_request_value(Answer(&seen));
  std::unique_lock lock(seen.mutex);
  ASSERT_TRUE(seen.changed.wait_for(lock, std::chrono::minutes(1), [&] { return seen.destroyed_on.size() == 201; }));
}

}  // namespace
}  // namespace vx::charts
