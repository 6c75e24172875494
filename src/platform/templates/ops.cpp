// Python value semantics used by the renderer and the filters.
#include "platform/templates/ops.h"

#include "platform/py/type_name.h"
#include "platform/templates/dict_keys.h"

#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vx::templates::detail {

const char* type_name(const Json& j) { return vx::py::type_name(j); }

const char* type_name(const Value& v) {
  switch (v.kind()) {
    case Kind::Undefined: return "Undefined";
    case Kind::Json: return type_name(v.json());
    case Kind::Function:
    case Kind::Lookup:
    case Kind::Builtin:
    case Kind::Super: return "function";
    case Kind::Macro: return "Macro";
    case Kind::Loop: return "LoopContext";
    case Kind::Namespace: return "Namespace";
    case Kind::Module: return "TemplateModule";
  }
  return "object";
}

// Booleans count as integers, as in Python, so True + True goes through the integer branch of
// arith and gives 2.
bool is_number(const Json& j) { return j.is_number() || j.is_boolean(); }
bool is_integer(const Json& j) { return j.is_number_integer() || j.is_boolean(); }

// The callers here test is_integer first. An unsigned value above the int64 maximum throws,
// because the cast would turn it into a negative number.
std::int64_t to_int(const Json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw vx::py::OverflowError("integer too large");
    return static_cast<std::int64_t>(u);
  }
  return j.get<std::int64_t>();
}

double to_double(const Json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1.0 : 0.0;
  return j.get<double>();
}

// Functions, macros, loops and the other kinds that are not JSON are true, as plain objects are in
// Python; only JSON values are judged by their content.
bool truthy(const Value& v) {
  switch (v.kind()) {
    case Kind::Undefined: return false;
    case Kind::Json: return vx::py::truthy(v.json());
    default: return true;
  }
}

