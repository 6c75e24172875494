// A parallel load a benchmark makes itself: child processes, one per core of half the machine,
// each in a tight loop from start() until stop(), so that the two sides of a comparison can be
// measured on a quiet machine and under load in the same run. The children do nothing but spin
// (no library call after fork, which is safe beside the parent's threads) and die with the parent.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace vx::bench {

// Half the machine's cores, at least one: the load the ratios are measured under.
inline unsigned half_the_cores() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

class CpuLoad {
 public:
  explicit CpuLoad(unsigned workers = half_the_cores()) : workers_(workers) {}
  ~CpuLoad() { stop(); }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

  unsigned workers() const { return workers_; }
  bool running() const { return !children_.empty(); }
  // How many spinning children run now (0 when stopped).
  unsigned processes() const { return static_cast<unsigned>(children_.size()); }

  void start() {
    if (running()) return;
    for (unsigned i = 0; i < workers_; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
    // The children are on their cores before the first measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  void stop() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    children_.clear();
  }

 private:
  unsigned workers_;
  std::vector<pid_t> children_;
};

// The machine's one-minute load average, 0 when it cannot be read.
inline double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace vx::bench
