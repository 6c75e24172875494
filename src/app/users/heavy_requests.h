// Slots for the endpoints that read data (chart data and previews, grids, pivots, statistics,
// filter values, query-builder runs, file previews): at most VEXORANT_HEAVY_REQUESTS of them at
// once (default: the number of cores) and at most 2 per signed-in user. A request waits up to
// 10 s for a slot, then gets 503 with a translated "busy" text; with a slot, every store
// statement it runs ends after VEXORANT_QUERY_TIMEOUT_S (default 60) with the translated
// "query timed out" text as its error. Sign-in and pages never take a slot.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/web/handlers.h"

namespace vx::users {

struct HeavyLimits {
  std::size_t total = 4;
  std::size_t per_user = 2;
  std::chrono::milliseconds wait{10000};
  std::chrono::milliseconds query_timeout{60000};
};

// The limits from the process's settings.
HeavyLimits heavy_limits_from_environment();

class HeavySlots {
 public:
  explicit HeavySlots(HeavyLimits limits);
  ~HeavySlots();
  HeavySlots(const HeavySlots&) = delete;
  HeavySlots& operator=(const HeavySlots&) = delete;

  // Held while a request works; gives its slot back when it dies.
  class Slot {
   public:
    Slot(HeavySlots* owner, std::string user) : owner_(owner), user_(std::move(user)) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    HeavySlots* owner_;
    std::string user_;
  };

  // A slot for `user` within the wait, else null.
  std::unique_ptr<Slot> acquire(const std::string& user);
  const HeavyLimits& limits() const { return limits_; }
  std::size_t in_use() const;

 private:
  struct State;
  HeavyLimits limits_;
  std::unique_ptr<State> state_;
};

// The process's slots (limits read from the environment on first use).
HeavySlots& heavy_slots();
// Tests and benchmarks: new limits for the process's slots (only while no slot is held).
void reset_heavy_slots(HeavyLimits limits);

// `handler` run inside a slot of the process's slots under the query time limit. The endpoint's
// own error answer (status 500) given after the time limit passed goes out as 504.
web::Handler within_heavy_slot(web::Handler handler);

}  // namespace vx::users
