// The stored forms of user passwords: salted scrypt hashes made here, and checks of a typed
// password against a scrypt or PBKDF2 hash text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Counts of the hash work done since start: checks run, and the most that ran at once.
struct PasswordWorkStats {
  std::uint64_t checks = 0;
  std::uint64_t hashes = 0;
  std::size_t most_at_once = 0;
};
PasswordWorkStats password_work_stats();

}  // namespace vx::users
