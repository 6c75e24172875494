// The sign-in throttle.
#include "app/users/sign_in_throttle.h"

#include "app/common/request_helpers.h"
#include "app/users/current_user.h"
#include "app/users/password_hash.h"
#include "platform/web/context.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace vx::users {

namespace {
// Account names are kept by their hash: a flood of long invented names costs a few bytes each.
std::string account_key(std::string_view account) {
  // Whatever reads or changes the accounts table by account name has to build its key here, or it
  // would look under another key than begin() counted under.
  return std::to_string(std::hash<std::string_view>{}(account));
}

// The oldest half of a table's entries, by their last failure: what goes when it is full.
template <class Times>
SignInThrottle::Clock::time_point median_of(Times times) {
  // Takes its own copy because nth_element reorders it. The list must not be empty. With an even
  // count the upper middle is returned: of 10, 20, 30 and 40 that is 30.
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}
}  // namespace

SignInThrottle::Origin SignInThrottle::Origin::from_address(std::string_view address) {
  return {"a:" + std::string(address), std::string(address)};
}

SignInThrottle::Origin SignInThrottle::Origin::from_session(std::string_view session, std::string_view address) {
  // The address part stays empty, so a session's failures never raise the count of its address.
  // The held_by key needs the same "a:" prefix as from_address, since begin() looks it up among
  // the account's origins.
  return {"s:" + std::string(session), std::string(), address.empty() ? std::string() : "a:" + std::string(address)};
}

// When the next attempt may be made, or nullopt when there is no delay. With the default account
// rule, failures 1 to 4 cost nothing, the 5th gives 1 s, the 6th 2 s, the 9th 16 s, and the 10th
// starts the 15 minute lock. The lock is tested first because it replaces the delay.
std::optional<SignInThrottle::Clock::time_point> SignInThrottle::next_allowed(const Entry& e, const ThrottleRule& rule) {
  if (rule.lock_after > 0 && e.failures >= rule.lock_after) return e.last_failure + rule.lock_for;
  if (e.failures <= rule.free_failures) return std::nullopt;
  // The upper bound keeps the shift within 64 bits however many failures there are; max_delay then
  // cuts the result. The default address rule gives 1 s at 11 failures and 2 s from 12 on.
  const int doublings = std::clamp(e.failures - rule.free_failures - 1, 0, 30);
  return e.last_failure +
         std::min<std::chrono::seconds>(std::chrono::seconds(std::int64_t(1) << doublings), rule.max_delay);
}

bool SignInThrottle::expired(const Entry& e, const ThrottleRule& rule, Clock::time_point now) {
  if (e.failures == 0) return true;
  // An entry with a check still running is kept, because settle() has to find it to take its
  // pending attempt back.
  if (e.pending > 0 || now - e.last_failure <= rule.forget_after) return false;
  // A lock or delay longer than forget_after still runs to its end before the entry is forgotten.
  const auto next = next_allowed(e, rule);
  return !next || now >= *next;
}

SignInThrottle::Verdict SignInThrottle::verdict_of(const Entry* e, const ThrottleRule& rule, Clock::time_point now) {
  Verdict v;
  if (!e || e->failures == 0) return v;
  const auto next = next_allowed(*e, rule);
  if (!next || now >= *next) return v;
  v.allowed = false;
  // Rounded up, so a refusal with 200 ms left says 1 s and never 0.
  v.wait = std::chrono::ceil<std::chrono::seconds>(*next - now);
  v.locked = rule.lock_after > 0 && e->failures >= rule.lock_after;
  return v;
}

SignInThrottle::Clock::time_point SignInThrottle::now_or(std::optional<Clock::time_point> at) const {
  // Callers hold the mutex, since set_clock() may replace clock_ from another thread.
  return at ? *at : clock_ ? clock_() : Clock::now();
}

