// Loggers: the root logger with its level and handlers, and named loggers that pass their
// records up to it.
#include "platform/log/logger.h"

#include "platform/log/record.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include <unistd.h>

namespace vx::log {

namespace {

// Decides whether a record is logged and which handlers receive it. The level check uses the
// logger that was called; on the walk up through the parents each logger adds its handlers, but
// the parents' own levels are not consulted again. Named loggers sit directly under the root in
// one locked registry that only grows, so the references it hands out stay valid.
std::atomic<int> last_resort_fd{STDERR_FILENO};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: threads may log during exit
  return *r;
}

}  // namespace

Logger::Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

Level Logger::effective_level() const noexcept {
  for (const Logger* l = this; l; l = l->parent_) {
    // Zero means unset: a named logger at 0 under a root at 20 yields 20.
    int v = l->level_.load();
    if (v != 0) return static_cast<Level>(v);
  }
  return Level::NOTSET;
}

bool Logger::is_enabled_for(Level level) const noexcept {
  return static_cast<int>(level) >= static_cast<int>(effective_level());
}

void Logger::add_handler(std::shared_ptr<Handler> handler) {
  std::unique_lock lock(mutex_);
  // Handlers compare by pointer, so adding the same one twice still writes each record once.
  if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end())
    handlers_.push_back(std::move(handler));
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
  std::unique_lock lock(mutex_);
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
}

std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
  std::shared_lock lock(mutex_);
  return handlers_;
}

void Logger::log(Level level, std::string_view message) {
  if (!is_enabled_for(level)) return;
  log(level, message, std::chrono::system_clock::now());
}

void Logger::log(Level level, std::string_view message, std::chrono::system_clock::time_point created) {
  if (!is_enabled_for(level)) return;
  Record record{name_, level, message, created};
  bool handled = false;
  for (Logger* l = this; l; l = l->propagate_.load() ? l->parent_ : nullptr) {
    // The shared lock is held while the handlers run: other threads can log meanwhile, but a
    // handler must not add or remove handlers on this logger.
    std::shared_lock lock(l->mutex_);
    for (const auto& h : l->handlers_) {
      handled = true;
      h->handle(record);
    }
  }
  // Without a handler, records below WARNING vanish here.
  if (!handled && static_cast<int>(level) >= static_cast<int>(Level::WARNING)) {
    std::string line(message);
    line.push_back('\n');
    try {
      write_all(last_resort_fd.load(), line);
    } catch (...) {
    }
  }
}

Logger& root_logger() {
  static Logger* root = [] {
    auto* l = new Logger("root");
    l->set_level(Level::WARNING);
    return l;
  }();
  return *root;
}

Logger& get_logger(std::string_view name) {
  if (name.empty()) return root_logger();
  Registry& r = registry();
  // One lock spans lookup and insertion, so two threads asking for a new name get the same logger.
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(name);
  if (it == r.loggers.end())
    it = r.loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name), &root_logger())).first;
  return *it->second;
}

void set_last_resort_fd(int fd) noexcept { last_resort_fd.store(fd); }

}  // namespace vx::log
