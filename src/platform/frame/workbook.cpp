// Turning the cells of a worksheet into typed frame columns, and the format dispatch.
#include "platform/frame/workbook.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/xls_reader.h"
#include "platform/frame/xlsx_reader.h"
#include "platform/py/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vx::frame {

namespace {

constexpr std::uint32_t kLocalBit = 0x80000000u;

bool is_integral(double d) noexcept {
  return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
}

std::string datetime_text(std::int64_t ns) {
  std::string out;
  civil::append_timestamp(out, ns);
  return out;
}

bool lower_ends_with(const std::filesystem::path& p, std::string_view ext) {
  std::string s = p.extension().string();
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s == ext;
}

}  // namespace

std::int64_t excel_serial_to_ns(double serial, bool date1904) noexcept {
  // Days from 1970-01-01 back to the system's day 0.
  double epoch_days = date1904 ? -24107.0 : -25569.0;
  if (!date1904 && serial > 0 && serial < 60) epoch_days += 1.0;
  const double us = std::round((serial + epoch_days) * 86400e6);
  if (!(std::fabs(us) < 9.2e15)) return kNaT;
  return static_cast<std::int64_t>(us) * 1000;
}

void SheetBuilder::set(std::size_t row, std::size_t col, const SheetCell& cell) {
  if (cell.kind == SheetCell::empty || row > UINT32_MAX) return;
  if (col >= cols_.size()) cols_.resize(col + 1);
  Col& c = cols_[col];
  Entry e;
  e.row = static_cast<std::uint32_t>(row);
  e.kind = cell.kind;
  e.text_id = cell.text_id;
  if (cell.kind == SheetCell::datetime) e.ns = cell.ns;
  else e.num = cell.num;
  if (!c.cells.empty() && c.cells.back().row >= e.row) c.sorted = false;
  c.cells.push_back(e);
  ++stored_;
}

std::uint32_t SheetBuilder::add_text(std::string text) {
  local_.push_back(std::move(text));
  return kLocalBit | static_cast<std::uint32_t>(local_.size() - 1);
}

std::string_view SheetBuilder::text_of(std::uint32_t id) const {
  if (id & kLocalBit) {
    const std::size_t i = id & ~kLocalBit;
    return i < local_.size() ? std::string_view(local_[i]) : std::string_view();
  }
  return shared_ && id < shared_->size() ? std::string_view((*shared_)[id]) : std::string_view();
}