// Runs under the mutex and before begin() takes references into the tables, because it may erase
// the entries they would point to.
void SignInThrottle::make_room(Clock::time_point now) {
  if (account_entries_ >= options_.max_entries) {
    // Forget what no longer counts; when everything still counts, the oldest half goes.
    for (int pass = 0; pass < 2 && account_entries_ >= options_.max_entries; ++pass) {
      std::vector<Clock::time_point> times;
      if (pass == 1) {
        times.reserve(account_entries_);
        for (const auto& [account, origins] : accounts_)
          for (const auto& [origin, e] : origins) times.push_back(e.last_failure);
      }
      // The first pass drops expired entries only and leaves the cut unused. The second runs only
      // if the table is still full, and drops every entry as old as the median or older, including
      // those that share its time.
      const Clock::time_point cut = pass == 1 && !times.empty() ? median_of(std::move(times)) : Clock::time_point{};
      for (auto a = accounts_.begin(); a != accounts_.end();) {
        for (auto o = a->second.begin(); o != a->second.end();) {
          const bool drop = pass == 0 ? expired(o->second, options_.per_account, now) : o->second.last_failure <= cut;
          if (drop) {
            o = a->second.erase(o);
            // The count is of account and origin pairs, not of accounts, so each erase of an inner
            // entry has to lower it by one.
            --account_entries_;
          } else {
            ++o;
          }
        }
        a = a->second.empty() ? accounts_.erase(a) : std::next(a);
      }
    }
  }
  if (addresses_.size() >= options_.max_entries) {
    for (auto it = addresses_.begin(); it != addresses_.end();)
      it = expired(it->second, options_.per_address, now) ? addresses_.erase(it) : std::next(it);
    if (addresses_.size() >= options_.max_entries) {
      std::vector<Clock::time_point> times;
      times.reserve(addresses_.size());
      for (const auto& [k, e] : addresses_) times.push_back(e.last_failure);
      const Clock::time_point cut = median_of(std::move(times));
      for (auto it = addresses_.begin(); it != addresses_.end();)
        it = it->second.last_failure <= cut ? addresses_.erase(it) : std::next(it);
    }
  }
}

SignInThrottle::Attempt SignInThrottle::begin(std::string_view account, const Origin& origin,
                                              std::optional<Clock::time_point> at) {
  std::lock_guard lock(mutex_);
  Attempt attempt;
  // With the throttle off, the attempt is allowed and its account stays empty, which is how
  // settle() knows that nothing was counted.
  if (!options_.enabled) return attempt;
  const Clock::time_point now = now_or(at);
  attempt.account = account_key(account);
  attempt.origin = origin.key;
  attempt.address = origin.address;

  make_room(now);
  auto& origins = accounts_[attempt.account];
  attempt.at = at;
  // Refused by `entry`: with its verdict, and told to wait when attempts still being checked
  // are all that hold it back (their outcome decides).
  auto refused_by = [&](const Entry& entry) {
    attempt.verdict = verdict_of(&entry, options_.per_account, now);
    if (attempt.verdict.allowed) return false;
    // The verdict is worked out again as if the running checks had not been counted. With 5
    // failures of which 5 are pending, the settled count is 0 and the attempt may wait; with 5
    // failed and none pending it is refused outright.
    Entry settled = entry;
    settled.failures -= entry.pending;
    if (entry.pending > 0 && verdict_of(&settled, options_.per_account, now).allowed) {
      attempt.behind_pending = true;
      // Taken under the same lock as the refusal, so an outcome that arrives before the wait
      // starts is still noticed.
      attempt.outcomes_seen = outcomes_;
    }
    return true;
  };
  // This comes before the session's own entry is created, so a refusal taken over from the address
  // leaves no count behind.
  if (!origin.held_by.empty() && origin.held_by != origin.key) {
    auto other = origins.find(origin.held_by);
    if (other != origins.end() && !expired(other->second, options_.per_account, now) && refused_by(other->second))
      return attempt;
  }
  auto [it, created] = origins.try_emplace(origin.key);
  if (created) ++account_entries_;
  Entry& e = it->second;
  // An expired entry starts again from zero, otherwise old failures would add to the new one.
  if (expired(e, options_.per_account, now)) e = Entry();
  if (refused_by(e)) return attempt;

  Entry* by_address = nullptr;
  if (!origin.address.empty()) {
    by_address = &addresses_[origin.address];
    if (expired(*by_address, options_.per_address, now)) *by_address = Entry();
    // Held, never refused: the account's own failures decide a refusal.
    if (!verdict_of(by_address, options_.per_address, now).allowed)
      attempt.hold = std::chrono::duration_cast<std::chrono::milliseconds>(*next_allowed(*by_address, options_.per_address) - now);
  }
  // Counted before the password is looked at; settle() withdraws it for a right one.
  ++e.failures;
  ++e.pending;
  e.last_failure = now;
  // Only the attempt that takes the entry from 0 to 1 raises the address count; a second guess at
  // the same account makes it 2 and leaves the address alone.
  if (by_address && e.failures == 1) {
    // The address counts the accounts failing from it, each once.
    ++by_address->failures;
    by_address->last_failure = now;
  }
  return attempt;
}

