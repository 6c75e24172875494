// Workbooks (.xlsx and .xls) into frames: every worksheet in workbook order, its first row
// the header, and a type per column from the cells (numbers, booleans, text, dates).
#pragma once

#include "platform/frame/frame.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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
// The first worksheet's header and at most `rows` data rows; an XLSX sheet is read no further.
Frame read_workbook_head(const std::filesystem::path& path, std::size_t rows);
// Only the sheet names, in workbook order, without reading cells.
std::vector<std::string> workbook_sheet_names(const std::filesystem::path& path);

// One cell of a sheet as the readers deliver it. `big_integer`: a whole number written out
// beyond the signed 64-bit range, kept as its text (text_id) so that no digit is lost.
struct SheetCell {
  enum Kind : std::uint8_t { empty, number, boolean, text, datetime, error, big_integer };
  Kind kind = empty;
  double num = 0;          // number; boolean 0/1
  std::int64_t ns = 0;     // datetime: nanoseconds since the epoch
  std::uint32_t text_id = 0;  // text, big_integer: index into the string pool
};

// Cells of one sheet gathered column by column, then turned into a frame. Only the cells
// given are stored, so memory follows the cells and not the sheet's extent; finish() refuses
// a used range far larger than its cells (a few cells on the last row of a sheet).
class SheetBuilder {
 public:
  // Data cells (rows after the header times columns) always accepted.
  static constexpr std::uint64_t kDenseCells = 1ull << 24;
  // Beyond kDenseCells, the used range may hold at most this many cells per stored cell.
  static constexpr std::uint64_t kSparseRatio = 16;
  // Never more data cells than this.
  static constexpr std::uint64_t kMaxCells = 1ull << 28;

  explicit SheetBuilder(const std::vector<std::string>* shared_strings) : shared_(shared_strings) {}
  // Row and column from 0. Texts refer to the shared strings unless added with add_text. A
  // later cell at the same place replaces the earlier one.
  void set(std::size_t row, std::size_t col, const SheetCell& cell);
  std::uint32_t add_text(std::string text);  // a sheet-local text; its id for SheetCell::text
  // Throws std::runtime_error naming `sheet` when the used range is beyond the limits above.
  Frame finish(std::string_view sheet = {});

 private:
  struct Entry {
    std::uint32_t row;
    SheetCell::Kind kind;
    std::uint32_t text_id;
    union {
      double num;
      std::int64_t ns;
    };
  };
  struct Col {
    std::vector<Entry> cells;
    bool sorted = true;  // rows strictly ascending
  };
  const std::vector<std::string>* shared_;
  std::vector<std::string> local_;  // ids from 2^31 up
  std::vector<Col> cols_;
  std::uint64_t stored_ = 0;
  std::string_view text_of(std::uint32_t id) const;
};

// The Excel serial day number of the 1900 or 1904 date system as nanoseconds since the
// epoch, rounded to the microsecond (serials below 60 of the 1900 system step over its
// phantom 29 February 1900).
std::int64_t excel_serial_to_ns(double serial, bool date1904) noexcept;

}  // namespace vx::frame
