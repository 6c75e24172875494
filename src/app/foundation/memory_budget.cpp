// The request memory budget.
#include "app/foundation/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/os/files.h"

namespace vx::foundation {

std::uint64_t request_memory_budget_mib() {
  if (const auto text = os::getenv("VEXORANT_REQUEST_MEMORY_MB")) {
    std::uint64_t mib = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), mib);
    if (ec == std::errc() && end == text->data() + text->size() && mib > 0) return mib;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 1024;
  const std::uint64_t quarter = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4 >> 20;
  return std::clamp<std::uint64_t>(quarter, 256, 4096);
}

}  // namespace vx::foundation
