// Slots for the requests that read datasets or run statements (pages that show charts or rows,
// chart data and previews, grids, pivots, statistics, filter values, dataset previews, query
// runs, reports and AI answers): at most VEXORANT_HEAVY_REQUESTS of them at once (default: half
// the cores, at least 2) and at most 2 per signed-in user. A request waits up to 10 s for a
// slot, then gets 503 with a translated "busy" text; with a slot, every store statement it runs
// ends after VEXORANT_QUERY_TIMEOUT_S (default 60) with the translated "query timed out" text as
// its error, and what it reads and answers counts against its share of the request memory budget
// (app/foundation/memory_budget.h: the budget less the store's memory, divided by the slots, and
// small enough that one user's two slots and the store's memory stay within a gigabyte): a
// request that would pass it stops reading and gets 413 with a translated text naming the limit.
// A statement that runs out of its engine's memory or spill bound gets the same 413, naming that
// bound. Sign-in and the pages that read
// no dataset never take a slot.
#pragma once

#include <algorithm>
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
  // The store's own memory, which the slots' statements use beside what they hold (part of the
  // budget; at most half of it is set aside).
  std::uint64_t engine_memory_bytes = 0;
  // What one user's slots may hold together with the store's memory (0: no such bound); an
  // eighth of it is left to the server's own working set.
  std::uint64_t account_bytes = 0;

  // One slot's share of the budget (0: no bound): the budget less the store's memory, divided
  // by the slots, and no more than lets one user's slots and the store stay within account_bytes.
  std::uint64_t share_bytes() const {
    if (total == 0 || memory_budget_bytes == 0) return 0;
    const std::uint64_t engine = std::min(engine_memory_bytes, memory_budget_bytes / 2);
    std::uint64_t share = (memory_budget_bytes - engine) / total;
    // A store set larger than the account bound leaves that bound to the store alone.
    const std::uint64_t usable = account_bytes - account_bytes / 8;
    if (per_user > 0 && usable > engine) share = std::min(share, (usable - engine) / per_user);
    return share;
  }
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
