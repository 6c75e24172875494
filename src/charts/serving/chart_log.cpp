// The writing thread of the chart data endpoint's log lines.
#include "charts/serving/chart_log.h"

#include "platform/log/setup.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace vx::charts {
namespace {

// Lines waiting beyond this are printed by the request that made them.
constexpr std::size_t kMaxWaiting = 1024;

struct LineWriter {
  std::mutex mutex;
  std::condition_variable ready;    // a line waits
  std::condition_variable printed;  // `done` moved on
  std::deque<std::string> waiting;
  std::uint64_t given = 0;  // lines handed to the thread so far
  std::uint64_t done = 0;   // of those, the lines printed

  LineWriter() { std::thread([this] { run(); }).detach(); }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !waiting.empty(); });
      std::string line = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      vx::log::print(line);
      lock.lock();
      ++done;
      printed.notify_all();
    }
  }
};

LineWriter* writer() {
  // Made on first use and never destroyed: its thread outlives main().
  static LineWriter* w = [] {
    try {
      return new LineWriter;
    } catch (...) {
      return static_cast<LineWriter*>(nullptr);  // no thread: every line is printed in place
    }
  }();
  return w;
}

}  // namespace

void print_after_answer(std::string line) {
  LineWriter* w = writer();
  if (w != nullptr) {
    std::unique_lock lock(w->mutex);
    if (w->waiting.size() < kMaxWaiting) {
      w->waiting.push_back(std::move(line));
      ++w->given;
      lock.unlock();
      w->ready.notify_one();
      return;
    }
    // Printed here only once those before it are: the lines keep their order.
    const std::uint64_t before = w->given;
    w->printed.wait(lock, [&] { return w->done >= before; });
  }
  vx::log::print(line);
}

void flush_lines_after_answer() {
  LineWriter* w = writer();
  if (w == nullptr) return;
  std::unique_lock lock(w->mutex);
  const std::uint64_t before = w->given;
  w->printed.wait(lock, [&] { return w->done >= before; });
}

}  // namespace vx::charts
