// A shadow table filled by several writers side by side, committed in row order.
#include "data/store/internal/segment_fill.h"

#include <algorithm>
#include <optional>
#include <vector>
#include <utility>

#include "data/store/internal/connections.h"
#include "data/store/table_reference.h"
#include "data/store/write_safety.h"
#include "platform/sql/statement_slot.h"

namespace vx::store {
namespace {

// Consecutive parts of the stream read as one table: one insert takes a whole segment even when
// its rows come from several chunks. The parts share their columns and types.
class PartsSource final : public sql::duckdb::TableSource {
 public:
  explicit PartsSource(std::vector<FrameSource> parts) : parts_(std::move(parts)) {
    starts_.reserve(parts_.size());
    for (const FrameSource& part : parts_) {
      starts_.push_back(rows_);
      rows_ += part.row_count();
    }
  }
  std::vector<sql::duckdb::SourceColumn> columns() const override { return parts_.front().columns(); }
  std::size_t row_count() const override { return rows_; }
  std::size_t rows_at_once(std::size_t offset) const override {
    const std::size_t i = part_of(offset);
    return starts_[i] + parts_[i].row_count() - offset;
  }
  void fill(sql::duckdb::TableChunk& chunk, std::size_t offset, std::size_t count) const override {
    const std::size_t i = part_of(offset);
    parts_[i].fill(chunk, offset - starts_[i], count);
  }

 private:
  std::size_t part_of(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
  }
  std::vector<FrameSource> parts_;
  std::vector<std::size_t> starts_;  // each part's first row
  std::size_t rows_ = 0;
};

bool same_columns(const FrameSource& a, const FrameSource& b) {
  if (&a == &b) return true;
  const auto x = a.columns(), y = b.columns();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const auto& l, const auto& r) { return l.name == r.name && l.type == r.type; });
}

}  // namespace

SegmentFill::SegmentFill(std::string table, std::vector<std::string> columns, std::size_t writers)
    : table_(std::move(table)),
      columns_(std::move(columns)),
      max_writers_(std::max<std::size_t>(1, writers)),
      max_queued_rows_((max_writers_ + 1) * kSegmentRows) {}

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
    if (segments_.empty() || segments_.back().rows == kSegmentRows) segments_.emplace_back();
    Segment& segment = segments_.back();
    const std::size_t take = std::min(n - at, kSegmentRows - segment.rows);
    segment.pieces.push_back({source, at, at + take, by_name});
    segment.rows += take;
    queued_rows_ += take;
    at += take;
    // A full segment is not the stream's last: the one before it takes no further rows.
    if (segment.rows == kSegmentRows && segments_.size() > 1) segments_[segments_.size() - 2].closed = true;
  }
  // A writer for each segment that waits for one, up to the limit.
  while (writers_.size() < max_writers_ && segments_.size() - claimed_ > idle_) {
    writers_.emplace_back([this] { run(); });
    ++idle_;  // counted as waiting until it has claimed its segment
  }
  changed_.notify_all();
  changed_.wait(lock, [&] { return failure_ || queued_rows_ <= max_queued_rows_; });
  rethrow_failure();
}

void SegmentFill::finish() {
  std::unique_lock lock(mutex_);
  const std::size_t n = segments_.size();
  if (n > 1 && segments_.back().rows < kSegmentRows) {
    // The stream's last rows, short of a row group, go in with the whole row group before them
    // (not yet closed): the segment they leave stays empty and commits nothing.
    Segment& last = segments_.back();
    Segment& before = segments_[n - 2];
    for (Piece& piece : last.pieces) before.pieces.push_back(std::move(piece));
    last.pieces.clear();
    before.rows += last.rows;
    last.rows = 0;
  }
  for (std::size_t i = n > 1 ? n - 2 : 0; i < n; ++i) segments_[i].closed = true;
  done_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return failure_ || committed_ == segments_.size(); });
  lock.unlock();
  stop();
  rethrow_failure();
}

