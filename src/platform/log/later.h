// Log writes done after the answer: made and written on a thread of their own, in the order
// they were given, so that a request does not wait for the log's writes before its answer goes
// out.
#pragma once

#include <functional>

namespace vx::log {

// Runs `write` (a log write: print, a logger's record) on the writing thread, within about a
// tenth of a second; on the calling thread while many writes are waiting already (what waits
// stays small) or when no thread could be started. `write` must own what it reads; what it
// throws is dropped (logging never fails its caller).
void write_later(std::function<void()> write);

// Returns once every write given before the call is done. Also run at exit.
void flush_later();

}  // namespace vx::log
