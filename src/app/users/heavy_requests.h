// Slots for the requests that read datasets or run statements (pages that show charts or rows,
// chart data and previews, grids, pivots, statistics, filter values, dataset previews, query
// runs, reports and AI answers): at most VEXORANT_HEAVY_REQUESTS of them at once (default: half
// the cores, at least 2) and at most 2 per signed-in user. With a slot, every store statement a
// request runs ends after VEXORANT_QUERY_TIMEOUT_S (default 60) with the translated "query timed
// out" text as its error, and what it reads and answers counts against its share of the request
// memory budget (app/foundation/memory_budget.h: the budget less the store's memory, divided by
// the slots, and small enough that one user's two slots and the store's memory stay within a
// gigabyte): a request that would pass it stops reading and gets 413 with a translated text
// naming the limit. A statement that runs out of its engine's memory or spill bound gets the same
// 413, naming that bound. Sign-in and the pages that read no dataset never take a slot.
//
// A request that finds no free slot waits in a fair queue for up to the query time limit: a
// freed slot goes to the waiting account that holds the fewest slots, then to the one served
// longest ago, and within an account to its oldest request. Only a full queue (a bound on the
// requests waiting per account and in all) refuses at once, with 503; a wait that runs out of
// time answers 504. An account can ask how many of its requests wait (pages show it).
//
// Short reads are not held behind long ones: an endpoint may tell, before its request waits, how
// many rows the dataset it reads holds, and a read of a small dataset is short. Long reads leave
// a quarter of the slots (at least one) to short ones; a short read takes any free slot, under
// the same per-user bound and the same turns between accounts.
//
// A request whose client has gone (the transport says its connection closed) has nobody to
// answer: it leaves the queue at once and never runs, and a running one's store statements are
// interrupted; it is logged ("[Heavy] ...") and recorded with status 499.
//
// A request whose read is the same as one running now (data/store/shared_read.h) gives its slot
// back while it waits for that run, and counts as waiting meanwhile; a statement of its own
// after that takes a slot again, waiting in the queue for at most what is left of its time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/handlers.h"

namespace vx::users {

struct HeavyLimits {
  std::size_t total = 4;
  std::size_t per_user = 2;
  // How long a request waits in the queue for a slot (by default the query time limit).
  std::chrono::milliseconds wait{60000};
  // Requests that may wait at once, per user and in all; one more is refused with 503.
  std::size_t waiting_per_user = 32;
  std::size_t waiting_total = 512;
  std::chrono::milliseconds query_timeout{60000};
  // Slots long reads leave free for short ones: at most total - kept_for_short long reads run at
  // once (at least one).
  std::size_t kept_for_short = 0;
  // A read of a dataset of at most this many rows is short.
  std::uint64_t short_read_rows = 100000;
  // What the slots' requests may hold together; 0: no bound.
  std::uint64_t memory_budget_bytes = 0;
  // The store's own memory, which the slots' statements use beside what they hold (part of the
  // budget; at most half of it is set aside).
  std::uint64_t engine_memory_bytes = 0;
  // What one user's slots may hold together with the store's memory (0: no such bound); an
  // eighth of it is left to the server's own working set.
  std::uint64_t account_bytes = 0;

  // How many long reads may run at once.
  std::size_t long_slots() const {
    return total > kept_for_short ? total - kept_for_short : std::min<std::size_t>(total, 1);
  }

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

  // What a request reads, as far as the queue tells them apart.
  enum class Lane { long_read, short_read };

  // Held while a request works; gives its slot back when it dies.
  class Slot {
   public:
    Slot(HeavySlots* owner, std::string user, Lane lane) : owner_(owner), user_(std::move(user)), lane_(lane) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    HeavySlots* owner_;
    std::string user_;
    Lane lane_;
  };

  // Why acquire gave no slot.
  enum class Refusal { none, queue_full, timed_out, gone };

