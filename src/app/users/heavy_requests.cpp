// The heavy-request slots.
#include "app/users/heavy_requests.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "app/common/request_helpers.h"
#include "app/foundation/languages.h"
#include "app/foundation/memory_budget.h"
#include "app/users/current_user.h"
#include "platform/os/files.h"
#include "platform/log/logger.h"
#include "platform/py/str.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"
#include "platform/sql/statement_slot.h"
#include "platform/text/replace.h"
#include "platform/web/response.h"
#include "platform/web/stream.h"

#include <charconv>

namespace vx::users {

namespace {

std::optional<std::uint64_t> positive_setting(const char* name) {
  const auto text = os::getenv(name);
  if (!text) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size() || n == 0) return std::nullopt;
  return n;
}

}  // namespace

HeavyLimits heavy_limits_from_environment() {
  HeavyLimits limits;
  const unsigned cores = std::thread::hardware_concurrency();
  limits.total = std::max<std::size_t>(2, cores / 2);
  if (auto n = positive_setting("VEXORANT_HEAVY_REQUESTS")) limits.total = static_cast<std::size_t>(std::min<std::uint64_t>(*n, 100000));
  limits.memory_budget_bytes = foundation::request_memory_budget_mib() << 20;
  limits.engine_memory_bytes = foundation::store_memory_limit_mib() << 20;
  limits.account_bytes = foundation::kAccountMemoryMib << 20;
  if (auto s = positive_setting("VEXORANT_QUERY_TIMEOUT_S"))
    limits.query_timeout = std::chrono::milliseconds(std::min<std::uint64_t>(*s, 86400 * 365) * 1000);
  limits.wait = limits.query_timeout;
  // A quarter of the slots (at least one, when there are two or more) stays free of long reads.
  limits.kept_for_short = limits.total >= 2 ? std::max<std::size_t>(1, limits.total / 4) : 0;
  return limits;
}

namespace {

// Runs the idle release once the slots have stayed idle for its delay, on a thread of its own.
// The slots tell it of each change while they hold their own lock (never the other way round).
class IdleWatcher {
 public:
  void set(std::function<void()> release, std::chrono::milliseconds after) {
    std::lock_guard lock(mutex_);
    release_ = std::move(release);
    after_ = after;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
  }
  // The slots became idle (true) or busy (false).
  void note(bool idle) {
    std::lock_guard lock(mutex_);
    if (idle && !idle_) {
      idle_since_ = std::chrono::steady_clock::now();
      released_ = false;
    }
    idle_ = idle;
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return release_ && idle_ && !released_; });
      const auto due = idle_since_ + after_;
      if (changed_.wait_until(lock, due, [&] { return !idle_ || released_; })) continue;
      released_ = true;
      const std::function<void()> release = release_;
      lock.unlock();
      try {
        release();
      } catch (...) {
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> release_;
  std::chrono::milliseconds after_{0};
  bool idle_ = true;
  bool released_ = true;
  std::chrono::steady_clock::time_point idle_since_;
  std::thread thread_;
};

IdleWatcher& idle_watcher() {
  static auto* w = new IdleWatcher;  // lives as long as the process, its thread with it
  return *w;
}

}  // namespace

void set_idle_release(std::function<void()> release, std::chrono::milliseconds after) {
  idle_watcher().set(std::move(release), after);
}

namespace {
// How often a waiting request asks whether its client is still there.
constexpr auto kGoneCheck = std::chrono::milliseconds(100);
}  // namespace

struct HeavySlots::State {
  struct Waiter {
    std::string user;
    std::uint64_t arrival = 0;
    Lane lane = Lane::long_read;
    bool granted = false;
  };
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::size_t used = 0;
  std::size_t used_long = 0;  // of `used`, the slots long reads hold
  std::map<std::string, std::size_t> per_user;
  // Waiting requests in arrival order, and how many each user has among them.
  std::list<Waiter*> queue;
  std::map<std::string, std::size_t> waiting_per_user;
  // Requests waiting for another's run of their read (their slots given back), per user.
  std::map<std::string, std::size_t> shared_waits;
  std::size_t shared_waiting = 0;
  // When each user was last given a slot (a count of grants), for turns between accounts.
  std::map<std::string, std::uint64_t> last_served;
  std::uint64_t arrivals = 0, grants = 0;

