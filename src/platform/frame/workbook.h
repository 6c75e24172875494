// Workbooks (.xlsx and .xls) into frames: every worksheet in workbook order, its first row
// the header, and a type per column from the cells (numbers, booleans, text, dates).
#pragma once

#include "platform/frame/frame.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::frame {

struct Worksheet {
  std::string name;
  Frame data;  // no columns for a sheet without cells
};

// By the extension, compared without regard to case: ".xls" goes to the older binary format
// reader, anything else to the XLSX reader. Throws std::runtime_error for a file that is not a
// workbook of that format.
std::vector<Worksheet> read_workbook(const std::filesystem::path& path);
// Only the sheet names, in workbook order, without reading cells.
std::vector<std::string> workbook_sheet_names(const std::filesystem::path& path);

// One cell of a sheet as the readers deliver it.
struct SheetCell {
  enum Kind : std::uint8_t { empty, number, boolean, text, datetime, error };
  Kind kind = empty;
  double num = 0;          // number; boolean 0/1
  std::int64_t ns = 0;     // datetime: nanoseconds since the epoch
  std::uint32_t text_id = 0;  // text: index into the string pool
};

// Cells of one sheet gathered column by column, then turned into a frame.
class SheetBuilder {
 public:
  explicit SheetBuilder(const std::vector<std::string>* shared_strings) : shared_(shared_strings) {}
  // Row and column from 0. Texts refer to the shared strings unless added with add_text.
  void set(std::size_t row, std::size_t col, const SheetCell& cell);
  std::uint32_t add_text(std::string text);  // a sheet-local text; its id for SheetCell::text
  Frame finish();

 private:
  const std::vector<std::string>* shared_;
  std::vector<std::string> local_;  // ids from 2^31 up
  std::vector<std::vector<SheetCell>> cols_;
  std::string_view text_of(std::uint32_t id) const;
};

// The Excel serial day number of the 1900 or 1904 date system as nanoseconds since the
// epoch, rounded to the microsecond (serials below 60 of the 1900 system step over its
// phantom 29 February 1900).
std::int64_t excel_serial_to_ns(double serial, bool date1904) noexcept;

}  // namespace vx::frame
