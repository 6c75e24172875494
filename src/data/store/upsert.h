// Upserts by key columns: new columns added, a staging table built from the frame, one MERGE.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frame/frame.h"

namespace vx::store {

// `user_id` only names the staging table; absent, empty or "0" gives "temp". Frame rows whose
// key is missing are skipped (and counted in an information log line), never inserted.
bool upsert_dataframe_to_table(const frame::Frame& df, std::optional<std::string_view> table_name,
                               const std::vector<std::string>& index_cols,
                               const std::optional<std::string>& user_id = std::nullopt);

// The same in slices of `chunk_size` rows, all in one transaction; progress gets
// (merged so far, total, "Chunk i/n") before each slice and (total, total, "Tamamlandı") last.
bool upsert_dataframe_to_table_chunked(
    const frame::Frame& df, std::optional<std::string_view> table_name, const std::vector<std::string>& index_cols,
    const std::optional<std::string>& user_id = std::nullopt, std::int64_t chunk_size = 10000,
    const std::function<void(std::int64_t, std::int64_t, const std::string&)>& progress_callback = {});

}  // namespace vx::store
