// Connection slots per address and the in-memory body budget.
#include "platform/web/connection_limits.h"

namespace vx::web {

std::optional<AddressConnections::Slot> AddressConnections::try_acquire(const std::string& address, std::size_t cap) {
  std::lock_guard lock(mutex_);
  std::size_t& n = counts_[address];
  if (n >= cap) {
    // The lookup above inserted a zero entry; with a cap of 0 it would otherwise stay behind for
    // each refused address.
    if (n == 0) counts_.erase(address);
    return std::nullopt;
  }
  ++n;
  return Slot(this, address);
}

std::size_t AddressConnections::open(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(address);
  return it == counts_.end() ? 0 : it->second;
}

void AddressConnections::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(address);
  if (it == counts_.end()) return;
  // Dropping the entry at zero keeps the map to addresses with open connections.
  if (--it->second == 0) counts_.erase(it);
}

bool BodyBudget::take(std::uint64_t bytes) {
  std::uint64_t current = used_.load();
  do {
    // Subtracting from the capacity avoids a sum that could wrap: with capacity 100 and 90 used,
    // 20 more fails as 90 > 80.
    if (bytes > capacity_ || current > capacity_ - bytes) return false;
  } while (!used_.compare_exchange_weak(current, current + bytes));
  return true;
}

}  // namespace vx::web
