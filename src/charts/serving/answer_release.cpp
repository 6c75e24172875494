// The releasing thread of chart answers.
#include "charts/serving/answer_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vx::charts {
namespace {

// Answers waiting beyond this are destroyed by the request that made them: a large answer's
// tree is tens of megabytes, and the slot it held is free again once it is answered.
constexpr std::size_t kMaxWaiting = 4;

struct Releaser {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<void>> waiting;

  Releaser() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !waiting.empty(); });
      std::shared_ptr<void> next = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      next.reset();
      lock.lock();
    }
  }
};

Releaser* releaser() {
  // Made on first use and never destroyed: its thread outlives main().
  static Releaser* r = [] {
    try {
      return new Releaser;
    } catch (...) {
      return static_cast<Releaser*>(nullptr);  // no thread: every answer is destroyed in place
    }
  }();
  return r;
}

}  // namespace

void release_off_request(std::shared_ptr<void> held) {
  Releaser* r = releaser();
  if (!r || !held) return;
  {
    std::lock_guard lock(r->mutex);
    if (r->waiting.size() >= kMaxWaiting) return;  // `held` goes as this returns
    r->waiting.push_back(std::move(held));
  }
  r->ready.notify_one();
}

}  // namespace vx::charts
