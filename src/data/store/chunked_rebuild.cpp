// Chunked and streamed table rebuilds.
#include "data/store/chunked_rebuild.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/store/frame_prep.h"
#include "data/store/frame_source.h"
#include "data/store/internal/failure_report.h"
#include "data/store/internal/segment_fill.h"
#include "data/store/internal/rebuild_steps.h"
#include "data/store/internal/table_names.h"
#include "data/store/internal/table_write.h"
#include "data/store/internal/write_lock.h"
#include "data/store/rebuild.h"
#include "data/store/table_reference.h"
#include "data/store/write_safety.h"

namespace vx::store {
namespace {

// Writers of one streamed rebuild's shadow table: half the cores (rounded up), at most eight;
// never one alone, so that a segment's commit overlaps the next segment's rows.
std::size_t shadow_writers() {
  // Rebuilds a table piece by piece in a shadow table and swaps it in at the end, so the table
  // under the real name stays untouched until all rows are written. One function pulls chunks from
  // a generator and fills the shadow through several writers; the other slices a frame in memory
  // and inserts over a single connection. Both hand run_table_write the rebuild and a clean-up
  // that drops the shadow.
  constexpr unsigned kMinWriters = 2, kMaxWriters = 8;
  // 12 cores give 6 writers and 32 give 8. hardware_concurrency may return 0 when the number is
  // unknown, which gives 2.
  return std::clamp((std::thread::hardware_concurrency() + 1) / 2, kMinWriters, kMaxWriters);
}

}  // namespace

bool create_table_from_chunks(const FrameGenerator& df_generator, std::optional<std::string_view> table_name,
                              const ChunkProcessor& process_func,
                              const std::function<void(std::int64_t, const std::string&)>& progress_callback) {
  auto rebuild = [&](StoreConnection& conn) {
    const std::string safe_table_name = normalize_table_reference(table_name);
    const std::string shadow_table_name = _table_ref_with_suffix(safe_table_name, "__rebuild");
    const std::string q_shadow = quote_identifier(shadow_table_name);
    // A shadow left over from an earlier run would make the CREATE TABLE below fail.
    _drop_relation_if_exists(conn, shadow_table_name);
    std::int64_t total_processed_rows = 0;
    std::optional<frame::Frame> chunk;
    // The shadow's rows are written by several writers at once, each segment in a
    // transaction of its own; readers never see the shadow before the swap, and a failure
    // drops it.
    std::optional<SegmentFill> fill;
    while (df_generator(chunk)) {
      throw_if_store_writes_interrupted();
      // An absent or empty chunk is only skipped; the stream ends when the generator returns
      // false.
      if (!chunk || chunk->empty()) continue;
      if (process_func) {
        chunk = process_func(*chunk);
        if (!chunk || chunk->empty()) continue;
      }
      frame::Frame& df = *chunk;
      // Names are made safe before the frame is registered, because the shadow takes its column
      // names from that frame.
      df = clean_empty_texts(df.with_names(safe_column_names(df.columns())));
      if (!fill) {
        // The table takes its columns and types from the first chunk; its rows then go in
        // through the writers like every later chunk's.
        {
          auto registration = register_frame(conn.raw(), "temp_stream_view", df);
          // LIMIT 0 copies columns and types without rows.
          conn.execute("CREATE TABLE " + q_shadow + " AS SELECT * FROM temp_stream_view LIMIT 0");
        }
        fill.emplace(shadow_table_name, df.columns(), shadow_writers());
      }
      // Row count and names are read before the frame is moved into the FrameSource, after which
      // `df` no longer holds them.
      const std::int64_t rows = static_cast<std::int64_t>(df.num_rows());
      std::vector<std::string> names = df.columns();
      fill->add(FrameSource(std::move(df)), std::move(names));
      total_processed_rows += rows;
      if (progress_callback) progress_callback(total_processed_rows, "İşlenen satır: " + group_thousands(total_processed_rows));
    }
    // Without a single row no shadow exists, so there is nothing to swap and the present table
    // stays as it is.
    if (!fill) return;
    // The writers must be finished before the swap, or the table could go live without its last
    // segments.
    fill->finish();
    swap_in_transaction(conn, safe_table_name, shadow_table_name);
  };
  return run_table_write(table_name, "create_table_from_chunks",
                         {"[DuckDB] create_table_from_chunks hatası: ", ReportStyle::error_record}, rebuild,
                         [&](StoreConnection& conn) { drop_rebuild_shadow(conn, table_name); }, WriteMode::swap_only);
}

bool create_table_from_dataframe_chunked(
    const frame::Frame& df, std::optional<std::string_view> table_name, std::int64_t chunk_size,
    const std::function<void(std::int64_t, std::int64_t, const std::string&)>& progress_callback) {
  auto rebuild = [&](StoreConnection& conn) {
    const std::vector<std::string> safe_cols = safe_column_names(df.columns());
    const std::string safe_table_name = normalize_table_reference(table_name);
    const std::string shadow_table_name = _table_ref_with_suffix(safe_table_name, "__rebuild");
    const std::string q_shadow = quote_identifier(shadow_table_name);
    _drop_relation_if_exists(conn, shadow_table_name);
    const std::int64_t total_rows = static_cast<std::int64_t>(df.num_rows());
    // The check must precede the division below, since integer division by zero is undefined in
    // C++.
    if (chunk_size <= 0) throw std::invalid_argument("integer division or modulo by zero");
    // 25000 rows in chunks of 10000 give 3 slices, the last with 5000 rows. 20000 rows also give
    // 3, but the third is empty and is skipped below.
    const std::int64_t num_chunks = total_rows / chunk_size + 1;
    std::int64_t processed_rows = 0;
    for (std::int64_t chunk_idx = 0; chunk_idx < num_chunks; ++chunk_idx) {
      throw_if_store_writes_interrupted();
      const std::int64_t start_idx = chunk_idx * chunk_size;
      const std::int64_t end_idx = std::min(start_idx + chunk_size, total_rows);
      if (end_idx <= start_idx) continue;
      frame::Frame slice = clean_empty_texts(df.slice(static_cast<std::size_t>(start_idx), static_cast<std::size_t>(end_idx)))
                               .with_names(safe_cols);
      {
        // The registration ends with this block, which frees the name temp_chunk_view for the next
        // slice.
        auto registration = register_frame(conn.raw(), "temp_chunk_view", slice);
        // With any rows at all the first slice is never empty, so index 0 always creates the
        // shadow that later slices insert into by column position.
        if (chunk_idx == 0) conn.execute("CREATE TABLE " + q_shadow + " AS SELECT * FROM temp_chunk_view");
        else conn.execute("INSERT INTO " + q_shadow + " SELECT * FROM temp_chunk_view");
      }
      processed_rows += end_idx - start_idx;
      if (progress_callback)
        progress_callback(processed_rows, total_rows,
                          "Chunk " + std::to_string(chunk_idx + 1) + "/" + std::to_string(num_chunks));
    }
    // An empty frame has created no shadow, so the swap is left out and the present table remains.
    if (total_rows > 0) swap_in_transaction(conn, safe_table_name, shadow_table_name);
  };
  return run_table_write(table_name, "create_table_from_dataframe_chunked",
                         {"DuckDB chunked create hatası: ", ReportStyle::printed_line_and_trace}, rebuild,
                         [&](StoreConnection& conn) { drop_rebuild_shadow(conn, table_name); }, WriteMode::swap_only);
}

}  // namespace vx::store
