// Lenient readings of style and presentation settings, shared by the styling operations.
#pragma once

#include "platform/frame/column.h"
#include "platform/json/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts::detail {

using Json = vx::json::Json;

// obj[key] or null when obj is no object or lacks the key.
const Json& entry(const Json& obj, std::string_view key);

// Unset: absent, null, false, zero, "", [] or {}.
bool is_set(const Json& v);

// The text form of a value (a text as it is).
std::string text_of(const Json& v);

// The setting's text form (or `fallback` when unset), trimmed; `fallback` again when blank.
std::string text_setting(const Json& v, std::string_view fallback);

// Red, green, blue of a "#rrggbb" setting (blanks around it and any number of leading "#"
// allowed, digits in either case); nullopt for anything else, "#abc" included.
std::optional<std::array<int, 3>> rrggbb_of(const Json& color);

// float(value): numbers and booleans, texts holding a number (blanks allowed, "nan" and "inf"
// included); nullopt for anything else.
std::optional<double> to_float(const Json& v);

// int(value) of a setting: numbers truncated toward zero, booleans, texts holding a whole
// number; nullopt for anything else (NaN and infinities included).
std::optional<std::int64_t> to_int(const Json& v);

// The column coerced to numbers: every value that does not read as a number is NaN.
std::vector<double> numbers_of(const vx::frame::Column& col);

// float() of one cell; nullopt when the cell has no number form (None, a text of letters, a
// date-time).
std::optional<double> cell_float(const vx::frame::Column& col, std::size_t i);

}  // namespace vx::charts::detail
