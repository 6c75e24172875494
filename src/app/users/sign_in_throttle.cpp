// The sign-in throttle.
#include "app/users/sign_in_throttle.h"

#include "app/common/request_helpers.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace vx::users {

namespace {
// User codes are kept by their hash: a flood of long invented codes costs a few bytes each.
std::string user_key(std::string_view code) { return std::to_string(std::hash<std::string_view>{}(code)); }
}  // namespace

void SignInThrottle::count(Table& table, const std::string& key, const ThrottleRule& rule, Clock::time_point now,
                           std::size_t max_entries) {
  if (table.size() >= max_entries && !table.count(key)) {
    // Forget what no longer counts; when everything still counts, the oldest half goes.
    for (auto it = table.begin(); it != table.end();)
      it = now - it->second.last_failure > rule.forget_after && now >= it->second.next_allowed ? table.erase(it) : std::next(it);
    if (table.size() >= max_entries) {
      std::vector<Clock::time_point> times;
      times.reserve(table.size());
      for (const auto& [k, e] : table) times.push_back(e.last_failure);
      std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
      const Clock::time_point median = times[times.size() / 2];
      for (auto it = table.begin(); it != table.end();) it = it->second.last_failure <= median ? table.erase(it) : std::next(it);
    }
  }
  Entry& e = table[key];
  if (e.failures > 0 && now - e.last_failure > rule.forget_after && now >= e.next_allowed) e = Entry();
  ++e.failures;
  e.last_failure = now;
  if (e.failures >= rule.lock_after) {
    e.next_allowed = now + rule.lock_for;
  } else if (e.failures > rule.free_failures) {
    const int doublings = std::min(e.failures - rule.free_failures - 1, 30);
    const auto delay = std::min<std::chrono::seconds>(std::chrono::seconds(std::int64_t(1) << doublings), rule.max_delay);
    e.next_allowed = now + delay;
  }
}

SignInThrottle::Verdict SignInThrottle::verdict(const Table& table, const std::string& key, const ThrottleRule& rule,
                                                Clock::time_point now) {
  Verdict v;
  auto it = table.find(key);
  if (it == table.end() || now >= it->second.next_allowed) return v;
  v.allowed = false;
  v.wait = std::chrono::ceil<std::chrono::seconds>(it->second.next_allowed - now);
  v.locked = it->second.failures >= rule.lock_after;
  return v;
}

SignInThrottle::Verdict SignInThrottle::check(std::string_view user_code, std::string_view address,
                                              std::optional<Clock::time_point> at) {
  std::lock_guard lock(mutex_);
  if (!options_.enabled) return {};
  const Clock::time_point now = at ? *at : clock_ ? clock_() : Clock::now();
  Verdict by_user = verdict(users_, user_key(user_code), options_.per_user, now);
  Verdict by_address = verdict(addresses_, std::string(address), options_.per_address, now);
  Verdict v;
  v.allowed = by_user.allowed && by_address.allowed;
  v.wait = std::max(by_user.wait, by_address.wait);
  v.locked = by_user.locked || by_address.locked;
  return v;
}

void SignInThrottle::failed(std::string_view user_code, std::string_view address,
                            std::optional<Clock::time_point> at) {
  std::lock_guard lock(mutex_);
  if (!options_.enabled) return;
  const Clock::time_point now = at ? *at : clock_ ? clock_() : Clock::now();
  count(users_, user_key(user_code), options_.per_user, now, options_.max_entries);
  count(addresses_, std::string(address), options_.per_address, now, options_.max_entries);
}

void SignInThrottle::succeeded(std::string_view user_code) {
  std::lock_guard lock(mutex_);
  users_.erase(user_key(user_code));
}

void SignInThrottle::set_options(ThrottleOptions options) {
  std::lock_guard lock(mutex_);
  options_ = options;
  users_.clear();
  addresses_.clear();
}

void SignInThrottle::set_clock(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

std::string throttled_text(const SignInThrottle::Verdict& verdict) {
  const long long seconds = verdict.wait.count();
  std::string text = common::tr(verdict.locked ? "login.temporarily_locked" : "login.too_many_attempts");
  const std::string placeholder = verdict.locked ? "{minutes}" : "{seconds}";
  const std::string amount = std::to_string(verdict.locked ? (seconds + 59) / 60 : seconds);
  return vx::text::replace_all(std::move(text), placeholder, amount);
}

ThrottledCheck throttled_password_check(std::string_view user_code, std::string_view address,
                                        const std::function<bool()>& check) {
  SignInThrottle& throttle = sign_in_throttle();
  ThrottledCheck result;
  result.verdict = throttle.check(user_code, address);
  if (!result.verdict.allowed) {
    result.held_back = true;
    return result;
  }
  result.passed = check();
  if (result.passed) throttle.succeeded(user_code);
  else throttle.failed(user_code, address);
  return result;
}

SignInThrottle& sign_in_throttle() {
  static SignInThrottle* throttle = new SignInThrottle;
  return *throttle;
}

}  // namespace vx::users
