// Frames from and to JSON: records (one object per row), column mappings and row lists.
#pragma once

#include "platform/frame/frame.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::frame {

// How a datetime cell is written as JSON.
enum class DateForm {
  text,      // "2024-01-31 10:00:00" (the timestamp's str form; fraction only when set)
  iso,       // "2024-01-31T10:00:00"
  http,      // "Wed, 31 Jan 2024 10:00:00 GMT"
  epoch_ms,  // 1706695200000
};

struct JsonOptions {
  bool nan_as_null = true;  // NaN, None and NaT become null; else NaN stays a NaN number
  DateForm dates = DateForm::text;
};

// A list of JSON objects: the columns are the keys in order of first appearance; a key a
// row lacks is a missing value (NaN), a null is None; types are inferred per column
// (Column::from_json). ValueError when `records` is not a list of objects.
Frame from_records(const Json& records);
// {"a": [..], "b": [..]}; ValueError "All arrays must be of the same length".
Frame from_dict(const Json& columns);
// Rows as lists of values, with the given column names (ValueError "3 columns passed,
// passed data had 2 columns" when a row is longer or shorter).
Frame from_rows(const Json& rows, const std::vector<std::string>& columns);

// One cell as JSON under the options.
Json cell_json(const Column& col, std::size_t i, const JsonOptions& options = {});
// The column's cells as a JSON list.
Json column_json(const Column& col, const JsonOptions& options = {});

// [{"a": 1, "b": "x"}, ...] in row order, keys in column order (a repeated name keeps the
// last value, as a mapping does).
Json to_records(const Frame& df, const JsonOptions& options = {});
// orient "dict": {"col": {"<label>": value}}; "list": {"col": [values]};
// "records": as to_records. ValueError for other orients.
Json to_dict(const Frame& df, std::string_view orient = "dict", const JsonOptions& options = {});

}  // namespace vx::frame
