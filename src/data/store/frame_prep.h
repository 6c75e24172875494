// How the writers prepare a frame for the store: safe column names and empty texts as missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/frame/frame.h"

namespace vx::store {

// Blanks, "-" and "." to "_", then lower-cased with the Unicode default mapping.
std::string safe_column_name(std::string_view label);
std::vector<std::string> safe_column_names(const std::vector<std::string>& labels);

// `df` with every cell that is exactly the empty text missing (NaN); other cells, and columns
// without empty texts, are shared unchanged.
frame::Frame clean_empty_texts(const frame::Frame& df);

// The data-frame library's dtype text of a column ("int64", "float64", "bool", "object",
// "datetime64[ns]").
std::string dtype_text(const frame::Column& col);

}  // namespace vx::store
