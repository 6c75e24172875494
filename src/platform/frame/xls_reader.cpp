// BIFF workbooks through libfreexl: its cells already carry number, text and date kinds.
#include "platform/frame/xls_reader.h"

#include <freexl.h>

#include <cstdio>
#include <stdexcept>

namespace vx::frame {

namespace {

struct Handle {
  const void* h = nullptr;
  explicit Handle(const std::filesystem::path& path) {
    const int rc = freexl_open(path.string().c_str(), &h);
    if (rc != FREEXL_OK) {
      if (h) freexl_close(h);
      h = nullptr;
      throw std::runtime_error("Unsupported format, or corrupt file: cannot read the .xls workbook (code " +
                               std::to_string(rc) + ")");
    }
  }
  ~Handle() {
    if (h) freexl_close(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::vector<std::string> names_of(const void* h) {
  unsigned int count = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
  std::vector<std::string> names;
  for (unsigned short i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(h, i, &name) != FREEXL_OK || !name) name = "";
    names.emplace_back(name);
  }
  return names;
}

// libfreexl gives dates as "YYYY-MM-DD", date-times as "YYYY-MM-DD HH:MM:SS".
std::int64_t parse_date_text(const char* s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (std::sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) < 3) return kNaT;
  y -= mo <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  return ((days * 86400) + h * 3600 + mi * 60 + se) * 1000000000LL;
}

std::int64_t parse_time_text(const char* s) {
  int h = 0, mi = 0, se = 0;
  if (std::sscanf(s, "%d:%d:%d", &h, &mi, &se) < 2) return kNaT;
  // A time of day alone lands on the 1900 system's day 0.
  return (static_cast<std::int64_t>(-25569) * 86400 + h * 3600 + mi * 60 + se) * 1000000000LL;
}

}  // namespace

std::vector<std::string> xls_sheet_names(const std::filesystem::path& path) {
  Handle h(path);
  return names_of(h.h);
}

std::vector<Worksheet> read_xls(const std::filesystem::path& path) {
  Handle h(path);
  const std::vector<std::string> names = names_of(h.h);
  std::vector<Worksheet> out;
  for (unsigned short i = 0; i < names.size(); ++i) {
    if (freexl_select_active_worksheet(h.h, i) != FREEXL_OK)
      throw std::runtime_error("cannot select worksheet " + names[i]);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h.h, &rows, &cols) != FREEXL_OK)
      throw std::runtime_error("cannot read worksheet " + names[i]);
    SheetBuilder builder(nullptr);
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(h.h, r, c, &v) != FREEXL_OK) continue;
        SheetCell cell;
        switch (v.type) {
          case FREEXL_CELL_INT:
            cell.kind = SheetCell::number;
            cell.num = v.value.int_value;
            break;
          case FREEXL_CELL_DOUBLE:
            cell.kind = SheetCell::number;
            cell.num = v.value.double_value;
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            if (!v.value.text_value || !*v.value.text_value) break;
            cell.kind = SheetCell::text;
            cell.text_id = builder.add_text(v.value.text_value);
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
            cell.kind = SheetCell::datetime;
            cell.ns = parse_date_text(v.value.text_value ? v.value.text_value : "");
            break;
          case FREEXL_CELL_TIME:
            cell.kind = SheetCell::datetime;
            cell.ns = parse_time_text(v.value.text_value ? v.value.text_value : "");
            break;
          default: break;
        }
        builder.set(r, c, cell);
      }
    }
    out.push_back({names[i], builder.finish(names[i])});
  }
  return out;
}

}  // namespace vx::frame
