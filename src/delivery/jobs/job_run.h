// One run of a job as the operations log records it: "started" when made, then "completed" or
// "failed" with the same start stamp, the end stamp and the elapsed milliseconds to a tenth,
// measured on a monotonic clock (the stamps are wall-clock UTC).
#pragma once

#include "platform/json/json.h"

#include <chrono>
#include <exception>
#include <string>

namespace vx::delivery::jobs {

using vx::json::Json;

class JobRun {
 public:
  JobRun(std::string job_type, std::string job_id, std::string job_name);

  // Milliseconds since the start, rounded to one decimal place.
  double elapsed_ms() const;
  void completed(const Json& message = "");
  // Ended without doing its work on purpose (mail in test mode): "skipped" with the reason, so
  // that the log never reads as if the work was delivered.
  void skipped(const std::string& message);
  void failed(const std::string& message);
  // "failed" with the error's text, and an error record (source type "job", this job's name)
  // with the trace.
  void failed_with(std::exception_ptr error);

  const std::string& started_at() const { return started_at_; }

 private:
  std::string job_type_, job_id_, job_name_;
  std::string started_at_;
  std::chrono::steady_clock::time_point start_;
};

// "YYYY-MM-DD HH:MM:SS.ffffff" of the local time now (no fraction when it is zero).
std::string local_time_text();

// The running thread's number, for the runs' start lines.
std::string thread_number();

}  // namespace vx::delivery::jobs
