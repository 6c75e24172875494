// Failed password checks slowed down per account and address (or session): first the rule on a
// clock of its own, then a password-guessing run through the sign-in page and an
// administrator's lift of the refusal.
#include "users_test_support.h"

#include "app/foundation/languages.h"
#include "app/users/local_dates.h"
#include "app/users/password_hash.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vx::users::testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Clock = SignInThrottle::Clock;

std::string text_of(const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); }

using Origin = SignInThrottle::Origin;

// One attempt with a wrong password.
void fail(SignInThrottle& throttle, std::string_view account, const Origin& origin, Clock::time_point at) {
  const SignInThrottle::Attempt a = throttle.begin(account, origin, at);
  throttle.settle(a, false);
}

// `n` wrong passwords as a patient guesser sends them: each once its wait is over; `now` ends at
// the last one.
void fail_in_turn(SignInThrottle& throttle, std::string_view account, const Origin& origin, Clock::time_point& now, int n) {
  for (int done = 0; done < n;) {
    const SignInThrottle::Attempt a = throttle.begin(account, origin, now);
    if (!a.verdict.allowed) {
      now += a.verdict.wait;
      continue;
    }
    throttle.settle(a, false);
    ++done;
  }
}

TEST(SignInThrottleRule, FreeMistakesThenAGrowingDelayThenARefusalForTheAccountFromThatAddressOnly) {
  const Clock::time_point t0{};
  const Origin here = Origin::from_address("198.51.100.1");
  const Origin elsewhere = Origin::from_address("203.0.113.9");
  struct Step {
    int failures;      // failures of "ayse" from one address so far
    long wait;         // seconds until the next attempt is taken
    bool locked;
  } steps[] = {{1, 0, false}, {4, 0, false}, {5, 1, false}, {6, 2, false}, {7, 4, false},
               {8, 8, false}, {9, 16, false}, {10, 15 * 60, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.failures);
    // Each look is itself an attempt: each step counts on a throttle of its own.
    SignInThrottle throttle;
    Clock::time_point now = t0;
    fail_in_turn(throttle, "ayse", here, now, s.failures);
    // The free failures owe no delay at any moment, not even one read before the last of them
    // was counted; a delay owed runs from that failure.
    EXPECT_EQ(throttle.held("ayse", now - seconds(1)), s.wait > 0);
    SignInThrottle::Attempt a = throttle.begin("ayse", here, now);
    EXPECT_EQ(a.verdict.allowed, s.wait == 0);
    EXPECT_EQ(a.verdict.wait.count(), s.wait);
    EXPECT_EQ(a.verdict.locked, s.locked);
    // The account from another address, and other accounts, are never held back by it.
    EXPECT_TRUE(throttle.begin("ayse", elsewhere, now).verdict.allowed);
    EXPECT_TRUE(throttle.begin("mehmet", here, now).verdict.allowed);
  }
  SignInThrottle throttle;
  Clock::time_point now = t0;
  fail_in_turn(throttle, "ayse", here, now, 10);
  EXPECT_TRUE(throttle.held("ayse", now));
  EXPECT_FALSE(throttle.begin("ayse", here, now + minutes(14)).verdict.allowed);
  EXPECT_TRUE(throttle.begin("ayse", here, now + minutes(15)).verdict.allowed) << "the refusal is temporary";
  // A right password forgets the account's failures from there.
  for (int i = 0; i < 4; ++i) fail(throttle, "mehmet", here, t0);
  throttle.settle(throttle.begin("mehmet", here, t0), true);
  for (int i = 0; i < 4; ++i) fail(throttle, "mehmet", here, t0);
  EXPECT_TRUE(throttle.begin("mehmet", here, t0).verdict.allowed);
  // Failures older than the window no longer count.
  fail(throttle, "ali", here, t0);
  for (int i = 0; i < 4; ++i) fail(throttle, "ali", here, t0 + minutes(40));
  EXPECT_TRUE(throttle.begin("ali", here, t0 + minutes(40)).verdict.allowed);

  // Switched off, nothing is counted.
  ThrottleOptions switched_off;
  switched_off.enabled = false;
  SignInThrottle off(switched_off);
  for (int i = 0; i < 50; ++i) fail(off, "ayse", here, t0);
  EXPECT_TRUE(off.begin("ayse", here, t0).verdict.allowed);
}

