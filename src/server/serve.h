// Serving HTTP until the process is told to stop (SIGINT or SIGTERM).
#pragma once

#include "data/tasks/task_registry.h"

#include "app/server/settings.h"
#include "platform/web/app.h"

#include <chrono>
#include <optional>
#include <string>

namespace vx::server {

// The listening port from PORT: 5000 when unset; otherwise Python's int() of the text, which
// throws py::ValueError for a text that is not an integer. A number outside 0..65535 throws
// std::out_of_range.
int port_from(const std::optional<std::string>& port_setting);

// Listens on host:port, one thread per connection, until SIGINT or SIGTERM arrives; then stops
// accepting, lets the requests under way finish and their answers be written, and the running
// background tasks end (one wait for both, VEXORANT_STOP_WAIT_S); a request still running when it
// runs out is answered 503. Returns false when request handlers still run then: the process must
// end without taking the application down under them. Throws std::runtime_error when the port
// cannot be bound. Before listening, the tasks that ended at the last stop are registered again
// (stopped_tasks.h). The connection cap per client address comes from `settings`.
// The last step of a stop: work no stop waits for (health-check suites, tasks::EndedAtStop) is
// ended at once; the other running background tasks (dataset builds and refreshes, store
// maintenance) get `wait` to finish (VEXORANT_STOP_WAIT_S, default 60 s); then the store's
// rebuilds are interrupted (their shadow tables dropped, the live tables unchanged) and every
// task still pending or running, and every task ended at once, is ended "failed" with
// "interrupted by server stop" and logged. Every task that finished since `stop_began` (a mark of
// tasks::finish_mark taken when the stop began; by default now) is kept for the next start with
// its outcome: those the stop ended, and those that completed or failed while it waited.
void finish_background_work(std::chrono::milliseconds wait, std::uint64_t stop_began = tasks::finish_mark());

bool serve_until_stopped(const web::App& app, const std::string& host, int port, const ServerSettings& settings);

}  // namespace vx::server
