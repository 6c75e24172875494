// CSV text of a frame, as the frame library's to_csv writes it: header line, index column
// first unless left out, minimal quoting (fields holding the separator, a double quote or a
// line feed; a row made of one empty field is written ""), missing values as na_rep,
// floats in Python's repr, datetimes in the column's astype(str) layout.
#pragma once

#include "platform/frame/frame.h"

#include <string>

namespace vx::frame {

struct CsvOptions {
  char sep = ',';
  std::string na_rep;
  bool header = true;
  bool index = true;
  std::string index_label;  // header of the index column
  std::string line_terminator = "\n";
};

std::string to_csv(const Frame& df, const CsvOptions& options = {});
void to_csv(std::string& out, const Frame& df, const CsvOptions& options = {});

}  // namespace vx::frame
