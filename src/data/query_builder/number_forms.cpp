#include "data/query_builder/number_forms.h"

#include "data/query_builder/date_forms.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/text_form.h"

#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vx::query_builder {

using vx::frame::Column;
using vx::frame::Frame;
using vx::frame::Type;
using Json = vx::json::Json;

namespace {

std::string_view trimmed(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The number in the plain form from_chars reads ("-68044.86", "1e5") into `out` (cleared
// first; its buffer is reused across calls); false when `text` is not of that form.
bool normalise(std::string_view text, NumberForm form, std::string& out) {
  std::string_view s = trimmed(text);
  out.clear();
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    if (s.front() == '-') out += '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  if (form == NumberForm::plain) {
    // Digits, one optional point, an optional exponent: no names such as "inf" or "nan".
    bool any_digit = false, point = false;
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
      if (digit(s[i])) any_digit = true;
      else if (s[i] == '.' && !point) point = true;
      else break;
    }
    if (!any_digit) return false;
    out.append(s.substr(0, i));
    s.remove_prefix(i);
  } else {
    const char group = form == NumberForm::comma_decimal ? '.' : ',';
    const char decimal = form == NumberForm::comma_decimal ? ',' : '.';
    std::size_t i = 0;
    while (i < s.size() && digit(s[i])) ++i;
    if (i == 0) return false;
    out.append(s.substr(0, i));
    if (i < s.size() && s[i] == group) {
      // Grouped: a first group of one to three digits, then groups of exactly three.
      if (i > 3) return false;
      while (i < s.size() && s[i] == group) {
        if (i + 4 > s.size() || !digit(s[i + 1]) || !digit(s[i + 2]) || !digit(s[i + 3])) return false;
        if (i + 4 < s.size() && digit(s[i + 4])) return false;
        out.append(s.substr(i + 1, 3));
        i += 4;
      }
    }
    if (i < s.size() && s[i] == decimal) {
      const std::size_t start = ++i;
      while (i < s.size() && digit(s[i])) ++i;
      if (i == start) return false;
      out += '.';
      out.append(s.substr(start, i - start));
    }
    s.remove_prefix(i);
  }
  if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
    std::size_t i = 1;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t start = i;
    while (i < s.size() && digit(s[i])) ++i;
    if (i == start) return false;
    out += 'e';
    out.append(s.substr(1, i - 1));
    s.remove_prefix(i);
  }
  return s.empty();
}

