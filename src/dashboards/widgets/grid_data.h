// One page of a dataset's rows for a dashboard's Grid widget, under the dashboard's filters.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::dashboards {

using vx::json::Json;

inline constexpr std::int64_t kGridCap = 1000;
inline constexpr std::int64_t kGridLightCap = 300;
inline constexpr std::int64_t kGridMalformedLimit = 10;

// The page window a request asks for. `limit` null: no window, every row.
struct GridWindow {
  std::int64_t page = 1;
  std::optional<std::int64_t> requested_limit;
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;
};
GridWindow grid_window(const std::optional<std::string>& limit, const std::optional<std::string>& page,
                       bool lightweight);

// One cell made safe for a JSON writer: a missing or non-finite number gives null, a list of
// one missing item null; everything else passes unchanged.
Json _normalize_preview_json_scalar(const Json& value);

// Rows of a frame as JSON objects (date-times as their text), each cell through the scalar
// normalisation above.
Json grid_rows(const vx::frame::Frame& df);

struct GridRequest {
  std::optional<std::string> etl_id, limit, columns, page, lightweight, current_filters;
};
struct WidgetAnswer {
  int status = 200;
  Json body;
};
// One page of a store table: `columns` names separated by "," ("*" or none known: all), under
// the dashboard filters.
WidgetAnswer read_grid_page(const std::string& table_name, const std::string& columns, const GridWindow& window,
                            const Json& filters);

// The answer for the current user: the dataset is found only among the subjects they may see.
WidgetAnswer get_grid_data(const GridRequest& request);

}  // namespace vx::dashboards
