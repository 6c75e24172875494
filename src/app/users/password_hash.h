// The stored forms of user passwords: salted scrypt hashes made here, and checks of a typed
// password against a scrypt or PBKDF2 hash text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vx::users {

// "scrypt:N:r:p$salt$hex" of the password's UTF-8 bytes with a fresh 16-character salt.
std::string hash_password_scrypt(std::string_view password);

// True when `stored` reads as a salted hash of a scheme this module checks ("scrypt..." or
// "pbkdf2:<digest>..." followed by "$salt$hash").
bool is_password_hash(std::string_view stored);

// The scheme's own check of `candidate` against a hash text; false for a text that cannot be
// decoded or asks for work beyond sane bounds. Never throws.
bool check_password_hash(std::string_view stored, std::string_view candidate);

// The scrypt cost N of new hashes (32768 by default, a power of two). Tests that hash many
// passwords lower it; the server never changes it.
void set_scrypt_cost(std::uint64_t n);
std::uint64_t scrypt_cost();

// Hashing and checking run on a bounded number of slots (a quarter of the cores, 1 to 4), so a
// flood of sign-ins waits its turn instead of taking every core and the memory scrypt needs.
std::size_t password_work_slots();

// The account a thread's hash work is done for while this lives (nests; none: one shared
// account). The slots are shared between accounts, not between callers: one account's burst
// waits behind its own work, never in front of another account's.
class PasswordWorkOwner {
 public:
  explicit PasswordWorkOwner(std::string account);
  // The work is for a typed name no account has (the check that costs what a real one would).
  // Every such name takes its turn as one account: however many made-up names arrive at once,
  // they hold the slots as one account's burst would, and an account that exists is served
  // beside them.
  struct UnknownAccount {};
  explicit PasswordWorkOwner(UnknownAccount);
  ~PasswordWorkOwner();
  PasswordWorkOwner(const PasswordWorkOwner&) = delete;
  PasswordWorkOwner& operator=(const PasswordWorkOwner&) = delete;

 private:
  std::string previous_;
};

// Slots of hash work taken in turns by account: a free slot goes to the waiting account with the
// fewest slots held, among those to the one served longest ago (accounts new to the queue first,
// in the order they came), and within an account to its oldest waiter. So however many of one
// account's checks wait, another account's next check takes the next free slot. A waiter holds
// no core.
class PasswordWorkQueue {
 public:
  explicit PasswordWorkQueue(std::size_t slots);
  ~PasswordWorkQueue();
  PasswordWorkQueue(const PasswordWorkQueue&) = delete;
  PasswordWorkQueue& operator=(const PasswordWorkQueue&) = delete;

  std::size_t size() const { return size_; }

  // `work` run on a slot once it is `account`'s turn.
  template <class F>
  auto run(const std::string& account, F&& work) {
    acquire(account);
    struct Release {
      PasswordWorkQueue* queue;
      const std::string& account;
      ~Release() { queue->release(account); }
    } release{this, account};
    return work();
  }

  // Callers waiting for a slot now, of every account.
  std::size_t waiting();
  // The most slots held at once since start.
  std::size_t most_at_once();

 private:
  struct Waiter;
  struct Account;
  void acquire(const std::string& account);
  void release(const std::string& account);
  void hand_out();  // under mutex_

  std::size_t size_;
  std::mutex mutex_;
  std::size_t busy_ = 0, most_ = 0, waiting_ = 0;
  std::uint64_t served_ = 0, arrivals_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Account>> accounts_;
};

// Counts of the hash work done since start: checks run, and the most that ran at once.
struct PasswordWorkStats {
  std::uint64_t checks = 0;
  std::uint64_t hashes = 0;
  std::size_t most_at_once = 0;
};
PasswordWorkStats password_work_stats();

}  // namespace vx::users