  std::size_t held_by(const std::string& user) const {
    const auto it = per_user.find(user);
    return it == per_user.end() ? 0 : it->second;
  }
  // A slot is free for a request of `user` in `lane` now.
  bool can_take(const HeavyLimits& limits, const std::string& user, Lane lane) const {
    if (used >= limits.total || held_by(user) >= limits.per_user) return false;
    return lane == Lane::short_read || used_long < limits.long_slots();
  }
  void grant(const std::string& user, Lane lane) {
    ++used;
    if (lane == Lane::long_read) ++used_long;
    ++per_user[user];
    last_served[user] = ++grants;
  }
  // Free slots go to the waiting accounts: the one holding the fewest slots first, then the one
  // served longest ago, and within an account its oldest request; the slots kept for short reads
  // go only to short ones. Afterwards no waiting request could take a free slot.
  bool dispatch(const HeavyLimits& limits) {
    bool any = false;
    while (used < limits.total) {
      auto best = queue.end();
      std::tuple<std::size_t, std::uint64_t, std::uint64_t> best_key{};
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!can_take(limits, (*it)->user, (*it)->lane)) continue;
        const std::size_t held = held_by((*it)->user);
        const auto served = last_served.find((*it)->user);
        const std::tuple key{held, served == last_served.end() ? 0 : served->second, (*it)->arrival};
        if (best == queue.end() || key < best_key) {
          best = it;
          best_key = key;
        }
      }
      if (best == queue.end()) break;
      Waiter* w = *best;
      queue.erase(best);
      leave_queue(w->user);
      grant(w->user, w->lane);
      w->granted = true;
      any = true;
    }
    return any;
  }
  void leave_queue(const std::string& user) {
    if (auto it = waiting_per_user.find(user); it != waiting_per_user.end() && --it->second == 0) waiting_per_user.erase(it);
  }
  bool idle() const { return used == 0 && queue.empty(); }
};

HeavySlots::HeavySlots(HeavyLimits limits) : limits_(limits), state_(std::make_unique<State>()) {}
HeavySlots::~HeavySlots() = default;

std::unique_ptr<HeavySlots::Slot> HeavySlots::acquire(const std::string& user, Refusal* why,
                                                      std::optional<std::chrono::milliseconds> within, Lane lane,
                                                      const std::function<bool()>& gone) {
  State& s = *state_;
  const std::chrono::milliseconds wait = within ? std::min(*within, limits_.wait) : limits_.wait;
  if (why) *why = Refusal::none;
  std::unique_lock lock(s.mutex);
  // A free slot: taken at once. Nobody waiting could take it (the queue is served whenever a
  // slot frees), so no one of a better turn is passed over.
  if (s.can_take(limits_, user, lane)) {
    s.grant(user, lane);
    idle_watcher().note(false);  // under the lock, so that the watcher sees the changes in order
    return std::make_unique<Slot>(this, user, lane);
  }
  if (wait.count() <= 0 && limits_.wait.count() > 0) {
    if (why) *why = Refusal::timed_out;
    return nullptr;
  }
  const auto mine = s.waiting_per_user.find(user);
  const std::size_t mine_waiting = mine == s.waiting_per_user.end() ? 0 : mine->second;
  if (limits_.wait.count() <= 0 || s.queue.size() >= limits_.waiting_total || mine_waiting >= limits_.waiting_per_user) {
    if (why) *why = Refusal::queue_full;
    return nullptr;
  }
  State::Waiter me{user, ++s.arrivals, lane, false};
  s.queue.push_back(&me);
  ++s.waiting_per_user[user];
  idle_watcher().note(false);
  if (s.dispatch(limits_)) s.changed.notify_all();
  const auto until = std::chrono::steady_clock::now() + wait;
  bool left = false;  // the client went away
  while (!me.granted) {
    if (!gone) {
      s.changed.wait_until(lock, until, [&] { return me.granted; });
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    if (s.changed.wait_until(lock, std::min(until, now + kGoneCheck), [&] { return me.granted; })) break;
    // Asked without the lock: the check looks at a socket.
    lock.unlock();
    const bool went = gone();
    lock.lock();
    if (went && !me.granted) {
      left = true;
      break;
    }
  }
  if (me.granted) return std::make_unique<Slot>(this, user, lane);
  s.queue.remove(&me);
  s.leave_queue(user);
  if (s.idle()) idle_watcher().note(true);
  lock.unlock();
  if (why) *why = left ? Refusal::gone : Refusal::timed_out;
  return nullptr;
}

void HeavySlots::note_shared_wait(const std::string& user, bool begins) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  if (begins) {
    ++s.shared_waits[user];
    ++s.shared_waiting;
  } else if (auto it = s.shared_waits.find(user); it != s.shared_waits.end()) {
    if (--it->second == 0) s.shared_waits.erase(it);
    --s.shared_waiting;
  }
}

