// Whole-column text operations (the frame library's .str methods). They work on text
// columns and on object columns, where values that are not texts count as missing; missing
// values stay missing, and the tests give false for them.
#pragma once

#include "platform/frame/column.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx::frame {

// Python's strip() (Unicode white space), lower(), upper() (full case mappings, no locale).
Column str_strip(const Column& col);
Column str_lower(const Column& col);
Column str_upper(const Column& col);
// Every occurrence of `from` replaced by `to`, literally.
Column str_replace(const Column& col, std::string_view from, std::string_view to);
// s[start:stop] by code points (negative positions count from the end).
Column str_slice(const Column& col, std::optional<std::int64_t> start, std::optional<std::int64_t> stop);
// Length in code points (float64 when some value is missing, else int64).
Column str_len(const Column& col);

// Bool columns. contains: a regular-expression search (Python syntax) or, with regex false,
// a literal search; case_sensitive false folds case. RegexError for a bad pattern.
Column str_contains(const Column& col, std::string_view pattern, bool regex = true,
                    bool case_sensitive = true);
Column str_startswith(const Column& col, std::string_view prefix);
Column str_endswith(const Column& col, std::string_view suffix);

}  // namespace vx::frame
