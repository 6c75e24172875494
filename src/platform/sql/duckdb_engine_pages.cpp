// When the allocator inside the DuckDB library gives freed pages back to the system.
//
// Kept pages make the next statement fast: a group-by over 100,000 texts that finds its hash
// tables' pages still mapped runs in two thirds of the time of one that faults them in again.
// Given back at once they keep the process small: sixteen text-heavy group-bys of one account
// that kept their pages took it some 250 MB past the store's memory limit, where giving them back
// at once keeps it within a few megabytes of it (bench/account_burst.sh). So pages are kept
// while at most one statement runs, given back at once while several run beside each other, and
// given back once the engine has been idle for a moment, so that a server between bursts returns
// near its size before them.
#include "platform/sql/duckdb_detail.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The control entry of the allocator inside the DuckDB library, present when the library is built
// with its own jemalloc (the prebuilt one is).
extern "C" int duckdb_je_mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace vx::sql::duckdb::detail {
namespace {

// How long freed pages stay while one statement runs alone, and how long the engine is idle
// before what it still keeps is given back.
constexpr ssize_t kKeepMs = 1000;
constexpr auto kIdleBeforeReturn = std::chrono::milliseconds(500);
// The allocator's name for every arena at once.
constexpr unsigned kAllArenas = 4096;

void set_decay(ssize_t ms) {
  (void)duckdb_je_mallctl("arenas.dirty_decay_ms", nullptr, nullptr, &ms, sizeof ms);
  (void)duckdb_je_mallctl("arenas.muzzy_decay_ms", nullptr, nullptr, &ms, sizeof ms);
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (duckdb_je_mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  // Arenas made earlier keep the decay they were made with unless told; those not in use yet
  // refuse and take the new default when made.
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

struct EnginePages {
  std::mutex lock;
  std::condition_variable idle_changed;
  std::size_t running = 0;
  std::uint64_t idle_since = 0;  // counts the times the engine fell idle
  bool keeping = false;  // a statement ran since the pages were last given back
  bool returner_started = false;
  ssize_t decay = -1;    // as last set; -1 before the first statement

  void decay_to(ssize_t ms) {
    if (decay == ms) return;
    set_decay(ms);
    decay = ms;
  }

  // Waits for the engine to fall idle and stay idle a moment, then gives its pages back.
  void returner() {
    std::unique_lock held(lock);
    for (;;) {
      idle_changed.wait(held, [&] { return running == 0 && keeping; });
      const std::uint64_t fell_idle = idle_since;
      if (idle_changed.wait_for(held, kIdleBeforeReturn, [&] { return running > 0 || idle_since != fell_idle; }))
        continue;
      return_kept_pages();
      keeping = false;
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
  if (!p.returner_started) {
    p.returner_started = true;
    std::thread([&p] { p.returner(); }).detach();
  }
  ++p.running;
  p.keeping = true;
  // Past one, also gives back at once what the first one keeps.
  p.decay_to(p.running == 1 ? kKeepMs : 0);
}

void engine_statement_ended() {
  if (duckdb_je_mallctl == nullptr) return;
  EnginePages& p = engine_pages();
  std::lock_guard held(p.lock);
  if (p.running == 0) return;
  --p.running;
  if (p.running == 1) {
    p.decay_to(kKeepMs);
  } else if (p.running == 0) {
    ++p.idle_since;
    p.idle_changed.notify_all();
  }
}

}  // namespace vx::sql::duckdb::detail
