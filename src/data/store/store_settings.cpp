// Process-wide settings of the store.
#include "data/store/store_settings.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <mutex>

#include "app/foundation/directories.h"

namespace vx::store {
namespace {

// Keeps an optional base directory under a mutex and the reader wait in an atomic, so setters and
// getters may be called from different threads. The mutex and the override are allocated on first
// use and never deleted, so they stay usable while the process exits.
std::mutex& settings_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::optional<std::string>& base_dir_override() {
  static auto* v = new std::optional<std::string>;
  return *v;
}
std::atomic<long long> g_wait_ms{30000};

}  // namespace

void set_store_base_dir(std::optional<std::string> dir) {
  std::lock_guard lock(settings_mutex());
  base_dir_override() = std::move(dir);
}

std::string store_base_dir() {
  {
    std::lock_guard lock(settings_mutex());
    if (base_dir_override()) return *base_dir_override();
  }
  return foundation::directories().BASE_DIR;
}

void set_write_mode_wait(std::chrono::milliseconds wait) { g_wait_ms.store(wait.count()); }

std::chrono::milliseconds write_mode_wait() { return std::chrono::milliseconds(g_wait_ms.load()); }

int store_threads() {
  constexpr int kDefault = 2;
  const char* raw = std::getenv("VEXORANT_STORE_THREADS");
  if (raw == nullptr) return kDefault;
  std::string_view text(raw);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The number must fill the whole trimmed text: " 8 " gives 8, while "8x", "+8", "0" and "257"
  // all give 2, as does a number too large for an int.
  if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > 256) return kDefault;
  return n;
}

}  // namespace vx::store
