// The one writer of the operations log.
#include "app/telemetry/telemetry_writer.h"

#include "platform/log/logger.h"

#include <cxxabi.h>

#include <system_error>
#include <utility>

namespace vx::telemetry {

TelemetryWriter::TelemetryWriter(WriterLimits limits, DropReport report)
    : limits_(limits), report_(std::move(report)) {
  if (!report_) report_ = [](const std::string& line) { log::root_logger().warning(line); };
}

TelemetryWriter::~TelemetryWriter() { stop(); }

bool TelemetryWriter::submit(std::shared_ptr<const TelemetryStore> store, TelemetryTable table, Json payload) {
  if (!store) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_ || stopped_) return false;
  if (queue_.size() >= limits_.queue_capacity) {
    // The writer is behind. While it is writing (it only lacks processor time next to the
    // request threads), wait a little for room; a writer held up inside one write (a database
    // locked by another program) is not waited for. Either way the wait is bounded: then the
    // record is lost and counted, and the writer names the count in the log.
    const auto now = std::chrono::steady_clock::now();
    const bool stuck = writing_ && now - write_started_ > limits_.stuck_after;
    if (!stuck)
      room_.wait_until(lock, now + limits_.full_wait,
                       [&] { return queue_.size() < limits_.queue_capacity || stopping_ || stopped_; });
    if (stopping_ || stopped_) return false;
    if (queue_.size() >= limits_.queue_capacity) {
      ++dropped_;
      return false;
    }
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      ++dropped_;  // no thread to be had now; the next record tries again
      return false;
    }
  }
  const bool was_empty = queue_.empty();
  if (was_empty) first_waiting_ = std::chrono::steady_clock::now();
  queue_.push_back(Item{std::move(store), TelemetryRow{table, std::move(payload)}});
  ++handed_over_;
  // The writer sleeps until a batch is due; it needs waking only to start the interval of a new
  // batch or when a batch is full, not for every record.
  const bool notify = was_empty || queue_.size() == limits_.batch_rows;
  lock.unlock();
  if (notify) wake_.notify_one();
  return true;
}

void TelemetryWriter::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t target = handed_over_;
  if (finished_ >= target || !thread_.joinable()) return;
  if (flush_until_ < target) flush_until_ = target;
  wake_.notify_one();
  written_.wait(lock, [&] { return finished_ >= target || stopped_; });
}

void TelemetryWriter::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_one();
  room_.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  written_.notify_all();
}

std::uint64_t TelemetryWriter::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void TelemetryWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Sleep until a batch is due: full, its interval over, a flush or the stop.
    for (;;) {
      if (queue_.empty()) {
        if (stopping_) break;
        wake_.wait(lock);
        continue;
      }
      if (stopping_ || queue_.size() >= limits_.batch_rows || flush_until_ > finished_) break;
      const auto due = first_waiting_ + limits_.batch_interval;
      if (std::chrono::steady_clock::now() >= due) break;
      wake_.wait_until(lock, due);
    }
    if (queue_.empty()) break;  // stopping, and everything is written

    std::deque<Item> batch;
    if (queue_.size() <= limits_.batch_rows) {
      batch.swap(queue_);
    } else {
      auto end = queue_.begin() + static_cast<std::ptrdiff_t>(limits_.batch_rows);
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(end));
      queue_.erase(queue_.begin(), end);
    }
    // What is left waits from now on; a full remainder goes at once in the next round.
    if (!queue_.empty()) first_waiting_ = std::chrono::steady_clock::now();
    writing_ = true;
    write_started_ = std::chrono::steady_clock::now();
    lock.unlock();
    room_.notify_all();

    write(batch);
    const std::size_t done = batch.size();
    batch.clear();  // the payloads are freed outside the lock
    report_drops(false);

    lock.lock();
    writing_ = false;
    finished_ += done;
    written_.notify_all();
  }
  lock.unlock();
  report_drops(true);
  connection_.reset();
  connected_store_.reset();
}

void TelemetryWriter::write(std::deque<Item>& batch) {
  // Records for one store in a row go as one transaction; a change of store (a test pointing
  // the facade elsewhere) starts the next one on that store's connection.
  std::vector<TelemetryRow> rows;
  rows.reserve(batch.size());
  auto it = batch.begin();
  while (it != batch.end()) {
    const std::shared_ptr<const TelemetryStore> store = it->store;
    rows.clear();
    for (; it != batch.end() && it->store == store; ++it) rows.push_back(std::move(it->row));
    try {
      if (!connection_ || connected_store_ != store) {
        connection_.reset();
        connected_store_ = store;
        connection_ = std::make_unique<KeptConnection>(*store);
      }
      connection_->write_batch(rows);
      prune_when_due(store);
      connection_->prune_to_size();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      // As for every operations-log failure, the records are lost without a word (the database
      // is unusable or locked past its time-out). The connection is opened afresh next time.
      connection_.reset();
      connected_store_.reset();
    }
  }
}

void TelemetryWriter::prune_when_due(const std::shared_ptr<const TelemetryStore>& store) {
  const TimePoint now = store->now();
  if (pruned_store_ != store) {
    // A store new to this writer was pruned when it was set up.
    pruned_store_ = store;
    pruned_at_ = now;
    return;
  }
  if (now - pruned_at_ < limits_.prune_every) return;
  pruned_at_ = now;
  store->prune_old_data();
}

void TelemetryWriter::report_drops(bool final) {
  std::uint64_t dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped = dropped_;
  }
  if (dropped == reported_drops_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!final && reported_drops_ != 0 && now - last_drop_report_ < limits_.drop_report_interval) return;
  const std::uint64_t fresh = dropped - reported_drops_;
  reported_drops_ = dropped;
  last_drop_report_ = now;
  try {
    report_("[Telemetry] The operations log fell behind: " + std::to_string(fresh) +
            " records dropped (queue of " + std::to_string(limits_.queue_capacity) + " full; " +
            std::to_string(dropped) + " dropped since start)");
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace vx::telemetry