TEST(SignInThrottleRule, AttemptsSentAtOnceAreAllCountedBeforeAnyIsChecked) {
  // 64 wrong passwords for one account at once from one address: as many are checked as one
  // after another would be (the free failures and the one that starts the delay), no more.
  SignInThrottle& throttle = sign_in_throttle();
  throttle.set_options({});
  std::atomic<int> checked{0}, refused{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 64; ++i)
    guessers.emplace_back([&] {
      const ThrottledCheck c = throttled_password_check("ayse", Origin::from_address("198.51.100.7"), [&] {
        ++checked;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others arrive meanwhile
        return false;
      });
      if (c.held_back) ++refused;
    });
  for (auto& t : guessers) t.join();
  EXPECT_EQ(checked.load(), throttle.options().per_account.free_failures + 1);
  EXPECT_EQ(refused.load(), 64 - checked.load());
  // The same account from another address goes on at once.
  const ThrottledCheck right = throttled_password_check("ayse", Origin::from_address("203.0.113.1"), [] { return true; });
  EXPECT_TRUE(right.passed);
  throttle.set_options({});
}

TEST(SignInThrottleRule, AttemptsBeingCheckedHoldTheNextOnesUntilTheirOutcome) {
  SignInThrottle throttle;
  const Clock::time_point t0{};
  const Origin here = Origin::from_address("198.51.100.3");
  const int free = throttle.options().per_account.free_failures;
  // Sixteen at once: the first ones are checked, the others wait for them, not refused.
  std::vector<SignInThrottle::Attempt> checked;
  for (int i = 0; i <= free; ++i) checked.push_back(throttle.begin("ayse", here, t0));
  for (const auto& a : checked) ASSERT_TRUE(a.verdict.allowed);
  SignInThrottle::Attempt waiting = throttle.begin("ayse", here, t0);
  EXPECT_FALSE(waiting.verdict.allowed);
  EXPECT_TRUE(waiting.behind_pending);
  // A right password among them lets the next one through at once.
  throttle.settle(checked.front(), true);
  EXPECT_TRUE(throttle.wait_for_outcome(waiting, Clock::now()));
  SignInThrottle::Attempt next = throttle.begin("ayse", here, t0);
  EXPECT_TRUE(next.verdict.allowed);
  throttle.settle(next, true);
  for (std::size_t i = 1; i < checked.size(); ++i) throttle.settle(checked[i], true);
  EXPECT_FALSE(throttle.held("ayse", t0));

  // Guesses: once the checked ones have failed, the rest are refused for good.
  std::vector<SignInThrottle::Attempt> guesses;
  for (int i = 0; i <= free; ++i) guesses.push_back(throttle.begin("mehmet", here, t0));
  for (const auto& a : guesses) throttle.settle(a, false);
  SignInThrottle::Attempt late = throttle.begin("mehmet", here, t0);
  EXPECT_FALSE(late.verdict.allowed);
  EXPECT_FALSE(late.behind_pending);
  EXPECT_EQ(late.verdict.wait, seconds(1));
  // Without an outcome the wait ends at its deadline.
  SignInThrottle::Attempt first = throttle.begin("ali", here, t0);
  for (int i = 0; i < free; ++i) (void)throttle.begin("ali", here, t0);
  SignInThrottle::Attempt stuck = throttle.begin("ali", here, t0);
  ASSERT_TRUE(stuck.behind_pending);
  EXPECT_FALSE(throttle.wait_for_outcome(stuck, Clock::now() + std::chrono::milliseconds(10)));
  throttle.settle(first, false);
}