  // A slot for `user` within the wait (or within `wait`, when it is shorter), else null (and the
  // reason in `why`). While it waits, `gone` (when given) is asked every tenth of a second or so:
  // once it says the request's client has gone, the request leaves the queue.
  std::unique_ptr<Slot> acquire(const std::string& user, Refusal* why = nullptr,
                                std::optional<std::chrono::milliseconds> wait = std::nullopt,
                                Lane lane = Lane::long_read, const std::function<bool()>& gone = {});
  // A request of `user` that gave its slot back to wait for another's run of the same read
  // begins (true) or ends (false) that wait; it counts among the user's waiting requests.
  void note_shared_wait(const std::string& user, bool begins);
  const HeavyLimits& limits() const { return limits_; }
  std::size_t in_use() const;
  // Slots held by long reads.
  std::size_t long_in_use() const;
  // Requests waiting for a slot or for another's run of their read: all of them, or those of `user`.
  std::size_t waiting() const;
  std::size_t waiting(const std::string& user) const;

 private:
  struct State;
  HeavyLimits limits_;
  std::unique_ptr<State> state_;
};

// `release` runs on a thread of its own once the process's slots have stayed idle (none held,
// none waiting) for `after`, once per idle spell, never on a request's path: the place to give
// the memory of a burst back before the next one. Set once, by the server's composition.
void set_idle_release(std::function<void()> release, std::chrono::milliseconds after);

// The process's slots (limits read from the environment on first use).
HeavySlots& heavy_slots();
// Tests and benchmarks: new limits for the process's slots (only while no slot is held).
void reset_heavy_slots(HeavyLimits limits);

// A heavy slot held by work that runs outside a request on behalf of `user` (a background run
// started by one): it waits in the same queue as the user's requests, and while it lives the
// calling thread's store statements run under the query time limit and what they read counts
// against the slot's share, the texts of those bounds in `lang`. Without a slot (the queue was
// full, or the wait ran out) nothing is bound and ok() is false.
class HeavyScope {
 public:
  HeavyScope(const std::string& user, const std::string& lang);
  ~HeavyScope();
  HeavyScope(const HeavyScope&) = delete;
  HeavyScope& operator=(const HeavyScope&) = delete;
  bool ok() const { return slot_ != nullptr; }
  // Why there is no slot, in `lang`: the busy text or the wait's time-out text.
  std::string refusal_text() const;

 private:
  struct Bounds;
  std::string lang_;
  HeavySlots::Refusal why_ = HeavySlots::Refusal::none;
  std::unique_ptr<HeavySlots::Slot> slot_;
  std::unique_ptr<Bounds> bounds_;
};

// How a request that gets no slot, or passes its share, is answered.
enum class HeavyAnswer { json, page };

// How many rows the dataset a request will read holds, as its endpoint can tell before the
// request waits for a slot: nullopt when it cannot (no single dataset, not found, not the
// user's), and the request is then a long read. Must not run statements of the request's own.
using ReadRows = std::function<std::optional<std::uint64_t>(const web::Request&)>;

// `handler` run inside a slot of the process's slots under the query time limit and the slot's
// share of the memory budget. The endpoint's own error answer (status 500) given after the time
// limit passed goes out as 504; any answer of a request that passed its share, or an answer text
// that would pass it, goes out as 413, and so does the endpoint's error answer after one of its
// reads stopped at its own bound (sql::refuse_result). Pages get these answers as HTML, others as JSON
// {"error", "success": false, "message"}. With `read_rows`, a read of a small dataset waits as a
// short one. A request whose client has gone stops where it is and answers 499 (nobody reads it).
web::Handler within_heavy_slot(web::Handler handler, HeavyAnswer answer = HeavyAnswer::json, ReadRows read_rows = {});

// GET /api/heavy_wait (signed in; takes no slot): {"waiting": n}, the signed-in account's
// requests waiting for a slot now, which a page shows while it waits.
web::Response heavy_wait(web::Request& request);

}  // namespace vx::users
