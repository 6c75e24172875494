// The heavy-request slots.
#include "app/users/heavy_requests.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "platform/os/files.h"
#include "platform/py/str.h"
#include "platform/sql/statement_deadline.h"
#include "platform/web/response.h"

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
  limits.total = cores > 0 ? cores : 4;
  if (auto n = positive_setting("VEXORANT_HEAVY_REQUESTS")) limits.total = static_cast<std::size_t>(std::min<std::uint64_t>(*n, 100000));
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

web::Handler within_heavy_slot(web::Handler handler) {
  return [handler = std::move(handler)](web::Request& request) -> web::Response {
    const CurrentUser user = current_user();
    // Users are told apart by the text form of their id; a request without one shares a key.
    const std::string key = user.id ? py::str(*user.id) : std::string();
    HeavySlots& slots = heavy_slots();
    const auto slot = slots.acquire(key);
    if (!slot) {
      const std::string text = common::tr("limits.busy");
      web::Response busy = web::jsonify({{"error", text}, {"success", false}, {"message", text}}, 503);
      busy.headers.set("Retry-After", "10");
      return busy;
    }
    sql::DeadlineScope deadline(slots.limits().query_timeout, common::tr("limits.query_timed_out"));
    web::Response response = handler(request);
    // The endpoint answered its own error after its time was up: a timeout, not a fault.
    if (response.status == 500 && sql::deadline_passed()) response.status = 504;
    return response;
  };
}

}  // namespace vx::users
