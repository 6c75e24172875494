// Display cell texts (see display_format.h).
#include "platform/frame/display_format.h"

#include "platform/frame/text_form.h"
#include "platform/py/str.h"

#include <cmath>
#include <cstdio>

namespace vx::frame {

namespace {

constexpr int kPrecision = 6;

std::string printf_double(const char* fmt, int digits, double v) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, digits, v);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf)
    return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, digits, v);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// ^\s*[+-]?[0-9]+\.[0-9]*$
bool number_with_decimal(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t d0 = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == d0 || i >= s.size() || s[i] != '.') return false;
  ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i == s.size();
}

// Removes trailing zeros from all decimal numbers alike while every one of them ends in 0,
// then gives a bare point one zero back.
void trim_zeros(std::vector<std::string>& v) {
  while (true) {
    bool any = false, all_zero = true;
    for (const auto& s : v) {
      if (!number_with_decimal(s)) continue;
      any = true;
      if (s.back() != '0') {
        all_zero = false;
        break;
      }
    }
    if (!any || !all_zero) break;
    for (auto& s : v)
      if (number_with_decimal(s)) s.pop_back();
  }
  for (auto& s : v)
    if (number_with_decimal(s) && s.back() == '.') s.push_back('0');
}

std::string single_float(double v) {
  std::string s = printf_double("% .*f", kPrecision, v);
  if (number_with_decimal(s)) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.push_back('0');
  }
  return s;
}

// Python's pprint of a text in a table: tabs and line breaks shown as escapes.
std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out.push_back(c);
  }
  return out;
}

// The frame library's pretty-print of a cell value: lists with their items printed the same
// way (texts unquoted unless inside a mapping), mappings with quoted keys and texts, at most
// 100 items ("..." after), nesting below three levels in Python's str form; tabs and line
// breaks as escapes except inside mappings.
void pprint(std::string& out, const Json& v, int level, bool quote, bool escape) {
  constexpr std::size_t kMaxItems = 100;
  constexpr int kMaxDepth = 3;
  auto text = [&](std::string_view t) {
    if (quote) out += '\'';
    out += escape ? escaped(t) : std::string(t);
    if (quote) out += '\'';
  };
  if (v.is_object() && level < kMaxDepth) {
    out += '{';
    std::size_t k = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++k) {
      if (k == kMaxItems) {
        out += ", ...";
        break;
      }
      if (k) out += ", ";
      pprint(out, Json(it.key()), level + 1, true, false);
      out += ": ";
      pprint(out, it.value(), level + 1, true, false);
    }
    out += '}';
  } else if (v.is_array() && level < kMaxDepth) {
    out += '[';
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k == kMaxItems) {
        out += ", ...";
        break;
      }
      if (k) out += ", ";
      pprint(out, v[k], level + 1, quote, escape);
    }
    out += ']';
  } else if (v.is_string()) {
    text(v.get_ref<const std::string&>());
  } else {
    const std::string t = vx::py::str(v);
    out += escape ? escaped(t) : t;
  }
}

std::vector<std::string> float_cells(const std::vector<double>& v, bool leading, const DisplayOptions& o) {
  std::vector<std::string> out(v.size());
  if (o.float_precision) {
    for (std::size_t i = 0; i < v.size(); ++i)
      out[i] = std::isnan(v[i]) ? o.na_rep : printf_double("%.*f", *o.float_precision, v[i]);
    return out;
  }
  auto format_all = [&](const char* fmt) {
    for (std::size_t i = 0; i < v.size(); ++i)
      out[i] = std::isnan(v[i]) ? o.na_rep : printf_double(fmt, kPrecision, v[i]);
    trim_zeros(out);
  };
  format_all(leading ? "% .*f" : "%.*f");
  std::size_t maxlen = 0;
  for (const auto& s : out) maxlen = std::max(maxlen, s.size());
  const bool too_long = maxlen > static_cast<std::size_t>(kPrecision + 6);
  bool large = false, small = false;
  for (double x : v) {
    const double a = std::fabs(x);
    large |= a > 1e6;
    small |= a < 1e-6 && a > 0;
  }
  if (small || (too_long && large)) format_all(leading ? "% .*e" : "%.*e");
  return out;
}

}  // namespace

