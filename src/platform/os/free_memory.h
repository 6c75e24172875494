// Memory the allocator keeps after large work handed back to the system.
#pragma once

namespace vx::os {

// Returns the freed memory the process's allocator still holds to the system: jemalloc's dirty
// pages of every arena when the process runs on jemalloc, the C library's free heap tops and
// free pages otherwise. For after work that allocated and freed hundreds of megabytes at once
// (a file taken in, a dataset written), so that the memory held between such jobs does not
// grow with each; cheap enough to call once per job, never per row.
void release_free_memory() noexcept;

// release_free_memory() when the scope of a large job ends, however it ends. Declared first in
// the job, so that the job's own buffers are gone by then.
struct ReleaseFreeMemoryAtEnd {
  ReleaseFreeMemoryAtEnd() = default;
  ReleaseFreeMemoryAtEnd(const ReleaseFreeMemoryAtEnd&) = delete;
  ReleaseFreeMemoryAtEnd& operator=(const ReleaseFreeMemoryAtEnd&) = delete;
  ~ReleaseFreeMemoryAtEnd() { release_free_memory(); }
};

}  // namespace vx::os
