// A child program run from an argument vector (never through a shell), its standard output and
// standard error joined into one pipe that is read line by line as the lines arrive. The child
// runs in a process group of its own; whatever path the owner leaves by, the child (and anything
// it started in its group) is killed and reaped when the Child object goes, so no zombie stays.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::process {

struct SpawnOptions {
  // argv[0] is the program's path, taken as it is (no search along PATH).
  std::vector<std::string> argv;
  // Working directory of the child; empty keeps the parent's.
  std::string working_dir;
  // Set in the child's environment over the parent's (replacing a value already there).
  std::map<std::string, std::string> environment;
  // A longer line reaches the reader cut to this many bytes; the rest of it is dropped.
  std::size_t max_line_bytes = 1 << 20;
};

class Child {
 public:
  // Starts the child. Throws std::runtime_error "Cannot start <program>: <reason>" when the
  // program cannot be started (missing, not executable, empty path, bad working directory).
  explicit Child(const SpawnOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Calls `on_line` for every line of the joined output until the child closes it; a line ends
  // at LF, CR LF or a lone CR and is passed without its ending (a last line without one too).
  // An exception of `on_line` passes on (the destructor still kills and reaps).
  void read_lines(const std::function<void(std::string_view line)>& on_line);

  // The next line of the joined output (as read_lines cuts it), waiting at most `limit`; nullopt
  // when the limit ran out or the output closed (output_closed() tells which). Not to be mixed
  // with read_lines.
  std::optional<std::string> read_line_within(std::chrono::milliseconds limit);
  bool output_closed() const { return out_fd_ < 0 && pending_.empty(); }

  // Waits for the child to exit, at most `limit`. The exit status (a child ended by a signal
  // gives minus the signal's number), or nullopt when the limit ran out (the child still runs).
  std::optional<int> wait_for(std::chrono::milliseconds limit);

  // Kills the child's process group and reaps the child; its exit status (see wait_for).
  int kill_and_reap();

  bool exited() const { return status_.has_value(); }

 private:
  bool try_reap(bool block);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::size_t max_line_bytes_;
  std::string pending_;     // read_line_within: output read past the last line handed out
  bool pending_cr_ = false;  // its last line ended with a CR (an LF right after belongs to it)
  std::optional<int> status_;
};

}  // namespace vx::process
