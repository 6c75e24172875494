// Salted password hashes through OpenSSL: scrypt for every new hash, PBKDF2-HMAC accepted on
// check for files written by other tools.
#include "app/users/password_hash.h"

#include "platform/os/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::users {
namespace {

// Makes and checks salted password hash texts, running the costly derivations on a few slots
// shared between accounts. Hashing and checking both hand a closure to the process-wide WorkSlots,
// which counts it and queues it under the calling thread's owner key. PasswordWorkQueue makes the
// caller wait until hand_out grants its turn, runs the closure on that same thread, then takes the
// slot back and serves the next waiter. A PasswordWorkOwner therefore has to be alive on the
// hashing thread before the call.
constexpr std::string_view kSaltAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::uint64_t kScryptR = 8, kScryptP = 1;
constexpr std::size_t kKeyBytes = 64;
// A hash text from a file never makes us spend more than this much memory or these many rounds.
constexpr std::uint64_t kMaxScryptMemory = std::uint64_t(1) << 30;
constexpr std::uint64_t kMaxPbkdf2Rounds = 10'000'000;

std::atomic<std::uint64_t> g_scrypt_n{32768};

thread_local std::string t_work_owner;

// The server's slots, with the counts of work done on them.
class WorkSlots {
 public:
  // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into 1
  // slot, as 12 cores give 3 and 32 give 4.
  WorkSlots() : queue_(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1, 4)) {}
  std::size_t size() const { return queue_.size(); }

  template <class F>
  auto run(bool is_check, F&& work) {
    ++(is_check ? checks_ : hashes_);
    // Copied because the queue keeps a reference to the key until release, which must name the
    // same account as acquire did.
    const std::string owner = t_work_owner;
    return queue_.run(owner, std::forward<F>(work));
  }

  PasswordWorkStats stats() { return {checks_, hashes_, queue_.most_at_once()}; }

 private:
  PasswordWorkQueue queue_;
  std::atomic<std::uint64_t> checks_ = 0, hashes_ = 0;
};

WorkSlots& work_slots() {
  // Allocated once and not deleted, so threads still hashing while the process exits don't find
  // the queue destroyed.
  static WorkSlots* slots = new WorkSlots;
  return *slots;
}