namespace {
// int == float compares the exact values, as Python does (2**53 + 1 != 2.0**53).
bool int_equals_float(const Json& i, double f) {
  // NaN, infinities and fractions equal no integer. Sorting them out here also keeps them away
  // from the casts below, which are undefined for values out of range.
  if (!std::isfinite(f) || f != std::floor(f)) return false;
  // The bound is 2**64, the first double too large for the cast, so it is excluded.
  if (i.is_number_unsigned()) return f >= 0 && f < 18446744073709551616.0 && static_cast<std::uint64_t>(f) == i.get<std::uint64_t>();
  // The lower bound -2**63 is itself an int64 and is allowed; the upper bound 2**63 is not. For
  // 2**53 + 1 against 2.0**53 the cast gives 9007199254740992, which differs from
  // 9007199254740993.
  if (f < -9223372036854775808.0 || f >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(f) == to_int(i);
}
}  // namespace

// Numbers compare across types, so 1 equals 1.0; any other mix of types is unequal and does not
// throw, unlike in `order`. Arrays and objects recurse through this function rather than Json's
// own ==, so the same rules hold at every depth.
bool equal(const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) {
    if (is_integer(a) && is_integer(b)) {
      if (a.is_number_unsigned() || b.is_number_unsigned()) return to_double(a) == to_double(b) && a == b;
      return to_int(a) == to_int(b);
    }
    if (is_integer(a)) return int_equals_float(a, b.get<double>());
    if (is_integer(b)) return int_equals_float(b, a.get<double>());
    return to_double(a) == to_double(b);
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!equal(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      // With equal sizes it is enough to find each key of `a` in `b`; without this test an extra
      // key in `b` would go unnoticed.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto jt = b.find(it.key());
        if (jt == b.end() || !equal(*it, *jt)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

bool equal(const Value& a, const Value& b) {
  if (a.is_json() && b.is_json()) return equal(a.json(), b.json());
  if (a.kind() != b.kind()) return false;
  if (a.is_undefined()) return true;  // as Jinja's Undefined.__eq__
  // Other kinds have no content to compare here, so two values are equal only if they refer to the
  // same underlying object.
  return a.as<void>() == b.as<void>();
}

namespace {

const char* op_text(CmpOp op) {
  switch (op) {
    case CmpOp::Lt: return "<";
    case CmpOp::Le: return "<=";
    case CmpOp::Gt: return ">";
    case CmpOp::Ge: return ">=";
    default: return "==";
  }
}

template <class T>
bool apply(CmpOp op, const T& a, const T& b) {
  switch (op) {
    case CmpOp::Lt: return a < b;
    case CmpOp::Le: return a <= b;
    case CmpOp::Gt: return a > b;
    case CmpOp::Ge: return a >= b;
    default: return a == b;
  }
}

const char* binop_text(BinOp op) {
  switch (op) {
    case BinOp::Add: return "+";
    case BinOp::Sub: return "-";
    case BinOp::Mul: return "*";
    case BinOp::Div: return "/";
    case BinOp::FloorDiv: return "//";
    case BinOp::Mod: return "%";
    case BinOp::Pow: return "** or pow()";
  }
  return "?";
}

// Marked noreturn because arith ends with this call and has no value to return after it.
[[noreturn]] void unsupported(BinOp op, const Json& a, const Json& b) {
  throw vx::py::TypeError(std::string("unsupported operand type(s) for ") + binop_text(op) + ": '" + type_name(a) +
                          "' and '" + type_name(b) + "'");
}

[[noreturn]] void overflow() { throw vx::py::OverflowError("integer result too large"); }

// A zero or negative count gives an empty string or list, as in Python.
Json repeat(const Json& seq, std::int64_t n) {
  if (seq.is_string()) {
    std::string out;
    const auto& s = seq.get_ref<const std::string&>();
    if (n > 0) {
      if (s.size() * static_cast<std::size_t>(n) > (std::size_t{1} << 30)) throw vx::py::OverflowError("repeated string is too long");
      out.reserve(s.size() * static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) out += s;
    }
    return out;
  }
  Json out = Json::array();
  if (n > 0 && seq.size() * static_cast<std::size_t>(n) > (std::size_t{1} << 24)) throw vx::py::OverflowError("repeated list is too long");
  for (std::int64_t i = 0; i < n; ++i)
    for (const auto& e : seq) out.push_back(e);
  return out;
}

// int / int as Python gives it: the exact quotient rounded once. Beyond 2**53 the operands are
// not doubles; long double holds them exactly, and its quotient rounds to the right double unless
// it lies on a midpoint between two doubles, where the exact remainder decides the side.
double true_divide(std::int64_t x, std::int64_t y) {
  constexpr std::int64_t exact = std::int64_t{1} << 53;
  // Both casts are exact here, so the division is the only step that rounds. The caller has
  // already refused a zero `y`.
  if (x > -exact && x < exact && y > -exact && y < exact) return static_cast<double>(x) / static_cast<double>(y);
  const long double lx = static_cast<long double>(x), ly = static_cast<long double>(y);
  const long double q = lx / ly;
  double d = static_cast<double>(q);
  // The sign of this remainder is all that is needed later. Zero means `q` is the exact quotient,
  // and its conversion to double was already rounded properly.
  const long double r = std::fmal(-q, ly, lx);  // x - q*y, exact for a correctly rounded quotient
  if (r != 0 && static_cast<long double>(d) != q) {
    // Takes the neighbour of `d` on the far side of `q`, so that the two doubles enclose it. Only
    // if their mean is exactly `q` could the second rounding have gone the wrong way.
    double other = static_cast<long double>(d) < q ? std::nextafter(d, INFINITY) : std::nextafter(d, -INFINITY);
    if ((static_cast<long double>(d) + static_cast<long double>(other)) / 2 == q) {
      // The exact quotient is q + r/y, so it lies above `q` when the remainder and the divisor
      // have the same sign.
      bool above = (r > 0) == (y > 0);  // the exact quotient is above q
      d = above ? std::max(d, other) : std::min(d, other);
    }
  }
  return d;
}

// Squares the base once per bit of the exponent and multiplies it in where the bit is set. For
// 3**5 the result becomes 3, the base goes to 9 and then 81, and 3 * 81 gives 243. The exponent
// must not be negative, which arith checks.
std::int64_t int_pow(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  while (exp > 0) {
    if (exp & 1) {
      if (__builtin_mul_overflow(result, base, &result)) overflow();
    }
    exp >>= 1;
    // The base is squared only while bits remain. For 2**62 the last base used is 2**32; squaring
    // it once more would overflow although the result fits.
    if (exp > 0 && __builtin_mul_overflow(base, base, &base)) overflow();
  }
  return result;
}

}  // namespace

// Strings compare byte by byte, which for UTF-8 is also code point order. Lists are decided by
// their first unequal pair, so [1, 2] < [1, 3] compares 2 with 3. Pairs of types with no order,
// two dicts among them, throw TypeError.
bool order(CmpOp op, const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) {
    if (is_integer(a) && is_integer(b) && !a.is_number_unsigned() && !b.is_number_unsigned())
      return apply(op, to_int(a), to_int(b));
    return apply(op, to_double(a), to_double(b));
  }
  if (a.is_string() && b.is_string())
    return apply(op, a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
  if (a.is_array() && b.is_array()) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
      if (!equal(a[i], b[i])) return order(op, a[i], b[i]);
    // When one list is a prefix of the other, the shorter one is the smaller.
    return apply(op, a.size(), b.size());
  }
  throw vx::py::TypeError(std::string("'") + op_text(op) + "' not supported between instances of '" + type_name(a) +
                          "' and '" + type_name(b) + "'");
}

// Two integers, booleans included, are worked out in 64 bits with overflow checks; if either is a
// float, both become doubles. Python's integers grow without limit, but here a result that does
// not fit throws OverflowError. What is not a pair of numbers goes on to the string and list
// cases, and finally to `unsupported`.
Json arith(BinOp op, const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) {
    bool ints = is_integer(a) && is_integer(b);
    if (ints) {
      std::int64_t x = to_int(a), y = to_int(b), r = 0;
      switch (op) {
        case BinOp::Add:
          if (__builtin_add_overflow(x, y, &r)) overflow();
          return r;
        case BinOp::Sub:
          if (__builtin_sub_overflow(x, y, &r)) overflow();
          return r;
        case BinOp::Mul:
          if (__builtin_mul_overflow(x, y, &r)) overflow();
          return r;
        case BinOp::Div:
          if (y == 0) throw vx::py::Error("division by zero");
          // Gives a float even when the division is even: 6 / 3 is 2.0.
          return true_divide(x, y);
        case BinOp::FloorDiv:
        case BinOp::Mod: {
          if (y == 0) throw vx::py::Error(op == BinOp::Mod ? "integer modulo by zero" : "integer division or modulo by zero");
          // This quotient would be 2**63, one more than int64 holds, and C++ leaves both / and %
          // undefined for it. The remainder is simply 0, so only the division overflows.
          if (x == std::numeric_limits<std::int64_t>::min() && y == -1) {
            if (op == BinOp::Mod) return 0;
            overflow();
          }
          std::int64_t q = x / y, m = x % y;
          // C++ rounds the quotient toward zero, Python rounds it down. For -7 and 2, C++ gives -3
          // and -1; the signs of remainder and divisor differ, so this makes them -4 and 1, and q
          // * y + m is still x.
          if (m != 0 && ((m < 0) != (y < 0))) {
            q -= 1;
            m += y;
          }
          return op == BinOp::Mod ? m : q;
        }
        case BinOp::Pow:
          if (y >= 0) return int_pow(x, y);
          if (x == 0) throw vx::py::Error("0.0 cannot be raised to a negative power");
          // A negative exponent gives a float: 2 ** -1 is 0.5.
          return std::pow(static_cast<double>(x), static_cast<double>(y));
      }
    }
    double x = to_double(a), y = to_double(b);
    switch (op) {
      case BinOp::Add: return x + y;
      case BinOp::Sub: return x - y;
      case BinOp::Mul: return x * y;
      case BinOp::Div:
        if (y == 0) throw vx::py::Error("float division by zero");
        return x / y;
      case BinOp::FloorDiv:
      case BinOp::Mod: {
        if (y == 0) throw vx::py::Error(op == BinOp::Mod ? "float modulo" : "float floor division by zero");
        // CPython's float_divmod.
        double mod = std::fmod(x, y);
        // Taking the remainder off first leaves a quotient that is whole except for rounding. For
        // -7.5 and 2.0 the remainder is -1.5 and this gives -3; the sign correction below turns
        // them into 0.5 and -4.
        double div = (x - mod) / y;
        if (mod != 0) {
          if ((y < 0) != (mod < 0)) {
            mod += y;
            div -= 1.0;
          }
        } else {
          // A zero remainder takes the sign of the divisor, so the modulo by a negative number is
          // -0.0.
          mod = std::copysign(0.0, y);
        }
        double floordiv;
        if (div != 0) {
          floordiv = std::floor(div);
          // Rounding may leave `div` just below the whole number it stands for, and floor then
          // lands one too low; a gap of more than a half shows this and is made good.
          if (div - floordiv > 0.5) floordiv += 1.0;
        } else {
          // A zero quotient keeps the sign of the true one: -0.0 // 1.0 is -0.0.
          floordiv = std::copysign(0.0, x / y);
        }
        return op == BinOp::Mod ? mod : floordiv;
      }
      case BinOp::Pow:
        // std::pow would return an infinity here instead of failing.
        if (x == 0 && y < 0) throw vx::py::Error("0.0 cannot be raised to a negative power");
        // Such a power has no real result, and std::pow would return NaN.
        if (x < 0 && y != std::floor(y)) throw vx::py::ValueError("negative number cannot be raised to a fractional power");
        {
          const double r = std::pow(x, y);
          // An infinity counts as overflow only when both operands were finite; an infinite
          // operand may properly give an infinite result.
          if (std::isinf(r) && std::isfinite(x) && std::isfinite(y))
            throw vx::py::OverflowError("(34, 'Numerical result out of range')");
          return r;
        }
    }
  }
  if (op == BinOp::Add) {
    if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() + b.get_ref<const std::string&>();
    if (a.is_array() && b.is_array()) {
      Json out = a;
      for (const auto& e : b) out.push_back(e);
      return out;
    }
  }
  // Only a string or list on the left gets this wording. With the number on the left, 1 + "a"
  // falls through to the general message naming 'int' and 'str'.
  if (op == BinOp::Add && (a.is_string() || a.is_array())) {
    throw vx::py::TypeError(std::string("can only concatenate ") + type_name(a) + " (not \"" + type_name(b) + "\") to " +
                            type_name(a));
  }
  if (op == BinOp::Mul) {
    // The count may stand on either side, so 3 * "ab" and "ab" * 3 are the same.
    if ((a.is_string() || a.is_array()) && is_integer(b)) return repeat(a, to_int(b));
    if ((b.is_string() || b.is_array()) && is_integer(a)) return repeat(b, to_int(a));
  }
  unsupported(op, a, b);
}

Json negate(const Json& a) {
  if (is_integer(a)) {
    std::int64_t x = to_int(a);
    // The smallest int64 has no positive counterpart, so negating it would overflow.
    if (x == std::numeric_limits<std::int64_t>::min()) overflow();
    return -x;
  }
  if (a.is_number_float()) return -a.get<double>();
  throw vx::py::TypeError(std::string("bad operand type for unary -: '") + type_name(a) + "'");
}

namespace {

// repr() of a container whose marks say where safe strings and undefined values are: they print
// as Jinja prints them in a list, Markup('...') and Undefined.
void append_marked_repr(std::string& out, const Json& j, const Marks& marks) {
  // Marks are looked up by the address of the JSON node. `j` therefore has to be the node inside
  // the marked tree; a copy of it would print as if it had no mark. The recursion below passes
  // references for this reason.
  if (auto it = marks.find(&j); it != marks.end()) {
    if (it->second == Mark::Undefined) {
      out += "Undefined";
      return;
    }
    // Any other mark on a node that is not a string falls through, and the node prints in the
    // ordinary way.
    if (j.is_string()) {
      out += "Markup(" + vx::py::repr(j) + ")";
      return;
    }
  }
  if (j.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : j) {
      if (!first) out += ", ";
      first = false;
      append_marked_repr(out, e, marks);
    }
    out += ']';
    return;
  }
  if (j.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      out += vx::py::repr(decode_key(it.key()));
      out += ": ";
      append_marked_repr(out, *it, marks);
    }
    out += '}';
    return;
  }
  out += vx::py::repr(j);
}

}  // namespace

