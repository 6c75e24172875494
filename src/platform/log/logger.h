// Loggers: the root logger with its level and handlers, and named loggers that pass their
// records up to it.
#pragma once

#include "platform/log/handler.h"
#include "platform/log/level.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::log {

class Logger {
 public:
  // A logger whose records go to its own handlers and then, while `propagate` holds, to those of
  // `parent` and its ancestors. Loggers of the application come from root_logger()/get_logger().
  explicit Logger(std::string name, Logger* parent = nullptr);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const noexcept { return name_; }

  // NOTSET (the default for named loggers) takes the level of the nearest ancestor that has one.
  void set_level(Level level) noexcept { level_.store(static_cast<int>(level)); }
  Level level() const noexcept { return static_cast<Level>(level_.load()); }
  Level effective_level() const noexcept;
  bool is_enabled_for(Level level) const noexcept;

  void add_handler(std::shared_ptr<Handler> handler);
  void remove_handler(const std::shared_ptr<Handler>& handler);
  std::vector<std::shared_ptr<Handler>> handlers() const;
  void set_propagate(bool propagate) noexcept { propagate_.store(propagate); }

  // Creates a record stamped now and hands it to the handlers. When no logger on the way up has
  // a handler, records at WARNING and above go as bare messages to the last-resort descriptor.
  void log(Level level, std::string_view message);
  // The same for a record made earlier (a write done after the answer keeps the time it was made).
  void log(Level level, std::string_view message, std::chrono::system_clock::time_point created);
  void debug(std::string_view message) { log(Level::DEBUG, message); }
  void info(std::string_view message) { log(Level::INFO, message); }
  void warning(std::string_view message) { log(Level::WARNING, message); }
  void error(std::string_view message) { log(Level::ERROR, message); }
  void critical(std::string_view message) { log(Level::CRITICAL, message); }

 private:
  std::string name_;
  Logger* parent_;
  std::atomic<int> level_{0};
  std::atomic<bool> propagate_{true};
  mutable std::shared_mutex mutex_;
  std::vector<std::shared_ptr<Handler>> handlers_;
};

// The root logger (name "root", level WARNING until configured, as in Python).
Logger& root_logger();
// The named logger, created on first use as a child of the root; "" gives the root.
Logger& get_logger(std::string_view name);

// Where records go when no handler is found (standard error by default). The console capture
// points it at the saved console so that such records cannot loop back into the capture.
void set_last_resort_fd(int fd) noexcept;

}  // namespace vx::log
