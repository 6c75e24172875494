// The loaders of other areas' stores, as handed over at start-up.
#include "app/users/area_loaders.h"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace vx::users {
namespace {

struct Slot {
  std::mutex lock;
  std::optional<AreaLoaders> loaders;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void set_area_loaders(AreaLoaders loaders) {
  Slot& s = slot();
  std::lock_guard guard(s.lock);
  s.loaders = std::move(loaders);
}

AreaLoaders area_loaders() {
  Slot& s = slot();
  std::lock_guard guard(s.lock);
  if (!s.loaders) throw std::logic_error("the users area has not been given the other areas' loaders");
  return *s.loaders;
}

}  // namespace vx::users
