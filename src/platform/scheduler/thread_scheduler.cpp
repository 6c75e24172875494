/*
 * Fires jobs at their due times: one timer thread finds what is due and hands each run to the
 * worker threads of the job's pool. The scheduler's mutex guards the jobs, the state flags and the
 * count of unfinished runs; each pool has its own mutex for its queue. Locks nest from the
 * scheduler to a pool or the manual clock, and workers and clock release theirs before calling
 * back. Time comes from a clock object, which can be moved by hand and then wakes the timer.
 */
#include "platform/scheduler/thread_scheduler.h"

#include "platform/log/logger.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <stdexcept>

namespace vx::scheduler {

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

void SystemClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const {
  // Waits at most a second at a time, so a change of the system clock is noticed soon. For a
  // deadline an hour away the timer loop simply comes round each second and works out the wait
  // again.
  const auto steady_limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  const auto left = deadline - std::chrono::system_clock::now();
  if (left <= std::chrono::system_clock::duration::zero()) return;
  cv.wait_until(lock, std::min(steady_limit, std::chrono::steady_clock::now() +
                                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(left)));
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

TimePoint ManualClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void ManualClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const {
  // The caller's lock is held from this check until the wait releases it. The scheduler's waker
  // needs that same lock, so its notification cannot fall in between.
  if (now() >= deadline) return;
  // Woken by advance() through the waker; the time-out only guards against a lost waker.
  cv.wait_for(lock, std::chrono::milliseconds(200));
}

void ManualClock::set_waker(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void ManualClock::advance(std::chrono::system_clock::duration by) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
    // Copied out and called after the clock's mutex is released. The waker locks the scheduler's
    // mutex, while the timer thread holds that one when it asks for the time; calling under the
    // clock's mutex could deadlock.
    wake = wake_;
  }
  if (wake) wake();
}

void ManualClock::set(TimePoint to) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = to;
    wake = wake_;
  }
  if (wake) wake();
}

// A fixed number of threads taking runs from one queue.
struct ThreadScheduler::Pool {
  std::string name;
  int size = 1;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  bool stopping = false;

  void start() {
    for (int i = 0; i < size; ++i) threads.emplace_back([this] { work(); });
  }
  void work() {
    for (;;) {
      std::function<void()> run;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return stopping || !queue.empty(); });
        // Stopping wins over queued work, so a worker leaves without starting another run.
        if (stopping) return;
        run = std::move(queue.front());
        queue.pop_front();
      }
      // Runs without the pool's mutex, so other workers can take runs meanwhile and the run itself
      // may lock the scheduler.
      run();
    }
  }
  void submit(std::function<void()> run) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(run));
    }
    ready.notify_one();
  }
  // Drops what waits, then joins the threads once their runs are over; how many were dropped.
  std::size_t stop() {
    std::size_t dropped = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      // Runs still queued never reach run_finished(), so shutdown() needs their number to correct
      // its count.
      dropped = queue.size();
      queue.clear();
    }
    ready.notify_all();
    for (auto& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
    return dropped;
  }
};

// Without a clock the system's is used. Pools are only described here; their threads begin in
// start().
ThreadScheduler::ThreadScheduler(Executors executors, std::shared_ptr<Clock> clock)
    : executors_(std::move(executors)), clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {
  for (const ExecutorSpec& spec : executors_) {
    if (spec.max_workers < 1) throw std::invalid_argument("The pool " + spec.name + " needs at least one thread");
    auto pool = std::make_unique<Pool>();
    pool->name = spec.name;
    pool->size = spec.max_workers;
    pools_.push_back(std::move(pool));
  }
}

ThreadScheduler::~ThreadScheduler() { shutdown(); }

ThreadScheduler::Pool& ThreadScheduler::pool_of(const std::string& name) {
  for (auto& p : pools_)
    if (p->name == name) return *p;
  throw std::invalid_argument("Unknown executor: " + name);
}

void ThreadScheduler::add_job(Job job, bool replace_existing) {
  // Called for its exception: an unknown executor is refused here instead of failing later in the
  // timer thread.
  pool_of(job.executor);
  if (!job.func) throw std::invalid_argument("The job " + job.id + " has no function");
  if (job.trigger.kind == Trigger::Kind::Interval && job.trigger.interval.count() <= 0)
    throw std::invalid_argument("The interval of a trigger must be positive");
  const TimePoint now = clock_->now();
  Entry entry;
  // An interval job first fires one full interval after it is added: added at 12:00:00 with 60 s,
  // it is due at 12:01:00.
  entry.next = job.trigger.kind == Trigger::Kind::Interval
                   ? now + std::chrono::duration_cast<std::chrono::system_clock::duration>(job.trigger.interval)
                   : next_fire_after(job.trigger, now, now);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = jobs_.find(job.id);
    if (it != jobs_.end() && !replace_existing)
      throw std::invalid_argument("A job with the id " + job.id + " exists already");
    // Copied first, because the job that holds the id is moved into the entry next.
    const std::string id = job.id;
    entry.job = std::move(job);
    jobs_.insert_or_assign(id, std::move(entry));
  }
  // The timer may be sleeping towards a later time than the new job's.
  wake_.notify_all();
}

