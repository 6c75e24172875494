// Background job scheduling: jobs with interval, daily or weekly triggers that run on named thread
// pools. The interface is what the rest of the program programs against; ThreadScheduler
// (thread_scheduler.h) fires the triggers, HeldScheduler keeps jobs without running them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::scheduler {

// A named thread pool jobs can be sent to.
struct ExecutorSpec {
  std::string name;
  int max_workers = 1;
};
using Executors = std::vector<ExecutorSpec>;

// When a job fires. Times are the machine's local time.
struct Trigger {
  enum class Kind { Interval, Daily, Weekly };
  Kind kind = Kind::Interval;
  std::chrono::seconds interval{0};  // Interval
  int hour = 0;                      // Daily and Weekly
  int minute = 0;
  int day_of_week = 0;               // Weekly: 0 = Monday ... 6 = Sunday

  static Trigger every(std::chrono::seconds interval);
  static Trigger daily(int hour, int minute);
  static Trigger weekly(int day_of_week, int hour, int minute);
};

// The first firing instant of `trigger` after `now`. An interval trigger keeps the phase of
// `scheduled` (its previous or first instant): scheduled + k × interval; instants the clock
// passed over are skipped, not made up. Daily and weekly triggers take the next local
// wall-clock time of their hour and minute, so they keep it across a change of summer time.
std::chrono::system_clock::time_point next_fire_after(const Trigger& trigger,
                                                      std::chrono::system_clock::time_point scheduled,
                                                      std::chrono::system_clock::time_point now);

struct Job {
  std::string id;
  std::string name;
  std::function<void()> func;
  Trigger trigger;
  std::string executor = "default";
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Adds a job; with `replace_existing` a job of the same id is replaced, otherwise a second job
  // of an id that exists throws std::invalid_argument. An unknown executor throws too.
  virtual void add_job(Job job, bool replace_existing = false) = 0;
  // Removes the job of that id; false when there is none.
  virtual bool remove_job(const std::string& id) = 0;
  virtual std::vector<std::string> job_ids() const = 0;
  virtual bool has_job(const std::string& id) const = 0;

  // Starts firing triggers; a second start throws std::logic_error.
  virtual void start() = 0;
  // Stops firing triggers and waits for running jobs. Idempotent.
  virtual void shutdown() = 0;
  virtual bool running() const = 0;

  virtual const Executors& executors() const = 0;
};

// Keeps the jobs it is given and never runs any of them: start() only marks it running. It holds
// the place of the real scheduler so that start-up and the job registration code can be written
// against the interface now.
class HeldScheduler final : public Scheduler {
 public:
  explicit HeldScheduler(Executors executors);

  void add_job(Job job, bool replace_existing = false) override;
  bool remove_job(const std::string& id) override;
  std::vector<std::string> job_ids() const override;
  bool has_job(const std::string& id) const override;

  void start() override;
  void shutdown() override;
  bool running() const override;

  const Executors& executors() const override { return executors_; }

 private:
  Executors executors_;
  mutable std::mutex mutex_;
  std::vector<Job> jobs_;
  bool running_ = false;
};

}  // namespace vx::scheduler
