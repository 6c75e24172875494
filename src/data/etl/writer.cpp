// The ETL table writer.
#include "data/etl/writer.h"

#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "data/etl/profile.h"
#include "data/etl/steps.h"
#include "data/query_builder/source_query.h"
#include "data/store/store.h"
#include "platform/frame/combine.h"
#include "platform/log/logger.h"
#include "platform/os/free_memory.h"
#include "platform/py/str.h"
#include "platform/text/digit_groups.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vx::etl {
namespace {

// The source's own failure, carried out of the store's chunk loop to the caller.
class SourceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool has_steps(const Json& steps) { return steps.is_array() && !steps.empty(); }

void warn_steps_not_applied(const Json& steps, const std::string& table_name) {
  if (has_steps(steps) && !has_step_engine())
    log::root_logger().warning("[ETL] transformation steps are not applied yet (no step engine); table " + table_name +
                               " is written with the source's rows");
}

// Refreshes the profile; a failure only prints the writer's warning line.
Json refresh_quietly(const Json& etl_id, const std::string& table_name, const frame::Frame* df, const char* writer) {
  if (!py::truthy(etl_id)) return nullptr;
  try {
    if (auto stats = refresh_etl_statistics(etl_id, table_name, df)) return *stats;
  } catch (...) {
    foundation::print_sink()(std::string("ETL stats refresh warning (") + writer +
                             "): " + foundation::failure_message(std::current_exception(), "unknown error"));
  }
  return nullptr;
}

// Reads a stream's chunks on a thread of its own, one chunk ahead of the caller, so that the
// source reads the next chunk while the store writes this one. Every call on the stream is made
// on that thread; at most three chunks are in memory (the caller's, the waiting one, the one
// being read). Destruction stops the reader after the chunk it is reading.
class ChunkReadAhead {
 public:
  explicit ChunkReadAhead(query_builder::UserQueryStream& stream) : stream_(stream), reader_([this] { run(); }) {}
  ChunkReadAhead(const ChunkReadAhead&) = delete;
  ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;
  ~ChunkReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

  // The next chunk, or none at the end of the stream (see the stream's failed()). The stream
  // may be asked about its end once this gave none.
  std::optional<frame::Frame> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return full_; });
    if (failure_) std::rethrow_exception(failure_);
    std::optional<frame::Frame> out = std::move(slot_);
    slot_.reset();
    if (out) full_ = false;  // the end stays in the slot for any later call
    changed_.notify_all();
    return out;
  }

 private:
  void run() {
    for (;;) {
      std::optional<frame::Frame> chunk;
      std::exception_ptr failure;
      try {
        chunk = stream_.next();
      } catch (...) {
        failure = std::current_exception();
      }
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopped_ || !full_; });
      if (stopped_) return;
      const bool ended = !chunk || failure;
      slot_ = std::move(chunk);
      failure_ = failure;
      full_ = true;
      changed_.notify_all();
      if (ended) return;
    }
  }

  query_builder::UserQueryStream& stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<frame::Frame> slot_;
  std::exception_ptr failure_;
  bool full_ = false;
  bool stopped_ = false;
  std::thread reader_;  // last: starts once the members it uses exist
};

void read_table_info(EtlWriteResult& out, const std::string& table_name) {
  out.table_info = store::get_table_info(table_name);
  out.row_count = out.table_info ? out.table_info->row_count : 0;
}

}  // namespace

Json EtlWriteResult::to_json() const {
  Json out = {{"success", success}, {"row_count", row_count}};
  if (table_info)
    out["table_info"] = {{"row_count", table_info->row_count}, {"columns", table_info->columns}, {"types", table_info->types}};
  else
    out["table_info"] = nullptr;
  if (success)
    out["etl_stats"] = etl_stats;
  else if (error)
    out["error"] = *error;
  return out;
}

