// The password throttle of the built server, in production, over real sockets from several
// loopback addresses: guesses sent at once are counted before any is checked, a guesser locks
// only the account as tried from its own address (or session), never the account elsewhere or
// its neighbours, and an administrator lifts a lock from the user page.
#include "server_child.h"
#include "server_test_support.h"

#include "platform/json/json.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <regex>
#include <thread>
#include <vector>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAdminPassword = "admin-pass-1";

class ThrottleOverSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    test_support::put_file(base.path / "config" / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword,
                                                             "PORT=0"});
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    admin = sign_in(port, "admin", kAdminPassword, "127.0.0.1");
    ASSERT_FALSE(admin.empty()) << child->console();
    for (const char* code : {"ayse", "mehmet"}) {
      const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                   form_text({{"customer_code", code}, {"customer_display_name", code},
                                              {"password", std::string(code) + "-pass-1"}, {"role", "user"}}));
      ASSERT_EQ(added.json().value("success", false), true) << added.body;
    }
  }

  Reply login(const std::string& code, const std::string& password, const std::string& from) {
    return exchange(port, "POST", "/login", "", "application/x-www-form-urlencoded",
                    form_text({{"user_code", code}, {"password", password}}), 30, from);
  }

  // `n` requests sent whole at once (every connection is open and its request written before
  // any answer is read), their answers.
  std::vector<Reply> replies_at_once(int n, const std::function<int()>& send) {
    std::vector<int> fds(n);
    for (int& fd : fds) fd = send();
    std::vector<std::future<Reply>> replies;
    for (int fd : fds) replies.push_back(std::async(std::launch::async, read_reply, fd));
    std::vector<Reply> answers;
    for (auto& r : replies) answers.push_back(r.get());
    return answers;
  }
  // The same, their statuses.
  std::vector<int> at_once(int n, const std::function<int()>& send) {
    std::vector<int> statuses;
    for (const Reply& r : replies_at_once(n, send)) statuses.push_back(r.status);
    return statuses;
  }

  // A password change of the session `cookie` from `from`, to "yeni-sifre-1".
  int send_change(const std::string& cookie, const std::string& old_password, const std::string& from) {
    return send_request(port, "POST", "/change_password", cookie, "application/x-www-form-urlencoded",
                        form_text({{"old_password", old_password}, {"new_password", "yeni-sifre-1"},
                                   {"confirm_password", "yeni-sifre-1"}}),
                        60, from);
  }

  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::string admin;
};

