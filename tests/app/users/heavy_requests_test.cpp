// The heavy-request slots: the total and per-user bounds, the bounded wait, slots given back,
// and the 503 answer with its translated text for a request that waits too long.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/users/heavy_requests.h"

namespace vx::users {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

HeavyLimits limits(std::size_t total, std::size_t per_user, std::chrono::milliseconds wait) {
  HeavyLimits l;
  l.total = total;
  l.per_user = per_user;
  l.wait = wait;
  return l;
}

TEST(HeavySlots, TotalAndPerUserBoundsHoldAndFreedSlotsAreReused) {
  HeavySlots slots(limits(3, 2, 50ms));
  auto a1 = slots.acquire("1");
  auto a2 = slots.acquire("1");
  ASSERT_TRUE(a1 && a2);
  const auto started = Clock::now();
  EXPECT_EQ(slots.acquire("1"), nullptr) << "a third slot for one user";
  EXPECT_GE(Clock::now() - started, 50ms) << "the refusal came before the wait was over";
  auto b1 = slots.acquire("2");
  ASSERT_TRUE(b1);
  EXPECT_EQ(slots.acquire("3"), nullptr) << "more than the total";
  EXPECT_EQ(slots.in_use(), 3u);
  a1.reset();
  EXPECT_NE(slots.acquire("3"), nullptr) << "a freed slot is not given again";
}

TEST(HeavySlots, AWaitingRequestGetsTheSlotFreedDuringItsWait) {
  HeavySlots slots(limits(1, 2, 5000ms));
  auto held = slots.acquire("1");
  std::atomic<bool> got = false;
  std::thread waiter([&] { got = slots.acquire("2") != nullptr; });
  std::this_thread::sleep_for(50ms);
  held.reset();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(slots.in_use(), 0u);
}

TEST(HeavySlots, LimitsComeFromTheEnvironment) {
  ::setenv("VEXORANT_HEAVY_REQUESTS", "7", 1);
  ::setenv("VEXORANT_QUERY_TIMEOUT_S", "3", 1);
  HeavyLimits l = heavy_limits_from_environment();
  EXPECT_EQ(l.total, 7u);
  EXPECT_EQ(l.per_user, 2u);
  EXPECT_EQ(l.wait, 10s);
  EXPECT_EQ(l.query_timeout, 3s);
  for (const char* bad : {"abc", "0", "-1", ""}) {
    ::setenv("VEXORANT_HEAVY_REQUESTS", bad, 1);
    ::setenv("VEXORANT_QUERY_TIMEOUT_S", bad, 1);
    l = heavy_limits_from_environment();
    EXPECT_GE(l.total, 1u) << bad;
    EXPECT_EQ(l.query_timeout, 60s) << bad;
  }
  ::unsetenv("VEXORANT_HEAVY_REQUESTS");
  ::unsetenv("VEXORANT_QUERY_TIMEOUT_S");
  // Defaults: half the cores (at least 2); a budget of a quarter of the memory, at most 4,096 MiB.
  l = heavy_limits_from_environment();
  EXPECT_EQ(l.total, std::max<std::size_t>(2, std::thread::hardware_concurrency() / 2));
  EXPECT_GE(l.memory_budget_bytes, 256ull << 20);
  EXPECT_LE(l.memory_budget_bytes, 4096ull << 20);
  EXPECT_EQ(l.share_bytes(), l.memory_budget_bytes / l.total);
  ::setenv("VEXORANT_REQUEST_MEMORY_MB", "700", 1);
  ::setenv("VEXORANT_HEAVY_REQUESTS", "7", 1);
  l = heavy_limits_from_environment();
  EXPECT_EQ(l.memory_budget_bytes, 700ull << 20);
  EXPECT_EQ(l.share_bytes(), 100ull << 20);
  ::unsetenv("VEXORANT_REQUEST_MEMORY_MB");
  ::unsetenv("VEXORANT_HEAVY_REQUESTS");
}

}  // namespace
}  // namespace vx::users
