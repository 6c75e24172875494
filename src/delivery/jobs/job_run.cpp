/*
 * Times a single job run and writes its events to telemetry. The constructor records "started" at
 * once, and each ending call reads elapsed_ms and records one event with the same type, id, name
 * and start stamp. failed_with goes through failed and then adds an error record. No state marks a
 * run as ended, so the caller must make exactly one ending call on each path.
 */
#include "delivery/jobs/job_run.h"

#include "app/foundation/failure_text.h"
#include "app/telemetry/telemetry.h"
#include "app/telemetry/time_stamp.h"
#include "platform/py/datetime.h"
#include "platform/py/numbers.h"

#include <functional>
#include <sstream>
#include <thread>

namespace vx::delivery::jobs {

JobRun::JobRun(std::string job_type, std::string job_id, std::string job_name)
    : job_type_(std::move(job_type)),
      job_id_(std::move(job_id)),
      job_name_(std::move(job_name)),
      started_at_(telemetry::utcnow_iso()),
      start_(std::chrono::steady_clock::now()) {
  telemetry::record_job_event(job_type_, job_id_, job_name_, "started", {.started_at = started_at_});
}

double JobRun::elapsed_ms() const {
  // The steady clock keeps the duration right when the wall clock is set during the run.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  // Ties go to the even digit: 0.25 ms gives 0.2, while 1234.56 ms gives 1234.6.
  return py::round_half_even(ms, 1);
}

void JobRun::completed(const Json& message) {
  // Read before the event is built, so the time spent recording is not counted.
  const double ms = elapsed_ms();
  telemetry::record_job_event(job_type_, job_id_, job_name_, "completed",
                              {.started_at = started_at_, .finished_at = telemetry::utcnow_iso(), .duration_ms = ms,
                               .message = message});
}

void JobRun::skipped(const std::string& message) {
  const double ms = elapsed_ms();
  telemetry::record_job_event(job_type_, job_id_, job_name_, "skipped",
                              {.started_at = started_at_, .finished_at = telemetry::utcnow_iso(), .duration_ms = ms,
                               .message = message});
}

void JobRun::failed(const std::string& message) {
  const double ms = elapsed_ms();
  telemetry::record_job_event(job_type_, job_id_, job_name_, "failed",
                              {.started_at = started_at_, .finished_at = telemetry::utcnow_iso(), .duration_ms = ms,
                               .message = message});
}

void JobRun::failed_with(std::exception_ptr error) {
  // One text serves both records, so the failed event and the error record can be matched by it.
  const std::string text = foundation::failure_message(error, "Unknown error");
  failed(text);
  telemetry::record_error("job", text, {.source_name = job_name_, .traceback_text = foundation::failure_trace(error)});
}

std::string local_time_text() { return py::str(py::now_local()); }

std::string thread_number() {
  std::ostringstream out;
  // A std::thread::id has no conversion to a number, so its hash is printed: equal for lines of
  // the same thread, but not the system's thread id.
  out << std::hash<std::thread::id>{}(std::this_thread::get_id());
  return out.str();
}

}  // namespace vx::delivery::jobs
