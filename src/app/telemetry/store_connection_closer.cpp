// Closing the request thread's analytical-store connection.
#include "app/telemetry/store_connection_closer.h"

#include <cxxabi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::telemetry {

namespace {
// Read at the end of every request by every request thread, set at start-up (and by tests): a
// plain pointer read, where a shared pointer read would make the threads queue for its lock. A
// replaced closer is kept, as a request may still be running it.
std::atomic<const std::function<void()>*> g_closer{nullptr};
}  // namespace

void set_store_connection_closer(std::function<void()> closer) {
  static std::mutex setting;
  static auto* kept = new std::vector<std::unique_ptr<const std::function<void()>>>();
  std::lock_guard<std::mutex> lock(setting);
  const std::function<void()>* now = nullptr;
  if (closer) {
    kept->push_back(std::make_unique<const std::function<void()>>(std::move(closer)));
    now = kept->back().get();
  }
  g_closer.store(now, std::memory_order_release);
}

void teardown_close_duckdb(std::exception_ptr) {
  try {
    if (const auto* closer = g_closer.load(std::memory_order_acquire)) (*closer)();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace vx::telemetry