std::size_t HeavySlots::in_use() const {
  std::lock_guard lock(state_->mutex);
  return state_->used;
}

std::size_t HeavySlots::long_in_use() const {
  std::lock_guard lock(state_->mutex);
  return state_->used_long;
}

std::size_t HeavySlots::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size() + state_->shared_waiting;
}

std::size_t HeavySlots::waiting(const std::string& user) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->waiting_per_user.find(user);
  const auto shared = state_->shared_waits.find(user);
  return (it == state_->waiting_per_user.end() ? 0 : it->second) + (shared == state_->shared_waits.end() ? 0 : shared->second);
}

HeavySlots::Slot::~Slot() {
  State& s = *owner_->state_;
  {
    std::lock_guard lock(s.mutex);
    --s.used;
    if (lane_ == Lane::long_read) --s.used_long;
    if (auto it = s.per_user.find(user_); it != s.per_user.end() && --it->second == 0) s.per_user.erase(it);
    s.dispatch(owner_->limits_);
    if (s.idle()) idle_watcher().note(true);
  }
  s.changed.notify_all();
}

namespace {

std::mutex& slots_lock() {
  static std::mutex m;
  return m;
}

std::unique_ptr<HeavySlots>& slots_holder() {
  static auto* p = new std::unique_ptr<HeavySlots>;
  return *p;
}

}  // namespace

HeavySlots& heavy_slots() {
  std::lock_guard lock(slots_lock());
  auto& p = slots_holder();
  if (!p) p = std::make_unique<HeavySlots>(heavy_limits_from_environment());
  return *p;
}

void reset_heavy_slots(HeavyLimits limits) {
  std::lock_guard lock(slots_lock());
  slots_holder() = std::make_unique<HeavySlots>(limits);
}

namespace {

web::Response refusal(const std::string& text, int status, HeavyAnswer answer) {
  if (answer == HeavyAnswer::page)
    return web::Response("<!doctype html><meta charset=\"utf-8\"><p>" + web::escape_html(text) + "</p>", status);
  return web::jsonify({{"error", text}, {"success", false}, {"message", text}}, status);
}

// "The result is too large ({limit} MB) ..." in the request's language.
std::string too_large_text(std::uint64_t share_bytes) {
  return text::replace_all(common::tr("limits.result_too_large"), "{limit}", std::to_string(share_bytes >> 20));
}

// "The query ran out of memory ({limit} MB) ..." and of its spill room, in the request's language.
std::string memory_bound_text() {
  return text::replace_all(common::tr("limits.memory_bound"), "{limit}", std::to_string(foundation::store_memory_limit_mib()));
}
std::string spill_bound_text() {
  return text::replace_all(common::tr("limits.spill_bound"), "{limit}", std::to_string(foundation::store_spill_limit_mib()));
}

}  // namespace

