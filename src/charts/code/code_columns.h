// The columns stored chart code names, read back from its text without running it: the x or y
// axis column and the interaction key (custom data) column. Chart code is plotting code over a
// frame called `data`; the frame's aliases are the variables assigned from it.
//
// The text comes from models and old installations: every reading is bounded (linear scans,
// regular expressions under match limits) and a miss, whatever its cause, is the empty text.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace vx::charts::code {

// The variables that stand for the frame: "data", and every variable assigned from a right side
// that names an alias as a whole word, found in at most five passes over the assignment lines
// (each pass may use the names it added itself). An assignment line is a line that starts, after
// white space (which may span blank lines), with an identifier, white space and "=".
std::set<std::string> _collect_df_aliases(std::string_view src);

// The column one expression names: an alias subscripted by a quoted key or an attribute of an
// alias (aliases taken by where they stand: the first single-quoted subscript of any alias, else
// the first double-quoted one, else the first attribute); then the same of any identifier; then
// the whole expression as one quoted literal. Trimmed; "" when nothing matches.
std::string _extract_col_from_expr(std::string_view expr, const std::set<std::string>& aliases);

// The x ("x") or y ("y") column of chart code. Code marked "# METRIC_COMPILER" first gives the
// quoted fallback of its runtime_x line, or its first series_dim/time_dim (x) or metric_col (y)
// literal, untrimmed; otherwise the axis argument (x= or y=, for x also names= and a one-column
// groupby), read through the code's assignments and the expression rules. The axis is trimmed and
// lower-cased for the general rules; any other axis, and empty code, give "".
std::string _extract_axis_from_code(std::string_view code, std::string_view axis = "x");

// The interaction key column: the marked code's fallback x column as above, else the column the
// first customdata= argument carries (a subscript by an assigned key variable, an assigned
// variable, or the expression rules); "" when there is none.
std::string _extract_customdata_column_from_code(std::string_view code);

}  // namespace vx::charts::code
