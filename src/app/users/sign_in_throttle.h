// Failed sign-ins slowed down per user code and per client address: a few mistakes cost
// nothing, then each further attempt must wait a growing delay, and after many the sign-in is
// refused for a while. Only memory is kept: the stored users never change, and a restart
// forgets the counts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vx::users {

struct ThrottleRule {
  int free_failures = 4;                            // failures before any delay
  std::chrono::seconds max_delay{30};               // the delay doubles from 1 s up to this
  int lock_after = 10;                              // failures that start the refusal
  std::chrono::seconds lock_for{15 * 60};           // how long the refusal lasts
  std::chrono::seconds forget_after{15 * 60};       // failures this old no longer count
};

struct ThrottleOptions {
  bool enabled = true;
  ThrottleRule per_user;
  // One address may stand for an office behind one router: it gets more room.
  ThrottleRule per_address{10, std::chrono::seconds(30), 30, std::chrono::seconds(15 * 60),
                           std::chrono::seconds(15 * 60)};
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

  // Whether an attempt for `user_code` from `address` is taken now (`at`, or the throttle's
  // clock).
  Verdict check(std::string_view user_code, std::string_view address, std::optional<Clock::time_point> at = {});
  void failed(std::string_view user_code, std::string_view address, std::optional<Clock::time_point> at = {});
  // A successful sign-in forgets the user code's failures (not the address's).
  void succeeded(std::string_view user_code);

  // Forgets every count.
  void set_options(ThrottleOptions options);
  const ThrottleOptions& options() const { return options_; }
  // The clock of attempts made without a time of their own (a test's clock; empty: the system's).
  void set_clock(std::function<Clock::time_point()> clock);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last_failure{};
    Clock::time_point next_allowed{};
  };
  using Table = std::unordered_map<std::string, Entry>;

  static void count(Table& table, const std::string& key, const ThrottleRule& rule, Clock::time_point now,
                    std::size_t max_entries);
  static Verdict verdict(const Table& table, const std::string& key, const ThrottleRule& rule, Clock::time_point now);

  std::mutex mutex_;
  ThrottleOptions options_;
  std::function<Clock::time_point()> clock_;
  Table users_, addresses_;
};

// The server's throttle.
SignInThrottle& sign_in_throttle();

// One password check of a signed-in user (lock screen, password confirmation, an administrator's
// re-authentication) under the sign-in throttle: held back like a sign-in, and counted as one.
struct ThrottledCheck {
  bool held_back = false;  // the password was not looked at; `verdict` says for how long
  bool passed = false;
  SignInThrottle::Verdict verdict;
};
ThrottledCheck throttled_password_check(std::string_view user_code, std::string_view address,
                                        const std::function<bool()>& check);

// The refusal of a held-back attempt in the request's language: the seconds to wait, or the
// minutes of the refusal after many failures.
std::string throttled_text(const SignInThrottle::Verdict& verdict);

}  // namespace vx::users
