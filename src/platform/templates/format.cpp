// Python's printf-style `format % args`, as the % operator and the format filter use it.
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/templates/escape.h"
#include "platform/templates/ops.h"
#include "platform/templates/render.h"
#include "platform/text/utf8.h"

#include <cmath>
#include <cstdio>

namespace vx::templates::detail {

namespace {

// Turns a printf-style format and its arguments into text. percent_format walks the format once,
// copies plain characters, and reads each conversion into a fresh Spec, taking star widths and
// values in order from a list or a lone value, or by key from a mapping. format_one then makes the
// text of one value, and pad brings that text to the width. A width or precision of -1 means that
// none was given. A mismatch between format and arguments raises a Python-style error, so no
// partial text is returned.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1, precision = -1;
  char conv = 's';
};

// The width counts characters, not bytes: a two-byte "é" at width 3 gets two spaces. The default
// width of -1 can't exceed a length, so it takes the early return.
void pad(std::string& out, const std::string& body, const Spec& sp, bool numeric) {
  auto len = static_cast<int>(vx::text::utf8_length(body));
  if (sp.width <= len) {
    out += body;
    return;
  }
  std::size_t fill = static_cast<std::size_t>(sp.width - len);
  if (sp.left) {
    out += body;
    out.append(fill, ' ');
  } else if (sp.zero && numeric) {
    // Zeros go after the sign and any 0x prefix.
    std::size_t k = 0;
    if (k < body.size() && (body[k] == '-' || body[k] == '+' || body[k] == ' ')) ++k;
    // With width 8, "-0x1f" has length 5 and needs 3 zeros. The sign moves k to 1, the prefix
    // moves it to 3, and the result is "-0x0001f".
    if (k + 1 < body.size() && body[k] == '0' && (body[k + 1] == 'x' || body[k + 1] == 'X' || body[k + 1] == 'o')) k += 2;
    out.append(body, 0, k);
    out.append(fill, '0');
    out.append(body, k, std::string::npos);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

// Only the sign and "#" flags are put into the snprintf format. Width, "-" and "0" are left to
// pad, which would otherwise pad a second time.
std::string format_one(const Spec& sp, const Value& v, bool escape) {
  char flags[8];
  int n = 0;
  flags[n++] = '%';
  if (sp.plus) flags[n++] = '+';
  if (sp.space) flags[n++] = ' ';
  if (sp.alt) flags[n++] = '#';
  flags[n] = 0;
  char buf[512];
  switch (sp.conv) {
    case 's':
    case 'r':
    case 'a': {
      // An undefined value reads "" and shows itself as Undefined; a container's text is its
      // repr already, with the undefined elements it holds.
      std::string s = sp.conv == 's'                             ? to_str(v)
                      : v.is_undefined()                         ? std::string("Undefined")
                      : v.is_json() && v.json().is_structured() ? to_str(v)
                                                                 : vx::py::repr(v.is_json() ? v.json() : Json());
      // The cut comes before the escaping, so it can't split an entity: "%.1s" of "<b" gives
      // "&lt;" when escaping is on. pad later measures the escaped text.
      if (sp.precision >= 0) s = std::string(vx::text::utf8_truncate(s, static_cast<std::size_t>(sp.precision)));
      if (escape && !v.safe()) s = escape_html(s);
      return s;
    }
    case 'd':
    case 'i':
    case 'u': {
      if (!v.is_json() || !is_number(v.json()))
        throw vx::py::TypeError(std::string("%") + sp.conv + " format: a real number is required, not " + type_name(v));
      // A float loses its fraction before it is printed, so 3.9 prints as 3.
      std::int64_t x = is_integer(v.json()) ? to_int(v.json()) : vx::py::trunc_to_int(v.json().get<double>());
      // For "%+.3d" this builds "%+.3lld", which prints 7 as "+007".
      std::string spec = std::string(flags) + (sp.precision >= 0 ? "." + std::to_string(sp.precision) : "") + "lld";
      std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(x));
      return buf;
    }
    case 'x':
    case 'X':
    case 'o': {
      if (!v.is_json() || !is_integer(v.json()))
        throw vx::py::TypeError(std::string("%") + sp.conv + " format: an integer is required, not " + type_name(v));
      std::int64_t x = to_int(v.json());
      // The subtraction is done unsigned because negating the lowest 64-bit integer as a signed
      // number would overflow. -255 gives 255 here, and the "-" is put back below.
      unsigned long long mag = x < 0 ? 0ULL - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
      // The flags are left out on purpose: the value passed is an unsigned magnitude, so sign and
      // prefix are joined by hand. "%#x" of -255 becomes "-", "0x" and "ff".
      std::string spec = std::string("%") + (sp.precision >= 0 ? "." + std::to_string(sp.precision) : "") + "ll" + sp.conv;
      std::snprintf(buf, sizeof buf, spec.c_str(), mag);
      // Python writes the prefix of the alternate form for every value, 0 included ("0x0").
      std::string body = sp.alt ? std::string(sp.conv == 'o' ? "0o" : sp.conv == 'x' ? "0x" : "0X") + buf : std::string(buf);
      std::string sign = x < 0 ? "-" : sp.plus ? "+" : sp.space ? " " : "";
      return sign + body;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      if (!v.is_json() || !is_number(v.json()))
        throw vx::py::TypeError(std::string("must be real number, not ") + type_name(v));
      double x = to_double(v.json());
      if (std::isnan(x)) x = std::fabs(x);  // Python prints every NaN as "nan", never "-nan"
      int precision = sp.precision >= 0 ? std::min(sp.precision, 300) : 6;
      std::string spec = std::string(flags) + "." + std::to_string(precision) + sp.conv;
      // The first call only measures. A large double under "%f" can have 309 digits before the
      // point and up to 300 after it, more than buf holds, so the text gets a string of its own
      // size.
      int n = std::snprintf(nullptr, 0, spec.c_str(), x);
      // The extra byte is for the terminating zero that snprintf writes; the resize below drops it
      // again.
      std::string out(static_cast<std::size_t>(n) + 1, '\0');
      std::snprintf(out.data(), out.size(), spec.c_str(), x);
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    case 'c': {
      std::string out;
      if (v.is_string() && vx::text::utf8_length(v.str()) == 1) return v.str();
      if (!v.is_json() || !is_integer(v.json())) throw vx::py::TypeError("%c requires int or char");
      vx::text::append_utf8(out, static_cast<char32_t>(to_int(v.json())));
      return escape ? escape_html(out) : out;
    }
    default:
      throw vx::py::ValueError(std::string("unsupported format character '") + sp.conv + "'");
  }
}

}  // namespace

// A list supplies one item per "*" or unnamed conversion. Anything else, a mapping included,
// counts as one single value unless the format picks from it by key.
std::string percent_format(std::string_view fmt, const Value& args, bool escape_args) {
  const Json* list = nullptr;
  const Json* mapping = nullptr;
  if (args.is_json() && args.json().is_array()) list = &args.json();
  if (args.is_json() && args.json().is_object()) mapping = &args.json();
  // Counts the values taken, for a lone value too. The check after the loop reads it: list items
  // left over, or a plain value that was not taken, raise a TypeError, so "%s" with two items
  // fails.
  std::size_t next = 0;
  bool used_mapping = false;
  auto take = [&]() -> Value {
    if (list) {
      if (next >= list->size()) throw vx::py::TypeError("not enough arguments for format string");
      return args.element((*list)[next++]);  // an undefined element formats as ""
    }
    if (next++ > 0) throw vx::py::TypeError("not enough arguments for format string");
    return args;
  };
  // A "*" draws from the same arguments as the values and comes before its own value: "%*d" with
  // [5, 42] takes 5 as the width, then formats 42 as "   42".
  auto number = [&]() -> int {
    Value v = take();
    if (!v.is_json() || !is_integer(v.json())) throw vx::py::TypeError("* wants int");
    return static_cast<int>(to_int(v.json()));
  };
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (++i >= fmt.size()) throw vx::py::ValueError("incomplete format");
    Spec sp;
    const Json* keyed = nullptr;
    if (fmt[i] == '(') {
      std::size_t close = fmt.find(')', i);
      if (close == std::string_view::npos) throw vx::py::ValueError("incomplete format key");
      if (!mapping) throw vx::py::TypeError("format requires a mapping");
      // The key runs to the first ")", so a key can't contain one itself.
      std::string key(fmt.substr(i + 1, close - i - 1));
      auto it = mapping->find(key);
      if (it == mapping->end()) throw vx::py::Error("KeyError: " + vx::py::repr(key));
      keyed = &*it;
      used_mapping = true;
      i = close + 1;
    }
    // Flags may come in any order and may repeat. A leading 0 is taken here, before the width is
    // read, so "%05d" means zero fill with width 5.
    for (; i < fmt.size(); ++i) {
      char f = fmt[i];
      if (f == '-') sp.left = true;
      else if (f == '+') sp.plus = true;
      else if (f == ' ') sp.space = true;
      else if (f == '#') sp.alt = true;
      else if (f == '0') sp.zero = true;
      else break;
    }
    if (i < fmt.size() && fmt[i] == '*') {
      sp.width = number();
      // As in Python, a negative star width means left alignment: -5 becomes "-" with width 5.
      if (sp.width < 0) {
        sp.left = true;
        sp.width = -sp.width;
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') sp.width = std::max(sp.width, 0) * 10 + (fmt[i++] - '0');
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A point with no digits after it means precision 0, so "%.f" prints no decimals.
      sp.precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        sp.precision = std::max(number(), 0);  // a negative precision counts as 0
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') sp.precision = sp.precision * 10 + (fmt[i++] - '0');
      }
    }
    while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'L')) ++i;
    if (i >= fmt.size()) throw vx::py::ValueError("incomplete format");
    sp.conv = fmt[i];
    // "%%" writes one percent sign and takes no value for itself; a width or flag before the
    // second sign has no effect.
    if (sp.conv == '%') {
      out.push_back('%');
      continue;
    }
    Value v = keyed ? args.element(*keyed) : take();  // an undefined value by name formats as ""
    // Zero fill applies to numeric conversions only, so "%05s" is padded with spaces.
    bool numeric = sp.conv != 's' && sp.conv != 'r' && sp.conv != 'a' && sp.conv != 'c';
    pad(out, format_one(sp, v, escape_args), sp, numeric);
  }
  // An undefined argument is taken for a mapping, as Python takes any object with items.
  if (!used_mapping && ((list && next < list->size()) || (!list && !mapping && next == 0 && !args.is_undefined())))
    throw vx::py::TypeError("not all arguments converted during string formatting");
  return out;
}

}  // namespace vx::templates::detail
