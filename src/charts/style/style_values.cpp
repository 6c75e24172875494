// Lenient readings of settings and cells.
#include "charts/style/style_values.h"

#include "platform/frame/convert.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::charts::detail {

namespace {
// Reads loosely typed JSON settings and table cells as texts, colours and numbers, answering with
// a fallback, nullopt or NaN when a value does not fit. A setting is usually fetched with entry,
// whose result may be a reference to the shared null below. text_setting and rrggbb_of first ask
// is_set whether there is a value, then work on its trimmed text. to_float reads single values,
// and cell_float hands text and object cells on to it, while numbers_of converts a whole column at
// once.
const Json kNull;
}

// The result refers either into obj or to the shared null, so it must not outlive obj or a change
// to it. A stored null and a missing key look the same to the caller.
const Json& entry(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

bool is_set(const Json& v) { return vx::py::truthy(v); }

std::string text_of(const Json& v) {
  return vx::py::str(v);
}

std::string text_setting(const Json& v, std::string_view fallback) {
  // A text of blanks counts as set, so it passes this choice and is caught only after trimming, by
  // the second fallback. A number 0 is unset and takes the fallback here.
  std::string t = vx::py::strip(is_set(v) ? text_of(v) : std::string(fallback));
  return t.empty() ? std::string(fallback) : t;
}

std::optional<std::array<int, 3>> rrggbb_of(const Json& color) {
  std::string text = vx::py::strip(is_set(color) ? text_of(color) : std::string());
  // For a text of nothing but "#" the search gives npos, which min turns into the full length: the
  // text is emptied and the length check refuses it.
  text.erase(0, std::min(text.find_first_not_of('#'), text.size()));
  if (text.size() != 6) return std::nullopt;
  std::array<int, 3> rgb{};
  for (std::size_t k = 0; k < 3; ++k) {
    int v = 0;
    for (char c : text.substr(2 * k, 2)) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      // Each digit shifts the earlier one up by sixteen: "1f" gives 1, then 1 * 16 + 15 = 31.
      v = v * 16 + d;
    }
    rgb[k] = v;
  }
  return rgb;
}

std::optional<double> to_float(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return vx::py::parse_float(v.get_ref<const std::string&>());
    } catch (const vx::py::Error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> to_int(const Json& v) {
  try {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) return std::numeric_limits<std::int64_t>::max();
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // This must come before the range checks, or an infinity would be clamped to an end of the
      // range instead of being refused.
      if (!std::isfinite(d)) return std::nullopt;
      // The bounds lie just inside the int64 range (about 9.223e18), so a larger double is clamped
      // before the conversion, which could not hold it.
      if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
      return vx::py::trunc_to_int(d);
    }
    if (v.is_string()) return vx::py::parse_int(v.get_ref<const std::string&>());
  } catch (const vx::py::OverflowError&) {
    // Beyond int64: only a clamp follows, so the far end of the range serves.
    const std::string& s = v.get_ref<const std::string&>();
    // The sign picks the end: "-99999999999999999999" gives the minimum, the same digits without
    // "-" the maximum.
    return s.find('-') != std::string::npos ? std::numeric_limits<std::int64_t>::min()
                                            : std::numeric_limits<std::int64_t>::max();
  } catch (const vx::py::Error&) {
  }
  return std::nullopt;
}

std::vector<double> numbers_of(const vx::frame::Column& col) {
  namespace frame = vx::frame;
  const frame::Column n = frame::to_numeric(col, frame::Errors::coerce);
  // Starting from NaN lets the branches below simply skip a row that has no number.
  std::vector<double> out(n.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < n.size(); ++i) {
    switch (n.type()) {
      case frame::Type::int64:
      case frame::Type::datetime:
        // kNaT marks a missing date-time and stays NaN, but in an int64 column the same bit
        // pattern is an ordinary number and is converted.
        if (n.ints()[i] != frame::kNaT || n.type() == frame::Type::int64) out[i] = static_cast<double>(n.ints()[i]);
        break;
      case frame::Type::float64:
        out[i] = n.floats()[i];
        break;
      case frame::Type::boolean:
        out[i] = n.bools()[i] ? 1.0 : 0.0;
        break;
      default: {
        const Json v = n.json_at(i);
        if (v.is_number() || v.is_boolean()) out[i] = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
        break;
      }
    }
  }
  return out;
}

std::optional<double> cell_float(const vx::frame::Column& col, std::size_t i) {
  namespace frame = vx::frame;
  switch (col.type()) {
    case frame::Type::int64:
      return static_cast<double>(col.ints()[i]);
    case frame::Type::float64:
      // A NaN cell comes back as a set optional holding NaN, so testing for nullopt alone does not
      // catch it.
      return col.floats()[i];
    case frame::Type::boolean:
      return col.bools()[i] ? 1.0 : 0.0;
    case frame::Type::datetime:
    case frame::Type::timedelta:
      return std::nullopt;
    case frame::Type::string:
      if (col.is_null(i)) return std::nullopt;
      return to_float(Json(std::string(col.str(i))));
    case frame::Type::object: {
      const Json& v = col.objects()[i];
      if (v.is_number() || v.is_boolean() || v.is_string()) return to_float(v);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vx::charts::detail
