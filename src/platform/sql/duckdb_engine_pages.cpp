// When the allocator inside the DuckDB library gives freed pages back to the system.
//
// Kept pages make the next statement fast: a group-by over 100,000 texts that finds its hash
// tables' pages still mapped runs in two thirds of the time of one that faults them in again, and
// a dashboard's widgets, whose statements run beside each other, each find the pages the one
// before freed. Given back at once they keep the process small: sixteen text-heavy group-bys of
// one account that kept their pages took it some 250 MB past the store's memory limit, where
// giving them back at once keeps it within a few megabytes of it (bench/account_burst.sh).
//
// So the switch is on what the allocator holds, not on how many statements run: while statements
// run, freed pages are kept as long as the allocator holds less than the memory limits of the open
// databases together and keeps no more freed pages than the statements have held at most since
// the engine was last idle (at least 16 MiB, and up to an eighth of the limits in a few arenas).
// Past the limits, freed pages are given back at once until it holds an eighth less; once it keeps
// more than the statements held, they are given back at once until the engine has been idle for a
// moment. Kept pages serve the next statement that needs as much, and no more is kept than one
// needed: each thread's statements take their pages from an arena of
// their own, so sixteen page requests at once, each reading its charts' rows, had the arenas keep
// some 70 MB of freed pages beside the 20 MB the statements held, taking a server some 130 MB past
// its size for a moment (bench/dashboard_scale.sh); given back while the burst lasts, the server
// stays some 75 MB past it, the page requests taking no longer. A watcher looks at the allocator
// every 20 ms while statements run, and once the engine has been idle for a moment gives back what
// it kept, so that a server between bursts returns near its size before them.
#include "platform/sql/duckdb_detail.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

