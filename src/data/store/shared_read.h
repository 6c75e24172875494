// Reads that run once for everyone asking at the same moment. A read whose statement is the same
// as one already running — the same store instance and generation, the same text and parameters,
// the same bounds on the thread (its share of result memory, whether it has a time limit) — waits
// for that run instead of running its own, and gets its frame (the columns are shared, read-only,
// and freed with the last frame that holds them) or its failure, as its own: the same error kind,
// and for a bound or the time limit the text in the waiting thread's own language. While it
// waits the thread gives its heavy slot back (sql::SlotHolder), and it takes one again, queued
// like any request, before it uses the rows; it waits at most until its own time limit, and no
// longer than its caller is there (sql::CallerScope). A run goes on for those waiting for it when
// its own caller has gone; one nobody waits for is stopped, and a read that joined it just then
// runs again. Nothing outlives the run: a read that starts after it ended runs again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "data/store/store_connection.h"
#include "platform/frame/frame.h"
#include "platform/sql/duckdb_result.h"
#include "platform/sql/value.h"

namespace vx::store {

// `sql` with `params` on `conn`, read into a frame (result_to_frame), or the frame of the same
// read running now on another thread.
frame::Frame read_shared_frame(StoreConnection& conn, std::string_view sql, std::span<const sql::Value> params);

// The same for a result read by `read` into a value of its own: reads share a run only when they
// read it the same way (the same `kind`, one per reading function).
using SharedReader = std::function<std::shared_ptr<const void>(sql::duckdb::Result&)>;
std::shared_ptr<const void> read_shared(StoreConnection& conn, std::string_view sql, std::span<const sql::Value> params,
                                        std::string_view kind, const SharedReader& read);
template <class T>
T read_shared_value(StoreConnection& conn, std::string_view sql, std::span<const sql::Value> params, std::string_view kind,
                    T (*read)(sql::duckdb::Result&)) {
  const std::shared_ptr<const void> value = read_shared(conn, sql, params, kind, [read](sql::duckdb::Result& result) {
    return std::shared_ptr<const void>(std::make_shared<const T>(read(result)));
  });
  return *static_cast<const T*>(value.get());
}

// What the shared reads did since the process began: runs, and reads that waited for one.
struct SharedReadCounts {
  std::uint64_t runs = 0;
  std::uint64_t joined = 0;
};
SharedReadCounts shared_read_counts();
// Reads waiting for another's run now.
std::size_t shared_read_waiters();

}  // namespace vx::store
