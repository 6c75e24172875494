// Frame columns as figure arrays: the values a trace plots, and their text forms.
#pragma once

#include "platform/frame/column.h"
#include "platform/json/json.h"

#include <string>

namespace vx::figure {

using Json = vx::json::Json;

// The cells as JSON values: numbers, booleans and texts as themselves, every missing value
// (NaN, NaT, None) as null, date-times as ISO 8601 text ("2024-01-31T00:00:00", with the
// fraction a timestamp shows on its own).
Json column_values(const vx::frame::Column& col);

// The cells' text forms, as converting the column to text gives them ("2.0", "nan", "None",
// "2024-01-31" for a column of dates).
Json column_texts(const vx::frame::Column& col);

// The text form of one cell on its own (a date-time as "2024-01-31 00:00:00").
std::string cell_text(const vx::frame::Column& col, std::size_t i);

}  // namespace vx::figure
