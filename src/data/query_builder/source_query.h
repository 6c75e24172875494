// Running an administrator's read-only query against a saved data source: whole (capped for
// previews) or as a stream of frames for copies into the local store.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"
#include "platform/sql/client.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vx::query_builder {

using Json = vx::json::Json;

inline constexpr const char* kSelectOnlyMessage = "Güvenlik nedeniyle sadece SELECT sorguları çalıştırılabilir.";
inline constexpr const char* kCannotConnectMessage = "Veritabanına bağlanılamadı";
inline constexpr const char* kConnectionNotFoundMessage = "Bağlantı bulunamadı";
inline constexpr std::size_t kPreviewRowCap = 1000;
inline constexpr std::size_t kDefaultChunkSize = 50000;

// The whole result as a frame, for callers in the process that want typed columns.
struct UserQueryFrame {
  std::optional<std::string> error;  // set on failure (the texts of execute_user_query)
  vx::frame::Frame frame;            // missing values stay missing
  bool is_limited = false;
};
UserQueryFrame execute_user_query_frame(const std::string& connection_id, const std::string& sql_query,
                                        bool apply_limit = true);

// The statement time limit of query-builder runs on a source: VEXORANT_SOURCE_TIMEOUT_S
// (default 120 s).
std::chrono::milliseconds source_statement_timeout();

// {"columns", "data", "row_count", "is_limited"} or {"error": text}. With apply_limit the
// result is capped at 1000 rows (" LIMIT 1000" appended unless the text mentions "limit"; at
// most 1000 rows are fetched whatever the text) and the statement runs under
// source_statement_timeout() and missing values become 0 or ""; without it the text runs
// as submitted and missing values stay null. Date-times are written as HTTP dates.
Json execute_user_query(const std::string& connection_id, const std::string& sql_query, bool apply_limit = true);

// A lazy sequence of frames of at most chunk_size rows. Nothing happens before the first
// next(); the connection lives from then until the sequence ends or the stream is closed or
// destroyed. Missing values stay missing. Used by one thread.
//
// A whole-table read of an uploaded file's cache is read by a few threads at once, each on its
// own connection, one chunk's range of row numbers at a time, while the numbers run without
// gaps; from the first chunk with a gap on, the rest is read by the stream's own connection.
// The chunks are handed out in order and are the ones a single reader gives.
//
// A whole-table read of a CSV source whose cache is still being written takes the rows held for
// the write (read_csv_cache_table); the stream's destruction then waits for the write, so that
// the work that read it ends with the cache in place, while the rows' own writing overlaps it.
class UserQueryStream {
 public:
  UserQueryStream(std::string connection_id, std::string sql_query, std::size_t chunk_size = kDefaultChunkSize);
  UserQueryStream(UserQueryStream&&) noexcept;
  UserQueryStream& operator=(UserQueryStream&&) noexcept;
  ~UserQueryStream();

  // The next chunk; none once the sequence has ended, by exhaustion or by a failure (then
  // failed() is true and error() says why; chunks handed out before stay valid). A result
  // without rows gives one empty chunk with its columns.
  std::optional<vx::frame::Frame> next();
  bool failed() const noexcept { return failed_; }
  const std::string& error() const noexcept { return error_; }
  // Ends the sequence early and closes the connection.
  void close() noexcept;

 private:
  struct Parallel;
  struct FileRows;

  void fail(std::string message);
  // Runs `sql` on the stream's connection; a failure fails the stream (false).
  bool run(const std::string& sql);
  // Starts the readers of a whole-table read that qualifies; false leaves the stream as it was.
  bool start_parallel(const std::string& provider, const Json& record);
  std::optional<vx::frame::Frame> next_parallel();
  // Takes a whole-table read of a CSV source from the file itself where its cache is known to
  // hold the file's rows as read (read_csv_cache_table); false leaves the stream as it was.
  bool start_file_rows(const std::string& provider, const Json& record);
  std::optional<vx::frame::Frame> next_file_rows();
  void wait_for_cache() noexcept;

  std::string connection_id_;
  std::string sql_;
  std::size_t chunk_size_;
  enum class State { not_started, open, ended } state_ = State::not_started;
  std::unique_ptr<vx::sql::client::Connection> conn_;
  std::unique_ptr<Parallel> parallel_;
  std::unique_ptr<FileRows> file_rows_;
  std::string cache_source_;  // the CSV source whose cache's write the destruction waits for
  bool handed_out_ = false;
  bool failed_ = false;
  std::string error_;
};

UserQueryStream execute_user_query_stream(const std::string& connection_id, const std::string& sql_query,
                                          std::size_t chunk_size = kDefaultChunkSize);

// The table a text reads whole: `SELECT * FROM <table>` (keywords in any case, the name bare
// or double-quoted, spaces around the parts and one trailing ';' allowed); none otherwise.
std::optional<std::string> whole_table_read(const std::string& sql_query);

// The read-only test: the text, trimmed and lower-cased, begins with "select".
bool passes_select_test(const std::string& sql_query);
// The text that execute_user_query runs for a provider.
std::string capped_query_text(const std::string& provider, const std::string& sql_query, bool apply_limit);

}  // namespace vx::query_builder
