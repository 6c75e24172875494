// The writing thread of the log writes done after the answer.
#include "platform/log/later.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace vx::log {
namespace {

// Writes waiting beyond this are done by the request that gives them.
constexpr std::size_t kMaxWaiting = 1024;
// Writes given while the thread is awake wait up to this long, so that a busy server wakes it
// once for many answers rather than once for each.
constexpr std::chrono::milliseconds kGather{50};

void run_write(const std::function<void()>& write) noexcept {
  try {
    write();
  } catch (...) {
    // A write that fails is lost; logging never fails its caller.
  }
}

struct Writer {
  std::mutex mutex;
  std::condition_variable ready;  // writes wait while the thread sleeps, or a flush asks
  std::condition_variable done_moved;
  std::deque<std::function<void()>> waiting;
  std::uint64_t given = 0;  // writes handed to the thread so far
  std::uint64_t done = 0;   // of those, the writes done
  bool asleep = false;      // the thread waits for a write
  bool hurry = false;       // a flush waits: no gathering

  Writer() { std::thread([this] { run(); }).detach(); }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (waiting.empty()) {
        asleep = true;
        ready.wait(lock, [&] { return !waiting.empty(); });
        asleep = false;
      }
      if (!hurry) ready.wait_for(lock, kGather, [&] { return hurry || waiting.size() >= kMaxWaiting / 2; });
      while (!waiting.empty()) {
        std::function<void()> write = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        run_write(write);
        write = nullptr;
        lock.lock();
        ++done;
      }
      hurry = false;
      done_moved.notify_all();
    }
  }
};

Writer* writer() {
  // Made on first use and never destroyed: its thread outlives main().
  static Writer* w = [] {
    try {
      auto* made = new Writer;
      // What still waits is written before the process ends.
      std::atexit([] { flush_later(); });
      return made;
    } catch (...) {
      return static_cast<Writer*>(nullptr);  // no thread: every write is done in place
    }
  }();
  return w;
}

}  // namespace

void write_later(std::function<void()> write) {
  Writer* w = writer();
  if (w != nullptr) {
    std::unique_lock lock(w->mutex);
    if (w->waiting.size() < kMaxWaiting) {
      w->waiting.push_back(std::move(write));
      ++w->given;
      const bool wake = w->asleep && w->waiting.size() == 1;
      lock.unlock();
      if (wake) w->ready.notify_one();
      return;
    }
    // Done here only once those before it are: the writes keep their order.
    const std::uint64_t before = w->given;
    w->hurry = true;
    w->ready.notify_one();
    w->done_moved.wait(lock, [&] { return w->done >= before; });
  }
  run_write(write);
}

void flush_later() {
  Writer* w = writer();
  if (w == nullptr) return;
  std::unique_lock lock(w->mutex);
  const std::uint64_t before = w->given;
  if (w->done >= before) return;
  w->hurry = true;
  w->ready.notify_one();
  w->done_moved.wait(lock, [&] { return w->done >= before; });
}

}  // namespace vx::log
