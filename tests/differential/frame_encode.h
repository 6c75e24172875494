// Frames as the differential scripts encode them (see frame_driver.cpp): {"columns": [[name,
// dtype, values], ...], "rows": n, "index": [dtype, values]?}. Shared by the drivers.
#pragma once

#include "platform/frame/frame.h"

#include <cmath>

namespace vx::frame::differential {

// The JSON library writes NaN and both infinities as null. Turning infinities into texts first
// keeps them apart from a missing value.
inline Json encode_float(double v) {
  if (std::isnan(v)) return nullptr;
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

// [dtype, values]; "str" when every cell is a text or missing, as make_golden.py decides.
inline Json encode_column(const Column& c) {
  Json values = Json::array();
  const std::size_t n = c.size();
  // Each case returns a two-element array. The braces make an array and not an object because
  // their first element is a plain text, not a key-value pair.
  switch (c.type()) {
    case Type::int64:
      for (std::int64_t v : c.ints()) values.push_back(v);
      return {"int64", values};
    case Type::float64:
      for (double v : c.floats()) values.push_back(encode_float(v));
      return {"float64", values};
    case Type::boolean:
      // Pushing the byte itself would write 1 or 0 instead of true or false.
      for (std::uint8_t v : c.bools()) values.push_back(v != 0);
      return {"bool", values};
    case Type::datetime:
      // NaT is stored as a reserved integer, so without this test it would go out as an ordinary
      // timestamp.
      for (std::int64_t v : c.ints()) values.push_back(v == kNaT ? Json(nullptr) : Json(v));
      return {"datetime64[ns]", values};
    case Type::timedelta:
      for (std::int64_t v : c.ints()) values.push_back(v == kNaT ? Json(nullptr) : Json(v));
      return {"timedelta64[ns]", values};
    case Type::string:
      for (std::size_t i = 0; i < n; ++i) {
        // The two kinds of missing text stay distinct: none becomes null, nan becomes {"$":
        // "nan"}.
        switch (c.null_kind(i)) {
          case NullKind::present:
            values.push_back(std::string(c.str(i)));
            break;
          case NullKind::none:
            values.push_back(nullptr);
            break;
          case NullKind::nan:
            values.push_back(Json{{"$", "nan"}});
            break;
        }
      }
      // An empty column has no cell to decide by and is called "object", as in the object case,
      // where the flag starts false for n == 0.
      return {n ? "str" : "object", values};
    case Type::object: {
      bool texts = n > 0;
      for (std::size_t i = 0; i < n; ++i) {
        const Json& v = c.objects()[i];
        // Asked first because a stamp's value is read through stamp(i), not from the JSON cell.
        if (c.is_stamp(i)) {
          texts = false;
          values.push_back(c.stamp(i) == kNaT ? Json{{"$", "nat"}} : Json{{"$", "ts"}, {"ns", c.stamp(i)}});
        } else if (v.is_number_float() && std::isnan(v.get<double>())) {
          // NaN counts as missing and leaves the flag alone: ["a", NaN] is still "str". An
          // infinity clears it.
          values.push_back(Json{{"$", "nan"}});
        } else if (v.is_number_float() && std::isinf(v.get<double>())) {
          texts = false;
          values.push_back(encode_float(v.get<double>()));
        } else {
          // Once false, the flag stays false: ["a", null] gives "str", ["a", 1, "b"] gives
          // "object".
          texts &= v.is_string() || v.is_null();
          values.push_back(v);
        }
      }
      return {texts ? "str" : "object", values};
    }
  }
  return nullptr;
}

inline Json encode_frame(const Frame& f) {
  Json cols = Json::array();
  for (std::size_t i = 0; i < f.num_columns(); ++i) {
    Json c = encode_column(f.column_at(i));
    cols.push_back({f.columns()[i], c[0], c[1]});
  }
  // The row count is sent separately because a frame without columns has no values to count.
  Json out = {{"columns", cols}, {"rows", f.num_rows()}};
  if (!f.has_default_index()) {
    const Column labels = f.index();
    // Labels 0..n-1 count as the default, as make_golden.py writes them.
    bool range = labels.type() == Type::int64;
    // The flag also guards ints(): labels of another type never enter the loop. Labels [0, 1, 2]
    // are left out, while [0, 2] fails at i = 1 and is written.
    for (std::size_t i = 0; range && i < labels.size(); ++i)
      range = labels.ints()[i] == static_cast<std::int64_t>(i);
    if (!range) out["index"] = encode_column(labels);
  }
  return out;
}

}  // namespace vx::frame::differential