TEST(SignInThrottleRule, AnAddressFailingForManyAccountsIsSlowedButARightPasswordIsNeverRefused) {
  SignInThrottle throttle;
  const Clock::time_point t0{};
  const Origin office = Origin::from_address("192.0.2.1");
  const int free_accounts = throttle.options().per_address.free_failures;
  // Many failures of one account do not slow its neighbours: the address counts accounts.
  for (int i = 0; i < 30; ++i) fail(throttle, "user0", office, t0);
  SignInThrottle::Attempt neighbour = throttle.begin("ali", office, t0);
  EXPECT_TRUE(neighbour.verdict.allowed);
  EXPECT_EQ(neighbour.hold.count(), 0);
  throttle.settle(neighbour, true);
  for (int i = 1; i <= free_accounts; ++i) fail(throttle, "user" + std::to_string(i), office, t0);
  // Beyond the free accounts, an account that never failed from there is held, not refused.
  SignInThrottle::Attempt fresh = throttle.begin("mehmet", office, t0);
  EXPECT_TRUE(fresh.verdict.allowed);
  EXPECT_EQ(fresh.hold, std::chrono::milliseconds(1000));
  throttle.settle(fresh, true);
  // The holds grow with each further account that fails from there, up to their bound.
  std::chrono::milliseconds last{0};
  for (int i = 0; i < 12; ++i) {
    SignInThrottle::Attempt a = throttle.begin("sprayed" + std::to_string(i), office, t0);
    ASSERT_TRUE(a.verdict.allowed) << i;
    EXPECT_GE(a.hold, last);
    last = a.hold;
    throttle.settle(a, false);
  }
  EXPECT_EQ(last, std::chrono::milliseconds(throttle.options().per_address.max_delay));
  // An account that made one mistake from the slowed address is held there like the others,
  // never refused for it...
  SignInThrottle::Attempt again = throttle.begin("user1", office, t0);
  EXPECT_TRUE(again.verdict.allowed);
  EXPECT_EQ(again.hold, std::chrono::milliseconds(throttle.options().per_address.max_delay));
  throttle.settle(again, true);
  // ...and goes on at once from another.
  SignInThrottle::Attempt away = throttle.begin("user1", Origin::from_address("192.0.2.2"), t0);
  EXPECT_TRUE(away.verdict.allowed);
  EXPECT_EQ(away.hold.count(), 0);
}

TEST(SignInThrottleRule, ASessionsReauthenticationCountsForThatSessionAndAccountOnly) {
  SignInThrottle throttle;
  const Clock::time_point t0{};
  const Origin session = Origin::from_session("s-1");
  for (int i = 0; i < 48; ++i) fail(throttle, "ayse", session, t0);
  EXPECT_FALSE(throttle.begin("ayse", session, t0).verdict.allowed);
  EXPECT_TRUE(throttle.begin("ayse", Origin::from_session("s-2"), t0).verdict.allowed);
  // No address counted it: everyone signs in from anywhere, without a hold.
  for (const char* account : {"ayse", "admin", "mehmet"}) {
    SignInThrottle::Attempt a = throttle.begin(account, Origin::from_address("127.0.0.1"), t0);
    EXPECT_TRUE(a.verdict.allowed) << account;
    EXPECT_EQ(a.hold.count(), 0) << account;
  }
  // An administrator's lift ends every refusal of the account.
  EXPECT_TRUE(throttle.held("ayse", t0));
  EXPECT_TRUE(throttle.lift("ayse"));
  EXPECT_FALSE(throttle.held("ayse", t0));
  EXPECT_TRUE(throttle.begin("ayse", session, t0).verdict.allowed);
}

TEST(SignInThrottleRule, AFloodOfInventedCodesStaysWithinItsTable) {
  ThrottleOptions options;
  options.max_entries = 1000;
  SignInThrottle throttle(options);
  const Clock::time_point t0{};
  for (int i = 0; i < 20000; ++i)
    fail(throttle, std::string(100, 'x') + std::to_string(i), Origin::from_address("10.0.0." + std::to_string(i % 250)),
         t0 + seconds(i));
  // The newest counts are kept: the last code of the flood still has its failures.
  for (int i = 0; i < 5; ++i) fail(throttle, "last", Origin::from_address("10.9.9.9"), t0 + seconds(20000));
  EXPECT_FALSE(throttle.begin("last", Origin::from_address("10.9.9.9"), t0 + seconds(20000)).verdict.allowed);
}

class ThrottledSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_installation();
    app = make_users_app();
    put_config_json("company_profile.json", {{"name", "Acme"}, {"email", "a@b.c"}});
    ASSERT_TRUE(save_users({{"ayse", {{"id", 4}, {"password", hash_user_password("Doğru-1")},
                                      {"last_password_change", local_today()}}},
                            {"ali", {{"id", 5}, {"password", hash_user_password("Ali-1")},
                                     {"last_password_change", local_today()}}}}));
  }
  // The status of the answer; what it showed is kept in the members below.
  int sign_in(const std::string& code, const std::string& password, const std::string& address) {
    web::TestClient client(*app);
    web::TestRequestOptions options = form({{"user_code", code}, {"password", password}});
    options.remote_addr = address;
    web::TestResponse r = client.post("/login", options);
    page = r.status() == 302 ? Json() : r.json();
    flashes = pending_flashes(client);
    signed_in = client.session().contains("user_id");
    return r.status();
  }
  std::unique_ptr<web::App> app;
  Json page;
  Json flashes;
  bool signed_in = false;
};

TEST_F(ThrottledSignIn, GuessingAPasswordEndsInARefusalAndTheStoreIsUntouched) {
  const std::string store_before = os::read_file(config_dir() / "users.json");
  // A patient guesser: one attempt a minute, each after the delay the last one earned.
  Clock::time_point now{};
  sign_in_throttle().set_clock([&] { return now; });
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    now = Clock::time_point{} + minutes(i);
    int status = sign_in("ayse", "guess-" + std::to_string(i), "198.51.100.1");
    if (i < 5) {
      // The first mistakes are answered at once, as always.
      EXPECT_EQ(status, 200);
      EXPECT_EQ(flashes, Json::array({Json::array({"danger", text_of("login.credentials_error")})}));
    }
  }
  // The tenth failure locked the code: the right password is refused too, with the reason.
  now += seconds(1);
  EXPECT_EQ(sign_in("ayse", "Doğru-1", "198.51.100.1"), 429);
  EXPECT_FALSE(signed_in);
  EXPECT_EQ(flashes, Json::array({Json::array(
                         {"danger", "Çok sayıda başarısız deneme nedeniyle giriş 15 dakika boyunca engellendi."})}));
  EXPECT_EQ(page["template"], "login.html");
  sign_in("ali", "Ali-1", "198.51.100.1");
  EXPECT_TRUE(signed_in) << "other users of that address are not held back";
  sign_in("ayse", "Doğru-1", "203.0.113.50");
  EXPECT_TRUE(signed_in) << "the account from another address is not held back";
  EXPECT_EQ(os::read_file(config_dir() / "users.json"), store_before);

  // Within the delay before the lock, the message tells the seconds to wait.
  reset_installation();
  SetUp();
  sign_in_throttle().set_clock([&] { return now; });
  for (int i = 0; i < 5; ++i) sign_in("ali", "wrong", "198.51.100.2");
  EXPECT_EQ(sign_in("ali", "Ali-1", "198.51.100.2"), 429);
  EXPECT_EQ(flashes, Json::array({Json::array(
                         {"danger", "Çok sayıda başarısız giriş denemesi. Lütfen 1 saniye bekleyip yeniden deneyin."})}));
}

TEST_F(ThrottledSignIn, AnAccountRefusedSignInFromAnAddressChecksNoPasswordThroughItsSessionThere) {
  Clock::time_point now{};
  sign_in_throttle().set_clock([&] { return now; });
  for (int i = 0; i < 10; ++i) {
    now = Clock::time_point{} + minutes(i);
    sign_in("ayse", "guess", "198.51.100.20");
  }
  ASSERT_EQ(sign_in("ayse", "Doğru-1", "198.51.100.20"), 429);
  web::TestClient ayse(*app);
  sign_in_session(ayse, 4, "ayse", "user");
  struct Case {
    const char* path;
    const char* address;
    int status;
  } cases[] = {
      {"/change_password", "198.51.100.20", 429},
      {"/api/verify_password", "198.51.100.20", 429},
      {"/api/unlock_session", "198.51.100.20", 429},
      // The session elsewhere checks the right password at once.
      {"/api/verify_password", "203.0.113.20", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.address);
    web::TestRequestOptions options = form({{"password", "Doğru-1"}, {"old_password", "Doğru-1"},
                                            {"new_password", "Yeni-şifre-1"}, {"confirm_password", "Yeni-şifre-1"}});
    if (std::string_view(c.path) == "/api/verify_password") {
      options = {};
      options.json = Json{{"password", "Doğru-1"}};
    }
    options.remote_addr = c.address;
    web::TestResponse r = ayse.post(c.path, options);
    EXPECT_EQ(r.status(), c.status) << r.json().dump();
    if (c.status == 429) {
      EXPECT_EQ(r.json()["message"], "Çok sayıda başarısız deneme nedeniyle giriş 15 dakika boyunca engellendi.");
    }
  }
  EXPECT_TRUE(verify_user_password(read_config_json("users.json")["ayse"], "Doğru-1"));
}