// The control entry of the allocator inside the DuckDB library, present when the library is built
// with its own jemalloc (the prebuilt one is).
extern "C" int duckdb_je_mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace vx::sql::duckdb::detail {
namespace {

// How long freed pages stay while they are kept, how often the watcher looks at the allocator
// while statements run, and how long the engine is idle before what it still keeps is given back.
constexpr ssize_t kKeepMs = 1000;
constexpr auto kLookEvery = std::chrono::milliseconds(20);
constexpr auto kIdleBeforeReturn = std::chrono::milliseconds(500);
// The freed pages kept may always reach this.
constexpr std::size_t kKeptFloor = std::size_t(16) << 20;
// The statements' own holding is seen only at the looks, every kLookEvery: a chart's group-by of a
// few milliseconds, whose engine hands its blocks back to the allocator as it ends, is never seen
// holding what it freed, and giving back its 30 MiB of freed pages at once took each next one
// twice as long, faulting them in again. Such pages sit in the arenas of the few threads one
// statement runs on, and the next statement on those threads takes them again: up to an eighth of
// the memory limits (within these bounds) may be kept in a few arenas, beside the floor above in
// all others. Spread over many arenas (request threads each freeing their own), they are pages of
// many statements, which no one statement takes again.
constexpr std::size_t kFewArenas = 2;
constexpr std::size_t kKeptInFewLeast = std::size_t(16) << 20;
constexpr std::size_t kKeptInFewMost = std::size_t(64) << 20;
// The allocator's name for every arena at once.
constexpr unsigned kAllArenas = 4096;

void set_decay(ssize_t ms) {
  (void)duckdb_je_mallctl("arenas.dirty_decay_ms", nullptr, nullptr, &ms, sizeof ms);
  (void)duckdb_je_mallctl("arenas.muzzy_decay_ms", nullptr, nullptr, &ms, sizeof ms);
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (duckdb_je_mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  // Arenas made earlier keep the decay they were made with unless told; those not in use yet
  // refuse and take the new default when made. Setting 0 also gives back at once what an arena
  // keeps.
  for (unsigned i = 0; i < arenas; ++i)
    for (const char* decay : {"dirty_decay_ms", "muzzy_decay_ms"}) {
      const std::string name = "arena." + std::to_string(i) + "." + decay;
      (void)duckdb_je_mallctl(name.c_str(), nullptr, nullptr, &ms, sizeof ms);
    }
}

void return_kept_pages() {
  const std::string name = "arena." + std::to_string(kAllArenas) + ".purge";
  (void)duckdb_je_mallctl(name.c_str(), nullptr, nullptr, nullptr, 0);
}

// What the allocator holds, as it counts it now (a refresh of its statistics: about a tenth of a
// millisecond with 16 arenas): the bytes of pages it holds mapped, those its callers hold, and
// those of the freed pages it keeps mapped for reuse (0 when it does not tell).
struct AllocatorBytes {
  std::size_t resident = 0;
  std::size_t allocated = 0;
  std::size_t kept = 0;
  std::size_t kept_in_few = 0;  // of them, in the kFewArenas arenas that keep the most
};
std::optional<AllocatorBytes> allocator_bytes() {
  std::uint64_t epoch = 1;
  std::size_t size = sizeof epoch;
  if (duckdb_je_mallctl("epoch", &epoch, &size, &epoch, size) != 0) return std::nullopt;
  auto read = [](const char* name, std::size_t& value) {
    std::size_t length = sizeof value;
    return duckdb_je_mallctl(name, &value, &length, nullptr, 0) == 0;
  };
  AllocatorBytes bytes;
  if (!read("stats.resident", bytes.resident) || !read("stats.allocated", bytes.allocated)) return std::nullopt;
  static const std::string dirty_name = "stats.arenas." + std::to_string(kAllArenas) + ".pdirty";
  std::size_t page = 0, dirty = 0;
  if (!read("arenas.page", page) || !read(dirty_name.c_str(), dirty)) return bytes;
  bytes.kept = dirty * page;
  unsigned arenas = 0;
  std::size_t length = sizeof arenas;
  if (duckdb_je_mallctl("arenas.narenas", &arenas, &length, nullptr, 0) != 0) return bytes;
  std::size_t most[kFewArenas] = {};
  for (unsigned i = 0; i < arenas; ++i) {
    const std::string name = "stats.arenas." + std::to_string(i) + ".pdirty";
    std::size_t arena_dirty = 0;
    if (!read(name.c_str(), arena_dirty)) continue;
    // Keeps the largest few, in falling order.
    for (std::size_t k = 0; k < kFewArenas; ++k)
      if (arena_dirty > most[k]) std::swap(arena_dirty, most[k]);
  }
  for (std::size_t k = 0; k < kFewArenas; ++k) bytes.kept_in_few += most[k] * page;
  return bytes;
}

// The engine's own limit when a database is opened without one: 80 % of the machine's memory.
std::uint64_t engine_default_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 10 * 8;
}

struct EnginePages {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t running = 0;
  std::uint64_t idle_since = 0;  // counts the times the engine fell idle
  bool keeping = false;  // a statement ran since the pages were last given back
  bool watcher_started = false;
  bool over = false;   // the allocator held the limits or more at the last look
  bool kept_too_much = false;  // it kept more than the statements held, since the engine was last idle
  std::size_t held_most = 0;  // the most the statements held at a look since the engine was last idle
  std::uint64_t limits = 0;  // the memory limits of the open databases that set one, together
  ssize_t decay = -1;  // as last set; -1 before the first statement

  std::uint64_t bound() const { return limits > 0 ? limits : engine_default_limit(); }

  void decay_to(ssize_t ms) {
    if (decay == ms) return;
    set_decay(ms);
    decay = ms;
  }

  // Looks at the allocator (outside the lock, which statements take as they begin and end). Once
  // over the limits, it is under again only an eighth below them, so that an engine holding about
  // as much as they allow does not keep and give back its pages by turns.
  void look(std::unique_lock<std::mutex>& held) {
    const std::uint64_t limit = bound();
    const std::uint64_t idle_count = idle_since;
    held.unlock();
    const std::optional<AllocatorBytes> bytes = allocator_bytes();
    held.lock();
    if (!bytes) return;
    over = bytes->resident >= (over ? limit - limit / 8 : limit);
    // What the statements held and kept counts only while the engine did not fall idle meanwhile.
    if (idle_since != idle_count) return;
    held_most = std::max(held_most, bytes->allocated);
    const std::size_t in_few = std::clamp<std::size_t>(static_cast<std::size_t>(limit / 8), kKeptInFewLeast, kKeptInFewMost);
    const bool one_statements_pages = bytes->kept_in_few <= in_few && bytes->kept - bytes->kept_in_few <= kKeptFloor;
    if (bytes->kept > std::max(kKeptFloor, held_most) && !one_statements_pages) kept_too_much = true;
  }

  bool give_back_at_once() const { return over || kept_too_much; }

  // While statements run, keeps or gives back pages by what the allocator holds; once the engine
  // has fallen idle and stayed idle a moment, gives back what it kept, and the next statements
  // keep their freed pages again unless the allocator still holds the limits.
  void watch() {
    std::unique_lock held(lock);
    for (;;) {
      changed.wait(held, [&] { return running > 0 || keeping; });
      if (running > 0) {
        // A look costs a refresh of the allocator's statistics, which takes its arenas' locks:
        // never at the start of a statement, and at most one every kLookEvery while any run.
        changed.wait_for(held, kLookEvery, [] { return false; });
        look(held);
        if (running > 0) decay_to(give_back_at_once() ? 0 : kKeepMs);
        continue;
      }
      const std::uint64_t fell_idle = idle_since;
      if (changed.wait_for(held, kIdleBeforeReturn, [&] { return running > 0 || idle_since != fell_idle; })) continue;
      return_kept_pages();
      keeping = false;
      kept_too_much = false;
      look(held);
      decay_to(give_back_at_once() ? 0 : kKeepMs);
    }
  }
};

// Never destroyed: its thread may outlive every static destructor.
EnginePages& engine_pages() {
  static EnginePages* pages = new EnginePages;
  return *pages;
}

}  // namespace

void engine_statement_began() {
  if (duckdb_je_mallctl == nullptr) return;
  EnginePages& p = engine_pages();
  std::lock_guard held(p.lock);
  if (!p.watcher_started) {
    p.watcher_started = true;
    std::thread([&p] { p.watch(); }).detach();
  }
  if (++p.running == 1) p.changed.notify_all();
  p.keeping = true;
  p.decay_to(p.give_back_at_once() ? 0 : kKeepMs);
}

void engine_statement_ended() {
  if (duckdb_je_mallctl == nullptr) return;
  EnginePages& p = engine_pages();
  std::lock_guard held(p.lock);
  if (p.running == 0) return;
  if (--p.running == 0) {
    ++p.idle_since;
    p.held_most = 0;
    p.changed.notify_all();
  }
}

std::uint64_t memory_limit_bytes(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), number);
  if (ec != std::errc() || number < 0) return 0;
  std::string unit;
  for (const char* c = end; c != text.data() + text.size(); ++c)
    if (!std::isspace(static_cast<unsigned char>(*c))) unit += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  double scale = 0;
  if (unit.empty() || unit == "b" || unit == "byte" || unit == "bytes") scale = 1;
  else if (unit == "k" || unit == "kb" || unit == "kilobyte" || unit == "kilobytes") scale = 1e3;
  else if (unit == "m" || unit == "mb" || unit == "megabyte" || unit == "megabytes") scale = 1e6;
  else if (unit == "g" || unit == "gb" || unit == "gigabyte" || unit == "gigabytes") scale = 1e9;
  else if (unit == "t" || unit == "tb" || unit == "terabyte" || unit == "terabytes") scale = 1e12;
  else if (unit == "kib") scale = 1024.0;
  else if (unit == "mib") scale = 1024.0 * 1024;
  else if (unit == "gib") scale = 1024.0 * 1024 * 1024;
  else if (unit == "tib") scale = 1024.0 * 1024 * 1024 * 1024;
  return static_cast<std::uint64_t>(number * scale);
}

void engine_limit_opened(std::uint64_t bytes) {
  if (bytes == 0) return;
  EnginePages& p = engine_pages();
  std::lock_guard held(p.lock);
  p.limits += bytes;
}

void engine_limit_closed(std::uint64_t bytes) {
  if (bytes == 0) return;
  EnginePages& p = engine_pages();
  std::lock_guard held(p.lock);
  p.limits -= std::min(bytes, p.limits);
}

}  // namespace vx::sql::duckdb::detail
