// Chunked and streamed table rebuilds: the shadow table written piece by piece, then swapped in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frame/frame.h"

namespace vx::store {

// Produces the next chunk into `out` (nullopt for an absent chunk); false when exhausted.
using FrameGenerator = std::function<bool(std::optional<frame::Frame>& out)>;
// Applied to each non-empty chunk; nullopt or an empty frame skips the chunk.
using ChunkProcessor = std::function<std::optional<frame::Frame>(frame::Frame&)>;

// Streamed rebuild; progress gets the rows so far and "İşlenen satır: 4,000". Each chunk gets
// safe column names and the empty-text clean-up in place.
bool create_table_from_chunks(const FrameGenerator& df_generator, std::optional<std::string_view> table_name,
                              const ChunkProcessor& process_func = {},
                              const std::function<void(std::int64_t, const std::string&)>& progress_callback = {});

// Rebuild from slices of `chunk_size` rows; progress gets rows so far, total and "Chunk i/n".
bool create_table_from_dataframe_chunked(
    const frame::Frame& df, std::optional<std::string_view> table_name, std::int64_t chunk_size = 10000,
    const std::function<void(std::int64_t, std::int64_t, const std::string&)>& progress_callback = {});

}  // namespace vx::store
