// A thread that waits for another thread's statement to hand it the result (a read shared by
// several requests) counts, while it waits, as a statement running beside that one: the engine's
// allocator then treats the run as one of several and gives its freed pages back at once, as the
// waiters' own runs beside it would have, instead of keeping them as for a statement alone.
#pragma once

namespace vx::sql::duckdb {

class SharedRunWait {
 public:
  SharedRunWait();
  ~SharedRunWait();
  SharedRunWait(const SharedRunWait&) = delete;
  SharedRunWait& operator=(const SharedRunWait&) = delete;
};

}  // namespace vx::sql::duckdb
