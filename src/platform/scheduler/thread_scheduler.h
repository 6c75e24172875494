// The scheduler that runs jobs: one timer thread decides when triggers are due and hands each
// due job to the thread pool it names. Its clock is replaceable, so that tests move time on
// without sleeping.
#pragma once

#include "platform/scheduler/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::scheduler {

using TimePoint = std::chrono::system_clock::time_point;

// Where the timer thread reads the time and how it waits for an instant.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Waits on `cv` (whose mutex `lock` holds) until `deadline` by this clock or a notification;
  // it may return early.
  virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const = 0;
  // `wake` is called whenever the time moves in a way a waiter would not notice; null removes it.
  virtual void set_waker(std::function<void()> wake) { (void)wake; }
};

// The machine's wall clock, looked at again at least every second so that a change of the
// system time is followed.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const override;
};

// Time that moves only when told to: for tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start);
  TimePoint now() const override;
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const override;
  void set_waker(std::function<void()> wake) override;

  void advance(std::chrono::system_clock::duration by);
  void set(TimePoint to);

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
  std::function<void()> wake_;
};

class ThreadScheduler final : public Scheduler {
 public:
  // The pools are made at start(); a null clock is the system clock.
  explicit ThreadScheduler(Executors executors, std::shared_ptr<Clock> clock = nullptr);
  ~ThreadScheduler() override;  // shuts down

  // Thread-safe. A job's first instant is worked out from the clock when it is added. A job
  // whose previous run is still going when it is due again skips that run.
  void add_job(Job job, bool replace_existing = false) override;
  bool remove_job(const std::string& id) override;
  std::vector<std::string> job_ids() const override;
  bool has_job(const std::string& id) const override;

  void start() override;
  // Stops the timer, drops runs waiting for a pool thread and waits for the running ones.
  void shutdown() override;
  bool running() const override;

  const Executors& executors() const override { return executors_; }

  // The next instant of the job, if there is such a job.
  std::optional<TimePoint> next_run_time(const std::string& id) const;

  // Returns once the timer has handled every instant up to the clock's time at the call and no
  // run is waiting or going; for tests on a ManualClock. Needs a started scheduler.
  void wait_until_idle();

 private:
  struct Pool;
  struct Entry {
    Job job;
    TimePoint next;
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
  };

  void timer_loop();
  void fire_due(TimePoint now);  // with mutex_ held
  void run_finished();
  Pool& pool_of(const std::string& name);

  Executors executors_;
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::map<std::string, Entry> jobs_;
  std::vector<std::unique_ptr<Pool>> pools_;
  std::thread timer_;
  bool started_ = false;
  bool stopping_ = false;
  TimePoint handled_until_{};
  std::int64_t active_runs_ = 0;  // queued or running
};

}  // namespace vx::scheduler
