// Closing the request thread's analytical-store connection at the end of every request, so that
// no request thread keeps one open between requests (those make dataset writes meet lock
// conflicts). The store installs its closer at start-up.
#pragma once

#include <exception>
#include <functional>

namespace vx::telemetry {

// The function that closes and forgets the calling thread's store connection; empty: nothing to
// close.
void set_store_connection_closer(std::function<void()> closer);

// The teardown hook: calls the closer; `error` is not used and any failure is ignored.
void teardown_close_duckdb(std::exception_ptr error = nullptr);

}  // namespace vx::telemetry
