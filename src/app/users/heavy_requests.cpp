// The heavy-request slots.
#include "app/users/heavy_requests.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/common/request_helpers.h"
#include "app/foundation/memory_budget.h"
#include "app/users/current_user.h"
#include "platform/os/files.h"
#include "platform/py/str.h"
#include "platform/sql/error.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"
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
  return limits;
}

struct HeavySlots::State {
  mutable std::mutex mutex;
  std::condition_variable freed;
  std::size_t used = 0;
  std::map<std::string, std::size_t> per_user;
};

HeavySlots::HeavySlots(HeavyLimits limits) : limits_(limits), state_(std::make_unique<State>()) {}
HeavySlots::~HeavySlots() = default;

std::unique_ptr<HeavySlots::Slot> HeavySlots::acquire(const std::string& user) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const bool got = s.freed.wait_for(lock, limits_.wait, [&] {
    const auto it = s.per_user.find(user);
    return s.used < limits_.total && (it == s.per_user.end() || it->second < limits_.per_user);
  });
  if (!got) return nullptr;
  ++s.used;
  ++s.per_user[user];
  return std::make_unique<Slot>(this, user);
}

std::size_t HeavySlots::in_use() const {
  std::lock_guard lock(state_->mutex);
  return state_->used;
}

HeavySlots::Slot::~Slot() {
  State& s = *owner_->state_;
  {
    std::lock_guard lock(s.mutex);
    --s.used;
    if (auto it = s.per_user.find(user_); it != s.per_user.end() && --it->second == 0) s.per_user.erase(it);
  }
  s.freed.notify_all();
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

web::Handler within_heavy_slot(web::Handler handler, HeavyAnswer answer) {
  return [handler = std::move(handler), answer](web::Request& request) -> web::Response {
    const CurrentUser user = current_user();
    // Users are told apart by the text form of their id; a request without one shares a key.
    const std::string key = user.id ? py::str(*user.id) : std::string();
    HeavySlots& slots = heavy_slots();
    std::shared_ptr<HeavySlots::Slot> slot = slots.acquire(key);
    if (!slot) {
      web::Response busy = refusal(common::tr("limits.busy"), 503, answer);
      busy.headers.set("Retry-After", "10");
      return busy;
    }
    const std::uint64_t share = slots.limits().share_bytes();
    const auto deadline_at = std::chrono::steady_clock::now() + slots.limits().query_timeout;
    sql::DeadlineScope deadline(slots.limits().query_timeout, common::tr("limits.query_timed_out"));
    std::optional<sql::ResultShareScope> held;
    if (share > 0) held.emplace(static_cast<std::size_t>(share), too_large_text(share), memory_bound_text(), spill_bound_text());
    web::Response response = handler(request);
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
    // chunk is made under what is left of the time limit and within the share.
    if (response.stream) {
      response.stream = std::make_shared<web::ChunkStream>(
          [inner = response.stream, slot = std::move(slot), deadline_at, share, timed_out = common::tr("limits.query_timed_out"),
           too_large = share > 0 ? too_large_text(share) : std::string(), memory_bound = memory_bound_text(),
           spill_bound = spill_bound_text()]() -> std::optional<std::string> {
            const auto left = std::max(deadline_at - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
            sql::DeadlineScope chunk_deadline(left, timed_out);
            std::optional<sql::ResultShareScope> chunk_share;
            if (share > 0) chunk_share.emplace(static_cast<std::size_t>(share), too_large, memory_bound, spill_bound);
            return inner->next();
          });
    }
    return response;
  };
}

}  // namespace vx::users
