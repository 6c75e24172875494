/*
 * Turns the first rows of a frame into JSON row objects, creating the empty objects first and then
 * filling them column by column, and lists the column names separately.
 */
#include "datastudio/preview_payload.h"

#include <algorithm>
#include <cmath>

namespace vx::datastudio {

Json _build_preview_payload(const frame::Frame& df, std::size_t limit) {
  const std::size_t rows = std::min(limit, df.num_rows());
  Json out = Json::array();
  for (std::size_t r = 0; r < rows; ++r) out.push_back(Json::object());
  for (std::size_t c = 0; c < df.num_columns(); ++c) {
    const std::string& name = df.columns()[c];
    const frame::Column& col = df.column_at(c);
    for (std::size_t r = 0; r < rows; ++r) {
      Json value;
      switch (col.type()) {
        case frame::Type::int64: value = col.ints()[r]; break;
        case frame::Type::boolean: value = col.bools()[r] != 0; break;
        case frame::Type::float64: {
          const double v = col.floats()[r];
          // JSON has no form for NaN or infinity, so either one is shown as 0.
          value = std::isfinite(v) ? Json(v) : Json(0);
          break;
        }
        default:
          value = col.is_null(r) ? Json("") : col.json_at(r);
          // This second test catches a cell whose JSON form is null although is_null did not mark
          // it.
          if (value.is_null()) value = "";
          break;
      }
      out[r][name] = std::move(value);
    }
  }
  return out;
}

Json column_list(const frame::Frame& df) {
  Json out = Json::array();
  for (const std::string& name : df.columns()) out.push_back(name);
  return out;
}

}  // namespace vx::datastudio
