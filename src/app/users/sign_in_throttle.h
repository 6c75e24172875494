// Failed password checks slowed down and, after many, refused for a while. Counts are kept for
// one account as tried from one place: a sign-in's place is its client address, a signed-in
// session's re-authentication (lock screen, password confirmation, password change, an
// administrator's re-authentication) is its session. So a guesser locks only the account as
// tried from where it guesses: the same account from another address, and every other account,
// stay open. A session's checks are also held, without being counted there, while its account
// is refused sign-in from the session's address.
//
// Each attempt is counted as a failure the moment it is let through, before its password is
// looked at, and the count is withdrawn when the password proves right: parallel attempts are
// all counted, so a burst gets no more checks than attempts made one after another would. An
// attempt held back only by attempts still being checked (none of them failed yet) waits for
// their outcome instead of being refused: sixteen right sign-ins of one account at once all pass,
// while a burst of guesses is refused once its first checks have failed.
//
// One address guessing many accounts is slowed as well: beyond a few accounts that failed from
// it, its attempts are held for a short, growing delay before they are checked. They are never
// refused for it (many people may share one address behind a router): an account is refused
// only by its own failures from there.
//
// Only memory is kept: a restart forgets the counts. An administrator can lift an account's
// refusals (lift()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::users {

struct ThrottleRule {
  int free_failures = 4;                            // failures before any delay
  std::chrono::seconds max_delay{30};               // the delay doubles from 1 s up to this
  int lock_after = 10;                              // failures that start the refusal (0: never)
  std::chrono::seconds lock_for{15 * 60};           // how long the refusal lasts
  std::chrono::seconds forget_after{15 * 60};       // failures this old no longer count
};

struct ThrottleOptions {
  bool enabled = true;
  // One account tried from one address, or from one signed-in session.
  ThrottleRule per_account;
  // Accounts that failed from one address: beyond the free ones, its attempts are held (never
  // refused on this count alone, so no lock).
  ThrottleRule per_address{10, std::chrono::seconds(2), 0, std::chrono::seconds(0), std::chrono::seconds(15 * 60)};
  std::size_t max_entries = 100000;  // per table; the oldest counts go first beyond it
};

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SignInThrottle(ThrottleOptions options = {}) : options_(options) {}

  struct Verdict {
    bool allowed = true;
    std::chrono::seconds wait{0};  // until the next attempt is taken
    bool locked = false;           // the refusal after many failures (not just a delay)
  };

  // Where an attempt comes from: a sign-in from a client address, or a signed-in session.
  struct Origin {
    std::string key;      // "a:<address>" or "s:<session>"
    std::string address;  // the address slowed for it; empty for a session
    // Another origin whose refusal of the account holds these attempts too, without them being
    // counted there: a session's own address, so that an account refused sign-in from there
    // checks no password through the session either. Empty for none.
    std::string held_by;
    static Origin from_address(std::string_view address);
    // `address`: the session's client address (held by the account's refusal from there).
    static Origin from_session(std::string_view session, std::string_view address = {});
  };

  // One attempt let through: counted as failed until settle() says it passed.
  struct Attempt {
    Verdict verdict;                 // not allowed: refused, nothing counted, settle() not needed
    std::chrono::milliseconds hold{0};  // how long to wait before the password is checked
    // Refused only for attempts of the account still being checked: it may wait for them
    // (wait_for_outcome) and begin again.
    bool behind_pending = false;
    std::uint64_t outcomes_seen = 0;
    std::string account, origin, address;
    std::optional<Clock::time_point> at;  // the time begin() was given
  };

  // The check and the count of one attempt of `account` from `origin`, as one step.
  Attempt begin(std::string_view account, const Origin& origin, std::optional<Clock::time_point> at = {});
  // The outcome of an attempt begin() let through: a right password withdraws its count and
  // forgets the account's failures from that origin.
  void settle(const Attempt& attempt, bool passed);
  // Waits until an attempt settles after `attempt` was refused, or until `deadline`; false at the deadline.
  bool wait_for_outcome(const Attempt& attempt, Clock::time_point deadline);

  // Whether some origin is refused for `account` now (a delay or a lock).
  bool held(std::string_view account, std::optional<Clock::time_point> at = {});
  // Forgets every failure of `account`, from every origin; true when there were any.
  bool lift(std::string_view account);

  // Forgets every count.
  void set_options(ThrottleOptions options);
  const ThrottleOptions& options() const { return options_; }
  // The clock of attempts made without a time of their own (a test's clock; empty: the system's).
  void set_clock(std::function<Clock::time_point()> clock);

 private:
  struct Entry {
    int failures = 0;  // failed, and still being checked (pending)
    int pending = 0;
    Clock::time_point last_failure{};
  };
  // account key -> origin key -> its failures
  using Table = std::unordered_map<std::string, std::unordered_map<std::string, Entry>>;
  using Addresses = std::unordered_map<std::string, Entry>;

  static std::optional<Clock::time_point> next_allowed(const Entry& e, const ThrottleRule& rule);
  static Verdict verdict_of(const Entry* e, const ThrottleRule& rule, Clock::time_point now);
  static bool expired(const Entry& e, const ThrottleRule& rule, Clock::time_point now);
  Clock::time_point now_or(std::optional<Clock::time_point> at) const;
  void make_room(Clock::time_point now);

  std::mutex mutex_;
  std::condition_variable settled_;
  std::uint64_t outcomes_ = 0;  // settled attempts so far
  ThrottleOptions options_;
  std::function<Clock::time_point()> clock_;
  Table accounts_;
  std::size_t account_entries_ = 0;
  Addresses addresses_;
};

// The server's throttle.
SignInThrottle& sign_in_throttle();
// How the server waits out an attempt's hold (a test's instead: empty puts the real one back).
void set_throttle_hold(std::function<void(std::chrono::milliseconds)> hold);

// One password check under the throttle: held back (refused) or held (waited) as the throttle
// says, then counted by its outcome.
struct ThrottledCheck {
  bool held_back = false;  // the password was not looked at; `verdict` says for how long
  bool passed = false;
  SignInThrottle::Verdict verdict;
};
ThrottledCheck throttled_password_check(std::string_view account, const SignInThrottle::Origin& origin,
                                        const std::function<bool()>& check);
// The origin of a re-authentication by the current request's signed-in session.
SignInThrottle::Origin session_origin();

// The refusal of a held-back attempt in the request's language: the seconds to wait, or the
// minutes of the refusal after many failures.
std::string throttled_text(const SignInThrottle::Verdict& verdict);

}  // namespace vx::users