int count_of(const std::vector<int>& statuses, int status) {
  return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

// The session cookie an answer sets, else `kept`.
std::string cookie_after(const Reply& r, const std::string& kept) {
  const std::size_t at = r.head.find("session=");
  if (at == std::string::npos) return kept;
  return r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
}

// Answers of password changes: checked and refused as wrong, and held back unchecked.
struct ChangeCounts {
  int checked = 0, held_back = 0, other = 0;
};
ChangeCounts change_counts(const std::vector<Reply>& replies) {
  ChangeCounts counts;
  for (const Reply& r : replies) {
    if (r.status == 200 && r.json().value("message", "") == "Eski şifre hatalı") ++counts.checked;
    else if (r.status == 429 && r.json().value("success", true) == false) ++counts.held_back;
    else ++counts.other;
  }
  return counts;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

TEST_F(ThrottleOverSockets, SixtyFourGuessesAtOnceAreRefusedOrCountedAndTheOwnerSignsInFromElsewhereAtOnce) {
  const std::string guess = form_text({{"user_code", "ayse"}, {"password", "guess"}});
  const std::vector<int> statuses = at_once(64, [&] {
    return send_request(port, "POST", "/login", "", "application/x-www-form-urlencoded", guess, 30, "127.0.0.5");
  });
  // As many are checked as one after another would be (four free failures and the one that
  // starts the delay); every other one is held back unchecked.
  EXPECT_EQ(count_of(statuses, 200), 5);
  EXPECT_EQ(count_of(statuses, 429), 59);
  EXPECT_EQ(login("ayse", "ayse-pass-1", "127.0.0.6").status, 302) << "the owner elsewhere is not held back";
  EXPECT_EQ(login("mehmet", "mehmet-pass-1", "127.0.0.5").status, 302) << "nor a neighbour of the guesser";
}

TEST_F(ThrottleOverSockets, TenWrongSignInsForTheAdministratorFromOneAddressNeverRefuseItFromAnotherAndItsLockIsLifted) {
  // A patient guesser: each refusal's wait is waited out, so that all ten guesses are checked.
  static const std::regex wait_text(R"((\d+) saniye)");
  for (int checked = 0; checked < 10;) {
    const Reply r = login("admin", "guess-" + std::to_string(checked), "127.0.0.7");
    if (r.status == 429) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.body, m, wait_text)) << r.body.substr(0, 2000);
      std::this_thread::sleep_for(std::chrono::seconds(std::stoi(m[1])));
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 500);
    ++checked;
    EXPECT_FALSE(sign_in(port, "admin", kAdminPassword, "127.0.0.8").empty()) << "after guess " << checked;
  }
  const Reply locked = login("admin", kAdminPassword, "127.0.0.7");
  EXPECT_EQ(locked.status, 429);
  EXPECT_THAT(locked.body, HasSubstr("15 dakika"));
  EXPECT_EQ(login("admin", kAdminPassword, "127.0.0.8").status, 302);
  EXPECT_EQ(login("mehmet", "mehmet-pass-1", "127.0.0.7").status, 302) << "the address itself is not locked";

  // The user page shows the lock with its control; only an administrator lifts it.
  const int fd = connect_loopback(port, "127.0.0.1");
  ASSERT_GE(fd, 0);
  const std::string page_request = "GET /user_management HTTP/1.0\r\nHost: localhost\r\nAccept: text/html\r\nCookie: session=" +
                                   admin + "\r\n\r\n";
  ASSERT_EQ(::send(fd, page_request.data(), page_request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(page_request.size()));
  const Reply page = read_reply(fd);
  ASSERT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("data-vx-lift=\"admin\""));
  EXPECT_THAT(page.body, Not(HasSubstr("data-vx-lift=\"mehmet\"")));
  const std::string mehmet = sign_in(port, "mehmet", "mehmet-pass-1", "127.0.0.11");
  const Reply refused = exchange(port, "POST", "/lift_sign_in_lock", mehmet, "application/x-www-form-urlencoded",
                                 form_text({{"user_key", "admin"}}));
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_NE(refused.json().value("success", false), true) << refused.body;
  EXPECT_EQ(login("admin", kAdminPassword, "127.0.0.7").status, 429);
  const Reply lifted = exchange(port, "POST", "/lift_sign_in_lock", admin, "application/x-www-form-urlencoded",
                                form_text({{"user_key", "admin"}}));
  EXPECT_EQ(lifted.json().value("success", false), true) << lifted.body;
  EXPECT_EQ(lifted.json().value("message", ""), "Kullanıcının giriş engeli kaldırıldı.") << lifted.body;
  EXPECT_EQ(login("admin", kAdminPassword, "127.0.0.7").status, 302);
}

TEST_F(ThrottleOverSockets, SixteenRightSignInsOfOneAccountAtOnceFromOneAddressAllPass) {
  const std::string right = form_text({{"user_code", "ayse"}, {"password", "ayse-pass-1"}});
  for (int round = 0; round < 2; ++round) {
    const std::vector<int> statuses = at_once(16, [&] {
      return send_request(port, "POST", "/login", "", "application/x-www-form-urlencoded", right, 60, "127.0.0.12");
    });
    EXPECT_EQ(count_of(statuses, 302), 16) << "round " << round;
  }
  // A right password still passes after one mistake of its own there.
  EXPECT_EQ(login("ayse", "wrong", "127.0.0.12").status, 200);
  EXPECT_EQ(login("ayse", "ayse-pass-1", "127.0.0.12").status, 302);
}

TEST_F(ThrottleOverSockets, DuringASprayOfMadeUpNamesAColleagueWhoMistypedOnceSignsIn) {
  const std::string shared = "127.0.0.13";
  std::atomic<bool> stop = false;
  std::atomic<int> sprayed = 0;
  std::vector<std::thread> sprayers;
  for (int t = 0; t < 4; ++t)
    sprayers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        const Reply r = login("made-up-" + std::to_string(t) + "-" + std::to_string(i), "guess", shared);
        EXPECT_NE(r.status, 0);
        ++sprayed;
      }
    });
  // The address is slowed once more names have failed from it than it takes for free.
  while (sprayed < 40) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const Reply mistyped = login("mehmet", "mehmet-wrong", shared);
  EXPECT_EQ(mistyped.status, 200) << "a mistake is checked, not refused";
  const Reply right = login("mehmet", "mehmet-pass-1", shared);
  EXPECT_EQ(right.status, 302) << right.body.substr(0, 500);
  EXPECT_EQ(login("ayse", "ayse-pass-1", shared).status, 302) << "nor is anyone else there refused";
  stop = true;
  for (auto& t : sprayers) t.join();
}

