// Python's str methods that cut text: strip, split, splitlines, slicing by code point.
//
// Positions and lengths count code points, as Python's do. Ill-formed UTF-8 reads as U+FFFD
// (see utf8.h) and the results carry U+FFFD there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::py {

// strip()/lstrip()/rstrip() with no argument: Python's white space (is_space_char).
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);

// strip(chars) and friends: remove any of the code points in `chars` ("" removes nothing).
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);

// split() / split(None, maxsplit): runs of white space separate, empty pieces are dropped;
// after `maxsplit` cuts the rest is kept whole (its leading white space dropped).
// maxsplit < 0: no limit.
std::vector<std::string> split(std::string_view s, std::int64_t maxsplit = -1);

// split(sep, maxsplit): every occurrence of `sep` separates. Throws ValueError
// "empty separator" for an empty `sep`.
std::vector<std::string> split(std::string_view s, std::string_view sep, std::int64_t maxsplit = -1);

// splitlines(keepends): Python's line boundaries (\r\n counts as one); no trailing empty line.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);

// Number of code points (len(s)).
std::size_t len_code_points(std::string_view s);

// s[start:stop]: negative positions count from the end, out-of-range ones are clamped,
// nullopt is the omitted bound.
std::string slice(std::string_view s, std::optional<std::int64_t> start, std::optional<std::int64_t> stop);

// s[:n] for n >= 0: at most the first n code points.
std::string truncate(std::string_view s, std::size_t n);

}  // namespace vx::py
