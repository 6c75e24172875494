// The JSON-safe first rows of a frame that every data studio preview answers.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstddef>

namespace vx::datastudio {

using vx::json::Json;

// The first `limit` rows as row objects (column name -> value). Number columns (integer,
// floating-point, boolean): infinities and missing values become 0; other columns: missing
// values become "". Date-times as "YYYY-MM-DD HH:MM:SS". The frame is not changed.
Json _build_preview_payload(const frame::Frame& df, std::size_t limit = 100);

// The frame's column names as a JSON list, in order.
Json column_list(const frame::Frame& df);

}  // namespace vx::datastudio
