// The recording facade: the only road by which the application writes to the operations log.
// The record calls hand their record to the one writer (telemetry_writer.h) and return without
// waiting for the database; every failure is swallowed, so that recording never breaks a
// request, a job or start-up. flush_telemetry() waits until what was handed over is written;
// stop_telemetry() does so at a clean stop of the process.
#pragma once

#include "app/telemetry/telemetry_store.h"

#include <cstdint>
#include <memory>

namespace vx::telemetry {

// The store the facade writes to: by default one on the process-wide configuration directory,
// made on first use.
std::shared_ptr<const TelemetryStore> telemetry_store();
// Points the facade at another store (a test's temporary directory); null goes back to the default.
// Records already handed over are written to the previous store first.
void set_telemetry_store(std::shared_ptr<const TelemetryStore> store);

// Returns once every record handed over before the call has been written (or has failed).
void flush_telemetry();
// Writes what waits and ends the writer; the process's clean stop calls it last. Records handed
// over afterwards are dropped.
void stop_telemetry();
// Records dropped because the writer's queue was full.
std::uint64_t dropped_telemetry_records();

// Start-up: creates the schema and, only when that worked, prunes rows past their retention,
// then by size, and compacts a file still over its size limit.
void init_telemetry();

// The after-request records, handed to the writer as they are.
void record_request(Json payload);
void upsert_active_session(Json payload);

// The optional arguments of record_job_event, named at the call site:
// record_job_event("etl", id, name, "completed", {.finished_at = ..., .duration_ms = ...}).
struct JobEventDetails {
  Json started_at = nullptr;
  Json finished_at = nullptr;
  Json duration_ms = nullptr;
  Json message = "";
};
void record_job_event(const Json& job_type, const Json& job_id, const Json& job_name, const Json& status,
                      const JobEventDetails& details = {});

// The optional arguments of record_error; note that the message is the second argument.
struct ErrorDetails {
  Json source_name = "";
  Json user_id = "";
  Json path = "";
  Json traceback_text = "";
};
void record_error(const Json& source_type, const Json& error_message, const ErrorDetails& details = {});

}  // namespace vx::telemetry
