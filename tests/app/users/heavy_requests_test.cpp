// The heavy-request slots: the total and per-user bounds, the bounded wait, slots given back,
// the fair queue (turns between accounts, oldest first within one), its bounds, and the idle
// release once the slots have gone quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/users/heavy_requests.h"
#include "platform/sql/error.h"
#include "platform/sql/statement_slot.h"
#include "platform/web/app.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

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

// Waits until `slots` has `n` requests waiting.
void wait_for_waiting(const HeavySlots& slots, std::size_t n) {
  while (slots.waiting() != n) std::this_thread::sleep_for(1ms);
}

// One slot, held; requests queue in a known order and each gives its slot back as soon as it has
// it. The slot goes round the accounts (an account that sent many does not hold the others back),
// and within one account to its oldest request first.
TEST(HeavySlots, TheQueueTakesTurnsBetweenAccountsAndServesEachAccountsOldestFirst) {
  HeavySlots slots(limits(1, 1, 60000ms));
  auto held = slots.acquire("x");
  std::mutex m;
  std::vector<std::string> order;
  std::vector<std::thread> waiters;
  for (const char* name : {"a1", "a2", "b1", "c1", "a3", "b2"}) {
    const std::size_t before = slots.waiting();
    waiters.emplace_back([&, name] {
      auto slot = slots.acquire(std::string(1, name[0]));
      std::lock_guard lock(m);
      order.push_back(slot ? name : std::string("refused ") + name);
    });
    wait_for_waiting(slots, before + 1);
  }
  EXPECT_EQ(slots.waiting("a"), 3u);
  held.reset();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
  EXPECT_EQ(slots.in_use(), 0u);
  EXPECT_EQ(slots.waiting(), 0u);
}

// The queue's bounds refuse at once (per account, then in all); a wait that runs out says so.
TEST(HeavySlots, AFullQueueRefusesAtOnceAndAWaitThatRunsOutSaysSo) {
  HeavyLimits l = limits(1, 1, 60000ms);
  l.waiting_per_user = 2;
  l.waiting_total = 3;
  HeavySlots slots(l);
  auto held = slots.acquire("x");
  std::vector<std::thread> waiters;
  for (const char* user : {"a", "a", "b"}) {
    const std::size_t before = slots.waiting();
    waiters.emplace_back([&, user] { (void)slots.acquire(user); });
    wait_for_waiting(slots, before + 1);
  }
  HeavySlots::Refusal why = HeavySlots::Refusal::none;
  EXPECT_EQ(slots.acquire("a", &why), nullptr);
  EXPECT_EQ(why, HeavySlots::Refusal::queue_full) << "a third waiting request of one account";
  EXPECT_EQ(slots.acquire("c", &why), nullptr);
  EXPECT_EQ(why, HeavySlots::Refusal::queue_full) << "a fourth waiting request in all";
  held.reset();
  for (auto& t : waiters) t.join();

  HeavySlots brief(limits(1, 1, 30ms));
  auto taken = brief.acquire("x");
  EXPECT_EQ(brief.acquire("y", &why), nullptr);
  EXPECT_EQ(why, HeavySlots::Refusal::timed_out);
  EXPECT_EQ(brief.waiting(), 0u) << "a request that gave up leaves the queue";
}

