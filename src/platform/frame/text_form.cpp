// Cell text forms (see text_form.h).
#include "platform/frame/text_form.h"

#include "platform/json/float_format.h"
#include "platform/py/str.h"

#include <charconv>
#include <cmath>

namespace vx::frame {

void append_float_repr(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
  } else if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
  } else {
    // The buffer is not zero-terminated; the returned end pointer gives the length.
    char buf[vx::json::detail::kFloatReprMax];
    char* end = vx::json::detail::write_float_repr(buf, v);
    out.append(buf, static_cast<std::size_t>(end - buf));
  }
}

// Scans the column once to fix the layout that append then uses for each cell. Only a reference to
// the column is kept, so it must outlive this object.
CellText::CellText(const Column& col) : col_(col) {
  if (col.type() == Type::datetime) res_ = civil::resolution(col.ints().data(), col.size(), kNaT);
  if (col.type() == Type::timedelta) {
    constexpr std::int64_t kNsPerDay = 86400'000'000'000;
    days_only_ = true;
    // NaT is let through explicitly, since its value is no multiple of a day and one missing cell
    // would force the long form on the column. Spans of 24 and 25 hours clear the flag, so both
    // print with a time part; an empty or all-NaT column keeps it set.
    for (std::int64_t v : col.ints()) days_only_ &= v == kNaT || v % kNsPerDay == 0;
  }
}

void CellText::append(std::string& out, std::size_t i) const {
  switch (col_.type()) {
    case Type::int64: {
      // The longest int64, "-9223372036854775808", takes 20 characters, so to_chars can't run out
      // of room.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, col_.ints()[i]);
      out.append(buf, static_cast<std::size_t>(r.ptr - buf));
      return;
    }
    case Type::float64:
      append_float_repr(out, col_.floats()[i]);
      return;
    case Type::boolean:
      out += col_.bools()[i] ? "True" : "False";
      return;
    case Type::datetime: {
      const std::int64_t v = col_.ints()[i];
      if (v == kNaT) {
        out += "NaT";
      } else {
        civil::append(out, v, !res_.dates_only, ' ', res_.fraction_digits);
      }
      return;
    }
    case Type::timedelta: {
      const std::int64_t v = col_.ints()[i];
      if (v == kNaT)
        out += "NaT";
      else
        civil::append_timedelta(out, v, days_only_);
      return;
    }
    case Type::string:
      switch (col_.null_kind(i)) {
        case NullKind::present:
          out += col_.str(i);
          return;
        case NullKind::none:
          out += "None";
          return;
        case NullKind::nan:
          out += "nan";
          return;
      }
      return;
    case Type::object: {
      const Json& v = col_.objects()[i];
      // Tested before the Json value, so a missing stamp prints as NaT whatever the cell stores;
      // other stamps fall through to the branches below.
      if (col_.is_stamp(i) && col_.stamp(i) == kNaT) {
        out += "NaT";
      } else if (v.is_string()) {
        out += v.get_ref<const std::string&>();
      } else if (v.is_number_float()) {
        append_float_repr(out, v.get<double>());
      } else {
        out += vx::py::str(v);
      }
      return;
    }
  }
}

Column astype_str(const Column& col) {
  // A text column without null marks already is its own text form and is returned as it is.
  if (col.type() == Type::string && col.text_nulls().empty()) return col;
  CellText text(col);
  StringArena a;
  a.reserve(col.size(), col.size() * 8);
  std::string cell;
  for (std::size_t i = 0; i < col.size(); ++i) {
    // The buffer is cleared and reused because append adds to what is there.
    cell.clear();
    text.append(cell, i);
    a.push_back(cell);
  }
  // No null marks are passed, so "nan", "None" and "NaT" are ordinary texts from here on.
  return Column::string(std::move(a));
}

}  // namespace vx::frame
