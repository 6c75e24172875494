#include "platform/os/free_memory.h"

#include <cstddef>

#include <malloc.h>

// jemalloc's control entry, present only when the process is linked with it (the server is).
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace vx::os {

void release_free_memory() noexcept {
  if (mallctl != nullptr) {
    // "arena.<MALLCTL_ARENAS_ALL>.purge": every arena's unused dirty pages go back at once,
    // rather than over the decay time, during which the next job's pages come on top.
    (void)mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
  (void)::malloc_trim(0);
}

}  // namespace vx::os