void SegmentFill::run() {
  // Short of memory beside other work, a segment waits and is written again until the fill stops.
  sql::BackgroundWorkScope patient([this] {
    std::lock_guard held(mutex_);
    return stopping_ || failure_ || store_writes_interrupted();
  });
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

bool SegmentFill::took_effect(StoreConnection& conn, std::size_t rows) const noexcept {
  try {
    auto result = conn.query("SELECT count(*) FROM " + quote_identifier(table_)).fetch_all();
    return result.at(0).ints.at(0) == static_cast<std::int64_t>(rows);
  } catch (...) {
    return false;
  }
}

void SegmentFill::write(StoreConnection& conn, Segment& segment, std::size_t index, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  // Begun before the segment's rows have all come: the writer's work holds on the store from here.
  std::optional<sql::duckdb::Transaction> begun(conn.raw().transaction());
  // Another writer failed or the fill stops: the segment is rolled back, outside the lock.
  bool abandoned = false;
  auto abandon = [&](sql::duckdb::Transaction& transaction) {
    lock.unlock();
    try {
      transaction.rollback();
    } catch (...) {
      // The transaction ends with the connection anyway.
    }
    lock.lock();
    abandoned = true;
  };
  const std::string q_table = quote_identifier(table_);
  lock.lock();
  changed_.wait(lock, [&] { return stopping_ || failure_ || segment.closed; });
  if (stopping_ || failure_) return abandon(*begun);
  // Kept until the segment commits: a segment short of the store's memory is written again.
  const std::deque<Piece> pieces = std::move(segment.pieces);
  segment.pieces.clear();
  lock.unlock();
  // One insert for each run of pieces with the same columns, in order: the whole segment in the
  // usual case. The source is read by one thread of the engine, so its rows go in as they come
  // (the engine's appender hands its rows to a parallel insert, which may reorder them). A run
  // whose columns differ from the table's goes in by name; rows that do not fit fail the whole
  // rebuild rather than silently leaving their rows out.
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, last) of pieces
  for (std::size_t first = 0; first < pieces.size();) {
    std::size_t last = first + 1;
    while (last < pieces.size() && pieces[last].by_name == pieces[first].by_name &&
           same_columns(*pieces[last].source, *pieces[first].source))
      ++last;
    runs.emplace_back(first, last);
    first = last;
  }
  std::size_t counted = 0;  // runs whose rows have left the queue's count
  std::size_t segment_rows = 0;
  for (const Piece& piece : pieces) segment_rows += piece.end - piece.begin;
  // The segment's inserts and its commit in its turn, in one transaction; short of the store's
  // memory while other work ran beside it, it is rolled back whole and runs again once some of
  // that work has ended.
  conn.raw().run_again_short_of_memory([&] {
    sql::duckdb::Transaction transaction = begun ? std::move(*begun) : conn.raw().transaction();
    begun.reset();
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto [first, last] = runs[r];
      std::vector<FrameSource> parts;
      std::size_t rows = 0;
      for (std::size_t i = first; i < last; ++i) {
        parts.push_back(pieces[i].source->rows(pieces[i].begin, pieces[i].end));
        rows += pieces[i].end - pieces[i].begin;
      }
      {
        auto registration =
            conn.raw().register_source("temp_stream_view", std::make_shared<const PartsSource>(std::move(parts)));
        conn.execute("INSERT INTO " + q_table + (pieces[first].by_name ? " BY NAME" : "") +
                     " SELECT * FROM temp_stream_view");
      }
      lock.lock();
      if (r >= counted) {
        queued_rows_ -= rows;
        counted = r + 1;
        changed_.notify_all();
      }
      if (stopping_ || failure_) return abandon(transaction);
      lock.unlock();
    }
    lock.lock();
    changed_.wait(lock, [&] { return stopping_ || failure_ || committed_ == index; });
    if (stopping_ || failure_) return abandon(transaction);
    // The segments before this one are committed, the later ones wait for it.
    const std::size_t rows_after = committed_rows_ + segment_rows;
    lock.unlock();
    try {
      transaction.commit();
    } catch (...) {
      // A commit that failed as the engine checkpointed may have taken effect: the table's rows tell.
      if (!took_effect(conn, rows_after)) throw;
    }
  });
  if (abandoned) return;
  lock.lock();
  ++committed_;
  committed_rows_ += segment_rows;
  changed_.notify_all();
}

}  // namespace vx::store
