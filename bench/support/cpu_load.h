// A parallel load made by the benchmark itself: child processes that each keep one core busy
// for as long as the object lives, so that a ratio can be measured under load as well as quiet.
// The children are forked before they do anything but spin, so that the threads of the parent
// (DuckDB's among them) are not copied into any work.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::bench {

// Half the machine's cores, at least one: the load the ratios are measured under.
inline unsigned half_the_cores() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

class CpuLoad {
 public:
  explicit CpuLoad(unsigned processes) {
    for (unsigned i = 0; i < processes; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;
  ~CpuLoad() {
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }
  unsigned processes() const { return static_cast<unsigned>(children_.size()); }

 private:
  std::vector<pid_t> children_;
};

// The one-minute load average of the machine (0 when unreadable).
inline double load_average() {
  double l = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = 0;
    std::fclose(f);
  }
  return l;
}

}  // namespace vx::bench
