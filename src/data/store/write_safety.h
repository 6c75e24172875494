// What keeps the store whole across stops and crashes: interrupting running rebuilds at a stop
// (their shadow tables dropped, the live tables unchanged) and clearing the shadow tables a
// killed writer left behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vx::store {

// The message a rebuild interrupted by a stop fails with.
inline constexpr const char* kInterruptedByStop = "interrupted by server stop";

// From now on, rebuilds stop before their next chunk and before their swap, failing with
// kInterruptedByStop. Cleared by resume_store_writes (tests; a process stops once).
void interrupt_store_writes();
void resume_store_writes();
bool store_writes_interrupted();
// Throws std::runtime_error(kInterruptedByStop) once writes are interrupted.
void throw_if_store_writes_interrupted();

// Drops every "…__rebuild" table of the store (a writer that died mid-rebuild left it), logging
// "[Startup] Dropped leftover shadow table <name>" for each; the dropped names.
std::vector<std::string> drop_leftover_shadow_tables();

// Drops every table whose name begins with one of `prefixes` (the writers' own naming: "etl_",
// "pg_", ...) and that `recorded` does not claim (asked with the lower-case name), logging
// "[Startup] Dropped unrecorded table <name>" for each: a writer killed between a new table's
// write and its record left it. Call it only where no writer runs yet. The dropped names.
std::vector<std::string> drop_unrecorded_tables(const std::vector<std::string>& prefixes,
                                                const std::function<bool(const std::string&)>& recorded);

}  // namespace vx::store