std::size_t display_width(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> display_cells(const Column& col, const DisplayOptions& o) {
  const std::size_t n = col.size();
  const bool lead = o.index;
  std::vector<std::string> out(n);
  switch (col.type()) {
    case Type::int64:
      for (std::size_t i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, lead ? "% lld" : "%lld", static_cast<long long>(col.ints()[i]));
        out[i] = buf;
      }
      return out;
    case Type::float64:
      return float_cells(col.floats(), lead, o);
    case Type::boolean:
      for (std::size_t i = 0; i < n; ++i)
        out[i] = std::string(lead ? " " : "") + (col.bools()[i] ? "True" : "False");
      return out;
    case Type::datetime:
    case Type::timedelta: {
      const CellText text(col);
      for (std::size_t i = 0; i < n; ++i) out[i] = text(i);
      return out;
    }
    case Type::string:
      for (std::size_t i = 0; i < n; ++i) {
        std::string s = lead ? " " : "";
        switch (col.null_kind(i)) {
          case NullKind::present:
            s += escaped(col.str(i));
            break;
          case NullKind::none:
            s += "None";
            break;
          case NullKind::nan:
            s += o.na_rep;
            break;
        }
        out[i] = std::move(s);
      }
      return out;
    case Type::object:
      for (std::size_t i = 0; i < n; ++i) {
        const Json& v = col.objects()[i];
        if (col.is_stamp(i)) {
          out[i] = std::string(lead ? " " : "") + (col.stamp(i) == kNaT ? "NaT" : v.get<std::string>());
          continue;
        }
        if (v.is_number_float() && !std::isnan(v.get<double>())) {
          out[i] = o.float_precision ? printf_double("%.*f", *o.float_precision, v.get<double>())
                                     : single_float(v.get<double>());
          continue;
        }
        std::string s = lead ? " " : "";
        if (v.is_null())
          s += "None";
        else if (v.is_number_float())
          s += o.na_rep;
        else
          pprint(s, v, 0, false, true);
        out[i] = std::move(s);
      }
      return out;
  }
  return out;
}

std::vector<std::string> display_labels(const Column& labels) {
  DisplayOptions o;
  std::vector<std::string> out;
  if (labels.type() == Type::int64 || labels.type() == Type::float64) {
    o.index = true;
    // Numbers keep a blank for the sign, and so does NaN, so that the labels line up before
    // the blanks common to all are dropped.
    o.na_rep = " NaN";
    out = display_cells(labels, o);
    // Left-aligned, then the blanks every label starts with are dropped.
    while (!out.empty() && std::all_of(out.begin(), out.end(),
                                       [](const std::string& s) { return !s.empty() && s[0] == ' '; }))
      for (auto& s : out) s.erase(0, 1);
  } else if (labels.type() == Type::string || labels.type() == Type::object) {
    // Text and object labels print as their values do on their own: floats in Python's repr,
    // NaN as "NaN", lists and mappings pretty-printed. Labels that are all floats or missing
    // (one NaN at least) are read as float labels, where None is NaN too.
    bool floats = false, others = false;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels.is_stamp(i)) {
        others = true;
      } else if (labels.is_null(i)) {
        floats |= labels.null_kind(i) == NullKind::nan;
      } else if (labels.type() == Type::object && labels.objects()[i].is_number_float()) {
        floats = true;
      } else {
        others = true;
      }
    }
    const bool none_is_nan = floats && !others;
    out.resize(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels.type() == Type::string) {
        const NullKind k = labels.null_kind(i);
        out[i] = k == NullKind::present                ? escaped(labels.str(i))
                 : (k == NullKind::nan || none_is_nan) ? std::string("NaN")
                                                       : std::string("None");
        continue;
      }
      const Json& v = labels.objects()[i];
      if (v.is_null() && none_is_nan)
        out[i] = "NaN";
      else if (labels.is_stamp(i))
        out[i] = labels.stamp(i) == kNaT ? "NaT" : v.get<std::string>();
      else if (v.is_number_float() && std::isnan(v.get<double>()))
        out[i] = "NaN";
      else if (v.is_number_float())
        append_float_repr(out[i], v.get<double>());
      else
        pprint(out[i], v, 0, false, true);
    }
  } else {
    o.index = false;
    out = display_cells(labels, o);
  }
  return out;
}

}  // namespace vx::frame
