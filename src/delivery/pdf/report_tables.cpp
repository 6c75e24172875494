/*
 * Turns values into display text, fits tables of them into a page width, and builds the
 * dashboard's figure cards. Cells are meant to be formatted before layout, because layout measures
 * and cuts text and reads a numeric 0 as blank. The width estimate and the cut share the same
 * padding and character advance, so a column sized for its longest sampled text does not cut it.
 * Dashboard figures take their own path: the operation picks the number format, and the resulting
 * text goes into a two-row card. Nothing is kept between calls; the number marks come in as an
 * argument.
 */
#include "delivery/pdf/report_tables.h"

#include "platform/frame/text_form.h"
#include "platform/py/errors.h"
#include "platform/py/format.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vx::delivery::pdf {

namespace {

constexpr double kCellPadding = 16;
constexpr double kCharAdvance = 5.1;
// Rows past this count, the first row included in it, do not influence the widths, but their cells
// are still cut to them.
constexpr std::size_t kWidthSampleRows = 51;
// Used when no width is given: (44 - 16) / 5.1 is 5.49, so five characters fit.
constexpr double kCutWidthWithout = 44;

// The plain text of a value; with `falsy_empty` none, false, 0 and "" give "".
std::string plain_text(const Json& value, bool falsy_empty) {
  // A numeric 0 gives "" here, while the text "0" is not falsy and stays, which is why numbers are
  // turned into text before the layout.
  if (falsy_empty && !py::truthy(value)) return "";
  if (value.is_null()) return "None";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

// The first `keep` code points of `text`, trailing white space removed, then "...".
std::string cut_with_ellipsis(const std::string& text, std::int64_t keep) {
  // A limit under three makes `keep` negative; held at 0, the result is "..." alone.
  if (keep < 0) keep = 0;
  return py::rstrip(py::slice(text, 0, keep)) + "...";
}

}  // namespace

std::string _format_pdf_table_cell(const Json& value, std::optional<std::int64_t> max_text_len,
                                   const text::NumberMarks& marks) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_integer()) {
    // Unsigned values also count as integers, and one above the signed 64-bit maximum would not
    // survive the conversion below, so they are formatted from their own type.
    if (value.is_number_unsigned()) return text::replace_all(py::format_number(value.get<std::uint64_t>(), ",d"), ",", marks.group);
    return text::format_count(value.get<std::int64_t>(), marks);
  }
  if (value.is_number_float()) {
    const double x = value.get<double>();
    // NaN and the infinities print as an empty cell, like null.
    if (!std::isfinite(x)) return "";
    return text::format_measure(x, marks);
  }
  std::string text = plain_text(value, false);
  // The limit counts code points, not bytes, and includes the dots: with a limit of 10, a text of
  // 12 keeps its first 7 and gains "...". A limit of 0 means no cut, and numbers have returned
  // before this point.
  if (max_text_len && *max_text_len != 0 &&
      static_cast<std::int64_t>(py::len_code_points(text)) > *max_text_len)
    return cut_with_ellipsis(text, *max_text_len - 3);
  return text;
}

std::vector<std::string> format_frame_column(const vx::frame::Column& col, const text::NumberMarks& marks) {
  using vx::frame::Type;
  const std::size_t n = col.size();
  std::vector<std::string> out;
  out.reserve(n);
  if (col.type() == Type::datetime || col.type() == Type::object) {
    const vx::frame::CellText text(col);
    for (std::size_t i = 0; i < n; ++i) {
      if (col.is_null(i)) {
        out.emplace_back();
        continue;
      }
      // An object column can mix stamps with other values: stamps are written by the column's
      // CellText, as in a datetime column, and the rest by the cell formatter without a length
      // limit.
      if (col.type() == Type::object && !col.is_stamp(i)) {
        out.push_back(_format_pdf_table_cell(col.objects()[i], std::nullopt, marks));
        continue;
      }
      out.push_back(text(i));
    }
    return out;
  }
  if (col.type() == Type::float64) {
    // The column's numbers alike: two decimals for all when any has decimals, none when all are
    // whole (a count column with gaps).
    const std::vector<double>& xs = col.floats();
    // The 0.005 threshold matches two-decimal rounding: 3.004 would show no decimals of its own
    // and counts as whole, while a single 3.01 switches the entire column to two decimals. Nulls
    // and non-finite values have no say.
    bool fractional = false;
    for (std::size_t i = 0; i < n && !fractional; ++i)
      fractional = !col.is_null(i) && std::isfinite(xs[i]) && std::fabs(xs[i] - std::nearbyint(xs[i])) >= 0.005;
    for (std::size_t i = 0; i < n; ++i) {
      if (col.is_null(i) || !std::isfinite(xs[i])) out.emplace_back();
      else out.push_back(text::format_decimal(fractional ? xs[i] : std::nearbyint(xs[i]), fractional ? 2 : 0, marks));
    }
    return out;
  }
  for (std::size_t i = 0; i < n; ++i) out.push_back(col.is_null(i) ? std::string() : _format_pdf_table_cell(col.json_at(i), std::nullopt, marks));
  return out;
}