// Text goes in as it is, without escaping or quotes, and an undefined value adds nothing. Strings
// nested in a list or dict are different: they print by their repr().
void append_str(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Undefined: return;
    case Kind::Json: {
      const Json& j = v.json();
      // Only containers with marks or with keys in a private stored form need the walk above;
      // others are left to vx::py::str in the default case.
      if (j.is_structured() && (v.marks() || has_private_keys(j))) {
        // Stands in when the private keys alone led here and the value has no marks.
        static const Marks none;
        append_marked_repr(out, j, v.marks() ? *v.marks() : none);
        return;
      }
      switch (j.type()) {
        case Json::value_t::string: out += j.get_ref<const std::string&>(); return;
        case Json::value_t::number_integer: {
          // The longest int64, -9223372036854775808, takes 20 characters, so to_chars cannot run
          // out of room and its error code needs no test.
          char buf[24];
          auto r = std::to_chars(buf, buf + sizeof buf, j.get<std::int64_t>());
          out.append(buf, r.ptr);
          return;
        }
        case Json::value_t::null: out += "None"; return;
        case Json::value_t::boolean: out += j.get<bool>() ? "True" : "False"; return;
        default: out += vx::py::str(j); return;
      }
    }
    case Kind::Macro: out += "<Macro>"; return;
    default: out += "<"; out += type_name(v); out += ">"; return;
  }
}

