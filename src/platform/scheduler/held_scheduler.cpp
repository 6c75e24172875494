// The stand-in scheduler: keeps jobs, runs none.
#include "platform/scheduler/scheduler.h"

#include <algorithm>
#include <stdexcept>

namespace vx::scheduler {

// Keeps a list of jobs under a mutex and never calls their functions. Adding a job checks its
// executor against the list given here, then searches by id, so ids stay unique; starting and
// stopping change a flag that has no effect on the jobs.
HeldScheduler::HeldScheduler(Executors executors) : executors_(std::move(executors)) {}

void HeldScheduler::add_job(Job job, bool replace_existing) {
  // Checked without the lock, since the methods here leave executors_ unchanged after
  // construction.
  if (!std::any_of(executors_.begin(), executors_.end(), [&](const ExecutorSpec& e) { return e.name == job.executor; }))
    throw std::invalid_argument("Unknown executor: " + job.executor);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == job.id; });
  if (it == jobs_.end()) {
    jobs_.push_back(std::move(job));
  } else if (replace_existing) {
    *it = std::move(job);
  } else {
    // The existing job stays as it was when this throws.
    throw std::invalid_argument("A job with the id " + job.id + " exists already");
  }
}

bool HeldScheduler::remove_job(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; });
  if (it == jobs_.end()) return false;
  jobs_.erase(it);
  return true;
}

std::vector<std::string> HeldScheduler::job_ids() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(jobs_.size());
  for (const Job& j : jobs_) ids.push_back(j.id);
  return ids;
}

bool HeldScheduler::has_job(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == id; });
}

// Jobs may be added before or after this call.
void HeldScheduler::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) throw std::logic_error("The scheduler is already running");
  running_ = true;
}

// Harmless when not running, and start() is accepted again afterwards.
void HeldScheduler::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
}

bool HeldScheduler::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

}  // namespace vx::scheduler
