// The recording facade.
#include "app/telemetry/telemetry.h"

#include <cxxabi.h>

#include <atomic>
#include <mutex>

namespace vx::telemetry {

namespace {

std::atomic<std::shared_ptr<const TelemetryStore>>& store_slot() {
  static std::atomic<std::shared_ptr<const TelemetryStore>> slot;
  return slot;
}

// Runs `body` and discards whatever it throws. Thread cancellation still unwinds the caller.
template <class F>
void guarded(F&& body) {
  try {
    body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace

std::shared_ptr<const TelemetryStore> telemetry_store() {
  auto store = store_slot().load(std::memory_order_acquire);
  if (store) return store;
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  store = store_slot().load(std::memory_order_acquire);
  if (!store) {
    store = std::make_shared<const TelemetryStore>(foundation::directories(), foundation::print_sink());
    store_slot().store(store, std::memory_order_release);
  }
  return store;
}

void set_telemetry_store(std::shared_ptr<const TelemetryStore> store) {
  store_slot().store(std::move(store), std::memory_order_release);
}

void init_telemetry() {
  guarded([] {
    auto store = telemetry_store();
    store->init_telemetry_db();
    store->prune_old_data();
  });
}

void record_request(const Json& payload) {
  guarded([&] { telemetry_store()->record_request(payload); });
}

void upsert_active_session(const Json& payload) {
  guarded([&] { telemetry_store()->upsert_active_session(payload); });
}

void record_job_event(const Json& job_type, const Json& job_id, const Json& job_name, const Json& status,
                      const JobEventDetails& details) {
  guarded([&] {
    auto store = telemetry_store();
    Json record = Json::object();
    record["created_at"] = store->utcnow_iso();
    record["job_type"] = job_type;
    record["job_id"] = job_id;
    record["job_name"] = job_name;
    record["status"] = status;
    record["started_at"] = details.started_at;
    record["finished_at"] = details.finished_at;
    record["duration_ms"] = details.duration_ms;
    record["message"] = details.message;
    store->record_job_event(record);
  });
}

void record_error(const Json& source_type, const Json& error_message, const ErrorDetails& details) {
  guarded([&] {
    auto store = telemetry_store();
    Json record = Json::object();
    record["created_at"] = store->utcnow_iso();
    record["source_type"] = source_type;
    record["source_name"] = details.source_name;
    record["user_id"] = details.user_id;
    record["path"] = details.path;
    record["error_message"] = error_message;
    record["traceback_text"] = details.traceback_text;
    store->record_error(record);
  });
}

}  // namespace vx::telemetry