std::string to_str(const Value& v) {
  if (v.is_string()) return v.str();
  std::string out;
  append_str(out, v);
  return out;
}

std::string undefined_message(const Value& v) {
  // This test has to come first: a hint owner would otherwise pass the next one and be printed as
  // the thing lacking an attribute. For a hint, the name holds the whole message.
  if (Value::is_hint_owner(v.undefined_owner())) return std::string(v.undefined_name());
  if (v.undefined_owner())
    return std::string("'") + v.undefined_owner() + "' has no attribute '" + std::string(v.undefined_name()) + "'";
  if (v.undefined_name().empty()) return "value is undefined";
  return "'" + std::string(v.undefined_name()) + "' is undefined";
}

void fail_undefined(const Value& v) { throw RenderFault(undefined_message(v)); }

namespace {
bool is_none_arg(const Value* v) { return !v || (v->is_json() && v->json().is_null()); }
}  // namespace

// `chars` is a set of characters, not a prefix or suffix: "xyabcyx" stripped of "xy" gives "abc".
// Null or None strips white space, while an empty string strips nothing.
std::string py_strip(std::string_view s, const Value* chars, bool left, bool right) {
  const bool spaces = is_none_arg(chars);
  const std::string set = spaces ? std::string() : to_str(*chars);
  auto in_set = [&](char32_t cp) {
    if (spaces) return vx::py::is_space_char(cp);
    for (std::size_t i = 0; i < set.size();)
      if (vx::py::decode_utf8(set, i) == cp) return true;
    return false;
  };
  std::size_t b = 0, e = s.size();
  if (left) {
    while (b < e) {
      std::size_t n = b;
      if (!in_set(vx::py::decode_utf8(s, n))) break;
      b = n;
    }
  }
  if (right) {
    while (e > b) {
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character, so
      // that decoding sees all of it. The bound `b` keeps the right side from going back into what
      // the left side has removed.
      std::size_t p = e - 1;
      while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
      std::size_t n = p;
      if (!in_set(vx::py::decode_utf8(s, n))) break;
      e = p;
    }
  }
  return std::string(s.substr(b, e - b));
}

