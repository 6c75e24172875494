// The request memory budget and the engines' bounds within it.
#include "app/foundation/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/os/files.h"

namespace vx::foundation {

namespace {

// Derives the memory bounds from one figure, the request budget: the store's limit is a share of
// it, and the spill and question limits follow from the store's. The environment is read on each
// call, and a valid value replaces the computed one without clamping.
std::optional<std::uint64_t> positive_mib(const char* name) {
  if (const auto text = os::getenv(name)) {
    std::uint64_t mib = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), mib);
    // The number must fill the whole text: "512MB" counts as unset, like 0 or an overflow.
    if (ec == std::errc() && end == text->data() + text->size() && mib > 0) return mib;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t request_memory_budget_mib() {
  if (const auto mib = positive_mib("VEXORANT_REQUEST_MEMORY_MB")) return *mib;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 1024;
  // The shift comes last and turns bytes into MiB: 8 GiB gives 2048.
  const std::uint64_t quarter = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4 >> 20;
  return std::clamp<std::uint64_t>(quarter, 256, 4096);
}

std::uint64_t store_memory_limit_mib() {
  if (const auto mib = positive_mib("VEXORANT_STORE_MEMORY_MB")) return *mib;
  // A budget of 4096 gives min(1024, 384) = 384; a budget set to 100 gives 25, raised to 64.
  return std::max<std::uint64_t>(64, std::min(request_memory_budget_mib() / 4, kAccountMemoryMib * 3 / 8));
}

std::uint64_t store_spill_limit_mib() { return 4 * store_memory_limit_mib(); }

std::uint64_t question_memory_limit_mib() { return std::max<std::uint64_t>(128, store_memory_limit_mib() / 2); }

std::uint64_t question_spill_limit_mib() { return store_memory_limit_mib(); }

}  // namespace vx::foundation
