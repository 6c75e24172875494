// The writing thread of the chart data endpoint's log lines.
#include "charts/serving/chart_log.h"

#include "platform/log/setup.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace vx::charts {
namespace {

// Lines waiting beyond this are printed by the request that made them.
constexpr std::size_t kMaxWaiting = 1024;
// Lines given while the thread is awake wait up to this long, so that a busy server wakes it
// once for many answers rather than once for each.
constexpr std::chrono::milliseconds kGather{50};

void print_made(const std::function<std::string()>& make) noexcept {
  try {
    vx::log::print(make());
  } catch (...) {
    // A line that cannot be made is lost; logging never fails its caller.
  }
}

struct LineWriter {
  std::mutex mutex;
  std::condition_variable ready;    // lines wait while the thread sleeps, or a flush asks
  std::condition_variable printed;  // `done` moved on
  std::deque<std::function<std::string()>> waiting;
  std::uint64_t given = 0;  // lines handed to the thread so far
  std::uint64_t done = 0;   // of those, the lines printed
  bool asleep = false;      // the thread waits for a line
  bool hurry = false;       // a flush waits: no gathering

  LineWriter() { std::thread([this] { run(); }).detach(); }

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
        std::function<std::string()> make = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        print_made(make);
        make = nullptr;
        lock.lock();
        ++done;
      }
      hurry = false;
      printed.notify_all();
    }
  }
};

LineWriter* writer() {
  // Made on first use and never destroyed: its thread outlives main().
  static LineWriter* w = [] {
    try {
      auto* made = new LineWriter;
      // What still waits is printed before the process ends.
      std::atexit([] { flush_lines_after_answer(); });
      return made;
    } catch (...) {
      return static_cast<LineWriter*>(nullptr);  // no thread: every line is printed in place
    }
  }();
  return w;
}

}  // namespace

void print_after_answer(std::function<std::string()> make) {
  LineWriter* w = writer();
  if (w != nullptr) {
    std::unique_lock lock(w->mutex);
    if (w->waiting.size() < kMaxWaiting) {
      w->waiting.push_back(std::move(make));
      ++w->given;
      const bool wake = w->asleep && w->waiting.size() == 1;
      lock.unlock();
      if (wake) w->ready.notify_one();
      return;
    }
    // Printed here only once those before it are: the lines keep their order.
    const std::uint64_t before = w->given;
    w->hurry = true;
    w->ready.notify_one();
    w->printed.wait(lock, [&] { return w->done >= before; });
  }
  print_made(make);
}

void print_after_answer(std::string line) {
  print_after_answer([line = std::move(line)] { return line; });
}

void flush_lines_after_answer() {
  LineWriter* w = writer();
  if (w == nullptr) return;
  std::unique_lock lock(w->mutex);
  const std::uint64_t before = w->given;
  if (w->done >= before) return;
  w->hurry = true;
  w->ready.notify_one();
  w->printed.wait(lock, [&] { return w->done >= before; });
}

}  // namespace vx::charts