bool ThreadScheduler::remove_job(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.erase(id) > 0;
}

std::vector<std::string> ThreadScheduler::job_ids() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(jobs_.size());
  for (const auto& [id, entry] : jobs_) ids.push_back(id);
  return ids;
}

bool ThreadScheduler::has_job(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.count(id) > 0;
}

std::optional<TimePoint> ThreadScheduler::next_run_time(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.next;
}

void ThreadScheduler::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) throw std::logic_error("The scheduler is already running");
  started_ = true;
  stopping_ = false;
  for (auto& p : pools_) p->start();
  clock_->set_waker([this] {
    std::lock_guard<std::mutex> l(mutex_);
    wake_.notify_all();
  });
  // The new thread blocks on the mutex held here until start() returns.
  timer_ = std::thread([this] { timer_loop(); });
}

void ThreadScheduler::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || stopping_) return;
    stopping_ = true;
  }
  // The waker captures this scheduler, and the clock is shared and may live longer.
  clock_->set_waker(nullptr);
  wake_.notify_all();
  // The timer ends before the pools, so no run is submitted to a stopped pool. The mutex is not
  // held while joining, as both the timer and finishing runs need it.
  if (timer_.joinable()) timer_.join();
  std::size_t dropped = 0;
  for (auto& p : pools_) dropped += p->stop();
  std::lock_guard<std::mutex> lock(mutex_);
  // With 5 unfinished runs of which 3 were still queued, the 2 running ones count themselves off
  // and this removes the other 3.
  active_runs_ -= static_cast<std::int64_t>(dropped);
  idle_.notify_all();
}

bool ThreadScheduler::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ && !stopping_;
}

void ThreadScheduler::wait_until_idle() {
  const TimePoint target = clock_->now();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) throw std::logic_error("The scheduler is not running");
  wake_.notify_all();
  // A zero count is not enough, since the timer may not have seen the current time yet. After a
  // manual clock moves from 12:00 to 12:05, this waits for a pass at 12:05 and then for the runs
  // it started.
  idle_.wait(lock, [&] { return stopping_ || (handled_until_ >= target && active_runs_ == 0); });
}

void ThreadScheduler::timer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const TimePoint now = clock_->now();
    fire_due(now);
    handled_until_ = now;
    if (active_runs_ == 0) idle_.notify_all();
    TimePoint next = TimePoint::max();
    for (const auto& [id, entry] : jobs_) next = std::min(next, entry.next);
    // With no jobs there is no due time; add_job() and shutdown() cut the long wait short.
    if (next == TimePoint::max()) next = now + std::chrono::hours(24);
    clock_->wait_until(wake_, lock, next);
  }
}

// Expects the scheduler's mutex to be held by the caller.
void ThreadScheduler::fire_due(TimePoint now) {
  for (auto& [id, entry] : jobs_) {
    if (entry.next > now) continue;
    const TimePoint scheduled = entry.next;
    // Moved on before the busy check, so a skipped run is not retried at once. A 60 s job due at
    // 12:00:00 but seen at 12:03:30 runs once and is next due at 12:04:00.
    entry.next = next_fire_after(entry.job.trigger, scheduled, now);
    // Set from submission to the end of the run, so a run still waiting in the queue also causes
    // the skip.
    if (entry.busy->exchange(true)) {
      log::root_logger().warning("Run of job \"" + id + "\" skipped: its previous run is still going");
      continue;
    }
    ++active_runs_;
    // The run works on its own copy, so the job can be removed or replaced while it is going.
    std::function<void()> func = entry.job.func;
    auto busy = entry.busy;
    const std::string job_id = id;
    pool_of(entry.job.executor).submit([this, func = std::move(func), busy, job_id] {
      // An exception leaving the worker's thread function would terminate the whole program.
      try {
        func();
      } catch (const std::exception& e) {
        log::root_logger().error("Job \"" + job_id + "\" raised an exception: " + e.what());
      } catch (...) {
        log::root_logger().error("Job \"" + job_id + "\" raised an exception");
      }
      // Cleared before the run is counted off; otherwise a caller released by wait_until_idle()
      // could advance the clock and see the next run skipped.
      busy->store(false);
      run_finished();
    });
  }
}

void ThreadScheduler::run_finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  --active_runs_;
  if (active_runs_ == 0) idle_.notify_all();
}

}  // namespace vx::scheduler