TEST_F(ThrottledSignIn, ThePublicSetupActionIsNoWayAroundIt) {
  // The setup action checks the administrator's password without a sign-in: guesses there count
  // as sign-ins of "admin".
  ASSERT_TRUE(save_users({{"admin", {{"id", 1}, {"password", hash_user_password("Admin-1")}, {"role", "admin"}}}}));
  web::TestClient client(*app);
  auto setup = [&](const std::string& password) {
    web::TestRequestOptions o = form({{"company_name", "X"}, {"company_email", "x@y.z"}, {"admin_password", password}});
    o.remote_addr = "198.51.100.3";
    client.post("/setup_company_public", o);
    return pending_flashes(client).back()[1].get<std::string>();
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(setup("guess"), text_of("login.admin_password_error"));
  EXPECT_EQ(setup("Admin-1"), "Çok sayıda başarısız giriş denemesi. Lütfen 1 saniye bekleyip yeniden deneyin.");
  EXPECT_EQ(sign_in("admin", "Admin-1", "198.51.100.3"), 429) << "the sign-in from that address is held back as well";
  EXPECT_EQ(sign_in("admin", "Admin-1", "203.0.113.4"), 302) << "from another address the administrator signs in";
  EXPECT_EQ(read_config_json("company_profile.json")["name"], "Acme");
}

TEST_F(ThrottledSignIn, AnUnknownUserCodeCostsTheSameHashCheckAsAKnownOne) {
  // The answer's time must not tell which codes exist: both run exactly one hash check.
  struct Case {
    const char* code;
    const char* password;
  } cases[] = {{"ayse", "wrong"}, {"nobody", "wrong"}, {"Ayse", "Doğru-1"}, {"ayse", "Doğru-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::uint64_t before = password_work_stats().checks;
    sign_in(c.code, c.password, "192.0.2.77");
    EXPECT_EQ(password_work_stats().checks - before, 1u);
  }
}

TEST_F(ThrottledSignIn, AnAdministratorSeesTheRefusalOnTheUserPageAndLiftsIt) {
  ASSERT_TRUE(update_users([](Json& users) {
    users["admin"] = {{"id", 1}, {"password", hash_user_password("Admin-1")}, {"role", "admin"},
                      {"last_password_change", local_today()}};
  }));
  for (int i = 0; i < 10; ++i) sign_in("ayse", "guess", "198.51.100.9");
  ASSERT_EQ(sign_in("ayse", "Doğru-1", "198.51.100.9"), 429);

  web::TestClient admin(*app);
  sign_in_session(admin, 1, "admin", "admin");
  web::TestResponse page = admin.get("/user_management");
  EXPECT_EQ(page.json()["context"]["sign_in_held"], Json::array({"ayse"}));
  web::TestResponse lifted = admin.post("/lift_sign_in_lock", form({{"user_key", "ayse"}}));
  EXPECT_EQ(lifted.json()["success"], true);
  EXPECT_EQ(lifted.json()["message"], text_of("user_management.success_lift_lock"));
  EXPECT_EQ(admin.get("/user_management").json()["context"]["sign_in_held"], Json::array());
  EXPECT_EQ(sign_in("ayse", "Doğru-1", "198.51.100.9"), 302);
  // Only an administrator lifts a refusal.
  web::TestClient user(*app);
  sign_in_session(user, 5, "ali", "user");
  web::TestResponse refused = user.post("/lift_sign_in_lock", form({{"user_key", "ayse"}}));
  EXPECT_EQ(refused.status(), 403);
  EXPECT_NE(refused.json()["success"], true);
}

}  // namespace
}  // namespace vx::users::testing
