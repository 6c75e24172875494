// Failed sign-ins slowed down per user code and per client address: first the rule on a clock
// of its own, then a password-guessing run through the sign-in page.
#include "users_test_support.h"

#include "app/foundation/languages.h"
#include "app/users/local_dates.h"
#include "app/users/password_hash.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/os/files.h"

#include <gtest/gtest.h>

namespace vx::users::testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Clock = SignInThrottle::Clock;

std::string text_of(const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); }

TEST(SignInThrottleRule, FreeMistakesThenAGrowingDelayThenARefusal) {
  SignInThrottle throttle;
  const Clock::time_point t0{};
  struct Step {
    int failures;      // failures of "ayse" from one address so far
    long wait;         // seconds until the next attempt is taken
    bool locked;
  } steps[] = {{1, 0, false}, {4, 0, false}, {5, 1, false}, {6, 2, false}, {7, 4, false},
               {8, 8, false}, {9, 16, false}, {10, 15 * 60, true}};
  int done = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.failures);
    for (; done < s.failures; ++done) throttle.failed("ayse", "198.51.100.1", t0);
    SignInThrottle::Verdict v = throttle.check("ayse", "198.51.100.1", t0);
    EXPECT_EQ(v.allowed, s.wait == 0);
    EXPECT_EQ(v.wait.count(), s.wait);
    EXPECT_EQ(v.locked, s.locked);
    // The same user code is held back from any address; other codes are not.
    EXPECT_EQ(throttle.check("ayse", "203.0.113.9", t0).allowed, s.wait == 0);
    EXPECT_TRUE(throttle.check("mehmet", "203.0.113.9", t0).allowed);
  }
  EXPECT_TRUE(throttle.check("ayse", "198.51.100.1", t0 + minutes(15)).allowed) << "the refusal is temporary";
  // Failures older than the window no longer count.
  throttle.failed("ayse", "198.51.100.1", t0 + minutes(40));
  EXPECT_TRUE(throttle.check("ayse", "198.51.100.1", t0 + minutes(40)).allowed);

  // One address trying many codes is held back by its own count, later than one code is.
  SignInThrottle by_address;
  for (int i = 0; i < 29; ++i) by_address.failed("user" + std::to_string(i), "192.0.2.1", t0);
  EXPECT_FALSE(by_address.check("someone-else", "192.0.2.1", t0).allowed);
  by_address.failed("user29", "192.0.2.1", t0);
  EXPECT_TRUE(by_address.check("someone-else", "192.0.2.1", t0).locked);
  EXPECT_TRUE(by_address.check("someone-else", "192.0.2.2", t0).allowed);

  // A success forgets the code's failures, not the address's.
  SignInThrottle mixed;
  for (int i = 0; i < 6; ++i) mixed.failed("ali", "192.0.2.5", t0);
  mixed.succeeded("ali");
  EXPECT_TRUE(mixed.check("ali", "192.0.2.6", t0).allowed);

  // Switched off, nothing is counted.
  ThrottleOptions switched_off;
  switched_off.enabled = false;
  SignInThrottle off(switched_off);
  for (int i = 0; i < 50; ++i) off.failed("ayse", "192.0.2.9", t0);
  EXPECT_TRUE(off.check("ayse", "192.0.2.9", t0).allowed);
}

TEST(SignInThrottleRule, AFloodOfInventedCodesStaysWithinItsTable) {
  ThrottleOptions options;
  options.max_entries = 1000;
  SignInThrottle throttle(options);
  const Clock::time_point t0{};
  for (int i = 0; i < 20000; ++i)
    throttle.failed(std::string(100, 'x') + std::to_string(i), "10.0.0." + std::to_string(i % 250), t0 + seconds(i));
  // The newest counts are kept: the last code of the flood still has its failure.
  for (int i = 0; i < 5; ++i) throttle.failed("last", "10.9.9.9", t0 + seconds(20000));
  EXPECT_FALSE(throttle.check("last", "10.9.9.8", t0 + seconds(20000)).allowed);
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
  sign_in("ayse", "Doğru-1", "203.0.113.50");
  EXPECT_FALSE(signed_in) << "another address does not lift the lock of the code";
  sign_in("ali", "Ali-1", "203.0.113.50");
  EXPECT_TRUE(signed_in) << "other users are not held back";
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
  EXPECT_EQ(sign_in("admin", "Admin-1", "203.0.113.4"), 429) << "the sign-in of the code is held back as well";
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

}  // namespace
}  // namespace vx::users::testing
