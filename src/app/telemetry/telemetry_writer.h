// The one writer of the operations log: request threads and job threads hand their records to a
// queue and return at once; one thread takes them off in batches and commits each batch on a
// connection it keeps for as long as the store stays the same.
//
// When records are committed: a batch is written as soon as `batch_rows` records wait, or
// `batch_interval` after the first record of the batch arrived, whichever comes first; flush()
// and stop() write at once. So a process killed outright loses only what was not yet committed:
// the batch being written and the records gathered since, one batch at most while the writer
// keeps up. The database file is never left half-written: each batch is one SQLite transaction
// in write-ahead-log mode.
//
// Pruning: start-up prunes rows past their retention; while the process runs, the writer prunes
// again after a batch whenever `prune_every` has passed on the store's clock since the last
// prune (or since it first wrote to that store), so a server that runs for weeks keeps only
// what the retention says. After every batch, the store's size rule is checked too (two page
// counts read; the oldest rows deleted when the file nears its limit), so a busy server's log
// stays under VEXORANT_OPS_LOG_MAX_MB between the hourly prunes.
//
// When the queue is full: the writer has fallen `queue_capacity` records behind. Mostly it is
// short of processor time beside many busy request threads; then the thread handing a record
// over waits for room, up to `full_wait`, which slows the requests to what the log can take
// rather than losing records. A writer held up inside one write for longer than `stuck_after`
// (the database locked by another program, a stalled disk) is not waited for. A record that
// finds no room is dropped and counted; the writer reports the count in the log ("[Telemetry]
// ... records dropped ...") at most once per `drop_report_interval` and when it stops. The queue
// never holds more than `queue_capacity` records and no request waits longer than `full_wait`.
#pragma once

#include "app/telemetry/telemetry_store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vx::telemetry {

struct WriterLimits {
  std::size_t batch_rows = 512;
  std::chrono::milliseconds batch_interval{50};
  // A second or more of a busy server's records, for the moments the disk stalls (a
  // checkpoint's sync); about a kilobyte per waiting record, some 32 MB at most.
  std::size_t queue_capacity = 32768;
  std::chrono::milliseconds full_wait{20};
  std::chrono::milliseconds stuck_after{1000};
  std::chrono::seconds drop_report_interval{10};
  std::chrono::minutes prune_every{60};
};

// Where the drop count goes (the application log's WARNING level by default).
using DropReport = std::function<void(const std::string& line)>;

class TelemetryWriter {
 public:
  explicit TelemetryWriter(WriterLimits limits = {}, DropReport report = nullptr);
  ~TelemetryWriter();  // stop()
  TelemetryWriter(const TelemetryWriter&) = delete;
  TelemetryWriter& operator=(const TelemetryWriter&) = delete;

  // Hands one record for `store` over without waiting for the database (only, with a full
  // queue, for room, as said above); false when it was dropped (no room, or the writer has
  // stopped). Starts the writer thread on first use.
  bool submit(std::shared_ptr<const TelemetryStore> store, TelemetryTable table, Json payload);

  // Returns once every record handed over before the call has been written or has failed.
  void flush();

  // Writes what waits, reports the drops not yet reported and ends the thread. Records handed
  // over afterwards are dropped. Idempotent.
  void stop();

  // Records dropped because the queue was full, since the writer was made.
  std::uint64_t dropped() const;

 private:
  struct Item {
    std::shared_ptr<const TelemetryStore> store;
    TelemetryRow row;
  };

  void run();
  void write(std::deque<Item>& batch);
  // Prunes `store` when `prune_every` has passed since its last prune (on its clock).
  void prune_when_due(const std::shared_ptr<const TelemetryStore>& store);
  void report_drops(bool final);

  const WriterLimits limits_;
  DropReport report_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer: a batch is due, a flush or the stop
  std::condition_variable written_;  // flush(): another batch has been written
  std::condition_variable room_;     // a full queue: the writer took a batch off
  std::deque<Item> queue_;
  std::chrono::steady_clock::time_point first_waiting_{};
  std::uint64_t handed_over_ = 0;  // records queued so far
  std::uint64_t finished_ = 0;     // of those, written or failed
  std::uint64_t flush_until_ = 0;  // the writer goes at once until `finished_` reaches this
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
  bool writing_ = false;  // the writer is inside write(), since `write_started_`
  std::chrono::steady_clock::time_point write_started_{};
  std::thread thread_;

  // Owned by the writer thread.
  std::uint64_t reported_drops_ = 0;
  std::chrono::steady_clock::time_point last_drop_report_{};
  std::shared_ptr<const TelemetryStore> connected_store_;
  std::unique_ptr<KeptConnection> connection_;
  std::shared_ptr<const TelemetryStore> pruned_store_;
  TimePoint pruned_at_{};
};

}  // namespace vx::telemetry
