// The scheduler on a manual clock: time moves only when the test says so, and
// wait_until_idle() returns once everything due by then has run.
#include "platform/scheduler/thread_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx::scheduler {
namespace {

using namespace std::chrono_literals;

// The local time zone of these tests, with summer time: Europe/Berlin.
class BerlinTime : public ::testing::Environment {
 public:
  // Runs before the first test. tzset() is needed because localtime_r() is not required to look at
  // a changed TZ by itself.
  void SetUp() override {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the object, which must not be deleted here.
const auto* const kBerlin = ::testing::AddGlobalTestEnvironment(new BerlinTime);

// Depends on the time zone set by BerlinTime, so it may be called only from within tests. tm
// counts years from 1900 and months from 0, and tm_isdst = -1 lets mktime() decide whether summer
// time applies on that day.
TimePoint local(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The inverse of local(), cut to whole minutes. The text takes 16 characters, as in "2026-05-04
// 09:15".
std::string local_text(TimePoint t) {
  const std::time_t c = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&c, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// A started scheduler and the clock that drives it. Members are initialised in the order of
// declaration, so `clock` must stay above `scheduler`, whose constructor receives it. Jobs are
// added while it is already running.
struct Fixture {
  std::shared_ptr<ManualClock> clock;
  ThreadScheduler scheduler;
  explicit Fixture(TimePoint start, Executors executors = {{"default", 20}, {"large_etl", 5}})
      : clock(std::make_shared<ManualClock>(start)), scheduler(std::move(executors), clock) {
    scheduler.start();
  }
  // Moves the clock in steps of `step` over `span`, letting every due run finish after each step.
  void walk(std::chrono::system_clock::duration span, std::chrono::system_clock::duration step) {
    // Waiting after each step lets a run read the clock before it moves on. A run is seen at the
    // first step at or after its instant, so `step` sets how exact the recorded times are.
    for (std::chrono::system_clock::duration done{}; done < span; done += step) {
      clock->advance(step);
      scheduler.wait_until_idle();
    }
  }
};

// Records the clock's time at every run.
struct Runs {
  // Guards `at`, which the pool's threads append to. The tests read it without the lock, but only
  // after wait_until_idle() has returned.
  std::mutex mutex;
  std::vector<std::string> at;
  std::function<void()> recorder(const std::shared_ptr<ManualClock>& clock) {
    // The function holds a plain pointer to this object and its own share of the clock, so a Runs
    // must not go away while its job can still fire.
    return [this, clock] {
      std::lock_guard<std::mutex> lock(mutex);
      at.push_back(local_text(clock->now()));
    };
  }
};

TEST(ThreadScheduler, DailyJobFiresOnceADayAtItsLocalTimeAcrossSummerTimeChanges) {
  // Europe/Berlin: summer time starts on 2026-03-29 and ends on 2026-10-25.
  for (const TimePoint start : {local(2026, 3, 27, 12, 0), local(2026, 10, 23, 12, 0)}) {
    Fixture f(start);
    Runs runs;
    f.scheduler.add_job({"42", "", runs.recorder(f.clock), Trigger::daily(8, 30)});
    // 96 hours from noon cover four mornings in either season, and 10-minute steps land exactly on
    // 08:30. A fixed period of 24 hours would slip to 09:30 after the change in March and to 07:30
    // after the one in October.
    f.walk(96h, 10min);
    ASSERT_EQ(runs.at.size(), 4u) << local_text(start);
    for (const std::string& at : runs.at) EXPECT_THAT(at, ::testing::EndsWith("08:30"));
    EXPECT_NE(runs.at[0].substr(0, 10), runs.at[1].substr(0, 10));
  }
}

TEST(ThreadScheduler, DailyJobAfterTheClockSkipsDaysFiresOnceAndThenNextDay) {
  Fixture f(local(2026, 5, 4, 9, 0));
  Runs runs;
  f.scheduler.add_job({"7", "", runs.recorder(f.clock), Trigger::daily(8, 30)});
  // 08:30 has already passed at the 09:00 start, so the first run is due the next day.
  EXPECT_EQ(local_text(*f.scheduler.next_run_time("7")), "2026-05-05 08:30");
  f.clock->advance(72h);  // three instants passed over at once
  f.scheduler.wait_until_idle();
  EXPECT_EQ(runs.at.size(), 1u);
  // The clock now stands at 09:00 on 7 May. The mornings of the 5th, 6th and 7th were served by
  // one run, and the schedule goes on with the 8th.
  EXPECT_EQ(local_text(*f.scheduler.next_run_time("7")), "2026-05-08 08:30");
}

TEST(ThreadScheduler, WeeklyJobFiresOnItsDay) {
  Fixture f(local(2026, 5, 4, 9, 0));  // a Monday
  Runs runs;
  // Weekdays count from Monday as 0, so 2 is Wednesday. The instant 07:15 is noticed at the 08:00
  // step, which is the time recorded.
  f.scheduler.add_job({"w", "", runs.recorder(f.clock), Trigger::weekly(2, 7, 15)});
  f.walk(14 * 24h, 1h);
  EXPECT_THAT(runs.at, ::testing::ElementsAre("2026-05-06 08:00", "2026-05-13 08:00"));  // Wednesdays; walk steps hourly
}

TEST(ThreadScheduler, IntervalJobKeepsItsPeriod) {
  Fixture f(local(2026, 5, 4, 9, 0));
  Runs runs;
  // The first run comes one full period after adding and not at once, hence 09:15.
  f.scheduler.add_job({"alarm", "", runs.recorder(f.clock), Trigger::every(15min)});
  f.walk(60min, 1min);
  EXPECT_THAT(runs.at, ::testing::ElementsAre("2026-05-04 09:15", "2026-05-04 09:30", "2026-05-04 09:45",
                                               "2026-05-04 10:00"));
  // A jump over several instants runs once and keeps the phase.
  f.clock->advance(50min);
  f.scheduler.wait_until_idle();
  EXPECT_EQ(runs.at.size(), 5u);
  // The clock stands at 10:50, after passing 10:15, 10:30 and 10:45. The next instant is counted
  // from the original phase and not from the late run, which would give 11:05.
  EXPECT_EQ(local_text(*f.scheduler.next_run_time("alarm")), "2026-05-04 11:00");
}

TEST(ThreadScheduler, ReplacedJobFiresWithItsNewTriggerOnly) {
  Fixture f(local(2026, 5, 4, 6, 0));
  Runs old_runs, new_runs;
  f.scheduler.add_job({"5", "", old_runs.recorder(f.clock), Trigger::daily(8, 30)});
  // A taken id is refused unless the second argument allows replacing.
  EXPECT_THROW(f.scheduler.add_job({"5", "", new_runs.recorder(f.clock), Trigger::daily(9, 0)}), std::invalid_argument);
  f.scheduler.add_job({"5", "", new_runs.recorder(f.clock), Trigger::every(60min)}, true);
  EXPECT_THAT(f.scheduler.job_ids(), ::testing::ElementsAre("5"));
  f.walk(4h, 10min);
  EXPECT_TRUE(old_runs.at.empty());
  // The walk passes 08:30 and 09:00, the times of the replaced job and of the refused one. The
  // refused job shares this recorder, so had it been kept, 09:00 would be listed twice.
  EXPECT_THAT(new_runs.at, ::testing::ElementsAre("2026-05-04 07:00", "2026-05-04 08:00", "2026-05-04 09:00",
                                                   "2026-05-04 10:00"));
  EXPECT_TRUE(f.scheduler.remove_job("5"));
  EXPECT_FALSE(f.scheduler.remove_job("5"));
  f.walk(2h, 10min);
  EXPECT_EQ(new_runs.at.size(), 4u);
}

TEST(ThreadScheduler, ThrowingJobIsKeptAndFiresAgain) {
  Fixture f(local(2026, 5, 4, 6, 0));
  std::atomic<int> runs{0};
  f.scheduler.add_job({"bad", "", [&] {
                         ++runs;
                         throw std::runtime_error("boom");
                       },
                       Trigger::every(1min)});
  // Throws an int, which a handler for std::exception does not catch, so this job needs a
  // catch-all in the scheduler.
  f.scheduler.add_job({"odd", "", [&] {
                         ++runs;
                         throw 17;
                       },
                       Trigger::every(1min)});
  f.walk(3min, 1min);
  // Two jobs over three minutes: both were run again after each throw.
  EXPECT_EQ(runs.load(), 6);
  EXPECT_TRUE(f.scheduler.has_job("bad"));
}

TEST(ThreadScheduler, PoolsBoundTheirConcurrency) {
  Fixture f(local(2026, 5, 4, 6, 0));
  // Shared by the jobs of one pool and guarded by its mutex. `now` counts jobs inside the body,
  // `peak` the highest such count, and `release` lets the blocked ones go.
  struct Gauge {
    std::mutex mutex;
    std::condition_variable cv;
    int now = 0, peak = 0, finished = 0;
    bool release = false;
  };
  Gauge gauges[2];
  const char* pools[2] = {"default", "large_etl"};
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 30; ++i) {
      // Refers to the array element and not to a loop variable, so the reference captured by the
      // job stays valid after this iteration.
      Gauge& g = gauges[p];
      Job job{std::string(pools[p]) + std::to_string(i), "", [&g] {
                std::unique_lock<std::mutex> lock(g.mutex);
                g.peak = std::max(g.peak, ++g.now);
                g.cv.notify_all();
                g.cv.wait(lock, [&] { return g.release; });
                --g.now;
                ++g.finished;
              },
              Trigger::every(1min), pools[p]};
      f.scheduler.add_job(job);
    }
  f.clock->advance(1min);
  for (int p = 0; p < 2; ++p) {
    std::unique_lock<std::mutex> lock(gauges[p].mutex);
    // Returns only once the pool is full, 20 and 5 being the sizes in Fixture's default. With 30
    // jobs each, 10 and 25 are left waiting in the queues.
    gauges[p].cv.wait(lock, [&] { return gauges[p].now == (p == 0 ? 20 : 5); });
  }
  std::this_thread::sleep_for(50ms);  // room for a pool that would start more
  EXPECT_EQ(gauges[0].peak, 20);
  EXPECT_EQ(gauges[1].peak, 5);
  for (Gauge& g : gauges) {
    std::lock_guard<std::mutex> lock(g.mutex);
    // Stays true from here on, so jobs that start later from the queue pass through their wait
    // without blocking.
    g.release = true;
    g.cv.notify_all();
  }
  f.scheduler.wait_until_idle();
  // Jobs that had to queue were delayed, not dropped.
  EXPECT_EQ(gauges[0].finished, 30);
  EXPECT_EQ(gauges[1].finished, 30);
}

TEST(ThreadScheduler, ARunStillGoingSkipsItsNextInstant) {
  Fixture f(local(2026, 5, 4, 6, 0));
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  f.scheduler.add_job({"slow", "", [&] {
                         ++started;
                         std::unique_lock<std::mutex> lock(m);
                         cv.wait(lock, [&] { return release; });
                       },
                       Trigger::every(1min)});
  f.clock->advance(1min);
  while (started.load() == 0) std::this_thread::sleep_for(1ms);
  // The second instant falls due while the first run is still blocked. The loop above made sure
  // that it had really started, so the two instants cannot merge into one run.
  f.clock->advance(1min);
  // Gives a wrongly started second run time to show up in the counter.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started.load(), 1);
  {
    // Setting the flag under the mutex keeps the waiting job from missing the notification between
    // its check and its sleep.
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  f.scheduler.wait_until_idle();
  f.clock->advance(1min);
  f.scheduler.wait_until_idle();
  // One run for the first minute and one for the third; the skipped instant is not made up later.
  EXPECT_EQ(started.load(), 2);
}

TEST(ThreadScheduler, ShutdownWaitsForRunningJobs) {
  // Built without Fixture, which would start the scheduler at once; this test looks at the state
  // before start() and adds its job there.
  auto clock = std::make_shared<ManualClock>(local(2026, 5, 4, 6, 0));
  ThreadScheduler scheduler({{"default", 2}}, clock);
  std::atomic<bool> started{false}, finished{false};
  scheduler.add_job({"long", "", [&] {
                       started = true;
                       std::this_thread::sleep_for(100ms);
                       finished = true;
                     },
                     Trigger::every(1min)});
  EXPECT_FALSE(scheduler.running());
  scheduler.start();
  EXPECT_TRUE(scheduler.running());
  EXPECT_THROW(scheduler.start(), std::logic_error);
  clock->advance(1min);
  while (!started) std::this_thread::sleep_for(1ms);
  // The job is inside its 100 ms sleep when this is called, so `finished` can be true on the next
  // line only if shutdown() waited for it.
  scheduler.shutdown();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(scheduler.running());
  scheduler.shutdown();  // idempotent
}

TEST(ThreadScheduler, RefusesWhatItCannotRun) {
  Fixture f(local(2026, 5, 4, 6, 0));
  // Fixture's pools are "default" and "large_etl", so a job naming another pool is refused when
  // added and not when due.
  EXPECT_THROW(f.scheduler.add_job({"x", "", [] {}, Trigger::every(1min), "nightly"}), std::invalid_argument);
  EXPECT_THROW(f.scheduler.add_job({"x", "", nullptr, Trigger::every(1min)}), std::invalid_argument);
  EXPECT_THROW(Trigger::every(0s), std::invalid_argument);
  // 24 and, below, 60 are the first values past the valid hours and minutes.
  EXPECT_THROW(Trigger::daily(24, 0), std::invalid_argument);
  EXPECT_THROW(Trigger::daily(8, 60), std::invalid_argument);
  // Both refused additions used this id, and neither left a job behind.
  EXPECT_FALSE(f.scheduler.has_job("x"));
}

TEST(ThreadScheduler, SystemClockFiresForReal) {
  // No clock is passed, so this scheduler runs on real time.
  ThreadScheduler scheduler({{"default", 1}});
  std::atomic<int> runs{0};
  scheduler.add_job({"tick", "", [&] { ++runs; }, Trigger::every(1s)});
  scheduler.start();
  // Waits at most 300 times 10 ms, about 3 seconds for a period of 1 second, and stops at the
  // first run.
  for (int i = 0; i < 300 && runs.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  scheduler.shutdown();
  EXPECT_GE(runs.load(), 1);
}

}  // namespace
}  // namespace vx::scheduler
