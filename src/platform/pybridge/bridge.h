// Python, where the system runs administrators' Python code: "python" transformation steps and
// dataset plug-ins. Every call starts a fresh python3 child (Debian's interpreter, with pandas
// and numpy), hands it one request and a frame in a typed columnar form (int64, float64, bool and
// datetime columns as raw buffers, text columns as their texts joined by NUL with a missing-value
// mask, every other column as a JSON list; missing values kept), and
// reads its answer the same way. The child runs under a wall-clock limit and an address-space
// limit; when either stops it, or the interpreter cannot be started, the call fails with a clear
// reason. Nothing of the child survives the call.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx::pybridge {

using vx::json::Json;

// An ordinary failure: the interpreter's own message for errors of the Python code, or the
// reason the child could not do its work.
class PythonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Python code asked the interpreter to end (SystemExit, KeyboardInterrupt). It ends only the
// child; the caller's request or task ends with it, unwrapped.
class InterpreterExit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Limits {
  std::string interpreter = "/usr/bin/python3";
  std::chrono::seconds wall_clock{600};
  std::size_t memory_mb = 4096;  // address space of the child; 0 = none
  // Children running at once in the process; further calls wait for a turn.
  std::size_t max_children = std::max(2u, std::thread::hardware_concurrency() / 2);
};

// VEXORANT_PYTHON (interpreter path), VEXORANT_PYTHON_TIMEOUT_S, VEXORANT_PYTHON_MEMORY_MB and
// VEXORANT_PYTHON_CHILDREN, read on every call; unset or unreadable values keep the defaults above.
Limits default_limits();

// Runs `code` with `df` bound to a copy of the frame and pandas and numpy as `pd` and `np`.
// The frame the program leaves in `df` comes back; nullopt when `df` no longer holds a data
// frame (deleted, or bound to something else).
std::optional<frame::Frame> run_python_step(const frame::Frame& df, const std::string& code,
                                            const Limits& limits = default_limits());

// One plug-in code file to load: its id and its full path.
struct PluginFile {
  std::string id;
  std::string path;
};

// What loading one plug-in file gave: `loaded` false with `error` when its code failed;
// otherwise `class_attrs` null when the file defines no plug-in class, else an object with
// "class_name" and those of name, description, version, author and params the class has.
struct LoadedPlugin {
  std::string id;
  bool loaded = false;
  std::string error;
  Json class_attrs = nullptr;
};

// Loads every file afresh in one child (their top-level code runs), in the given order. The
// base directory is appended to the child's module search path; `BasePlugin` is importable
// from app.utils.plugin_manager.
std::vector<LoadedPlugin> load_plugins(const std::vector<PluginFile>& files, const std::string& base_dir,
                                       const Limits& limits = default_limits());

// Loads the files as load_plugins does and runs the plug-in `plugin_id` (an instance of its
// class, run(df, params)). Fails with "Plugin <id> not found" when no loaded file of that id
// defines a plug-in class, and when the result is not a data frame.
frame::Frame run_plugin(const std::vector<PluginFile>& files, const std::string& base_dir,
                        const std::string& plugin_id, const frame::Frame& df, const Json& params,
                        const Limits& limits = default_limits());

}  // namespace vx::pybridge
