// The recording facade.
#include "app/telemetry/telemetry.h"

#include "app/telemetry/telemetry_writer.h"

#include <cxxabi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::telemetry {

namespace {

// The store in use, read twice per request by every request thread: a plain pointer to a shared
// pointer that is never freed, so that reading it takes no lock (a shared pointer read would make
// the threads queue for its lock). Replacing it (tests do) keeps the earlier holder.
std::atomic<const std::shared_ptr<const TelemetryStore>*> g_store{nullptr};
std::mutex g_store_setting;

void publish_store(std::shared_ptr<const TelemetryStore> store) {
  static auto* kept = new std::vector<std::unique_ptr<const std::shared_ptr<const TelemetryStore>>>();
  kept->push_back(std::make_unique<const std::shared_ptr<const TelemetryStore>>(std::move(store)));
  g_store.store(kept->back().get(), std::memory_order_release);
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

// Made on first use and never destroyed: records handed over by threads that outlive main() find
// it still there. stop_telemetry() ends its thread at a clean stop.
TelemetryWriter& writer() {
  static TelemetryWriter* w = new TelemetryWriter();
  return *w;
}

void hand_over(TelemetryTable table, Json payload) { writer().submit(telemetry_store(), table, std::move(payload)); }

}  // namespace

std::shared_ptr<const TelemetryStore> telemetry_store() {
  if (const auto* held = g_store.load(std::memory_order_acquire); held && *held) return *held;
  std::lock_guard<std::mutex> lock(g_store_setting);
  if (const auto* held = g_store.load(std::memory_order_acquire); held && *held) return *held;
  auto store = std::make_shared<const TelemetryStore>(foundation::directories(), foundation::print_sink());
  publish_store(store);
  return store;
}

void set_telemetry_store(std::shared_ptr<const TelemetryStore> store) {
  // What was handed over for the previous store goes there first.
  writer().flush();
  std::lock_guard<std::mutex> lock(g_store_setting);
  publish_store(std::move(store));
}

void flush_telemetry() { writer().flush(); }

void stop_telemetry() { writer().stop(); }

std::uint64_t dropped_telemetry_records() { return writer().dropped(); }

void init_telemetry() {
  guarded([] {
    auto store = telemetry_store();
    store->init_telemetry_db();
    store->prune_old_data();
    store->shrink_to_limit();
  });
}

void record_request(Json payload) {
  guarded([&] { hand_over(TelemetryTable::request_logs, std::move(payload)); });
}

void upsert_active_session(Json payload) {
  guarded([&] { hand_over(TelemetryTable::active_sessions, std::move(payload)); });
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
    writer().submit(std::move(store), TelemetryTable::job_runs, std::move(record));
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
    writer().submit(std::move(store), TelemetryTable::error_logs, std::move(record));
  });
}

}  // namespace vx::telemetry
