// Colour, angle and opacity checks of the figure format.
#include "platform/figure/validate.h"

#include "platform/figure/colorscales.h"

#include "platform/py/str.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace vx::figure {
namespace {

// The CSS colour keywords (sorted, for binary search), as every browser reads them.
constexpr std::array<std::string_view, 149> kNamedColors = {
    "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black",
    "blanchedalmond", "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse",
    "chocolate", "coral", "cornflowerblue", "cornsilk", "crimson", "cyan", "darkblue", "darkcyan",
    "darkgoldenrod", "darkgray", "darkgreen", "darkgrey", "darkkhaki", "darkmagenta",
    "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon", "darkseagreen",
    "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
    "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen",
    "fuchsia", "gainsboro", "ghostwhite", "gold", "goldenrod", "gray", "green", "greenyellow",
    "grey", "honeydew", "hotpink", "indianred", "indigo", "ivory", "khaki", "lavender",
    "lavenderblush", "lawngreen", "lemonchiffon", "lightblue", "lightcoral", "lightcyan",
    "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink", "lightsalmon",
    "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue",
    "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine",
    "mediumblue", "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue",
    "mediumspringgreen", "mediumturquoise", "mediumvioletred", "midnightblue", "mintcream",
    "mistyrose", "moccasin", "navajowhite", "navy", "oldlace", "olive", "olivedrab", "orange",
    "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise", "palevioletred",
    "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "rebeccapurple",
    "red", "rosybrown", "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell",
    "sienna", "silver", "skyblue", "slateblue", "slategray", "slategrey", "snow", "springgreen",
    "steelblue", "tan", "teal", "thistle", "tomato", "transparent", "turquoise", "violet", "wheat",
    "white", "whitesmoke", "yellow", "yellowgreen"};

// Plain range comparisons make the answer independent of the locale and well defined for negative
// char values.
bool is_hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "12", "12.5", ".5", "50%": digits and at most one point, an optional trailing percent sign.
bool is_channel(std::string_view s) noexcept {
  // Takes off one sign only, so "50%%" still has a "%" in the loop below and is refused.
  if (!s.empty() && s.back() == '%') s.remove_suffix(1);
  bool digit = false, point = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required: "", "." and "%" are refused here, while "5." and ".5" pass.
  // Signs and exponents have already failed in the loop.
  return digit;
}

// Expects text that is_color_text has already lower-cased and stripped of blanks, which is why it
// compares names directly and skips no spaces.
bool is_function_color(std::string_view s) {
  const std::size_t open = s.find('(');
  // The test for "(" comes first, so back() is not reached on empty text. Ending in ")" also means
  // there are at least two characters from `open` on, which the length computed for `args` needs.
  if (open == std::string_view::npos || s.back() != ')') return false;
  std::string_view name = s.substr(0, open);
  // Cuts the "a" from "rgba", "hsla" and "hsva". The length test leaves three-letter names whole.
  // The suffix does not decide the number of channels: three or four pass with either form.
  if (name.size() == 4 && name.back() == 'a') name.remove_suffix(1);
  if (name != "rgb" && name != "hsl" && name != "hsv") return false;
  // For "rgb(1,2,3)" the size is 10 and `open` is 3, so five characters from index 4 remain:
  // "1,2,3".
  std::string_view args = s.substr(open + 1, s.size() - open - 2);
  int count = 0;
  while (true) {
    const std::size_t comma = args.find(',');
    // With no comma left, the length is npos and substr takes the rest. An empty piece, as in
    // "1,,3" or after a trailing comma, has no digit and is refused.
    if (!is_channel(args.substr(0, comma))) return false;
    ++count;
    if (comma == std::string_view::npos) break;
    args.remove_prefix(comma + 1);
  }
  return count == 3 || count == 4;
}

// Wording the message must not fail in place of the check itself: if repr throws a standard
// exception, "?" stands for the value and the caller still gets its ValueError.
std::string value_text(const Json& value) {
  try {
    return value.is_string() ? vx::py::repr(value.get_ref<const std::string&>()) : vx::py::repr(value);
  } catch (const std::exception&) {
    return "?";
  }
}

// Being [[noreturn]], it ends the check at the call, so callers need no return after it.
[[noreturn]] void refuse(const Json& value, std::string_view path, std::string_view owner) {
  throw ValueError("Invalid value " + value_text(value) + " received for the '" + std::string(path) +
                   "' property of " + std::string(owner));
}

bool ends_with(std::string_view s, std::string_view tail) noexcept {
  // The size test must come first, as the subtraction would wrap around for a shorter `s`.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_number(const Json& v) noexcept { return v.is_number() || v.is_boolean(); }

// Call only after is_number has accepted `v`; booleans are turned into 1 and 0 before the numeric
// conversion.
double number_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return v.get<double>();
}

}  // namespace