struct HeavyScope::Bounds {
  std::optional<sql::DeadlineScope> deadline;
  std::optional<sql::ResultShareScope> share;
};

HeavyScope::HeavyScope(const std::string& user, const std::string& lang) : lang_(lang) {
  HeavySlots& slots = heavy_slots();
  slot_ = slots.acquire(user, &why_);
  if (!slot_) return;
  const foundation::Translator t = foundation::get_translator(lang);
  const auto text = [&](std::string_view key) {
    const json::Json v = t(key);
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  bounds_ = std::make_unique<Bounds>();
  bounds_->deadline.emplace(slots.limits().query_timeout, text("limits.query_timed_out"));
  if (const std::uint64_t share = slots.limits().share_bytes(); share > 0)
    bounds_->share.emplace(static_cast<std::size_t>(share),
                           text::replace_all(text("limits.result_too_large"), "{limit}", std::to_string(share >> 20)),
                           text::replace_all(text("limits.memory_bound"), "{limit}", std::to_string(foundation::store_memory_limit_mib())),
                           text::replace_all(text("limits.spill_bound"), "{limit}", std::to_string(foundation::store_spill_limit_mib())));
}

HeavyScope::~HeavyScope() {
  bounds_.reset();  // the bounds end before the slot is given back
  slot_.reset();
}

std::string HeavyScope::refusal_text() const {
  if (ok()) return {};
  const json::Json v = foundation::get_translator(lang_)(why_ == HeavySlots::Refusal::queue_full ? "limits.busy" : "limits.slot_wait_timed_out");
  return v.is_string() ? v.get<std::string>() : v.dump();
}

namespace {

// A request's slot as its statements see it: given back while the request waits for another's
// run of its read, taken again (within what is left of its time, in its own lane) before a
// statement of its own.
class RequestSlot final : public sql::SlotHolder {
 public:
  RequestSlot(HeavySlots& slots, std::string user, HeavySlots::Lane lane, std::unique_ptr<HeavySlots::Slot> slot,
              std::chrono::steady_clock::time_point deadline_at, std::function<bool()> gone)
      : slots_(slots), user_(std::move(user)), lane_(lane), slot_(std::move(slot)), deadline_at_(deadline_at),
        gone_(std::move(gone)) {}

  void lend() override {
    slot_.reset();
    slots_.note_shared_wait(user_, true);
  }
  void wait_over() override { slots_.note_shared_wait(user_, false); }
  void reclaim() override {
    if (slot_) return;
    if (refused_ == HeavySlots::Refusal::none) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_at_ - std::chrono::steady_clock::now());
      slot_ = slots_.acquire(user_, &refused_, std::max(left, std::chrono::milliseconds(0)), lane_, gone_);
      if (slot_) return;
    }
    if (refused_ == HeavySlots::Refusal::gone)
      throw sql::Error("the client has gone; the statement was not run", sql::ErrorKind::Interrupted);
    const bool full = refused_ == HeavySlots::Refusal::queue_full;
    throw sql::Error(common::tr(full ? "limits.busy" : "limits.slot_wait_timed_out"),
                     full ? sql::ErrorKind::Busy : sql::ErrorKind::TimedOut);
  }
  // Why a slot taken again did not come (none: it came, or was never needed).
  HeavySlots::Refusal refused() const { return refused_; }
  // The slot held now, for a streamed answer to keep while it is sent (may be null).
  std::unique_ptr<HeavySlots::Slot> take() { return std::move(slot_); }

 private:
  HeavySlots& slots_;
  std::string user_;
  HeavySlots::Lane lane_;
  std::unique_ptr<HeavySlots::Slot> slot_;
  std::chrono::steady_clock::time_point deadline_at_;
  std::function<bool()> gone_;
  HeavySlots::Refusal refused_ = HeavySlots::Refusal::none;
};

