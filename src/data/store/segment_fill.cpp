// A shadow table filled by several writers side by side, committed in row order.
#include "data/store/internal/segment_fill.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "data/store/internal/connections.h"
#include "data/store/table_reference.h"

namespace vx::store {
namespace {

// Rows queued beyond this (about half a million) make the producer wait for the writers.
constexpr std::size_t kMaxQueuedRows = 2 * SegmentFill::kSegmentRows;

}  // namespace

SegmentFill::SegmentFill(std::string table, std::vector<std::string> columns, std::size_t writers)
    : table_(std::move(table)), columns_(std::move(columns)), max_writers_(std::max<std::size_t>(1, writers)) {}

SegmentFill::~SegmentFill() { stop(); }

void SegmentFill::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : writers_)
    if (t.joinable()) t.join();
}

void SegmentFill::rethrow_failure() {
  if (failure_) std::rethrow_exception(failure_);
}

void SegmentFill::add(FrameSource rows, std::vector<std::string> names) {
  const std::size_t n = rows.row_count();
  if (n == 0) return;
  auto source = std::make_shared<const FrameSource>(std::move(rows));
  const bool by_name = names != columns_;
  std::unique_lock lock(mutex_);
  rethrow_failure();
  for (std::size_t at = 0; at < n;) {
    if (segments_.empty() || segments_.back().closed) segments_.emplace_back();
    Segment& segment = segments_.back();
    const std::size_t take = std::min(n - at, kSegmentRows - segment.rows);
    segment.pieces.push_back({source, at, at + take, by_name});
    segment.rows += take;
    queued_rows_ += take;
    at += take;
    if (segment.rows == kSegmentRows) segment.closed = true;
  }
  // A writer for each segment that waits for one, up to the limit.
  while (writers_.size() < max_writers_ && segments_.size() - claimed_ > idle_) {
    writers_.emplace_back([this] { run(); });
    ++idle_;  // counted as waiting until it has claimed its segment
  }
  changed_.notify_all();
  changed_.wait(lock, [&] { return failure_ || queued_rows_ <= kMaxQueuedRows; });
  rethrow_failure();
}

void SegmentFill::finish() {
  std::unique_lock lock(mutex_);
  if (!segments_.empty()) segments_.back().closed = true;
  done_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return failure_ || committed_ == segments_.size(); });
  lock.unlock();
  stop();
  rethrow_failure();
}

void SegmentFill::run() {
  ConnectionPtr conn;
  std::unique_lock lock(mutex_, std::defer_lock);
  try {
    conn = get_connection(false);
    lock.lock();
    --idle_;  // as counted when the writer was started
    for (;;) {
      ++idle_;
      changed_.wait(lock, [&] { return stopping_ || failure_ || done_ || claimed_ < segments_.size(); });
      --idle_;
      if (stopping_ || failure_ || claimed_ == segments_.size()) break;
      const std::size_t index = claimed_++;
      write(*conn, segments_[index], index, lock);
    }
    lock.unlock();
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    if (!failure_) failure_ = std::current_exception();
    lock.unlock();
    changed_.notify_all();
  }
  _safe_close_connection(conn);
}

void SegmentFill::write(StoreConnection& conn, Segment& segment, std::size_t index, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  auto transaction = conn.raw().transaction();
  // Another writer failed or the fill stops: this segment is rolled back, outside the lock.
  auto abandon = [&] {
    lock.unlock();
    try {
      transaction.rollback();
    } catch (...) {
      // The transaction ends with the connection anyway.
    }
    lock.lock();
  };
  const std::string q_table = quote_identifier(table_);
  lock.lock();
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || failure_ || !segment.pieces.empty() || segment.closed; });
    if (stopping_ || failure_) return abandon();
    if (segment.pieces.empty()) break;
    Piece piece = std::move(segment.pieces.front());
    segment.pieces.pop_front();
    lock.unlock();
    // The source is read by one thread of the engine, so its rows go in as they come (the
    // engine's appender hands its rows to a parallel insert, which may reorder them). A piece
    // whose columns differ from the table's goes in by name; rows that do not fit fail the
    // whole rebuild rather than silently leaving their rows out.
    auto registration = conn.raw().register_source(
        "temp_stream_view", std::make_shared<const FrameSource>(piece.source->rows(piece.begin, piece.end)));
    piece.source.reset();
    conn.execute("INSERT INTO " + q_table + (piece.by_name ? " BY NAME" : "") + " SELECT * FROM temp_stream_view");
    lock.lock();
    queued_rows_ -= piece.end - piece.begin;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return stopping_ || failure_ || committed_ == index; });
  if (stopping_ || failure_) return abandon();
  lock.unlock();
  transaction.commit();
  lock.lock();
  ++committed_;
  changed_.notify_all();
}

}  // namespace vx::store
