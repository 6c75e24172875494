// The slots of password hashing taken in turns by account: one account's queued burst never
// stands in front of another account's next check.
#include "app/users/password_hash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::users::testing {
namespace {

// Work that says when it starts, then holds its slot until it is let go.
class HeldWork {
 public:
  void operator()(const std::string& account) {
    std::unique_lock lock(mutex_);
    started_.push_back(account);
    changed_.notify_all();
    changed_.wait(lock, [&] { return let_go_ > 0; });
    --let_go_;
  }
  // Lets `n` running works end.
  void let_go(int n) {
    std::lock_guard lock(mutex_);
    let_go_ += n;
    changed_.notify_all();
  }
  // The accounts of the works started so far, once there are `n` (empty after a minute).
  std::vector<std::string> started(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return started_.size() >= n; })) return {};
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int let_go_ = 0;
};

// Polls until `done` holds, for a minute at most.
template <class F>
bool eventually(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(PasswordWorkQueue, AnotherAccountsCheckTakesTheNextFreeSlotHoweverManyOfOneAccountWait) {
  struct Case {
    std::size_t slots;
    std::size_t burst;  // checks of the bursting account
  } cases[] = {{1, 12}, {3, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    PasswordWorkQueue queue(c.slots);
    HeldWork work;
    std::vector<std::thread> threads;
    auto start = [&](const std::string& account) {
      threads.emplace_back([&, account] { queue.run(account, [&] { work(account); }); });
    };
    // One account alone takes every slot, and the rest of its burst waits.
    for (std::size_t i = 0; i < c.burst; ++i) start("ayse");
    ASSERT_EQ(work.started(c.slots).size(), c.slots);
    ASSERT_TRUE(eventually([&] { return queue.waiting() == c.burst - c.slots; }));
    start("mehmet");
    ASSERT_TRUE(eventually([&] { return queue.waiting() == c.burst - c.slots + 1; }));

    // The first slot freed goes to the other account, ahead of the burst's queued checks.
    work.let_go(1);
    const std::vector<std::string> started = work.started(c.slots + 1);
    ASSERT_EQ(started.size(), c.slots + 1);
    EXPECT_EQ(started.back(), "mehmet");

    work.let_go(static_cast<int>(c.burst) + 1);
    for (auto& t : threads) t.join();
    EXPECT_EQ(work.started(c.burst + 1).size(), c.burst + 1);
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(queue.most_at_once(), c.slots);
  }
}

}  // namespace
}  // namespace vx::users::testing
