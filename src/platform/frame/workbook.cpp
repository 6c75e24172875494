// Turning the cells of a worksheet into typed frame columns, and the format dispatch.
#include "platform/frame/workbook.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/csv_reader.h"
#include "platform/frame/xls_reader.h"
#include "platform/frame/xlsx_reader.h"
#include "platform/py/numbers.h"

#include <cmath>
#include <limits>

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
  if (cell.kind == SheetCell::empty) return;
  if (col >= cols_.size()) cols_.resize(col + 1);
  auto& c = cols_[col];
  if (row >= c.size()) c.resize(row + 1);
  c[row] = cell;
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

Frame SheetBuilder::finish() {
  // Trailing empty columns and rows carry no data.
  auto cell_empty = [&](const SheetCell& c) {
    return c.kind == SheetCell::empty || (c.kind == SheetCell::text && text_of(c.text_id).empty());
  };
  std::size_t width = 0, height = 0;
  for (std::size_t c = 0; c < cols_.size(); ++c) {
    for (std::size_t r = cols_[c].size(); r-- > 0;) {
      if (!cell_empty(cols_[c][r])) {
        width = c + 1;
        height = std::max(height, r + 1);
        break;
      }
    }
  }
  if (width == 0) return Frame();
  const std::size_t rows = height - 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto at = [&](std::size_t c, std::size_t r) -> const SheetCell& {
    static const SheetCell kEmpty{};
    return r < cols_[c].size() ? cols_[c][r] : kEmpty;
  };

  std::vector<std::string> names(width);
  for (std::size_t c = 0; c < width; ++c) {
    const SheetCell& h = at(c, 0);
    switch (h.kind) {
      case SheetCell::text: names[c] = std::string(text_of(h.text_id)); break;
      case SheetCell::number:
        names[c] = is_integral(h.num) ? std::to_string(static_cast<std::int64_t>(h.num))
                                          : vx::py::float_str(h.num);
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
    enum : std::uint8_t { kInt = 1, kFloat = 2, kBool = 4, kStr = 8, kDate = 16, kNa = 32 };
    std::uint8_t kinds = 0;
    for (std::size_t r = 1; r < height; ++r) {
      const SheetCell& x = at(c, r);
      switch (x.kind) {
        case SheetCell::number: kinds |= is_integral(x.num) ? kInt : kFloat; break;
        case SheetCell::boolean: kinds |= kBool; break;
        case SheetCell::datetime: kinds |= x.ns == kNaT ? kNa : kDate; break;
        case SheetCell::text: kinds |= is_missing_text(text_of(x.text_id)) ? kNa : kStr; break;
        default: kinds |= kNa; break;
      }
    }
    const bool na = kinds & kNa;
    const std::uint8_t k = kinds & ~kNa;
    Column col;
    if (rows == 0) {
      col = Column::string(StringArena{});
    } else if (k == 0) {
      col = Column(Column::float64(std::vector<double>(rows, nan)));
    } else if (k == kInt && !na) {
      std::vector<std::int64_t> v(rows);
      for (std::size_t r = 0; r < rows; ++r) v[r] = static_cast<std::int64_t>(at(c, r + 1).num);
      col = Column::int64(std::move(v));
    } else if ((k & ~(kInt | kFloat)) == 0) {
      std::vector<double> v(rows);
      for (std::size_t r = 0; r < rows; ++r) {
        const SheetCell& x = at(c, r + 1);
        v[r] = x.kind == SheetCell::number ? x.num : nan;
      }
      col = Column::float64(std::move(v));
    } else if (k == kBool && !na) {
      std::vector<std::uint8_t> v(rows);
      for (std::size_t r = 0; r < rows; ++r) v[r] = at(c, r + 1).num != 0;
      col = Column::boolean(std::move(v));
    } else if (k == kDate) {
      std::vector<std::int64_t> v(rows);
      for (std::size_t r = 0; r < rows; ++r) {
        const SheetCell& x = at(c, r + 1);
        v[r] = x.kind == SheetCell::datetime ? x.ns : kNaT;
      }
      col = Column::datetime(std::move(v));
    } else if (k == kStr) {
      StringArena text;
      std::vector<NullKind> nulls(rows, NullKind::present);
      for (std::size_t r = 0; r < rows; ++r) {
        const SheetCell& x = at(c, r + 1);
        const std::string_view s = x.kind == SheetCell::text ? text_of(x.text_id) : std::string_view();
        if (x.kind != SheetCell::text || is_missing_text(s)) {
          nulls[r] = NullKind::nan;
          text.push_back({});
        } else {
          text.push_back(s);
        }
      }
      col = Column::string(std::move(text), na ? std::move(nulls) : std::vector<NullKind>{});
    } else {
      std::vector<Json> v(rows);
      for (std::size_t r = 0; r < rows; ++r) {
        const SheetCell& x = at(c, r + 1);
        switch (x.kind) {
          case SheetCell::number:
            if (is_integral(x.num)) v[r] = static_cast<std::int64_t>(x.num);
            else v[r] = x.num;
            break;
          case SheetCell::boolean: v[r] = x.num != 0; break;
          case SheetCell::datetime: v[r] = x.ns == kNaT ? Json(nan) : Json(datetime_text(x.ns)); break;
          case SheetCell::text: {
            const std::string_view s = text_of(x.text_id);
            v[r] = is_missing_text(s) ? Json(nan) : Json(std::string(s));
            break;
          }
          default: v[r] = nan; break;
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

std::vector<std::string> workbook_sheet_names(const std::filesystem::path& path) {
  if (lower_ends_with(path, ".xls")) return xls_sheet_names(path);
  return xlsx_sheet_names(path);
}

}  // namespace vx::frame
