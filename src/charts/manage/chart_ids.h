// Chart ids in the chart lists: the next id, and charts found or removed by their number.
#pragma once

#include "platform/json/json.h"

#include <cstdint>
#include <optional>

namespace vx::charts {

using Json = vx::json::Json;

// The highest id of `charts` plus one, 1 for an empty list. py::TypeError for an entry that is
// no record or whose id is no whole number: no id is guessed past a damaged list.
std::int64_t next_chart_id(const Json& charts);

// Whether a stored id is the number `id` (5 and 5.0 alike; texts and booleans never).
bool same_number(const Json& stored_id, std::int64_t id);

// A copy of the first record whose id is the number `id`.
std::optional<Json> find_chart(const Json& charts, std::int64_t id);

// Removes every record whose id is the number `id`; how many went.
std::size_t remove_charts(Json& charts, std::int64_t id);

}  // namespace vx::charts
