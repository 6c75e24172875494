// Slots for the requests that read datasets or run statements (pages that show charts or rows,
// chart data and previews, grids, pivots, statistics, filter values, dataset previews, query
// runs, reports and AI answers): at most VEXORANT_HEAVY_REQUESTS of them at once (default: half
// the cores, at least 2) and at most 2 per signed-in user. A request waits up to 10 s for a
// slot, then gets 503 with a translated "busy" text; with a slot, every store statement it runs
// ends after VEXORANT_QUERY_TIMEOUT_S (default 60) with the translated "query timed out" text as
// its error, and what it reads and answers counts against its share of the request memory budget
// (app/foundation/memory_budget.h divided by the slots): a request that would pass it stops
// reading and gets 413 with a translated text naming the limit. Sign-in and the pages that read
// no dataset never take a slot.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/web/handlers.h"

namespace vx::users {

struct HeavyLimits {
  std::size_t total = 4;
  std::size_t per_user = 2;
  std::chrono::milliseconds wait{10000};
  std::chrono::milliseconds query_timeout{60000};
  // What the slots' requests may hold together; 0: no bound.
  std::uint64_t memory_budget_bytes = 0;

  // One slot's share of the budget (0: no bound).
  std::uint64_t share_bytes() const { return total > 0 ? memory_budget_bytes / total : 0; }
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

// How a request that gets no slot, or passes its share, is answered.
enum class HeavyAnswer { json, page };

// `handler` run inside a slot of the process's slots under the query time limit and the slot's
// share of the memory budget. The endpoint's own error answer (status 500) given after the time
// limit passed goes out as 504; any answer of a request that passed its share, or an answer text
// that would pass it, goes out as 413, and so does the endpoint's error answer after one of its
// reads stopped at its own bound (sql::refuse_result). Pages get these answers as HTML, others as JSON
// {"error", "success": false, "message"}.
web::Handler within_heavy_slot(web::Handler handler, HeavyAnswer answer = HeavyAnswer::json);

}  // namespace vx::users
