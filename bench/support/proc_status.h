// A figure of a process's /proc/<pid>/status in MiB ("VmRSS:", "VmHWM:"): what the benches that
// start the built server read of its memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace vx::bench {

inline std::uint64_t status_mib(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size())) / 1024;
  return 0;
}

}  // namespace vx::bench