std::string to_hex(const unsigned char* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
  // Refusing empty text matters to the checks: comparing zero bytes would count as a match.
  if (hex.empty() || hex.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

// The whole text must be digits: a sign, a space, a trailing character as in "8x", or a value
// beyond 64 bits gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t v = 0;
  if (text.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// The parts are views into `text`, which must outlive them. Empty parts are kept, so "a$$b" yields
// three and an empty text yields one.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

bool scrypt_raw(std::string_view password, std::string_view salt, std::uint64_t n, std::uint64_t r, std::uint64_t p,
                unsigned char* out, std::size_t out_len) {
  // OpenSSL needs about 128*N*r*p bytes plus its own margin.
  std::uint64_t maxmem = 132 * n * r * p + (std::uint64_t(1) << 20);
  return EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                        salt.size(), n, r, p, maxmem, out, out_len) == 1;
}

bool check_scrypt(std::string_view method, std::string_view salt, const std::vector<unsigned char>& expected,
                  std::string_view candidate) {
  // These values serve a bare "scrypt" without parameters; otherwise all three must be given, as
  // in "scrypt:32768:8:1".
  std::uint64_t n = 32768, r = 8, p = 1;
  auto params = split(method, ':');
  if (params.size() == 4) {
    auto pn = parse_u64(params[1]), pr = parse_u64(params[2]), pp = parse_u64(params[3]);
    if (!pn || !pr || !pp) return false;
    n = *pn, r = *pr, p = *pp;
  } else if (params.size() != 1) {
    return false;
  }
  if (n < 2 || (n & (n - 1)) || r == 0 || p == 0 || r > 1024 || p > 1024) return false;
  // Dividing the limit avoids overflow in 128*n*r*p, and the test above has ruled out a zero
  // divisor. With r=8 and p=1 the largest n is 2^30/1024 = 1048576.
  if (n > kMaxScryptMemory / (128 * r * p)) return false;
  std::vector<unsigned char> got(expected.size());
  if (!scrypt_raw(candidate, salt, n, r, p, got.data(), got.size())) return false;
  // The time CRYPTO_memcmp takes does not depend on where the first difference lies.
  return CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

bool check_pbkdf2(std::string_view method, std::string_view salt, const std::vector<unsigned char>& expected,
                  std::string_view candidate) {
  auto params = split(method, ':');
  if (params.size() != 3) return false;
  const EVP_MD* md = EVP_get_digestbyname(std::string(params[1]).c_str());
  auto rounds = parse_u64(params[2]);
  // The upper bound on rounds also keeps the cast to int below in range.
  if (!md || !rounds || *rounds == 0 || *rounds > kMaxPbkdf2Rounds) return false;
  std::vector<unsigned char> got(expected.size());
  if (PKCS5_PBKDF2_HMAC(candidate.data(), static_cast<int>(candidate.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(*rounds), md, static_cast<int>(got.size()), got.data()) != 1)
    return false;
  return CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

}  // namespace

// Lives on the stack of acquire(). Its pointer in the account's deque stays valid because
// acquire() returns only after hand_out() has popped it and set `granted`.
struct PasswordWorkQueue::Waiter {
  std::condition_variable turn;
  bool granted = false;
  std::uint64_t arrived = 0;
};

// Kept in the map only while the account waits or runs; once erased, its last_served is forgotten
// and it comes back as new.
struct PasswordWorkQueue::Account {
  std::deque<Waiter*> waiting;  // oldest first
  std::size_t running = 0;
  std::uint64_t last_served = 0;  // 0: not served since it came
};

// At least one slot, since with none hand_out() could never grant a turn and every caller would
// block.
PasswordWorkQueue::PasswordWorkQueue(std::size_t slots) : size_(std::max<std::size_t>(slots, 1)) {}
// Defined here because destroying the map's unique_ptr<Account> needs the complete type, which the
// header only declares.
PasswordWorkQueue::~PasswordWorkQueue() = default;

void PasswordWorkQueue::acquire(const std::string& account) {
  std::unique_lock lock(mutex_);
  std::unique_ptr<Account>& entry = accounts_[account];
  if (!entry) entry = std::make_unique<Account>();
  Waiter me;
  me.arrived = ++arrivals_;
  entry->waiting.push_back(&me);
  ++waiting_;
  // May grant this very caller; the wait below tests `granted` first and then returns without
  // sleeping.
  hand_out();
  me.turn.wait(lock, [&] { return me.granted; });
}

void PasswordWorkQueue::release(const std::string& account) {
  std::lock_guard lock(mutex_);
  --busy_;
  auto it = accounts_.find(account);
  if (it != accounts_.end()) {
    --it->second->running;
    // Dropping idle accounts keeps the map, which hand_out() scans in full for each grant, limited
    // to accounts with work.
    if (it->second->running == 0 && it->second->waiting.empty()) accounts_.erase(it);
  }
  hand_out();
}

void PasswordWorkQueue::hand_out() {
  while (busy_ < size_ && waiting_ > 0) {
    Account* next = nullptr;
    for (auto& [name, entry] : accounts_) {
      if (entry->waiting.empty()) continue;
      // Compared left to right, lowest first: an account with no slot running beats one holding a
      // slot however many wait behind it; on a tie last_served 0 beats 7, and two new accounts go
      // by arrival.
      const auto rank = [](const Account& a) { return std::tuple(a.running, a.last_served, a.waiting.front()->arrived); };
      if (!next || rank(*entry) < rank(*next)) next = entry.get();
    }
    if (!next) return;
    Waiter* waiter = next->waiting.front();
    next->waiting.pop_front();
    --waiting_;
    ++next->running;
    // Incremented before use, so the first grant stores 1 and 0 stays reserved for accounts not
    // yet served.
    next->last_served = ++served_;
    ++busy_;
    most_ = std::max(most_, busy_);
    waiter->granted = true;
    // Notified with mutex_ held: the waiter cannot return from acquire() and destroy this
    // condition variable until the lock is released.
    waiter->turn.notify_one();
  }
}

std::size_t PasswordWorkQueue::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t PasswordWorkQueue::most_at_once() {
  std::lock_guard lock(mutex_);
  return most_;
}

// Queue keys: "" for work of no account, "@" and the name for an account, "?" for every
// unknown one, so that no user code can share the unknown names' turn.
PasswordWorkOwner::PasswordWorkOwner(std::string account) : previous_(std::exchange(t_work_owner, "@" + account)) {}
PasswordWorkOwner::PasswordWorkOwner(UnknownAccount) : previous_(std::exchange(t_work_owner, std::string("?"))) {}
// Puts back the key that was in force before, so nested owners must end in reverse order and on
// the thread that made them.
PasswordWorkOwner::~PasswordWorkOwner() { t_work_owner = std::move(previous_); }

void set_scrypt_cost(std::uint64_t n) { g_scrypt_n = n; }
std::size_t password_work_slots() { return work_slots().size(); }
PasswordWorkStats password_work_stats() { return work_slots().stats(); }
std::uint64_t scrypt_cost() { return g_scrypt_n; }

std::string hash_password_scrypt(std::string_view password) {
  // Read once, so the N written into the text is the one used even if the cost is changed
  // meanwhile. Checks take N from the text, so older hashes keep working.
  const std::uint64_t n = g_scrypt_n;
  // The salt's characters are used as they are, both as scrypt input and in the text; the alphabet
  // has no '$', so the text still splits into three parts.
  std::string salt = os::random_text(16, kSaltAlphabet);
  unsigned char key[kKeyBytes];
  bool made = work_slots().run(false, [&] { return scrypt_raw(password, salt, n, kScryptR, kScryptP, key, sizeof key); });
  if (!made) throw std::runtime_error("scrypt failed");
  return "scrypt:" + std::to_string(n) + ":" + std::to_string(kScryptR) + ":" + std::to_string(kScryptP) + "$" +
         salt + "$" + to_hex(key, sizeof key);
}

// Looks at the shape only: "scrypt$a$zz" passes here, yet check_password_hash refuses it because
// "zz" is not hex.
bool is_password_hash(std::string_view stored) {
  auto parts = split(stored, '$');
  if (parts.size() != 3) return false;
  return parts[0] == "scrypt" || parts[0].starts_with("scrypt:") || parts[0].starts_with("pbkdf2:");
}

bool check_password_hash(std::string_view stored, std::string_view candidate) {
  try {
    auto parts = split(stored, '$');
    if (parts.size() != 3) return false;
    // Decoded before queueing, so a malformed digest neither takes a slot nor counts as a check.
    auto expected = from_hex(parts[2]);
    if (!expected || expected->size() > 1024) return false;
    if (parts[0] == "scrypt" || parts[0].starts_with("scrypt:"))
      return work_slots().run(true, [&] { return check_scrypt(parts[0], parts[1], *expected, candidate); });
    if (parts[0].starts_with("pbkdf2:"))
      return work_slots().run(true, [&] { return check_pbkdf2(parts[0], parts[1], *expected, candidate); });
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace vx::users
