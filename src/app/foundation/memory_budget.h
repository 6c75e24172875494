// The memory the requests of the process may hold at once with their results and answers:
// VEXORANT_REQUEST_MEMORY_MB, else a quarter of the machine's memory, at most 4,096 MiB (and at
// least 256). The store's own memory limit defaults to the same figure.
#pragma once

#include <cstdint>

namespace vx::foundation {

std::uint64_t request_memory_budget_mib();

}  // namespace vx::foundation
