// Frames as make_golden.py encodes them, read back: {"columns": [[name, dtype, values], ...],
// "index": [dtype, values]?, "rows": n?}, floats NaN -> null and ±inf -> "inf"/"-inf", texts with
// None -> null and NaN -> {"$": "nan"}, timestamps and time spans as int nanoseconds (NaT ->
// null), in object columns {"$": "ts", "ns": n} and {"$": "nat"}. Free of the test framework,
// so the differential driver reads its cases with the same code as the golden tests.
#pragma once

#include "platform/frame/frame.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vx::frame::testing {

inline bool is_marker(const Json& v, const char* what) { return v.is_object() && v.contains("$") && v["$"] == what; }
inline bool is_nan_marker(const Json& v) { return v.is_object() && v.size() == 1 && is_marker(v, "nan"); }

// A float cell: null and {"$": "nan"} are NaN, "inf" / "-inf" the infinities.
inline double number(const Json& v) {
  if (v.is_null() || is_nan_marker(v)) return std::numeric_limits<double>::quiet_NaN();
  if (v.is_string()) return v.get<std::string>() == "inf" ? INFINITY : -INFINITY;
  return v.get<double>();
}

// Column from [dtype, values] as make_golden.py writes it.
inline Column decode_column(const std::string& dtype, const Json& values) {
  const std::size_t n = values.size();
  if (dtype == "int64") {
    std::vector<std::int64_t> v;
    for (const Json& x : values) v.push_back(x.get<std::int64_t>());
    return Column::int64(std::move(v));
  }
  if (dtype == "uint64") {
    // No unsigned column type: such results are kept as float64.
    std::vector<double> v;
    for (const Json& x : values) v.push_back(static_cast<double>(x.get<std::uint64_t>()));
    return Column::float64(std::move(v));
  }
  if (dtype == "float64") {
    std::vector<double> v;
    for (const Json& x : values) v.push_back(number(x));
    return Column::float64(std::move(v));
  }
  if (dtype == "bool") {
    std::vector<std::uint8_t> v;
    for (const Json& x : values) v.push_back(x.get<bool>());
    return Column::boolean(std::move(v));
  }
  if (dtype == "datetime64[ns]") {
    std::vector<std::int64_t> v;
    for (const Json& x : values) v.push_back(x.is_null() ? kNaT : x.get<std::int64_t>());
    return Column::datetime(std::move(v));
  }
  if (dtype == "timedelta64[ns]") {
    std::vector<std::int64_t> v;
    for (const Json& x : values) v.push_back(x.is_null() ? kNaT : x.get<std::int64_t>());
    return Column::timedelta(std::move(v));
  }
  if (dtype == "str") {
    StringArena a;
    std::vector<NullKind> nulls(n, NullKind::present);
    for (std::size_t i = 0; i < n; ++i) {
      const Json& x = values[i];
      if (x.is_string()) {
        a.push_back(x.get<std::string>());
      } else {
        a.push_back({});
        nulls[i] = is_nan_marker(x) ? NullKind::nan : NullKind::none;
      }
    }
    return Column::string(std::move(a), std::move(nulls));
  }
  std::vector<Json> v;
  std::vector<std::uint8_t> stamp(n, 0);
  std::vector<std::int64_t> ns(n, kNaT);
  for (std::size_t i = 0; i < n; ++i) {
    const Json& x = values[i];
    if (is_marker(x, "ts") || is_marker(x, "nat")) {
      stamp[i] = 1;
      if (is_marker(x, "ts")) ns[i] = x["ns"].get<std::int64_t>();
      v.emplace_back();
    } else {
      v.push_back(is_nan_marker(x) ? Json(std::nan("")) : x);
    }
  }
  return Column::object(std::move(v), std::move(stamp), std::move(ns));
}

inline Frame decode_frame(const Json& spec) {
  std::vector<std::pair<std::string, Column>> cols;
  for (const Json& c : spec.at("columns"))
    cols.emplace_back(c[0].get<std::string>(), decode_column(c[1].get<std::string>(), c[2]));
  // A frame without columns still has its rows.
  Frame f = cols.empty() ? Frame::of_rows(spec.value("rows", std::size_t{0}))
                         : Frame::from_columns(std::move(cols));
  if (spec.contains("index"))
    f = f.with_index(decode_column(spec["index"][0].get<std::string>(), spec["index"][1]));
  return f;
}

}  // namespace vx::frame::testing