std::optional<double> to_double(const std::string& plain) {
  double d = 0;
  const char* end = plain.data() + plain.size();
  auto [ptr, ec] = std::from_chars(plain.data(), end, d);
  if (ec != std::errc() || ptr != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

// A whole number of the signed 64-bit range: exact for digits without an exponent.
std::optional<std::int64_t> to_integer(const std::string& plain) {
  if (plain.find_first_of("eE") == std::string::npos) {
    const std::size_t point = plain.find('.');
    if (point != std::string::npos && plain.find_first_not_of('0', point + 1) != std::string::npos) return std::nullopt;
    const std::string_view whole(plain.data(), point == std::string::npos ? plain.size() : point);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), v);
    if (ec != std::errc() || ptr != whole.data() + whole.size()) return std::nullopt;
    return v;
  }
  const std::optional<double> d = to_double(plain);
  if (!d || *d != std::floor(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

constexpr NumberForm kForms[] = {NumberForm::comma_decimal, NumberForm::dot_decimal, NumberForm::plain};

// The texts of a column's cells: none for a missing or blank cell, or for a cell that is
// already a number (object columns of workbooks).
struct CellTexts {
  std::vector<std::string_view> texts;  // non-empty texts
  std::vector<std::size_t> rows;        // their rows
};

CellTexts cell_texts(const Column& col, std::size_t rows) {
  CellTexts out;
  for (std::size_t r = 0; r < rows; ++r) {
    if (col.is_null(r)) continue;
    std::string_view text;
    if (col.type() == Type::string) {
      text = col.str(r);
    } else {
      const Json& v = col.objects()[r];
      if (v.is_number() && !v.is_boolean()) continue;
      if (!v.is_string()) {
        // Truth values, lists: never numbers; the empty view stands for "not a text".
        out.texts.emplace_back();
        out.rows.push_back(r);
        continue;
      }
      text = v.get_ref<const std::string&>();
    }
    if (trimmed(text).empty()) continue;
    out.texts.push_back(text);
    out.rows.push_back(r);
  }
  return out;
}

bool is_text_column(const Column& col) { return col.type() == Type::string || col.type() == Type::object; }

// The cell as the message names it: at most 100 bytes of it (a whole UTF-8 character last).
std::string cell_display(const Column& col, std::size_t row) {
  std::string text;
  if (col.type() == Type::string) text = std::string(col.str(row));
  else if (const Json& v = col.objects()[row]; v.is_string()) text = v.get<std::string>();
  else text = v.dump();
  constexpr std::size_t kShown = 100;
  if (text.size() <= kShown) return text;
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

Column converted(const Column& col, const std::string& name, const std::string& type, const LineOfRow& line_of) {
  const std::size_t n = col.size();
  const CellTexts cells = cell_texts(col, n);
  std::size_t failing = 0;
  std::optional<NumberForm> form = column_number_form(cells.texts, &failing);
  if (!form && !cells.texts.empty()) {
    const std::size_t row = cells.rows[failing];
    throw ColumnValueError(name, line_of(row), cell_display(col, row), type);
  }
  const NumberForm use = form.value_or(NumberForm::plain);
  const bool integer = type == "INTEGER";
  std::vector<double> reals;
  std::vector<Json> ints;
  if (integer) ints.assign(n, Json(nullptr));
  else reals.assign(n, std::numeric_limits<double>::quiet_NaN());
  // Cells that already hold numbers keep them.
  if (col.type() == Type::object) {
    for (std::size_t r = 0; r < n; ++r) {
      const Json& v = col.objects()[r];
      if (col.is_null(r) || !v.is_number() || v.is_boolean()) continue;
      if (!integer) {
        reals[r] = v.get<double>();
      } else if (v.is_number_integer()) {
        ints[r] = v;
      } else {
        const double d = v.get<double>();
        if (d != std::floor(d) || std::fabs(d) >= 9.2e18) throw ColumnValueError(name, line_of(r), v.dump(), type);
        ints[r] = static_cast<std::int64_t>(d);
      }
    }
  }
  // The texts in `f`; the position of the first that does not convert, or none.
  std::string scratch;
  auto convert = [&](NumberForm f) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < cells.texts.size(); ++i) {
      const std::size_t r = cells.rows[i];
      if (!normalise(cells.texts[i], f, scratch)) return i;
      const std::string* plain = &scratch;
      if (integer) {
        const std::optional<std::int64_t> v = to_integer(*plain);
        if (!v) return i;
        ints[r] = *v;
      } else {
        const std::optional<double> v = to_double(*plain);
        if (!v) return i;
        reals[r] = *v;
      }
    }
    return std::nullopt;
  };
  std::optional<std::size_t> bad = convert(use);
  // Whole numbers asked for: "1.234" and "2.000" read in both forms, and only the grouped
  // reading gives whole numbers.
  if (bad && integer && use == NumberForm::dot_decimal) {
    if (!convert(NumberForm::comma_decimal)) bad.reset();
  }
  if (bad) {
    const std::size_t r = cells.rows[*bad];
    throw ColumnValueError(name, line_of(r), cell_display(col, r), type);
  }
  // Whole numbers with gaps stay exact as JSON integers (an int64 column holds no gaps).
  return integer ? Column::object(std::move(ints)) : Column::float64(std::move(reals));
}

// A text column typed DATE or TIMESTAMP as date-times; DATE keeps the day only. Cells that
// are already date-times keep them.
Column converted_dates(const Column& col, const std::string& name, const std::string& type, const LineOfRow& line_of) {
  const std::size_t n = col.size();
  std::vector<std::int64_t> ns(n, vx::frame::kNaT);
  const bool day_only = type == "DATE";
  for (std::size_t r = 0; r < n; ++r) {
    if (col.is_null(r)) continue;
    std::string_view text;
    if (col.type() == Type::string) {
      text = col.str(r);
    } else {
      const Json& v = col.objects()[r];
      if (!v.is_string()) throw ColumnValueError(name, line_of(r), cell_display(col, r), type);
      text = v.get_ref<const std::string&>();
    }
    if (trimmed(text).empty()) continue;
    const std::optional<std::int64_t> value = parse_date_text(text);
    if (!value) throw ColumnValueError(name, line_of(r), cell_display(col, r), type);
    namespace civil = vx::frame::civil;
    ns[r] = day_only ? civil::floor_div(*value, civil::kNsPerDay) * civil::kNsPerDay : *value;
  }
  return Column::datetime(std::move(ns));
}

bool is_date_type(const std::string& type) { return type == "DATE" || type == "TIMESTAMP"; }

}  // namespace

std::optional<double> parse_number(std::string_view text, NumberForm form) {
  std::string plain;
  if (!normalise(text, form, plain)) return std::nullopt;
  return to_double(plain);
}

std::optional<NumberForm> column_number_form(const std::vector<std::string_view>& texts, std::size_t* failing) {
  if (texts.empty()) return std::nullopt;
  // For each form, the position of the first text it cannot read (texts.size(): none).
  std::size_t first_failure[3];
  for (int f = 0; f < 3; ++f) {
    std::size_t i = 0;
    // The form alone decides; a number of the form beyond a double's range fails its
    // conversion, naming the value.
    std::string scratch;
    while (i < texts.size() && normalise(texts[i], kForms[f], scratch)) ++i;
    first_failure[f] = i;
  }
  const std::size_t all = texts.size();
  if (first_failure[0] == all && first_failure[1] != all) return NumberForm::comma_decimal;
  if (first_failure[1] == all) return NumberForm::dot_decimal;
  if (first_failure[2] == all) return NumberForm::plain;
  if (failing) {
    // The form that read the most texts before failing tells which text is wrong.
    std::size_t best = first_failure[0];
    for (std::size_t f : first_failure) best = std::max(best, f);
    *failing = best;
  }
  return std::nullopt;
}

ColumnValueError::ColumnValueError(std::string column, std::size_t line, std::string value, std::string type)
    : std::runtime_error("Column '" + column + "', line " + std::to_string(line) + ": '" + value + "' is not " +
                         (type == "INTEGER" ? "a whole number" : is_date_type(type) ? "a date" : "a number")),
      column_(std::move(column)),
      line_(line),
      value_(std::move(value)),
      type_(std::move(type)) {}

Frame apply_column_types(const Frame& frame, const std::map<std::string, std::string>& types,
                         const LineOfRow& line_of) {
  Frame out = frame;
  for (std::size_t c = 0; c < frame.num_columns(); ++c) {
    auto it = types.find(frame.columns()[c]);
    if (it == types.end() || (it->second != "REAL" && it->second != "INTEGER" && !is_date_type(it->second))) continue;
    const Column& col = frame.column_at(c);
    if (is_date_type(it->second) && !is_text_column(col)) {
      if (col.type() == Type::datetime) {
        // Date cells of a workbook: a DATE keeps their day.
        if (it->second == "DATE") {
          std::vector<std::int64_t> ns = col.ints();
          namespace civil = vx::frame::civil;
          for (std::int64_t& v : ns)
            if (v != vx::frame::kNaT) v = civil::floor_div(v, civil::kNsPerDay) * civil::kNsPerDay;
          out.set_column_at(c, Column::datetime(std::move(ns)));
        }
        continue;
      }
      // Numbers are no dates.
      for (std::size_t r = 0; r < col.size(); ++r)
        if (!col.is_null(r)) throw ColumnValueError(it->first, line_of(r), vx::frame::CellText(col)(r), it->second);
      continue;
    }
    if (!is_text_column(col)) continue;
    out.set_column_at(c, is_date_type(it->second) ? converted_dates(col, it->first, it->second, line_of)
                                                  : converted(col, it->first, it->second, line_of));
  }
  return out;
}

bool reads_as_numbers(const Column& column, std::size_t rows) {
  if (!is_text_column(column)) return false;
  const CellTexts cells = cell_texts(column, std::min(rows, column.size()));
  return column_number_form(cells.texts).has_value();
}

Frame apply_proposed_types(const Frame& frame) {
  std::map<std::string, std::string> types;
  const std::size_t rows = frame.num_rows();
  for (std::size_t c = 0; c < frame.num_columns(); ++c) {
    const Column& col = frame.column_at(c);
    if (!is_text_column(col)) continue;
    if (reads_as_numbers(col, rows)) types[frame.columns()[c]] = "REAL";
    else if (const auto dated = proposed_date_type(col, rows)) types[frame.columns()[c]] = *dated;
  }
  if (types.empty()) return frame;
  // Every value read in the form its column was proposed in, so no value fails here.
  return apply_column_types(frame, types, [](std::size_t row) { return row + 2; });
}

}  // namespace vx::query_builder