Frame SheetBuilder::finish(std::string_view sheet) {
  // Cells in row order, the last one given winning where a place was given twice.
  for (Col& c : cols_) {
    if (c.sorted) continue;
    std::stable_sort(c.cells.begin(), c.cells.end(), [](const Entry& a, const Entry& b) { return a.row < b.row; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      if (out > 0 && c.cells[out - 1].row == c.cells[i].row) c.cells[out - 1] = c.cells[i];
      else c.cells[out++] = c.cells[i];
    }
    c.cells.resize(out);
    c.sorted = true;
  }
  // Trailing empty columns and rows carry no data.
  auto cell_empty = [&](const Entry& e) { return e.kind == SheetCell::text && text_of(e.text_id).empty(); };
  std::size_t width = 0, height = 0;
  for (std::size_t c = 0; c < cols_.size(); ++c) {
    const auto& cells = cols_[c].cells;
    for (std::size_t i = cells.size(); i-- > 0;) {
      if (!cell_empty(cells[i])) {
        width = c + 1;
        height = std::max<std::size_t>(height, cells[i].row + 1);
        break;
      }
    }
  }
  if (width == 0) return Frame();
  const std::size_t rows = height - 1;
  const std::uint64_t used = static_cast<std::uint64_t>(rows) * width;
  if (used > kDenseCells && (used > kMaxCells || used > kSparseRatio * stored_)) {
    throw std::runtime_error("Worksheet '" + std::string(sheet) + "': its used range of " + std::to_string(height) +
                             " rows and " + std::to_string(width) + " columns holds only " + std::to_string(stored_) +
                             " cells, beyond what the reader accepts");
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();

  std::vector<std::string> names(width);
  for (std::size_t c = 0; c < width; ++c) {
    const auto& cells = cols_[c].cells;
    if (cells.empty() || cells.front().row != 0) continue;
    const Entry& h = cells.front();
    switch (h.kind) {
      case SheetCell::text: case SheetCell::big_integer: names[c] = std::string(text_of(h.text_id)); break;
      case SheetCell::number:
        names[c] = is_integral(h.num) ? std::to_string(static_cast<std::int64_t>(h.num)) : vx::py::float_str(h.num);
        break;
      case SheetCell::boolean: names[c] = h.num != 0 ? "True" : "False"; break;
      case SheetCell::datetime: names[c] = datetime_text(h.ns); break;
      default: break;
    }
  }
  names = unique_header_names(std::move(names));

  std::vector<std::pair<std::string, Column>> out;
  out.reserve(width);
  for (std::size_t c = 0; c < width; ++c) {
    const auto& all = cols_[c].cells;
    // The data cells of the column: rows 1 .. height - 1.
    const Entry* first = all.data() + (!all.empty() && all.front().row == 0 ? 1 : 0);
    const Entry* last = first;
    while (last < all.data() + all.size() && last->row < height) ++last;
    enum : std::uint8_t { kInt = 1, kFloat = 2, kBool = 4, kStr = 8, kDate = 16, kNa = 32, kBig = 64 };
    std::uint8_t kinds = static_cast<std::size_t>(last - first) < rows ? kNa : 0;
    for (const Entry* e = first; e < last; ++e) {
      switch (e->kind) {
        case SheetCell::number: kinds |= is_integral(e->num) ? kInt : kFloat; break;
        case SheetCell::boolean: kinds |= kBool; break;
        case SheetCell::datetime: kinds |= e->ns == kNaT ? kNa : kDate; break;
        case SheetCell::text: kinds |= is_missing_text(text_of(e->text_id)) ? kNa : kStr; break;
        case SheetCell::big_integer: kinds |= kBig; break;
        default: kinds |= kNa; break;
      }
    }
    const bool na = kinds & kNa;
    const std::uint8_t k = kinds & ~kNa;
    auto row_of = [](const Entry* e) { return static_cast<std::size_t>(e->row) - 1; };
    Column col;
    if (rows == 0) {
      col = Column::string(StringArena{});
    } else if (k == 0) {
      col = Column(Column::float64(std::vector<double>(rows, nan)));
    } else if (k == kInt && !na) {
      std::vector<std::int64_t> v(rows);
      for (const Entry* e = first; e < last; ++e) v[row_of(e)] = static_cast<std::int64_t>(e->num);
      col = Column::int64(std::move(v));
    } else if ((k & ~(kInt | kFloat)) == 0) {
      std::vector<double> v(rows, nan);
      for (const Entry* e = first; e < last; ++e)
        if (e->kind == SheetCell::number) v[row_of(e)] = e->num;
      col = Column::float64(std::move(v));
    } else if (k == kBool && !na) {
      std::vector<std::uint8_t> v(rows);
      for (const Entry* e = first; e < last; ++e) v[row_of(e)] = e->num != 0;
      col = Column::boolean(std::move(v));
    } else if (k == kDate) {
      std::vector<std::int64_t> v(rows, kNaT);
      for (const Entry* e = first; e < last; ++e)
        if (e->kind == SheetCell::datetime) v[row_of(e)] = e->ns;
      col = Column::datetime(std::move(v));
    } else if (k == kStr || ((k & kBig) && (k & ~(kBig | kInt | kFloat | kStr)) == 0)) {
      // Texts; with long whole numbers, the numbers of the column as their texts.
      StringArena text;
      std::vector<NullKind> nulls(rows, NullKind::nan);
      bool any_null = false;
      const Entry* e = first;
      std::string num;
      for (std::size_t r = 0; r < rows; ++r) {
        std::string_view s;
        bool present = false;
        if (e < last && row_of(e) == r) {
          if (e->kind == SheetCell::text || e->kind == SheetCell::big_integer) {
            s = text_of(e->text_id);
            present = e->kind == SheetCell::big_integer || !is_missing_text(s);
          } else if (e->kind == SheetCell::number) {
            num = is_integral(e->num) ? std::to_string(static_cast<std::int64_t>(e->num)) : vx::py::float_str(e->num);
            s = num;
            present = true;
          }
          ++e;
        }
        if (present) {
          text.push_back(s);
          nulls[r] = NullKind::present;
        } else {
          text.push_back({});
          any_null = true;
        }
      }
      col = Column::string(std::move(text), any_null ? std::move(nulls) : std::vector<NullKind>{});
    } else {
      std::vector<Json> v(rows, Json(nan));
      for (const Entry* e = first; e < last; ++e) {
        Json& x = v[row_of(e)];
        switch (e->kind) {
          case SheetCell::number:
            if (is_integral(e->num)) x = static_cast<std::int64_t>(e->num);
            else x = e->num;
            break;
          case SheetCell::boolean: x = e->num != 0; break;
          case SheetCell::datetime: x = e->ns == kNaT ? Json(nan) : Json(datetime_text(e->ns)); break;
          case SheetCell::text: {
            const std::string_view s = text_of(e->text_id);
            if (!is_missing_text(s)) x = std::string(s);
            break;
          }
          case SheetCell::big_integer: x = std::string(text_of(e->text_id)); break;
          default: break;
        }
      }
      col = Column::object(std::move(v));
    }
    out.emplace_back(std::move(names[c]), std::move(col));
  }
  return Frame::from_columns(std::move(out));
}

std::vector<Worksheet> read_workbook(const std::filesystem::path& path) {
  if (lower_ends_with(path, ".xls")) return read_xls(path);
  return read_xlsx(path);
}

Frame read_workbook_head(const std::filesystem::path& path, std::size_t rows) {
  if (lower_ends_with(path, ".xls")) {
    // The older format holds at most 65,536 rows of 256 columns.
    std::vector<Worksheet> sheets = read_xls(path);
    return sheets.empty() ? Frame() : sheets.front().data.head(rows);
  }
  return read_xlsx_head(path, rows);
}

std::vector<std::string> workbook_sheet_names(const std::filesystem::path& path) {
  if (lower_ends_with(path, ".xls")) return xls_sheet_names(path);
  return xlsx_sheet_names(path);
}

}  // namespace vx::frame
