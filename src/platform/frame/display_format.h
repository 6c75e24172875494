// Cell texts of the frame library's table displays (to_string and to_html): floats with one
// precision per column and trailing zeros trimmed alike, scientific form for very small or
// very large values, "NaN" / "NaT" / "None" for missing values, numbers with a leading blank
// when a row label column is shown, lists and mappings in the library's pretty-print ("[1,
// x]", "{'k': None}").
#pragma once

#include "platform/frame/column.h"

#include <optional>
#include <string>
#include <vector>

namespace vx::frame {

struct DisplayOptions {
  bool index = true;                   // show row labels
  std::optional<int> float_precision;  // "%.<p>f" for floats instead of the automatic layout
  std::string na_rep = "NaN";
};

// The column's cell texts before padding.
std::vector<std::string> display_cells(const Column& col, const DisplayOptions& options);
// The row labels' texts, left-aligned to one width.
std::vector<std::string> display_labels(const Column& labels);
// Length in code points (display width).
std::size_t display_width(std::string_view s);

}  // namespace vx::frame