// str.replace over code points (an empty `old` inserts between characters).
std::string py_replace(const std::string& s, const std::string& old, const std::string& rep, std::int64_t count) {
  std::string out;
  if (old.empty()) {
    std::int64_t n = 0;
    std::size_t i = 0;
    // Replacing "" in "ab" by "-" gives "-a-b-", one insertion before each character and one at
    // the end; with a count of 2 it stops at "-a-b".
    if (count != 0) {
      out += rep;
      ++n;
    }
    while (i < s.size()) {
      std::size_t b = i;
      vx::py::decode_utf8(s, i);
      out.append(s, b, i - b);
      if (i < s.size() && (count < 0 || n < count)) {
        out += rep;
        ++n;
      }
    }
    // For an empty `s` the insertion at the start is also the one at the end, so it is not made
    // twice.
    if (!s.empty() && (count < 0 || n < count)) out += rep;
    return out;
  }
  std::size_t pos = 0;
  std::int64_t n = 0;
  for (;;) {
    std::size_t hit = (count >= 0 && n >= count) ? std::string::npos : s.find(old, pos);
    if (hit == std::string::npos) {
      out.append(s, pos, std::string::npos);
      return out;
    }
    out.append(s, pos, hit - pos);
    out += rep;
    // The search goes on in `s` after the match and does not look at inserted text, so replacing
    // "a" by "aa" in "aa" gives "aaaa" and ends.
    pos = hit + old.size();
    ++n;
  }
}

}  // namespace vx::templates::detail