EtlWriteResult write_stream_query_to_table(const std::string& connection_id, const std::string& sql_query,
                                           const std::string& table_name, const Json& etl_id, const Json& steps,
                                           std::size_t chunk_size, const RowProgress& progress) {
  // The chunks, the read-ahead and the table's profile free hundreds of megabytes at the end.
  const os::ReleaseFreeMemoryAtEnd release;
  // The table's blocks the write and its profile leave cached go before the allocator's pages.
  const store::ReleaseWrittenBlocksAtEnd release_blocks;
  warn_steps_not_applied(steps, table_name);
  query_builder::UserQueryStream stream = query_builder::execute_user_query_stream(connection_id, sql_query, chunk_size);
  ChunkReadAhead read_ahead(stream);
  std::optional<std::string> source_error;

  // The next chunk of the source; a failed read ends the store's rebuild (the live table stays).
  auto next_chunk = [&](std::optional<frame::Frame>& out) {
    out = read_ahead.next();
    if (!out && stream.failed()) {
      source_error = stream.error();
      throw SourceFailure(stream.error());
    }
    return out.has_value();
  };

  store::FrameGenerator generator;
  store::ChunkProcessor processor;
  if (has_steps(steps) && steps_need_whole_result(steps)) {
    // Steps that aggregate or look across rows see the whole result once, as one chunk.
    generator = [&progress, next_chunk, delivered = false](std::optional<frame::Frame>& out) mutable {
      if (delivered) return false;
      delivered = true;
      std::vector<frame::Frame> parts;
      std::int64_t rows = 0;
      std::optional<frame::Frame> chunk;
      while (next_chunk(chunk)) {
        rows += static_cast<std::int64_t>(chunk->num_rows());
        if (chunk->num_rows() > 0 && progress) progress(rows, "İşlenen satır: " + text::group_thousands(rows));
        parts.push_back(std::move(*chunk));
      }
      out = parts.empty() ? frame::Frame() : frame::concat(parts, true);
      return true;
    };
  } else {
    generator = next_chunk;
  }
  // A step that fails names the failure itself; the store's write only says that it stopped.
  std::optional<std::string> step_error;
  if (has_steps(steps))
    processor = [&](frame::Frame& chunk) -> std::optional<frame::Frame> {
      try {
        return apply_etl_steps(chunk, steps);
      } catch (const std::exception& e) {
        if (!step_error) step_error = e.what();
        throw;
      }
    };

  const bool written = store::create_table_from_chunks(generator, table_name, processor,
                                                       [&](std::int64_t rows, const std::string& message) {
                                                         if (progress) progress(rows, message);
                                                       });
  EtlWriteResult out;
  if (!written || source_error) {
    out.error = source_error ? *source_error : step_error ? *step_error : std::string(kChunkWriteFailed);
    out.steps_failed = !source_error && step_error;
    return out;
  }
  out.success = true;
  read_table_info(out, table_name);
  out.etl_stats = refresh_quietly(etl_id, table_name, nullptr, "stream");
  return out;
}

EtlWriteResult write_dataframe_to_table(const frame::Frame& df, const std::string& table_name, const Json& etl_id,
                                        const Json& steps) {
  warn_steps_not_applied(steps, table_name);
  frame::Frame processed = apply_etl_steps(df, steps);
  EtlWriteResult out;
  if (!store::create_table_from_dataframe(processed, table_name)) {
    out.dataframe = std::move(processed);
    return out;
  }
  out.success = true;
  read_table_info(out, table_name);
  out.etl_stats = refresh_quietly(etl_id, table_name, &processed, "dataframe");
  out.dataframe = std::move(processed);
  return out;
}

bool upsert_dataframe_to_table(const frame::Frame& df, const std::string& table_name,
                               const std::vector<std::string>& index_columns, const std::optional<std::string>& user_id,
                               const Json& etl_id, std::int64_t chunk_size, const MergeProgress& progress) {
  const bool success = store::upsert_dataframe_to_table_chunked(df, table_name, index_columns, user_id, chunk_size, progress);
  // Profiled from the table: the merged rows alone would describe 200 rows of a large dataset.
  if (success) refresh_quietly(etl_id, table_name, nullptr, "upsert");
  return success;
}

}  // namespace vx::etl
