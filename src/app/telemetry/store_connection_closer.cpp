// Closing the request thread's analytical-store connection.
#include "app/telemetry/store_connection_closer.h"

#include <cxxabi.h>

#include <atomic>
#include <memory>

namespace vx::telemetry {

namespace {
std::atomic<std::shared_ptr<const std::function<void()>>>& closer_slot() {
  static std::atomic<std::shared_ptr<const std::function<void()>>> slot;
  return slot;
}
}  // namespace

void set_store_connection_closer(std::function<void()> closer) {
  closer_slot().store(closer ? std::make_shared<const std::function<void()>>(std::move(closer)) : nullptr);
}

void teardown_close_duckdb(std::exception_ptr) {
  try {
    if (auto closer = closer_slot().load()) (*closer)();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace vx::telemetry
