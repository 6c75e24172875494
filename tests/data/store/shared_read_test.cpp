// Reads asked for by several threads at the same moment: one run, its rows or its failure given
// to every thread that waited for it as that thread's own; other values, another generation of
// the store or a later read run on their own. The first run is held in the fault hook until the
// others are waiting for it, so that what overlaps is decided by the test, not by the clock.
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/frame/records.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"
#include "platform/sql/statement_slot.h"
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

constexpr const char* kRead = "SELECT id % 7 AS g, sum(value) AS s FROM nums WHERE id >= ? GROUP BY g ORDER BY g";

// Holds the first statement whose text is kRead in the fault hook until release(); then it runs,
// or fails when asked to, after `on_release` ran on its thread.
class HeldRun {
 public:
  HeldRun() {
    sql::set_fail_hook([this](std::string_view text) { return hold(text); });
  }
  ~HeldRun() { sql::set_fail_hook({}); }
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void release(bool fail = false, std::function<void()> on_release = {}) {
    std::lock_guard lock(mutex_);
    released_ = true;
    fail_ = fail;
    on_release_ = std::move(on_release);
    changed_.notify_all();
  }

 private:
  bool hold(std::string_view text) {
    if (text != kRead) return false;
    std::unique_lock lock(mutex_);
    if (held_) return false;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    if (on_release_) on_release_();
    return fail_;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false, fail_ = false;
  std::function<void()> on_release_;
};

// Waits until `n` reads wait for another's run.
void wait_for_waiters(std::size_t n) {
  while (shared_read_waiters() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A request's slot as the test sees it: what the shared read asked of it.
struct CountingHolder final : sql::SlotHolder {
  std::vector<std::string> events;
  int reclaims = 0;
  void lend() override { events.push_back("lend"); }
  void wait_over() override { events.push_back("wait over"); }
  void reclaim() override {
    events.push_back("reclaim");
    ++reclaims;
  }
};

frame::Frame read_from(std::int64_t from, ConnectionPtr conn = nullptr) {
  if (!conn) conn = get_connection();
  const std::vector<sql::Value> params{sql::Value(from)};
  return read_shared_frame(*conn, kRead, params);
}

class SharedReadTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000), "nums"));
  }
};

// The threads that wait give their slots back for the wait and take one again for the rows.
TEST_F(SharedReadTest, TheSameReadAtOnceRunsOnceAndEveryWaiterGetsItsRowsWithoutASlotWhileItWaits) {
  const SharedReadCounts before = shared_read_counts();
  const std::string expected = frame::to_records(read("SELECT id % 7 AS g, sum(value) AS s FROM nums WHERE id >= 10 GROUP BY g ORDER BY g")).dump();
  HeldRun held;
  auto first = std::async(std::launch::async, [] { return frame::to_records(read_from(10)).dump(); });
  held.wait_held();
  struct Waited {
    std::string rows;
    std::vector<std::string> in_read;
    int reclaims_after = 0;
  };
  std::vector<std::future<Waited>> others;
  for (int i = 0; i < 3; ++i)
    others.push_back(std::async(std::launch::async, [] {
      CountingHolder holder;
      sql::SlotHolderScope scope(holder);
      Waited w;
      ConnectionPtr conn = get_connection();
      holder.events.clear();
      w.rows = frame::to_records(read_from(10, conn)).dump();
      w.in_read = holder.events;
      // The thread's next statement of its own takes a slot again.
      const int read_done = holder.reclaims;
      (void)conn->query("SELECT 1");
      w.reclaims_after = holder.reclaims - read_done;
      return w;
    }));
  wait_for_waiters(3);
  held.release();
  EXPECT_EQ(first.get(), expected);
  for (auto& f : others) {
    const Waited w = f.get();
    EXPECT_EQ(w.rows, expected);
    EXPECT_EQ(w.in_read, (std::vector<std::string>{"lend", "wait over", "reclaim"}));
    EXPECT_GE(w.reclaims_after, 1);
  }
  const SharedReadCounts after = shared_read_counts();
  EXPECT_EQ(after.runs - before.runs, 1u);
  EXPECT_EQ(after.joined - before.joined, 3u);
  // Nothing is kept past the run: the same read afterwards runs again.
  EXPECT_EQ(frame::to_records(read_from(10)).dump(), expected);
  EXPECT_EQ(shared_read_counts().runs - before.runs, 2u);
}

