// Numbers written as text in uploaded files, and the column types an administrator chooses for
// a file source: "68.044,86" (dot groups, comma decimals, as Turkish spreadsheets export them),
// "1,234.56" (comma groups, dot decimals) and plain numbers ("-3", "1e5"). All parsing of
// these forms is here; the cache build and the upload preview call it.
#pragma once

#include "platform/frame/frame.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::query_builder {

enum class NumberForm {
  comma_decimal,  // 1.234,56
  dot_decimal,    // 1,234.56
  plain,          // 1234.56, -3, 1e5
};

// The number `text` stands for in `form` (blanks around it ignored); none when it is not a
// number of that form or leaves the range of a double. Groups are of three digits after a
// first group of one to three; a number without groups is read too.
std::optional<double> parse_number(std::string_view text, NumberForm form);

// The form that reads every non-empty text of a column: "1.234,56" when all are written in it
// and not all in "1,234.56", else "1,234.56" when all are written in that, else plain (the
// range of a double is left to the conversion). None when no form reads them all (or there is
// no non-empty text). `failing` then receives the position of the first text that the closest
// form cannot read.
std::optional<NumberForm> column_number_form(const std::vector<std::string_view>& texts,
                                             std::size_t* failing = nullptr);

// A value of a column that cannot be stored in the type chosen for it.
class ColumnValueError : public std::runtime_error {
 public:
  ColumnValueError(std::string column, std::size_t line, std::string value, std::string type);
  const std::string& column() const noexcept { return column_; }
  std::size_t line() const noexcept { return line_; }
  const std::string& value() const noexcept { return value_; }
  const std::string& type() const noexcept { return type_; }

 private:
  std::string column_;
  std::size_t line_;
  std::string value_;
  std::string type_;
};

// The line of the file that holds data row `row` (from 0).
using LineOfRow = std::function<std::size_t(std::size_t row)>;

// `frame` with every text column named in `types` as "REAL" or "INTEGER" turned into numbers,
// in the form the column's values share, and every one named "DATE" or "TIMESTAMP" into
// date-times (date_forms.h; DATE keeps the day only, date-time cells too). Number columns the
// reader already typed, other columns and "TEXT" are left as they are, except that a number is
// no date. An INTEGER column takes only whole numbers. Throws ColumnValueError for the first
// value that does not convert; nothing is changed then.
vx::frame::Frame apply_column_types(const vx::frame::Frame& frame, const std::map<std::string, std::string>& types,
                                    const LineOfRow& line_of);

// True for a text column (of the first `rows` rows) whose non-empty values, at least one, all
// read as numbers in one form: the upload form proposes REAL for it.
bool reads_as_numbers(const vx::frame::Column& column, std::size_t rows);

// `frame` read as the upload form proposes it: every text column whose values all read as
// numbers ("68.044,86", "1,234.56") becomes REAL, and every one whose values all read as dates
// ("28.11.2023") DATE, or TIMESTAMP when one carries a time of day. What reads otherwise stays
// as it is. For uploads that have no form to choose the types on (the playground).
vx::frame::Frame apply_proposed_types(const vx::frame::Frame& frame);

}  // namespace vx::query_builder