void SignInThrottle::settle(const Attempt& attempt, bool passed) {
  if (!attempt.verdict.allowed || attempt.account.empty()) return;
  std::lock_guard lock(mutex_);
  // Raised before the entry is looked up, so waiting attempts wake and begin again even if the
  // entry has been dropped meanwhile.
  ++outcomes_;
  settled_.notify_all();
  auto a = accounts_.find(attempt.account);
  // The entry may be gone by now, through lift(), set_options() or make_room(); then there is
  // nothing left to withdraw.
  if (a == accounts_.end()) return;
  auto o = a->second.find(attempt.origin);
  if (o == a->second.end()) return;
  Entry& e = o->second;
  if (e.pending > 0) --e.pending;
  if (!passed) {
    // The delay runs from the failure, not from when its check began.
    e.last_failure = std::max(e.last_failure, now_or(attempt.at));
    return;
  }
  // The account's failures from there are forgotten; attempts still being checked stay counted.
  e.failures = e.pending;
  if (e.failures > 0) return;
  // The entry reference is invalid from here on, and the account's row goes too once its last
  // origin is gone.
  a->second.erase(o);
  --account_entries_;
  if (a->second.empty()) accounts_.erase(a);
  // The account no longer counts among those failing from its address.
  if (!attempt.address.empty()) {
    auto by_address = addresses_.find(attempt.address);
    // Undoes the step begin() made when this entry went from 0 to 1.
    if (by_address != addresses_.end() && by_address->second.failures > 0 && --by_address->second.failures == 0)
      addresses_.erase(by_address);
  }
}

bool SignInThrottle::wait_for_outcome(const Attempt& attempt, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The mutex is released during the wait so that settle() can get in. The comparison with the
  // remembered number also covers spurious wake-ups.
  return settled_.wait_until(lock, deadline, [&] { return outcomes_ != attempt.outcomes_seen; });
}

bool SignInThrottle::held(std::string_view account, std::optional<Clock::time_point> at) {
  std::lock_guard lock(mutex_);
  if (!options_.enabled) return false;
  const Clock::time_point now = now_or(at);
  auto a = accounts_.find(account_key(account));
  if (a == accounts_.end()) return false;
  // Looks without creating entries, so asking about an unknown account adds nothing to the table.
  for (const auto& [origin, e] : a->second)
    if (!verdict_of(&e, options_.per_account, now).allowed) return true;
  return false;
}

bool SignInThrottle::lift(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto a = accounts_.find(account_key(account));
  if (a == accounts_.end()) return false;
  account_entries_ -= a->second.size();
  accounts_.erase(a);
  // Counts as an outcome, so attempts waiting behind the lifted failures begin again at once. The
  // address counts are left as they are.
  ++outcomes_;
  settled_.notify_all();
  return true;
}