TEST_F(SharedReadTest, OtherValuesAndAnotherGenerationOfTheStoreRunOnTheirOwn) {
  const SharedReadCounts before = shared_read_counts();
  HeldRun held;
  auto first = std::async(std::launch::async, [] { return read_from(10).num_rows(); });
  held.wait_held();
  // Both finish while the first is still held: neither waited for it.
  EXPECT_EQ(read_from(995).num_rows(), 5u);
  advance_store_generation();
  EXPECT_EQ(read_from(10).num_rows(), 7u);
  EXPECT_EQ(shared_read_counts().joined, before.joined);
  held.release();
  EXPECT_EQ(first.get(), 7u);
  EXPECT_EQ(shared_read_counts().runs - before.runs, 3u);
}

// How a failed run reaches the threads that waited for it: each gets the same kind of error, and
// for the bounds the text of its own scope (another language's, as another request may have).
TEST_F(SharedReadTest, AFailedRunIsEveryWaitersOwnFailure) {
  struct Case {
    const char* name;
    bool fail;                 // the hook fails the statement
    bool expire;               // the first run's time is up when it starts
    std::size_t share;         // every thread's share of result memory (0: none)
    sql::ErrorKind kind;
    bool own_text;             // the waiter's own text, not the first run's
  };
  const Case cases[] = {
      {"an error of the statement", true, false, 0, sql::ErrorKind::Injected, false},
      {"the time limit", false, true, 0, sql::ErrorKind::TimedOut, true},
      {"the share of result memory", false, false, 16, sql::ErrorKind::TooLarge, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      sql::ErrorKind kind = sql::ErrorKind::Other;
      std::string text;
      bool deadline_passed = false, share_passed = false;
      bool failed = false;
    };
    const auto attempt = [c](std::string text) {
      Outcome out;
      sql::DeadlineScope deadline(std::chrono::hours(1), text);
      std::optional<sql::ResultShareScope> share;
      if (c.share) share.emplace(c.share, text);
      try {
        (void)read_from(10);
      } catch (const sql::Error& e) {
        out.failed = true;
        out.kind = e.kind();
        out.text = e.what();
      }
      out.deadline_passed = sql::deadline_passed();
      out.share_passed = sql::result_share_passed();
      return out;
    };
    HeldRun held;
    auto first = std::async(std::launch::async, attempt, "first");
    held.wait_held();
    std::vector<std::future<Outcome>> others;
    for (const char* text : {"ikinci", "third"}) others.push_back(std::async(std::launch::async, attempt, text));
    wait_for_waiters(2);
    held.release(c.fail, [expire = c.expire] {
      if (expire) sql::expire_deadline();
    });
    const Outcome lead = first.get();
    ASSERT_TRUE(lead.failed);
    EXPECT_EQ(lead.kind, c.kind) << lead.text;
    const char* texts[] = {"ikinci", "third"};
    for (std::size_t i = 0; i < others.size(); ++i) {
      const Outcome o = others[i].get();
      ASSERT_TRUE(o.failed);
      EXPECT_EQ(o.kind, c.kind) << o.text;
      EXPECT_EQ(o.text, c.own_text ? std::string(texts[i]) : lead.text);
      EXPECT_EQ(o.deadline_passed, c.kind == sql::ErrorKind::TimedOut);
      EXPECT_EQ(o.share_passed, c.kind == sql::ErrorKind::TooLarge);
    }
  }
}

}  // namespace
}  // namespace vx::store::testing
