// Table and statistic texts of the dashboard report: display texts of cell values, column widths
// estimated from character counts (5.1 pt a character, 16 pt padding, no font metrics), cells
// cut to their column with "...", and the statistic card with its value text.
//
// Numbers always use "," for thousands and "." for decimals, whatever the locale; decimal
// rounding is correct rounding of the exact double, a tie going to the even digit.
#pragma once

#include "platform/text/digit_groups.h"

#include "platform/document/document.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::delivery::pdf {

using json::Json;

// One table: rows of cell values, row 0 the header; rows may differ in length.
using TableData = std::vector<std::vector<Json>>;

// The display text of one value in the report language's `marks`: none/NaN/infinite -> "";
// booleans "True"/"False"; integers as counts (digit groups, no decimals); floats within 0.005 of
// a whole number as that number (a count column with gaps is read as floats), else as amounts
// (two decimals); anything else its text, unchanged, cut to `max_text_len` code points with "..." when
// that is given and not 0 (numbers are never cut).
std::string _format_pdf_table_cell(const Json& value, std::optional<std::int64_t> max_text_len = std::nullopt,
                                   const text::NumberMarks& marks = {});

// Every cell of `col` as _format_pdf_table_cell shows it, but the numbers of a float column alike
// (two decimals for all when any has decimals, else none): missing values "", dates, times and
// other objects by the frame's text form.
std::vector<std::string> format_frame_column(const vx::frame::Column& col, const text::NumberMarks& marks = {});

// Column widths for `table_data` in `available_width` points (none or 0: no width): per column
// 16 + 5.1 x the longest text among the first 51 rows, within [min_width, max_width]; when the
// sum exceeds max(available, columns x min_width) the columns shrink by their slack above the
// minimum. nullopt for an empty table or one whose rows are all empty.
std::optional<std::vector<double>> _estimate_pdf_table_col_widths(const TableData& table_data,
                                                                  std::optional<double> available_width,
                                                                  double min_width = 44, double max_width = 150);

// The text of `value` cut to max(4, (width - 16) / 5.1) code points ("..." ending a cut; none or
// 0 width counts 44).
std::string _truncate_pdf_cell_to_width(const Json& value, std::optional<double> width);

// The rows to draw (every cell cut to its column) and the widths; the table unchanged with
// nullopt widths when there are none.
std::pair<TableData, std::optional<std::vector<double>>> _prepare_pdf_table_layout(
    const TableData& table_data, std::optional<double> available_width);

// The statistic's display text in `marks`: count -> rounded integer; avg -> two decimals; other
// operations -> no decimals within 0.005 of a whole number, else two. None and NaN read as 0; a
// value that is not a number (nor numeric text) is returned as its own text. Throws
// std::domain_error for an infinite or NaN number that must be rounded to an integer.
std::string _format_dashboard_stat_value_for_pdf(const Json& value, const Json& operation,
                                                 const text::NumberMarks& marks = {});

// The statistic card: one column of max(120, width or 180) points, the value in `bold_font` 18 pt
// in `accent_color` above the title in `default_font` 8 pt grey, white with a thin border.
document::Table _build_dashboard_stat_card_for_pdf(const Json& title, const std::string& value_text, double width,
                                                    const std::string& default_font, const std::string& bold_font,
                                                    const std::string& accent_color);

}  // namespace vx::delivery::pdf