bool is_color_text(std::string_view text) {
  // The common case, a plain "#rrggbb" or "#rgb", without building a copy.
  if (!text.empty() && text[0] == '#' && (text.size() == 4 || text.size() == 7) &&
      std::all_of(text.begin() + 1, text.end(), is_hex)) {
    return true;
  }
  // Everything else is judged on a copy without blanks and in lower case, so "Dark Blue" is found
  // as "darkblue" and "# FFF" as "#fff".
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    s.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Text made only of blanks ends here, before s[0] is read.
  if (s.empty()) return false;
  if (s[0] == '#') {
    if (s.size() != 4 && s.size() != 7) return false;
    return std::all_of(s.begin() + 1, s.end(), is_hex);
  }
  if (is_function_color(s)) return true;
  // Binary search works only while the table stays sorted; a name added out of order could hide
  // itself and others.
  return std::binary_search(kNamedColors.begin(), kNamedColors.end(), std::string_view(s));
}

bool is_angle(const Json& value) {
  return is_number(value) && std::isfinite(number_of(value));
}

double normalize_angle(double degrees) {
  // Python's modulo: the result takes the divisor's sign, so it lands in [0, 360).
  double m = std::fmod(degrees + 180.0, 360.0);
  // fmod keeps the sign of the dividend. For -270 it gives -90, which becomes 270 here and 90
  // after the shift back; without this step the result would be -270.
  if (m < 0) m += 360.0;
  return m - 180.0;
}

bool is_opacity(const Json& value) {
  if (!is_number(value)) return false;
  const double v = number_of(value);
  // Testing for finiteness also rules out NaN; both bounds are included.
  return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

// The last segment of the path picks the rule, and a key that matches none of them passes.
void check_trace_value(std::string_view path, const Json& value, std::string_view trace_type) {
  if (value.is_null()) return;
  const std::size_t dot = path.rfind('.');
  // "marker.line.color" gives "color"; a path without a dot is its own key.
  const std::string_view key = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (key == "opacity") {
    if (!is_opacity(value)) refuse(value, path, trace_type);
    return;
  }
  if (key == "colorscale") {
    if (!is_colorscale(value)) refuse(value, path, trace_type);
    return;
  }
  if (!ends_with(key, "color")) return;
  // Marker colours may be numbers on the colour scale and may vary per point.
  const bool marker = path.starts_with("marker.") || path.find(".marker.") != std::string_view::npos;
  // Numbers count only for a key that is exactly "color" below a marker, so "marker.color" and
  // "marker.line.color" take them while a longer key ending in "color" needs text.
  auto one = [&](const Json& v) {
    if (v.is_string()) return is_color_text(v.get_ref<const std::string&>());
    return marker && key == "color" && is_number(v) && std::isfinite(number_of(v));
  };
  // An empty array passes, and a refusal names the offending element instead of the whole array.
  // Arrays for other colour keys go on to the single-value check and are refused there.
  if (value.is_array() && marker && key == "color") {
    for (const Json& v : value) {
      // A missing value among per-point numbers is drawn without colour, not refused.
      if (!v.is_null() && !one(v)) refuse(v, path, trace_type);
    }
    return;
  }
  if (!one(value)) refuse(value, path, trace_type);
}

Json checked_axis_value(std::string_view key, const Json& value, std::string_view axis_name) {
  if (key == "tickangle" && !value.is_null()) {
    if (!is_angle(value)) refuse(value, key, "layout." + std::string(axis_name));
    const double a = normalize_angle(number_of(value));
    // Whole input stays whole: 270 is returned as the integer -90 and true as 1, while 270.0 comes
    // back as a floating-point -90.0.
    if ((value.is_number_integer() || value.is_boolean()) && a == std::floor(a)) return Json(static_cast<std::int64_t>(a));
    return Json(a);
  }
  return value;
}

}  // namespace vx::figure