// Each column asks for 16 + 5.1 n points for its longest sampled text, held between the two
// bounds; when the sum is too wide, columns give up width in proportion to what they have above
// the minimum. With a minimum of 40 and 200 points available, texts of 30 and 10 characters ask
// for 169 and 67, an overflow of 36. The columns can give 129 and 27, so they lose about 29.8 and
// 6.2 and end near 139.2 and 60.8.
std::optional<std::vector<double>> _estimate_pdf_table_col_widths(const TableData& table_data,
                                                                  std::optional<double> available_width,
                                                                  double min_width, double max_width) {
  if (table_data.empty()) return std::nullopt;
  std::size_t col_count = 0;
  for (const auto& row : table_data) col_count = std::max(col_count, row.size());
  if (col_count == 0) return std::nullopt;
  const double available = available_width && *available_width != 0 ? *available_width : 0.0;
  // The target is never below the sum of the minimum widths, so a table of many columns may come
  // out wider than the page: 20 columns at a minimum of 40 take 800 points even when 500 are
  // available. It also keeps the overflow within what the columns can give up.
  const double safe_available = std::max(available, static_cast<double>(col_count) * min_width);
  const std::size_t sample = std::min(table_data.size(), kWidthSampleRows);
  std::vector<double> widths(col_count);
  for (std::size_t c = 0; c < col_count; ++c) {
    std::size_t max_len = 0;
    for (std::size_t r = 0; r < sample; ++r)
      if (c < table_data[r].size()) max_len = std::max(max_len, py::len_code_points(plain_text(table_data[r][c], true)));
    const double estimated = kCellPadding + static_cast<double>(max_len) * kCharAdvance;
    widths[c] = std::min(std::max(estimated, min_width), max_width);
  }
  double total = 0;
  for (double w : widths) total += w;
  if (total <= safe_available) return widths;
  double total_reducible = 0;
  std::vector<double> reducible(col_count);
  for (std::size_t c = 0; c < col_count; ++c) {
    reducible[c] = std::max(0.0, widths[c] - min_width);
    total_reducible += reducible[c];
  }
  // Guards the division below; with nothing to give up, the widths stand.
  if (!(total_reducible > 0)) return widths;
  const double overflow = total - safe_available;
  for (std::size_t c = 0; c < col_count; ++c) {
    const double reduction = reducible[c] > 0 ? overflow * reducible[c] / total_reducible : 0.0;
    widths[c] = std::max(min_width, widths[c] - reduction);
  }
  return widths;
}

// The inverse of the width estimate: a 50 point column holds (50 - 16) / 5.1, so 6 characters, and
// a longer text keeps 3 before "...". The floor of 4 characters leaves room for at least one
// before the dots, however narrow the column is.
std::string _truncate_pdf_cell_to_width(const Json& value, std::optional<double> width) {
  const std::string text = plain_text(value, true);
  const double w = width && *width != 0 ? *width : kCutWidthWithout;
  // The estimate gives a column 16 + 5.1 n points for n characters; (w - 16) / 5.1 lands a
  // hair below n for some n (6, 12, 24, ...), which would cut the very text the column was
  // sized for. The tolerance keeps those whole.
  const auto max_chars =
      std::max<std::int64_t>(4, static_cast<std::int64_t>(std::trunc((w - kCellPadding) / kCharAdvance + 1e-9)));
  if (static_cast<std::int64_t>(py::len_code_points(text)) <= max_chars) return text;
  return cut_with_ellipsis(text, max_chars - 3);
}

std::pair<TableData, std::optional<std::vector<double>>> _prepare_pdf_table_layout(
    const TableData& table_data, std::optional<double> available_width) {
  auto widths = _estimate_pdf_table_col_widths(table_data, available_width);
  // Without widths there is nothing to cut to, so the cells go back with their original types;
  // otherwise each one comes back as text.
  if (table_data.empty() || !widths) return {table_data, widths};
  TableData adjusted;
  adjusted.reserve(table_data.size());
  for (const auto& row : table_data) {
    std::vector<Json> cells;
    cells.reserve(row.size());
    // The widths cover the longest row, so the index is in range for every row.
    for (std::size_t c = 0; c < row.size(); ++c) cells.emplace_back(_truncate_pdf_cell_to_width(row[c], (*widths)[c]));
    adjusted.push_back(std::move(cells));
  }
  return {std::move(adjusted), std::move(widths)};
}

