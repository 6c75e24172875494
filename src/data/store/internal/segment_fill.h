// A shadow table filled by several writers side by side. The rows arrive in order; they are cut
// into segments of whole row groups, each written on a connection of its own in a transaction of
// its own, and the segments commit in row order, so that the table holds the rows in the order
// they came. The engine compresses a segment's row groups into the file while the segment is
// written, and its commit merges them into the table as they are. Only the store's streamed
// rebuild uses it.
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
  // The engine's rows per row group, and the rows of one segment: two whole row groups. The
  // engine writes a transaction's full row group to the file early only once a further one
  // begins, and the rest at the commit: the first row group goes to the file while the second is
  // appended, side by side with the other segments, and the commit writes the second, full, as it
  // is. A segment of exactly one row group would pass through the write-ahead log whole and be
  // compressed again by the checkpoint of the last commit, with the commits, which take their
  // turns in row order, each waiting for that work. A segment that ends in a part of a row group
  // leaves a small row group between full ones, and the checkpoint after the swap merges such
  // neighbours by writing the table's row groups again (on a million rows a third of the whole
  // write); whole row groups leave nothing to merge.
  static constexpr std::size_t kRowGroupRows = 122880;
  static constexpr std::size_t kSegmentRows = 2 * kRowGroupRows;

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
    bool closed = false;   // no further rows come
  };

  // Appends the segment's rows as they come and commits them in their turn; called with the
  // lock held, returns with it held.
  void write(StoreConnection& conn, Segment& segment, std::size_t index, std::unique_lock<std::mutex>& lock);
  void run();
  void rethrow_failure();
  void stop() noexcept;

  const std::string table_;
  const std::vector<std::string> columns_;
  const std::size_t max_writers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Segment> segments_;  // every segment so far, in row order
  std::size_t claimed_ = 0;       // segments given to a writer
  std::size_t committed_ = 0;     // segments committed
  std::size_t queued_rows_ = 0;   // rows queued and not yet appended
  std::size_t idle_ = 0;          // writers waiting for a segment
  bool done_ = false;             // finish() called: no further segments
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> writers_;
};

}  // namespace vx::store
