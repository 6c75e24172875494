// One process-wide mutex per name.
#include "platform/os/named_mutex.h"

#include <memory>
#include <unordered_map>

namespace vx::os {

std::mutex& named_mutex(const std::string& name) {
  static std::mutex registry_lock;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> registry;
  std::lock_guard<std::mutex> guard(registry_lock);
  auto& slot = registry[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace vx::os
