// Frame columns written into figure arrays.
#include "platform/figure/columns.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/text_form.h"

#include <cmath>

namespace vx::figure {

namespace frame = vx::frame;

// Writes exactly one element per cell, missing ones included, so that element i always belongs to
// row i and the arrays of several columns stay aligned. The elements go straight into the
// underlying array, reserved once for the whole column.
Json column_values(const frame::Column& col) {
  Json out = Json::array();
  auto& arr = out.get_ref<Json::array_t&>();
  const std::size_t n = col.size();
  arr.reserve(n);
  switch (col.type()) {
    case frame::Type::int64:
      for (std::int64_t v : col.ints()) arr.emplace_back(v);
      break;
    case frame::Type::float64:
      for (double v : col.floats()) {
        // JSON has no number for NaN or infinity, so both become null.
        if (std::isfinite(v)) {
          arr.emplace_back(v);
        } else {
          arr.emplace_back(nullptr);
        }
      }
      break;
    case frame::Type::boolean:
      // Booleans are held as bytes; the comparison makes them JSON true and false instead of 0 and
      // 1.
      for (std::uint8_t v : col.bools()) arr.emplace_back(v != 0);
      break;
    case frame::Type::datetime:
      for (std::int64_t ns : col.ints()) {
        // kNaT is an ordinary integer marking a missing time, so it must be caught before it is
        // formatted as a date.
        if (ns == frame::kNaT) {
          arr.emplace_back(nullptr);
        } else {
          std::string t;
          frame::civil::append_timestamp(t, ns, 'T');
          arr.emplace_back(std::move(t));
        }
      }
      break;
    case frame::Type::string:
      for (std::size_t i = 0; i < n; ++i) {
        if (col.is_null(i)) {
          arr.emplace_back(nullptr);
        } else {
          arr.emplace_back(std::string(col.str(i)));
        }
      }
      break;
    case frame::Type::timedelta:  // time spans as their texts
      for (std::size_t i = 0; i < n; ++i) arr.push_back(col.json_at(i));
      break;
    case frame::Type::object:
      for (const Json& v : col.objects()) {
        if (frame::json_is_missing(v) || (v.is_number_float() && !std::isfinite(v.get<double>()))) {
          arr.emplace_back(nullptr);
        } else {
          arr.push_back(v);
        }
      }
      break;
  }
  return out;
}

Json column_texts(const frame::Column& col) {
  Json out = Json::array();
  auto& arr = out.get_ref<Json::array_t&>();
  arr.reserve(col.size());
  // One formatter serves the whole column, whose form can depend on all its cells.
  const frame::CellText text(col);
  if (col.type() == frame::Type::string) {
    // Texts are their own text form; only missing cells need the frame's wording.
    for (std::size_t i = 0; i < col.size(); ++i) {
      if (col.is_null(i)) {
        arr.emplace_back(text(i));
      } else {
        arr.emplace_back(std::string(col.str(i)));
      }
    }
    return out;
  }
  std::string s;
  for (std::size_t i = 0; i < col.size(); ++i) {
    // The buffer is reused between cells and each element gets its own copy, so it has to be
    // emptied before the next append.
    s.clear();
    text.append(s, i);
    arr.emplace_back(s);
  }
  return out;
}

// Date-times skip CellText, which would drop the time of day in a column of dates; a missing one
// still goes through it for its wording. The index is not checked, so it must be below the
// column's size.
std::string cell_text(const frame::Column& col, std::size_t i) {
  if (col.type() == frame::Type::datetime && col.ints()[i] != frame::kNaT) {
    std::string t;
    frame::civil::append_timestamp(t, col.ints()[i]);
    return t;
  }
  return frame::CellText(col)(i);
}

}  // namespace vx::figure
