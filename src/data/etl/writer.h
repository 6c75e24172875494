// The ETL table writer: every dataset reaches the analytical store through here. A saved
// query's result is streamed from its source in chunks, the dataset's steps are replayed on
// each chunk, and the chunks rebuild the dataset table beside the live one, which is replaced
// only when the whole result was written. A frame in memory rebuilds its table in one piece;
// an upsert merges by key columns. After every successful write for a known dataset its
// statistics profile is refreshed; a failing refresh never fails the write.
#pragma once

#include "data/store/catalogue.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::etl {

using vx::json::Json;

inline constexpr std::size_t kDefaultStreamChunkSize = 50000;
inline constexpr std::int64_t kDefaultUpsertChunkSize = 10000;
// The error of a store failure: the cause is in the log.
inline constexpr const char* kChunkWriteFailed = "create_table_from_chunks returned False — check app.log for details";

// Rows taken so far and "İşlenen satır: 150,000".
using RowProgress = std::function<void(std::int64_t rows, const std::string& message)>;
// Rows merged so far, total rows, "Chunk k/n" (and "Tamamlandı" at the end).
using MergeProgress = std::function<void(std::int64_t done, std::int64_t total, const std::string& message)>;

struct EtlWriteResult {
  bool success = false;
  std::int64_t row_count = 0;                   // of the table after the write; 0 on failure
  std::optional<store::TableInfo> table_info;   // read after the write; none on failure
  std::optional<std::string> error;             // stream writes on failure: the source's error, else kChunkWriteFailed
  bool steps_failed = false;                    // stream writes: a step failed (error holds its text)
  std::optional<frame::Frame> dataframe;        // frame writes: the frame after the steps
  Json etl_stats = nullptr;                     // the refreshed profile, or null

  // {success, row_count, table_info, error | etl_stats} (the frame is not part of it).
  Json to_json() const;
};

// Streams `sql_query` from the saved source `connection_id` in chunks of `chunk_size` rows into
// `table_name`, replaying `steps` on each chunk (on the whole result instead when the steps
// need it, see steps_need_whole_result). A source that fails, before the first chunk or after
// some, leaves the previous table as it was and gives success false with the source's error
// text. A successful result without rows also leaves the table as it was (success true, that
// table's row count). `progress` runs on this thread after each chunk taken.
EtlWriteResult write_stream_query_to_table(const std::string& connection_id, const std::string& sql_query,
                                           const std::string& table_name, const Json& etl_id = nullptr,
                                           const Json& steps = nullptr, std::size_t chunk_size = kDefaultStreamChunkSize,
                                           const RowProgress& progress = {});

// Applies `steps` (a failing step throws before the store is touched) and rebuilds the table
// from the result; `dataframe` holds the processed frame on success and on failure.
EtlWriteResult write_dataframe_to_table(const frame::Frame& df, const std::string& table_name, const Json& etl_id = nullptr,
                                        const Json& steps = nullptr);

// Merges `df` into the table by `index_columns` in slices of `chunk_size` rows; the store's
// answer. On success with a dataset id the profile is refreshed from the table.
bool upsert_dataframe_to_table(const frame::Frame& df, const std::string& table_name,
                               const std::vector<std::string>& index_columns, const std::optional<std::string>& user_id,
                               const Json& etl_id = nullptr, std::int64_t chunk_size = kDefaultUpsertChunkSize,
                               const MergeProgress& progress = {});

}  // namespace vx::etl