TEST_F(ThrottleOverSockets, AnotherUsersSignInIsServedBeforeAHundredAndTwentyMadeUpNamesSentAheadOfIt) {
  // One made-up name first, so that the check every made-up name costs is ready; then every
  // made-up name is sent whole, each from an address of its own, before the real sign-in.
  ASSERT_EQ(login("made-up", "guess", "127.0.0.21").status, 200);
  std::vector<int> fds;
  for (int i = 0; i < 120; ++i)
    fds.push_back(send_request(port, "POST", "/login", "", "application/x-www-form-urlencoded",
                               form_text({{"user_code", "made-up-" + std::to_string(i)}, {"password", "guess"}}), 120,
                               "127.0.1." + std::to_string(i + 1)));
  fds.push_back(send_request(port, "POST", "/login", "", "application/x-www-form-urlencoded",
                             form_text({{"user_code", "mehmet"}, {"password", "mehmet-pass-1"}}), 120, "127.0.0.20"));
  // The order the answers come in.
  std::atomic<int> answered = 0;
  std::vector<std::future<std::pair<int, int>>> replies;
  for (int fd : fds)
    replies.push_back(std::async(std::launch::async, [&answered, fd] {
      const int status = read_reply(fd).status;
      return std::pair(status, answered++);
    }));
  std::vector<std::pair<int, int>> answers;
  for (auto& r : replies) answers.push_back(r.get());
  const auto [status, place] = answers.back();
  EXPECT_EQ(status, 302) << "the right password signs in";
  answers.pop_back();
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.first == 200; }), 120)
      << "each made-up name is checked and refused as a wrong password is";
  // The made-up names take their turns as one account: the real account is served among the
  // first, not after the names that came before it.
  EXPECT_LT(place, 60) << "made-up names answered before the real sign-in";
  std::printf("[ figures  ] the real sign-in was answered %d of 121\n", place + 1);
}

TEST_F(ThrottleOverSockets, FortyEightWrongPasswordChecksAtOnceFromASessionLockNoOtherAccount) {
  const std::string ayse = sign_in(port, "ayse", "ayse-pass-1", "127.0.0.9");
  ASSERT_FALSE(ayse.empty());
  const std::string wrong = Json{{"password", "not-mine"}}.dump();
  const std::vector<int> statuses = at_once(48, [&] {
    return send_request(port, "POST", "/api/verify_password", ayse, "application/json", wrong, 30, "127.0.0.9");
  });
  EXPECT_EQ(count_of(statuses, 200), 5);
  EXPECT_EQ(count_of(statuses, 429), 43);
  // Only the session was held back: nobody's sign-in is, from that address or any other.
  for (const auto& [code, password] : std::vector<std::pair<std::string, std::string>>{
           {"admin", kAdminPassword}, {"mehmet", "mehmet-pass-1"}, {"ayse", "ayse-pass-1"}})
    EXPECT_EQ(login(code, password, "127.0.0.9").status, 302) << code;
  // A new session of the same user checks its password at once.
  const std::string again = sign_in(port, "ayse", "ayse-pass-1", "127.0.0.9");
  const Reply fresh = exchange(port, "POST", "/api/verify_password", again, "application/json",
                               Json{{"password", "ayse-pass-1"}}.dump(), 30, "127.0.0.9");
  EXPECT_EQ(fresh.json().value("success", false), true) << fresh.body;
}

TEST_F(ThrottleOverSockets, ThirtyTwoWrongOldPasswordsAtOnceAreCheckedAsSignInWouldAndTheRightOneWaitsItsTurn) {
  const std::string ayse = sign_in(port, "ayse", "ayse-pass-1", "127.0.0.14");
  ASSERT_FALSE(ayse.empty());
  const ChangeCounts counts = change_counts(replies_at_once(32, [&] { return send_change(ayse, "guess", "127.0.0.14"); }));
  // As many are checked as a sign-in gets (the free failures and the one that starts the delay,
  // one more on a machine slow enough to let the delay pass); the rest are held back unchecked.
  EXPECT_GE(counts.checked, 5);
  EXPECT_LE(counts.checked, 6);
  EXPECT_EQ(counts.held_back, 32 - counts.checked);
  EXPECT_EQ(counts.other, 0);

  // The right old password is then held back as a sign-in would be, and changes nothing...
  static const std::regex wait_text(R"((\d+) saniye)");
  const Reply refused = read_reply(send_change(ayse, "ayse-pass-1", "127.0.0.14"));
  ASSERT_EQ(refused.status, 429) << refused.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(refused.body, m, wait_text)) << refused.body;
  EXPECT_EQ(login("ayse", "ayse-pass-1", "127.0.0.15").status, 302) << "the password is unchanged";
  // ... until its wait is over.
  std::this_thread::sleep_for(std::chrono::seconds(std::stoi(m[1])));
  const Reply changed = read_reply(send_change(ayse, "ayse-pass-1", "127.0.0.14"));
  EXPECT_EQ(changed.json().value("success", false), true) << changed.body;
  EXPECT_EQ(login("ayse", "yeni-sifre-1", "127.0.0.15").status, 302);
}

