// The relational cache of an uploaded workbook or CSV source: "<file>.cache.db" beside it, one
// typed SQLite table per worksheet or one for the CSV file, reused while newer than the file.
#pragma once

#include "data/query_builder/csv_source.h"
#include "data/query_builder/number_forms.h"
#include "platform/json/json.h"
#include "platform/sql/sqlite_database.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vx::query_builder {

using Json = vx::json::Json;

// The source file itself could not be read (a damaged workbook, a CSV file that no encoding and
// separator read): what() is the reader's reason; nothing was written.
class SourceReadError : public std::runtime_error {
 public:
  SourceReadError(std::string file, const std::string& reason) : std::runtime_error(reason), file_(std::move(file)) {}
  const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

// What ensure_file_cache_result did.
struct FileCacheResult {
  std::string path;    // the cache file
  bool built = false;  // false: the existing cache was current and is used as it is
  // A built CSV table: the lines left out because they hold more fields than the header (the
  // build also logs them as one WARNING line). Answers that report the build to a person
  // carry the count.
  vx::frame::SkippedLines skipped;
  // A CSV cache written in the background (FileCacheWrite::in_background) that is not written
  // yet: its one table; empty otherwise.
  std::string writing_table;
};

// When a CSV cache is written. in_background: once the file is read (its read errors and chosen
// types' failures are thrown as always), a cache that holds every value as read is written on a
// thread of its own while the read rows are held for whole-table reads (read_csv_cache_table);
// every later build or open of the cache waits for the write (wait_for_file_cache).
// Smaller files, and any file while two such writes go on, are written before the call returns.
enum class FileCacheWrite { now, in_background };
inline constexpr std::size_t kBackgroundWriteRows = 50000;

// The cache when it is current or was built; none for an empty path, a missing file or an
// extension other than .xlsx, .xls and .csv (nothing written then).
// `column_types`: null or a record from column name to "INTEGER", "REAL" or "TEXT" (other
// entries ignored); a non-empty map forces a rebuild. Text columns set to REAL or INTEGER are
// stored as numbers (number_forms.h); a value that is none throws ColumnValueError and leaves
// the cache file as it was; a source that cannot be read throws SourceReadError. Any other failed build removes the cache file and rethrows the
// error of the failing step. `debug` receives the reader's debug lines
// (default: the console outside production).
std::optional<FileCacheResult> ensure_file_cache_result(const std::optional<std::string>& database_path,
                                                        const Json& column_types = nullptr,
                                                        const DebugLog& debug = {},
                                                        FileCacheWrite when = FileCacheWrite::now);
// The same, answering the cache path only.
std::optional<std::string> ensure_file_cache(const std::optional<std::string>& database_path,
                                             const Json& column_types = nullptr, const DebugLog& debug = {});

// The whole table `table` of the CSV source `source` read from the file itself, when this
// process built the file's current cache from the file as it is now and that table holds every
// value as the reader gives it (no column the chosen types store otherwise); none otherwise,
// and on any failure of the read (the cache then answers as always). While that cache is being
// written in the background, its held rows (no second read). Rows [begin, end) of it as a read
// of the cache gives them back are cached_rows.
std::shared_ptr<const vx::frame::Frame> read_csv_cache_table(const std::string& source, const std::string& table);
// The held rows of a CSV cache still being written in the background, without any read; none
// when no such write of that table from the file as it is now goes on.
std::shared_ptr<const vx::frame::Frame> held_csv_cache_table(const std::string& source, const std::string& table);
// Returns once no background write of the source's cache goes on.
void wait_for_file_cache(const std::string& source);
// Rows [begin, end) of a read_csv_cache_table frame, as a read of the cache's table gives them:
// booleans as whole numbers 0 and 1, missing texts as None, and a column without any value in
// these rows as an object column of nulls.
vx::frame::Frame cached_rows(const vx::frame::Frame& read, std::size_t begin, std::size_t end);

// Opens a cache (or any SQLite source file) for queries: read-only, never created.
vx::sql::sqlite::Database open_file_cache(const std::string& cache_path);

}  // namespace vx::query_builder
