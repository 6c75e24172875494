// Text forms of cells: what astype(str) gives for every column type ("2.0", "nan", "NaT",
// "True", "None", "2024-01-31", "2024-01-31 10:00:00", "[1, 'a']").
#pragma once

#include "platform/frame/civil_time.h"
#include "platform/frame/column.h"

#include <string>

namespace vx::frame {

// Writes cells of one column; the datetime layout is decided once for the whole column
// (date only when every value is at midnight, a fraction of 3, 6 or 9 digits when some value
// needs it); so is a time span's: "1 days" when every value is whole days, else
// "1 days 00:00:00".
class CellText {
 public:
  explicit CellText(const Column& col);
  void append(std::string& out, std::size_t i) const;
  std::string operator()(std::size_t i) const {
    std::string s;
    append(s, i);
    return s;
  }
  const civil::Resolution& resolution() const noexcept { return res_; }

 private:
  const Column& col_;
  civil::Resolution res_;
  bool days_only_ = false;  // a timedelta column of whole days
};

// astype(str): a string column of the cells' text forms (no missing values remain).
Column astype_str(const Column& col);

// Python's repr of a float ("0.1", "2.0", "1e+16", "nan", "inf").
void append_float_repr(std::string& out, double v);

}  // namespace vx::frame