TEST_F(ThrottleOverSockets, ALockedSessionChangesNoPasswordUntilItIsUnlocked) {
  std::string ayse = sign_in(port, "ayse", "ayse-pass-1", "127.0.0.16");
  ASSERT_FALSE(ayse.empty());
  const Reply locked = exchange(port, "POST", "/api/lock_session", ayse, "application/x-www-form-urlencoded", "", 30, "127.0.0.16");
  ASSERT_EQ(locked.json().value("success", false), true) << locked.body;
  ayse = cookie_after(locked, ayse);
  // Neither a guess nor the right password is checked through the locked session.
  for (const char* old_password : {"guess", "ayse-pass-1"}) {
    const Reply refused = read_reply(send_change(ayse, old_password, "127.0.0.16"));
    EXPECT_EQ(refused.json().value("success", true), false) << old_password << ": " << refused.body;
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(refused.json().value("message", ""), "Oturum kilitli: bu istek yapılmadı. Devam etmek için önce şifrenizle kilidi açın.")
        << refused.body;
  }
  EXPECT_EQ(login("ayse", "yeni-sifre-1", "127.0.0.17").status, 200) << "the password is unchanged";
  const Reply unlocked = exchange(port, "POST", "/api/unlock_session", ayse, "application/x-www-form-urlencoded",
                                  form_text({{"password", "ayse-pass-1"}}), 30, "127.0.0.16");
  ASSERT_EQ(unlocked.json().value("success", false), true) << unlocked.body;
  ayse = cookie_after(unlocked, ayse);
  const Reply changed = read_reply(send_change(ayse, "ayse-pass-1", "127.0.0.16"));
  EXPECT_EQ(changed.json().value("success", false), true) << changed.body;
}

TEST_F(ThrottleOverSockets, AHundredAndTwentyWrongPasswordChangesOfOneSessionHoldNobodyElsesSignIn) {
  const std::string ayse = sign_in(port, "ayse", "ayse-pass-1", "127.0.0.18");
  ASSERT_FALSE(ayse.empty());
  auto mehmet_signs_in = [&] {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(login("mehmet", "mehmet-pass-1", "127.0.0.19").status, 302);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  std::vector<double> alone;
  for (int i = 0; i < 7; ++i) alone.push_back(mehmet_signs_in());

  // The burst is sent whole; another user signs in while its answers are read.
  std::vector<int> fds(120);
  for (int& fd : fds) fd = send_change(ayse, "guess", "127.0.0.18");
  std::vector<std::future<Reply>> pending;
  for (int fd : fds) pending.push_back(std::async(std::launch::async, read_reply, fd));
  // At least seven, and on until the burst is answered whole.
  auto burst_answered = [&] {
    return std::all_of(pending.begin(), pending.end(),
                       [](const std::future<Reply>& r) { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  };
  std::vector<double> during;
  while (during.size() < 7 || (!burst_answered() && during.size() < 200)) during.push_back(mehmet_signs_in());
  std::vector<Reply> replies;
  for (auto& r : pending) replies.push_back(r.get());

  // What keeps the others' sign-ins quick: the burst gets no more hash checks than a sign-in's
  // guesses would, and the checks it gets wait behind its own, never before another account's.
  const ChangeCounts counts = change_counts(replies);
  EXPECT_GE(counts.checked, 5);
  EXPECT_LE(counts.checked, 6);
  EXPECT_EQ(counts.checked + counts.held_back, 120);
  std::printf("[ figures  ] another user's sign-in, median of %zu: %.3f s alone, %.3f s during 120 parallel wrong "
              "password changes of one session\n",
              during.size(), median_of(alone), median_of(during));
}

}  // namespace
}  // namespace vx::server::testing