void SignInThrottle::set_options(ThrottleOptions options) {
  std::lock_guard lock(mutex_);
  options_ = options;
  // Old counts are not carried over to the new rules, and waiting attempts are woken to begin
  // again under them.
  accounts_.clear();
  account_entries_ = 0;
  addresses_.clear();
  ++outcomes_;
  settled_.notify_all();
}

void SignInThrottle::set_clock(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

std::string throttled_text(const SignInThrottle::Verdict& verdict) {
  const long long seconds = verdict.wait.count();
  std::string text = common::tr(verdict.locked ? "login.temporarily_locked" : "login.too_many_attempts");
  const std::string placeholder = verdict.locked ? "{minutes}" : "{seconds}";
  // Minutes are rounded up: 61 s gives 2 and 900 s gives 15.
  const std::string amount = std::to_string(verdict.locked ? (seconds + 59) / 60 : seconds);
  return vx::text::replace_all(std::move(text), placeholder, amount);
}

namespace {
constexpr std::chrono::seconds kOutcomeWait{30};
std::mutex hold_mutex;
std::function<void(std::chrono::milliseconds)> hold_override;
}  // namespace

void set_throttle_hold(std::function<void(std::chrono::milliseconds)> hold) {
  std::lock_guard lock(hold_mutex);
  hold_override = std::move(hold);
}

ThrottledCheck throttled_password_check(std::string_view account, const SignInThrottle::Origin& origin,
                                        const std::function<bool()>& check) {
  SignInThrottle& throttle = sign_in_throttle();
  ThrottledCheck result;
  // Attempts of the account still being checked are waited for (a bounded while), not refused.
  const SignInThrottle::Clock::time_point deadline = SignInThrottle::Clock::now() + kOutcomeWait;
  SignInThrottle::Attempt attempt = throttle.begin(account, origin);
  // The deadline is shared by all rounds, so repeated refusals cannot extend the wait. Once it
  // passes, the last refusal stands.
  while (!attempt.verdict.allowed && attempt.behind_pending && throttle.wait_for_outcome(attempt, deadline))
    attempt = throttle.begin(account, origin);
  result.verdict = attempt.verdict;
  if (!attempt.verdict.allowed) {
    result.held_back = true;
    return result;
  }
  if (attempt.hold.count() > 0) {
    std::function<void(std::chrono::milliseconds)> hold;
    {
      std::lock_guard lock(hold_mutex);
      // Copied under the lock and called outside it, so one held attempt does not block the
      // others.
      hold = hold_override;
    }
    if (hold) hold(attempt.hold);
    else std::this_thread::sleep_for(attempt.hold);
  }
  // The account's hash work waits behind its own, not in front of other accounts'.
  const PasswordWorkOwner owner{std::string(account)};
  try {
    result.passed = check();
  } catch (...) {
    // A check that throws counts as a failure. Without this its pending count would never be taken
    // back, and the entry could not expire.
    throttle.settle(attempt, false);
    throw;
  }
  throttle.settle(attempt, result.passed);
  return result;
}

SignInThrottle::Origin session_origin() {
  const CurrentUser user = current_user();
  const std::string address = web::has_request_context() ? web::current_request().client_address() : std::string();
  if (user.session_id && !user.session_id->empty())
    return SignInThrottle::Origin::from_session(*user.session_id, address);
  // A session from before session ids: all such sessions of the account count together.
  return SignInThrottle::Origin::from_session(
      "epoch-" + std::to_string(user.session_epoch) + ":" + user.code_text().value_or(""), address);
}

SignInThrottle& sign_in_throttle() {
  // Created on first use and never destroyed, so threads still running at exit can go on using it.
  static SignInThrottle* throttle = new SignInThrottle;
  return *throttle;
}

}  // namespace vx::users