// Each bound at its edge, with the other bound far off so that it alone decides: the last
// request the bound lets wait does wait (its short wait runs out), the next one is refused at once.
TEST(HeavySlots, EachQueueBoundRefusesExactlyOnePastItself) {
  struct Case {
    const char* name;
    std::size_t per_user, total;
    std::vector<const char*> waiting;  // who waits already
    const char* last_let_in;           // still allowed to wait
    const char* refused;               // one past the bound
  } cases[] = {
      {"per account", 2, 100, {"a", "b"}, "a", "a"},
      {"in all", 100, 3, {"a", "b"}, "c", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeavyLimits l = limits(1, 1, 60000ms);
    l.waiting_per_user = c.per_user;
    l.waiting_total = c.total;
    HeavySlots slots(l);
    auto held = slots.acquire("x");
    std::vector<std::thread> waiters;
    for (const char* user : c.waiting) {
      const std::size_t before = slots.waiting();
      waiters.emplace_back([&, user] { (void)slots.acquire(user); });
      wait_for_waiting(slots, before + 1);
    }
    HeavySlots::Refusal why = HeavySlots::Refusal::none;
    EXPECT_EQ(slots.acquire(c.last_let_in, &why, 20ms), nullptr);
    EXPECT_EQ(why, HeavySlots::Refusal::timed_out) << "the last request within the bound was not let wait";
    // The one that waited has left; it waits again, now filling the bound.
    const std::size_t before = slots.waiting();
    waiters.emplace_back([&] { (void)slots.acquire(c.last_let_in); });
    wait_for_waiting(slots, before + 1);
    EXPECT_EQ(slots.acquire(c.refused, &why, 1000ms), nullptr);
    EXPECT_EQ(why, HeavySlots::Refusal::queue_full) << "a request past the bound waited instead of being refused";
    held.reset();
    for (auto& t : waiters) t.join();
  }
}

// The idle release runs once per quiet spell, after the slots went idle, never while one is held.
TEST(HeavySlots, TheIdleReleaseRunsOncePerQuietSpell) {
  std::mutex m;
  std::condition_variable ran;
  int releases = 0;
  bool held_during_release = false;
  reset_heavy_slots(limits(2, 2, 1000ms));
  set_idle_release(
      [&] {
        std::lock_guard lock(m);
        held_during_release = held_during_release || heavy_slots().in_use() > 0;
        ++releases;
        ran.notify_all();
      },
      20ms);
  const auto wait_for_releases = [&](int n) {
    std::unique_lock lock(m);
    return ran.wait_for(lock, 30s, [&] { return releases >= n; });
  };
  for (int spell = 1; spell <= 2; ++spell) {
    {
      auto a = heavy_slots().acquire("1");
      auto b = heavy_slots().acquire("1");
      ASSERT_TRUE(a && b);
    }
    ASSERT_TRUE(wait_for_releases(spell));
  }
  std::lock_guard lock(m);
  EXPECT_EQ(releases, 2);
  EXPECT_FALSE(held_during_release);
  set_idle_release([] {}, 20ms);
  reset_heavy_slots(heavy_limits_from_environment());
}

TEST(HeavySlots, LimitsComeFromTheEnvironment) {
  ::setenv("VEXORANT_HEAVY_REQUESTS", "7", 1);
  ::setenv("VEXORANT_QUERY_TIMEOUT_S", "3", 1);
  HeavyLimits l = heavy_limits_from_environment();
  EXPECT_EQ(l.total, 7u);
  EXPECT_EQ(l.per_user, 2u);
  EXPECT_EQ(l.wait, 3s) << "a request waits for a slot as long as its query may run";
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
  // The store's memory is part of the budget: what the slots hold and the store's memory stay
  // within it, and one user's two slots with the store's memory within an account's gigabyte
  // less an eighth.
  EXPECT_LE(l.engine_memory_bytes + l.total * l.share_bytes(), l.memory_budget_bytes);
  EXPECT_LE(l.engine_memory_bytes + l.per_user * l.share_bytes(), 896ull << 20);
  ::setenv("VEXORANT_REQUEST_MEMORY_MB", "700", 1);
  ::setenv("VEXORANT_HEAVY_REQUESTS", "7", 1);
  l = heavy_limits_from_environment();
  EXPECT_EQ(l.memory_budget_bytes, 700ull << 20);
  EXPECT_EQ(l.engine_memory_bytes, 175ull << 20);  // a quarter of the budget
  EXPECT_EQ(l.share_bytes(), 75ull << 20);          // (700 - 175) / 7
  ::setenv("VEXORANT_STORE_MEMORY_MB", "300", 1);
  l = heavy_limits_from_environment();
  EXPECT_EQ(l.engine_memory_bytes, 300ull << 20);
  EXPECT_EQ(l.share_bytes() >> 20, 57u);  // (700 - 300) / 7
  ::unsetenv("VEXORANT_STORE_MEMORY_MB");
  ::unsetenv("VEXORANT_REQUEST_MEMORY_MB");
  ::unsetenv("VEXORANT_HEAVY_REQUESTS");
}

TEST(HeavyRequests, AShareLeavesRoomForTheStoreAndKeepsOneUsersSlotsWithinTheAccountBound) {
  constexpr std::uint64_t MiB = 1ull << 20;
  struct Case {
    std::uint64_t budget, engine, account;
    std::size_t total, per_user;
    std::uint64_t share;
  };
  for (const Case& c : {
           Case{4096, 512, 1024, 7, 2, 192},      // the defaults of a large machine: the account bound
           Case{4096, 512, 1024, 2, 2, 192},      // few slots: still the account bound
           Case{1024, 256, 1024, 7, 2, 109},      // a small budget: the budget less the store, by slot
           Case{4096, 4096, 0, 4, 2, 512},        // a store as large as the budget: half of it set aside
           Case{4096, 0, 0, 4, 2, 1024},          // neither: the budget by slot
           Case{4096, 960, 1024, 7, 2, 448},      // a store past the account bound: the budget by slot
       }) {
    HeavyLimits l{.total = c.total, .per_user = c.per_user, .memory_budget_bytes = c.budget * MiB,
                  .engine_memory_bytes = c.engine * MiB, .account_bytes = c.account * MiB};
    EXPECT_EQ(l.share_bytes() / MiB, c.share) << c.budget << " " << c.engine << " " << c.total;
    EXPECT_LE(std::min(l.engine_memory_bytes, l.memory_budget_bytes / 2) + l.total * l.share_bytes(), l.memory_budget_bytes);
  }
}

TEST(HeavyRequests, AStatementStoppedAtItsBoundAnswersThatBoundEvenWhenItLeavesTheEndpointAsAnException) {
  web::AppConfig config;
  config.secret_key = "heavy-requests-test-secret";
  web::App app{config};
  app.route("/timed_out", {"GET"}, "timed_out", within_heavy_slot([](web::Request&) -> web::Response {
              throw sql::Error("stopped", sql::ErrorKind::TimedOut);
            }));
  app.route("/too_large", {"GET"}, "too_large", within_heavy_slot([](web::Request&) -> web::Response {
              throw sql::Error("too large", sql::ErrorKind::TooLarge);
            }));
  app.route("/broken", {"GET"}, "broken", within_heavy_slot([](web::Request&) -> web::Response {
              throw sql::Error("broken");
            }));
  for (const auto& [target, status] : std::vector<std::pair<std::string, int>>{
           {"/timed_out", 504}, {"/too_large", 413}, {"/broken", 500}}) {
    EXPECT_EQ(app.handle(web::Request("GET", target)).status, status) << target;
  }
}

// A request that waits for another's run of its read gives its slot back and counts as waiting
// meanwhile; its next statement takes a slot again, and when none comes the request answers as
// one that found none, whatever the endpoint made of the failed statement.
TEST(HeavyRequests, ARequestThatWaitedForAnothersReadTakesASlotAgainOrAnswersThatNoneCame) {
  HeavyLimits l = limits(1, 1, 60000ms);
  l.waiting_total = 0;  // no queue: a slot taken again either is free or is refused at once
  reset_heavy_slots(l);
  web::AppConfig config;
  config.secret_key = "heavy-requests-test-secret";
  web::App app{config};
  std::size_t in_use_lent = 9, waiting_lent = 9, in_use_again = 9;
  const auto lend = [&] {
    sql::SlotHolder* holder = sql::slot_holder();
    holder->lend();
    in_use_lent = heavy_slots().in_use();
    waiting_lent = heavy_slots().waiting();
    holder->wait_over();
    return holder;
  };
  app.route("/again", {"GET"}, "again", within_heavy_slot([&](web::Request&) -> web::Response {
              lend()->reclaim();
              in_use_again = heavy_slots().in_use();
              return web::Response("ok");
            }));
  app.route("/refused", {"GET"}, "refused", within_heavy_slot([&](web::Request&) -> web::Response {
              sql::SlotHolder* holder = lend();
              auto other = heavy_slots().acquire("other");
              try {
                holder->reclaim();
              } catch (const sql::Error&) {
                // An endpoint that makes an empty answer of a failed read.
              }
              return web::Response("[]");
            }));
  EXPECT_EQ(app.handle(web::Request("GET", "/again")).status, 200);
  EXPECT_EQ(in_use_lent, 0u);
  EXPECT_EQ(waiting_lent, 1u);
  EXPECT_EQ(in_use_again, 1u);
  EXPECT_EQ(heavy_slots().in_use(), 0u);
  EXPECT_EQ(app.handle(web::Request("GET", "/refused")).status, 503);
  EXPECT_EQ(heavy_slots().in_use(), 0u);
  EXPECT_EQ(heavy_slots().waiting(), 0u);
  reset_heavy_slots(heavy_limits_from_environment());
}

}  // namespace
}  // namespace vx::users