// The lane of a request whose dataset holds `rows` (nullopt: not known).
HeavySlots::Lane lane_of(std::optional<std::uint64_t> rows, const HeavyLimits& limits) {
  return rows && *rows <= limits.short_read_rows ? HeavySlots::Lane::short_read : HeavySlots::Lane::long_read;
}

// The answer of a request whose client has gone, which nobody reads; the log says what became of
// its work.
web::Response left_behind(const web::Request& request, std::string_view what) {
  log::root_logger().info("[Heavy] " + request.method + " " + request.path() + ": the client went away; " + std::string(what));
  return web::Response(std::string(), 499);
}

}  // namespace

web::Handler within_heavy_slot(web::Handler handler, HeavyAnswer answer, ReadRows read_rows) {
  return [handler = std::move(handler), answer, read_rows = std::move(read_rows)](web::Request& request) -> web::Response {
    const CurrentUser user = current_user();
    // Users are told apart by the text form of their id; a request without one shares a key.
    const std::string key = user.id ? py::str(*user.id) : std::string();
    HeavySlots& slots = heavy_slots();
    std::optional<std::uint64_t> rows;
    if (read_rows) {
      try {
        rows = read_rows(request);
      } catch (...) {
        rows.reset();  // not known: a long read, as without a size
      }
    }
    const HeavySlots::Lane lane = lane_of(rows, slots.limits());
    // Asked while the request waits and while its statements run, only when the transport can tell.
    std::function<bool()> gone;
    if (request.client_gone_check()) gone = [&request] { return request.client_gone(); };
    HeavySlots::Refusal why = HeavySlots::Refusal::none;
    std::unique_ptr<HeavySlots::Slot> acquired = slots.acquire(key, &why, std::nullopt, lane, gone);
    if (!acquired) {
      if (why == HeavySlots::Refusal::gone) return left_behind(request, "it left the queue and did not run");
      // A full queue: the server cannot take more now. A wait that ran out: the request's time.
      const bool full = why == HeavySlots::Refusal::queue_full;
      web::Response busy = refusal(common::tr(full ? "limits.busy" : "limits.slot_wait_timed_out"), full ? 503 : 504, answer);
      if (full) busy.headers.set("Retry-After", "10");
      return busy;
    }
    // Given a slot as its client was leaving.
    if (gone && gone()) return left_behind(request, "it left the queue and did not run");
    const std::uint64_t share = slots.limits().share_bytes();
    const auto deadline_at = std::chrono::steady_clock::now() + slots.limits().query_timeout;
    sql::DeadlineScope deadline(slots.limits().query_timeout, common::tr("limits.query_timed_out"));
    std::optional<sql::CallerScope> caller;
    if (gone) caller.emplace(gone);
    std::optional<sql::ShortWorkScope> short_lane;
    if (lane == HeavySlots::Lane::short_read) short_lane.emplace();
    std::optional<sql::ResultShareScope> held;
    if (share > 0) held.emplace(static_cast<std::size_t>(share), too_large_text(share), memory_bound_text(), spill_bound_text());
    RequestSlot holder(slots, key, lane, std::move(acquired), deadline_at, gone);
    sql::SlotHolderScope holding(holder);
    // The client went away while the request ran: nobody reads what it made, and the log says
    // whether a statement of it was stopped (or never began) for that.
    (void)sql::take_caller_stopped();
    const auto abandoned = [&]() -> std::optional<web::Response> {
      if (!gone || !gone()) return std::nullopt;
      return left_behind(request, sql::take_caller_stopped() ? "what it ran was stopped" : "its answer was not sent");
    };
    // A slot taken again after a shared read did not come: answered as a request that found none.
    const auto slot_refusal = [&]() -> std::optional<web::Response> {
      if (holder.refused() == HeavySlots::Refusal::none) return std::nullopt;
      if (holder.refused() == HeavySlots::Refusal::gone) return left_behind(request, "it left the queue and did not run");
      const bool full = holder.refused() == HeavySlots::Refusal::queue_full;
      web::Response busy = refusal(common::tr(full ? "limits.busy" : "limits.slot_wait_timed_out"), full ? 503 : 504, answer);
      if (full) busy.headers.set("Retry-After", "10");
      return busy;
    };
    web::Response response;
    try {
      response = handler(request);
    } catch (const std::exception& e) {
      if (auto busy = slot_refusal()) return *busy;
      if (auto left = abandoned()) return *left;
      const auto* failed = dynamic_cast<const sql::Error*>(&e);
      // A statement stopped at one of the request's bounds may leave the endpoint as an exception:
      // that bound is still the answer, never a failure of the server.
      if (const std::string bound = sql::refused_bound_message(); !bound.empty()) return refusal(bound, 413, answer);
      if (failed && failed->kind() == sql::ErrorKind::TooLarge) return refusal(e.what(), 413, answer);
      if (share > 0 && sql::result_share_passed()) return refusal(too_large_text(share), 413, answer);
      if ((failed && failed->is_timed_out()) || sql::deadline_passed())
        return refusal(common::tr("limits.query_timed_out"), 504, answer);
      throw;
    }
    // Whatever the endpoint made of it (an empty list is no answer), a statement did not run.
    if (auto busy = slot_refusal()) {
      response.run_close_callbacks();
      return *busy;
    }
    if (auto left = abandoned()) {
      response.run_close_callbacks();
      return *left;
    }
    // A statement ran out of the store's memory or spill room: whatever the endpoint made of it,
    // the answer names that bound.
    if (const std::string bound = sql::refused_bound_message(); !bound.empty() && response.status >= 400) {
      response.run_close_callbacks();
      return refusal(bound, 413, answer);
    }
    if (share > 0) {
      bool passed = sql::result_share_passed();
      // The answer's text is held too until it is sent.
      if (!passed && !response.stream && !response.file) {
        try {
          sql::charge_result(response.body.size());
        } catch (const sql::Error&) {
          passed = true;
        }
      }
      // A read stopped at its own bound is the endpoint's to answer (a page may show the rest);
      // its error answer says why.
      if (passed || (sql::result_refused() && response.status >= 500)) {
        response.run_close_callbacks();
        return refusal(too_large_text(share), 413, answer);
      }
    }
    // The endpoint answered its own error after its time was up: a timeout, not a fault.
    if (response.status == 500 && sql::deadline_passed()) response.status = 504;
    // A streamed answer does its work while it is sent: it keeps the slot until it ends, and each
    // chunk is made under what is left of the time limit and within the share, its statements
    // stopped once the client has gone.
    if (response.stream) {
      response.stream = std::make_shared<web::ChunkStream>(
          [inner = response.stream, slot = std::shared_ptr<HeavySlots::Slot>(holder.take()), deadline_at, share, timed_out = common::tr("limits.query_timed_out"),
           too_large = share > 0 ? too_large_text(share) : std::string(), memory_bound = memory_bound_text(),
           spill_bound = spill_bound_text(), gone = request.client_gone_check(), lane]() -> std::optional<std::string> {
            const auto left = std::max(deadline_at - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
            sql::DeadlineScope chunk_deadline(left, timed_out);
            std::optional<sql::CallerScope> chunk_caller;
            if (gone) chunk_caller.emplace(gone);
            std::optional<sql::ShortWorkScope> chunk_short;
            if (lane == HeavySlots::Lane::short_read) chunk_short.emplace();
            std::optional<sql::ResultShareScope> chunk_share;
            if (share > 0) chunk_share.emplace(static_cast<std::size_t>(share), too_large, memory_bound, spill_bound);
            return inner->next();
          });
    }
    return response;
  };
}

web::Response heavy_wait(web::Request&) {
  const CurrentUser user = current_user();
  const std::string key = user.id ? py::str(*user.id) : std::string();
  return web::jsonify({{"waiting", heavy_slots().waiting(key)}});
}

}  // namespace vx::users
