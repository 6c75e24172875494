// The memory the requests of the process may hold at once with their results and answers:
// VEXORANT_REQUEST_MEMORY_MB, else a quarter of the machine's memory, at most 4,096 MiB (and at
// least 256). The engines' own memory is part of it: the store's memory limit, and the bounds of
// a playground question's engine, are fractions of the budget sized so that what one account's
// slots hold together, the store's memory included, stays within kAccountMemoryMib.
#pragma once

#include <cstdint>

namespace vx::foundation {

std::uint64_t request_memory_budget_mib();

// What one account may hold at once with all its heavy slots, the store's memory included.
inline constexpr std::uint64_t kAccountMemoryMib = 1024;

// The store's memory limit: VEXORANT_STORE_MEMORY_MB, else a quarter of the budget and at most
// three eighths of an account's memory (384 MiB): what one account's burst of text-heavy
// group-bys makes the engine hold, its cached table blocks included, stays a few hundred
// megabytes; beyond it the engine spills. Statements that run out of it while others hold part of it
// wait for those and run again (sql::duckdb), so that a busy store makes them slower, not refused.
std::uint64_t store_memory_limit_mib();
// What the store may spill to DataSet/temp beyond its memory: four times its memory limit.
std::uint64_t store_spill_limit_mib();

// One playground question's engine, a process of its own: the memory it may take in all (half
// the store's memory limit, at least 128 MiB), and what it may spill (the store's memory limit).
std::uint64_t question_memory_limit_mib();
std::uint64_t question_spill_limit_mib();

}  // namespace vx::foundation