// Null and a NaN number count as 0, and true as 1. Text is parsed as a number, and text that does
// not parse is shown as it stands, whatever the operation.
std::string _format_dashboard_stat_value_for_pdf(const Json& value, const Json& operation,
                                                 const text::NumberMarks& marks) {
  double number = 0;
  if (value.is_null()) {
    number = 0;
  } else if (value.is_number() || value.is_boolean()) {
    number = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
    if (value.is_number_float() && std::isnan(number)) number = 0;
  } else if (value.is_string()) {
    try {
      number = py::parse_float(value.get<std::string>());
    } catch (const py::ValueError&) {
      return value.get<std::string>();
    }
  } else {
    return py::str(value);
  }
  // Trimmed and lowered, so " AVG " selects the average format; a null or unknown operation falls
  // through to the general format at the end.
  const std::string op = operation.is_null() ? std::string() : py::lower(py::strip(plain_text(operation, false)));
  // Throws for a value that is not finite. The general format calls it for that check alone and
  // drops the result, while "avg" returns without it. Halves go to the even neighbour in the
  // default rounding mode, so a count of 2.5 shows as 2.
  auto nearest_whole = [](double x) {
    if (!std::isfinite(x))
      throw std::domain_error(std::isnan(x) ? "cannot convert float NaN to integer"
                                            : "cannot convert float infinity to integer");
    return std::nearbyint(x);
  };
  if (op == "count") return text::format_decimal(nearest_whole(number), 0, marks);
  if (op == "avg") return text::format_amount(number, marks);
  (void)nearest_whole(number);
  return text::format_measure(number, marks);
}

document::Table _build_dashboard_stat_card_for_pdf(const Json& title, const std::string& value_text, double width,
                                                    const std::string& default_font, const std::string& bold_font,
                                                    const std::string& accent_color) {
  // A zero or non-finite width becomes 180, and anything narrower than 120, negative widths
  // included, becomes 120.
  double safe_width = width != 0 && std::isfinite(width) ? width : 180.0;
  safe_width = std::max(safe_width, 120.0);
  // The empty fallback makes an unreadable colour come back as "", so it is refused here before
  // any style uses it.
  if (document::css_color(accent_color, "").empty()) throw py::ValueError("Invalid accent colour: " + accent_color);
  auto centred = [](const char* name, const std::string& font, double size, double leading, const std::string& color) {
    auto style = std::make_shared<document::ParagraphStyle>();
    style->name = name;
    style->font_name = font;
    style->font_size = size;
    style->leading = leading;
    style->alignment = document::kAlignCenter;
    style->text_color = color;
    return style;
  };
  const auto value_style = centred("PdfStatValue", bold_font, 18, 22, accent_color);
  const auto title_style = centred("PdfStatTitle", default_font, 8, 10, "#6b7280");

  document::Table card;
  card.col_widths = {safe_width};
  card.rows.push_back({document::Paragraph{value_text, value_style}});
  // A null title still gets an empty paragraph, because the paddings below address the title as
  // row 1.
  card.rows.push_back({document::Paragraph{title.is_null() ? std::string() : plain_text(title, false), title_style}});
  // The value row has 18 points above and 6 below, the title row 0 above and 14 below, so the gap
  // between the two texts is the 6 points alone.
  card.style = {
      {.op = "BACKGROUND", .text = "#ffffff"},
      {.op = "BOX", .text = "#d9dde5", .number = 0.8},
      {.op = "INNERGRID", .text = "#ffffff", .number = 0},
      {.op = "VALIGN", .text = "MIDDLE"},
      {.op = "ALIGN", .text = "CENTER"},
      {.op = "TOPPADDING", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .number = 18},
      {.op = "BOTTOMPADDING", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .number = 6},
      {.op = "TOPPADDING", .col0 = 0, .row0 = 1, .col1 = -1, .row1 = 1, .number = 0},
      {.op = "BOTTOMPADDING", .col0 = 0, .row0 = 1, .col1 = -1, .row1 = 1, .number = 14},
      {.op = "LEFTPADDING", .number = 10},
      {.op = "RIGHTPADDING", .number = 10},
  };
  return card;
}

}  // namespace vx::delivery::pdf
