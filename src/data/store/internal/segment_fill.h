// A shadow table filled by several writers side by side. The rows arrive in order; they are cut
// into segments of one whole row group each, each written on a connection of its own in a
// transaction of its own, and the segments commit in row order, so that the table holds the rows
// in the order they came. A segment goes in through one insert once its rows have all come: the
// engine compresses the row group into the file within that insert, side by side with the other
// segments, and the commit only merges it into the table. The stream's last rows short of a row
// group go in with the row group before them. Only the store's streamed rebuild uses it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/store/frame_source.h"
#include "data/store/store_connection.h"

namespace vx::store {

class SegmentFill {
 public:
  // The engine's rows per row group, and the rows of one segment. An insert of at least a whole
  // row group writes its rows to the file compressed before it returns; a smaller one leaves them
  // to the transaction, which appends them again and compresses its last row group at the commit,
  // while the later segments' commits, taken in row order, wait for it (on a million rows about
  // 0.07 s a segment). A segment that ended in a part of a row group would leave a small row group
  // between full ones, which the checkpoint after the swap merges by writing the table's row
  // groups again; whole row groups leave nothing to merge. The last rows of the stream, short of
  // a row group, would be added at their commit to the table's last row group, which the
  // checkpoint then writes again, whole: so a full segment waits until the next one is full too
  // or the stream ends, when it takes the rows after it (one to two row groups then).
  static constexpr std::size_t kRowGroupRows = 122880;
  static constexpr std::size_t kSegmentRows = kRowGroupRows;

  // `table`: the committed, empty shadow table (a name, not SQL text) whose columns are
  // `columns` in order. At most `writers` segments are written at once.
  SegmentFill(std::string table, std::vector<std::string> columns, std::size_t writers);
  SegmentFill(const SegmentFill&) = delete;
  SegmentFill& operator=(const SegmentFill&) = delete;
  // Without finish(): the writers stop, segments not yet committed are rolled back.
  ~SegmentFill();

  // Queues the rows of the next chunk, whose columns are `names`. Rows of a chunk with other
  // columns than the table's go in by name. Waits while many rows are queued; throws the first
  // failure of a writer.
  void add(FrameSource rows, std::vector<std::string> names);
  // Waits until every segment is committed; throws the first failure of a writer.
  void finish();

 private:
  struct Piece {
    std::shared_ptr<const FrameSource> source;
    std::size_t begin = 0, end = 0;
    bool by_name = false;  // its columns differ from the table's
  };
  struct Segment {
    std::deque<Piece> pieces;
    std::size_t rows = 0;  // queued so far
    bool closed = false;   // no further rows come (a full one: once the next is full too)
  };

  // Inserts the segment's rows once they have all come and commits them in their turn; called
  // with the lock held, returns with it held.
  void write(StoreConnection& conn, Segment& segment, std::size_t index, std::unique_lock<std::mutex>& lock);
  void run();
  // After a failed commit: whether the table holds `rows` rows, those of the segments committed
  // before and the failed one's.
  bool took_effect(StoreConnection& conn, std::size_t rows) const noexcept;
  void rethrow_failure();
  void stop() noexcept;

  const std::string table_;
  const std::vector<std::string> columns_;
  const std::size_t max_writers_;
  // Rows queued beyond this make the producer wait for the writers: a segment for each writer and
  // one more. A full segment is written only once the next one is full too (or the stream ends),
  // so with a segment for each writer alone the last writer's segment would stay open, its rows
  // all queued, until another writer had written its own, and the stream's last segment would
  // start only then, after the others.
  const std::size_t max_queued_rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Segment> segments_;  // every segment so far, in row order
  std::size_t claimed_ = 0;       // segments given to a writer
  std::size_t committed_ = 0;     // segments committed
  std::size_t committed_rows_ = 0;  // their rows
  std::size_t queued_rows_ = 0;   // rows queued and not yet appended
  std::size_t idle_ = 0;          // writers waiting for a segment
  bool done_ = false;             // finish() called: no further segments
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> writers_;
};

}  // namespace vx::store
