// The recording facade: the only road by which the application writes to the operations log.
// Every call writes synchronously on the calling thread and swallows every failure, so that
// recording never breaks a request, a job or start-up; when a call returns, its record has been
// written or dropped.
#pragma once

#include "app/telemetry/telemetry_store.h"

#include <memory>

namespace vx::telemetry {

// The store the facade writes to: by default one on the process-wide configuration directory,
// made on first use.
std::shared_ptr<const TelemetryStore> telemetry_store();
// Points the facade at another store (a test's temporary directory); null goes back to the default.
void set_telemetry_store(std::shared_ptr<const TelemetryStore> store);

// Start-up: creates the schema and, only when that worked, prunes rows past their retention.
void init_telemetry();

// The after-request records, handed to the store as they are.
void record_request(const Json& payload);
void upsert_active_session(const Json& payload);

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
