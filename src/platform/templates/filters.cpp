// The built-in filters, with Jinja's arguments, defaults and results.
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"
#include "platform/templates/dict_keys.h"
#include "platform/templates/escape.h"
#include "platform/templates/ops.h"
#include "platform/templates/parser.h"
#include "platform/templates/render.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace vx::templates::detail {

namespace {

using Params = std::array<Value*, 6>;

// Matches positional and keyword arguments to the parameter names, as a Python call would.
Params bind(Args& a, const char* fn, std::initializer_list<const char*> names) {
  // Slots follow the order of names, and a parameter that was not passed stays null, which is how
  // callers tell "omitted" from a given value. For truncate(20, end="!") slots 0 and 2 are filled,
  // slots 1 and 3 stay null. A name list may hold at most six entries, the size of Params.
  Params out{};
  if (a.pos.size() > names.size()) {
    throw RenderFault(std::string(fn) + "() takes at most " + std::to_string(names.size()) + " argument(s) (" +
                      std::to_string(a.pos.size()) + " given)");
  }
  // The slots point into the caller's Args and copy nothing, so they are valid as long as that
  // Args is alive and its vectors do not grow. Filters such as default move the value out through
  // them.
  for (std::size_t i = 0; i < a.pos.size(); ++i) out[i] = &a.pos[i];
  for (std::size_t k = 0; k < a.kw.size(); ++k) {
    std::size_t i = 0;
    for (const char* n : names) {
      if (a.kw[k].first == n) break;
      ++i;
    }
    // The inner loop leaves i at the matching name's index, or at names.size() when no name
    // matched, so out[i] may be touched only after this check.
    if (i == names.size())
      throw RenderFault(std::string(fn) + "() got an unexpected keyword argument '" + std::string(a.kw[k].first) + "'");
    // A filled slot means that the argument was also given by position, or that the same keyword
    // came twice.
    if (out[i]) throw RenderFault(std::string(fn) + "() got multiple values for argument '" + std::string(a.kw[k].first) + "'");
    out[i] = &a.kw[k].second;
  }
  return out;
}

// The default applies to an omitted argument alone; an explicit None goes through truthy like
// other values.
bool flag(const Value* v, bool dflt) { return v ? truthy(*v) : dflt; }

// Both an omitted argument and an explicit None give the default. Anything else that is not an
// integer raises a TypeError, with the parameter name in brackets.
std::int64_t integer(const Value* v, std::int64_t dflt, const char* what) {
  if (!v || (v->is_json() && v->json().is_null())) return dflt;
  if (!v->is_json() || !is_integer(v->json()))
    throw vx::py::TypeError(std::string("'") + type_name(*v) + "' object cannot be interpreted as an integer (" + what + ")");
  return to_int(v->json());
}

// Unlike integer(), this does not turn None into the default: a None that was passed goes through
// to_str.
std::string text(const Value* v, const char* dflt) { return v ? to_str(*v) : std::string(dflt); }

// True for an omitted argument as well as for None, so "attribute=None" means the same as no
// attribute.
bool is_none(const Value* v) { return !v || (v->is_json() && v->json().is_null()); }

// Jinja's ignore_case: strings are compared lower-cased.
Json sort_key(const Value& v, bool case_sensitive) {
  if (!v.is_json()) {
    // Undefined gets the null key, so it sorts and compares exactly as None does, while other
    // values without a JSON form cannot be compared at all.
    if (v.is_undefined()) return Json();
    throw vx::py::TypeError(std::string("cannot compare '") + type_name(v) + "' values");
  }
  if (!case_sensitive && v.json().is_string()) return vx::py::lower(v.str());
  return v.json();
}

// Finds what an item is compared or summed by: the item itself without an attribute, an index
// lookup for an integer attribute (attribute=0 takes the first element of a pair), otherwise a
// path lookup by text.
Value keyed(Renderer& r, const Value& item, const Value* attribute) {
  if (is_none(attribute)) return item;
  // r.item is handed its own copy, since the callers still need the original item for their
  // result.
  if (attribute->is_json() && is_integer(attribute->json())) return r.item(Value(item), *attribute);
  return r.attribute_path(item, to_str(*attribute));
}

Value owned_list(std::vector<Value>&& items) {
  ContainerBuilder out = ContainerBuilder::list();
  for (auto& v : items) out.push(std::move(v));
  return std::move(out).finish();
}

// --- filters ---

Value f_escape(Renderer&, Value&& v, Args& a) {
  // An empty name list makes bind reject any argument, so the call is kept although its result is
  // dropped.
  bind(a, "escape", {});
  // Text already marked safe passes through unchanged, so escaping twice does no more than
  // escaping once. "a<b" becomes "a&lt;b" marked safe, and a second escape leaves it alone.
  if (v.safe() && v.is_json()) return std::move(v);
  if (v.is_string()) return Value::owned(escape_html(v.str()), true);
  return Value::owned(escape_html(to_str(v)), true);
}

Value f_forceescape(Renderer&, Value&& v, Args& a) {
  bind(a, "forceescape", {});
  // The safe mark is ignored here, in contrast to escape: a safe "&lt;" comes out as "&amp;lt;".
  // The result is marked safe so that it is not escaped once more.
  return Value::owned(escape_html(to_str(v)), true);
}

Value f_safe(Renderer&, Value&& v, Args& a) {
  bind(a, "safe", {});
  // A string keeps its text and just gains the mark; any other value is first turned into text,
  // because the result has to be a string.
  if (v.is_string()) {
    v.set_safe(true);
    return std::move(v);
  }
  return Value::owned(to_str(v), true);
}

Value f_tojson(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "tojson", {"indent"});
  // An undefined value has no JSON form and stops here; the loop below looks for undefined values
  // nested deeper, which the marks record.
  if (!v.is_json()) throw vx::py::TypeError(std::string("Object of type ") + type_name(v) + " is not JSON serializable");
  // An undefined value inside a list or dict has no JSON form either (the container writes it as null).
  if (v.marks())
    for (const auto& [at, mark] : *v.marks())
      if (mark == Mark::Undefined) throw vx::py::TypeError("Object of type Undefined is not JSON serializable");
  std::optional<int> indent;
  // With indent omitted or None the optional stays empty, which differs from indent=0. The result
  // is marked safe since html_safe_json has already replaced the characters that matter in HTML.
  if (!is_none(p[0])) indent = static_cast<int>(integer(p[0], 0, "indent"));
  return Value::owned(html_safe_json(plain(v.json()), indent), true);
}

Value f_default(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "default", {"default_value", "boolean"});
  // False values count as missing only when boolean is set: 0|default(5) stays 0, while
  // 0|default(5, true) gives 5. The undefined test comes first, so truthy is not asked about an
  // undefined value.
  if (v.is_undefined() || (flag(p[1], false) && !truthy(v))) {
    if (p[0]) return std::move(*p[0]);
    return Value::owned("");
  }
  return std::move(v);
}

Value f_length(Renderer&, Value&& v, Args& a) {
  bind(a, "length", {});
  // Undefined counts as empty here, whereas other values without a length raise a TypeError.
  if (v.is_undefined()) return Value::owned(0);
  if (v.is_json()) {
    const Json& j = v.json();
    // Strings are measured in characters rather than bytes, so "é" has length 1 although it takes
    // two bytes in UTF-8.
    if (j.is_string()) return Value::owned(static_cast<std::int64_t>(vx::text::utf8_length(j.get_ref<const std::string&>())));
    if (j.is_structured()) return Value::owned(static_cast<std::int64_t>(j.size()));
  }
  if (v.kind() == Kind::Loop) return Value::owned(static_cast<std::int64_t>(v.as<LoopState>()->length));
  throw vx::py::TypeError(std::string("object of type '") + type_name(v) + "' has no len()");
}

Value f_join(Renderer& r, Value&& v, Args& a) {
  Params p = bind(a, "join", {"d", "attribute"});
  // The steps depend on their order: first the items are replaced by their attributes, then the
  // marks of those results decide about escaping, and then the text is built.
  std::vector<Value> items = r.to_list(std::move(v));
  if (!is_none(p[1]))
    for (auto& item : items) item = keyed(r, item, p[1]);
  Value sep = p[0] ? *p[0] : Value::owned("");
  bool markup = false;
  if (r.autoescape()) {
    // One safe piece, separator or item, makes the whole result markup, and the plain pieces are
    // then escaped. With autoescape on, joining "<a>" and a safe "<b>" with "," gives
    // "&lt;a&gt;,<b>" marked safe. Without a safe piece nothing is escaped here and the result
    // stays plain.
    markup = sep.safe();
    for (const auto& item : items) markup = markup || (item.safe() && item.is_json());
  }
  std::string out;
  std::string sep_text = to_str(sep);
  // Escaped once before the loop, as the same separator text is used between all items.
  if (markup && !sep.safe()) sep_text = escape_html(sep_text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep_text;
    if (markup && !items[i].safe()) {
      append_escaped(out, to_str(items[i]));
    } else {
      append_str(out, items[i]);
    }
  }
  return Value::owned(std::move(out), markup);
}

template <std::string (*Fn)(std::string_view)>
Value string_map(Value&& v, Args& a, const char* name) {
  // Shared body of the filters that map text to text: Fn is fixed at compile time, and name serves
  // the error messages of bind. The result keeps the safe mark of the input.
  bind(a, name, {});
  return Value::owned(Fn(to_str(v)), v.safe());
}

Value f_lower(Renderer&, Value&& v, Args& a) { return string_map<vx::py::lower>(std::move(v), a, "lower"); }
Value f_upper(Renderer&, Value&& v, Args& a) { return string_map<vx::py::upper>(std::move(v), a, "upper"); }
Value f_capitalize(Renderer&, Value&& v, Args& a) {
  return string_map<vx::py::capitalize>(std::move(v), a, "capitalize");
}

// Jinja's title: words start after runs of "-", white space, "(", "{", "[" and "<"; each word
// gets its first character upper-cased and the rest lower-cased.
Value f_title(Renderer&, Value&& v, Args& a) {
  bind(a, "title", {});
  std::string s = to_str(v), out;
  auto is_sep = [](char32_t c) { return c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || vx::py::is_space_char(c); };
  std::size_t i = 0;
  // Each round takes the longest run of characters that are all separators or all not. "foo-bar
  // (baz" splits into "foo", "-", "bar", " (", "baz" and gives "Foo-Bar (Baz".
  while (i < s.size()) {
    std::size_t b = i;
    std::size_t n = i;
    bool sep = is_sep(vx::py::decode_utf8(s, n));
    // The first pass looks at the character that set sep, so it matches and i moves on by at least
    // one character; the outer loop relies on that to end.
    while (i < s.size()) {
      std::size_t m = i;
      if (is_sep(vx::py::decode_utf8(s, m)) != sep) break;
      i = m;
    }
    std::string_view item(s.data() + b, i - b);
    if (sep) {
      out += item;
    } else {
      std::size_t first = 0;
      // decode_utf8 advances first past one whole character, so the cut cannot fall inside a
      // multi-byte one.
      vx::py::decode_utf8(item, first);
      out += vx::py::upper(item.substr(0, first));
      out += vx::py::lower(item.substr(first));
    }
  }
  // Jinja's title joins plain pieces: a safe string comes out as a plain one (escaped again).
  return Value::owned(std::move(out));
}

Value f_trim(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "trim", {"chars"});
  // A null p[0] makes py_strip remove white space; otherwise the given characters are removed.
  // Both ends are stripped and the safe mark is kept.
  return Value::owned(py_strip(to_str(v), p[0], true, true), v.safe());
}

Value f_round(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "round", {"precision", "method"});
  std::int64_t precision = integer(p[0], 0, "precision");
  std::string method = text(p[1], "common");
  // Checked before the value itself, so a wrong method name is reported even for a value that is
  // not a number.
  if (method != "common" && method != "ceil" && method != "floor")
    throw RenderFault("method must be common, ceil or floor");
  if (!v.is_json() || !is_number(v.json()))
    throw vx::py::TypeError(std::string("type ") + type_name(v) + " doesn't define __round__ method");
  const Json& j = v.json();
  if (method == "common") {
    // Integers stay integers under "common", while "ceil" and "floor" below return a float for
    // integers too.
    if (is_integer(j)) return Value::owned(vx::py::round_int(to_int(j), static_cast<int>(precision)));
    return Value::owned(vx::py::round_half_even(j.get<double>(), static_cast<int>(precision)));
  }
  // Scales, cuts to a whole number and scales back. 42.55 with precision 1 and "floor" goes to
  // 425.5, 425 and 42.5; 1234 with precision -2 goes to 12.34, 12 and 1200.
  double scale = std::pow(10.0, static_cast<double>(precision));
  double x = to_double(j) * scale;
  // math.ceil/floor give an int, which has no negative zero: ceil(-0.4) is 0, then 0 / 1 is 0.0.
  double whole = (method == "ceil" ? std::ceil(x) : std::floor(x)) + 0.0;
  return Value::owned(whole / scale);
}

// int(text, base) for bases other than 10: white space, sign, optional 0x/0o/0b prefix,
// digits with single underscores between them.
std::optional<std::int64_t> parse_int_base(std::string_view s, int base) {
  // An empty optional means that the text is no number in this base; a bad base and an overflow
  // are reported by exceptions instead.
  std::string t = py_strip(s, nullptr, true, true);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (base == 0) {
    // The prefix decides; without one the text is decimal and may not start with 0 ("0" and
    // "00" aside), as int(text, 0) reads it.
    char p = i + 1 < t.size() && t[i] == '0' ? static_cast<char>(t[i + 1] | 0x20) : '\0';
    // Setting bit 0x20 lower-cases a letter, so "0X1f" and "0x1f" are read alike.
    base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
    if (base == 10) {
      std::size_t k = i;
      while (k < t.size() && (t[k] == '0' || t[k] == '_')) ++k;
      // Skips leading zeros and underscores; if something follows them the text is refused. "012"
      // stops at the "1" and gives nullopt, while "00" runs to the end and is accepted as 0.
      if (k > i && k < t.size()) return std::nullopt;
    }
  }
  // Base 0 has been replaced by a real one at this point, so this rejects just what the caller
  // passed. f_int catches the ValueError and goes on to try the text as a float.
  if (base < 2 || base > 36) throw vx::py::ValueError("int() base must be >= 2 and <= 36, or 0");
  if (i + 1 < t.size() && t[i] == '0') {
    char p = static_cast<char>(t[i + 1] | 0x20);
    // A prefix is skipped only where it fits the base, because its letter can be a digit
    // elsewhere: "0b1" in base 16 is the digits 0, 11, 1, which make 177.
    if ((p == 'x' && base == 16) || (p == 'o' && base == 8) || (p == 'b' && base == 2)) {
      i += 2;
      // One underscore may stand between prefix and digits, as in "0x_ff". The digit loop would
      // refuse it, since no digit comes before it there.
      if (i < t.size() && t[i] == '_') ++i;
    }
  }
  // Catches empty text, a lone sign and a bare prefix such as "0x".
  if (i >= t.size()) return std::nullopt;
  std::int64_t value = 0;
  bool prev_digit = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    // An underscore is accepted just between two characters, after a digit and not before another
    // underscore. In "1_", "_1" and "1__0" it falls through to the digit lookup, gets 99 and is
    // refused.
    if (c == '_' && prev_digit && i + 1 < t.size() && t[i + 1] != '_') {
      prev_digit = false;
      continue;
    }
    // Letters of either case count from 10, so "z" is 35, the highest digit of base 36. The value
    // 99 lies above every permitted base, so other characters fail the next test.
    int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10 : 99;
    if (d >= base) return std::nullopt;
    // value * base + d is checked at both steps, as signed overflow is undefined in C++. "1F" in
    // base 16 goes 1, then 1 * 16 + 15 = 31.
    if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, d, &value))
      throw vx::py::OverflowError("int too large");
    prev_digit = true;
  }
  if (!prev_digit) return std::nullopt;
  // The sign is applied last; value is never negative before this, so negating it cannot overflow.
  return neg ? -value : value;
}

Value f_int(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "int", {"default", "base"});
  // Moves the default out of the arguments, so it may run once per call; each path that uses it
  // returns at once.
  auto dflt = [&]() { return p[0] ? std::move(*p[0]) : Value::owned(0); };
  // The default stands in for values that do not convert, not for undefined ones, which go to
  // fail_undefined.
  if (v.is_undefined()) fail_undefined(v);
  if (!v.is_json()) return dflt();
  const Json& j = v.json();
  if (j.is_string()) {
    std::int64_t base = integer(p[1], 10, "base");
    const auto& s = j.get_ref<const std::string&>();
    try {
      if (base == 10) return Value::owned(vx::py::parse_int(s));
      // nullopt does not return the default yet: as with a ValueError, control goes on to the
      // float attempt below. "zz" in base 16 fails here, fails as a float too, and then gives the
      // default.
      if (auto n = parse_int_base(s, static_cast<int>(base))) return Value::owned(*n);
    } catch (const vx::py::ValueError&) {
    }
    try {
      return Value::owned(vx::py::trunc_to_int(vx::py::parse_float(s)));  // "42.23"|int gives 42
    } catch (const vx::py::ValueError&) {
      return dflt();
    }
  }
  if (is_integer(j)) return Value::owned(to_int(j));
  if (j.is_number_float()) {
    try {
      // Truncates toward zero as Python's int() does, so -3.7 gives -3. A float that trunc_to_int
      // refuses with a ValueError gives the default.
      return Value::owned(vx::py::trunc_to_int(j.get<double>()));
    } catch (const vx::py::ValueError&) {
      return dflt();
    }
  }
  return dflt();
}

Value f_float(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "float", {"default"});
  auto dflt = [&]() { return p[0] ? std::move(*p[0]) : Value::owned(0.0); };
  // As in int, undefined does not fall back to the default, while None, lists and text that is no
  // number do.
  if (v.is_undefined()) fail_undefined(v);
  if (!v.is_json()) return dflt();
  const Json& j = v.json();
  if (j.is_string()) {
    try {
      return Value::owned(vx::py::parse_float(j.get_ref<const std::string&>()));
    } catch (const vx::py::ValueError&) {
      return dflt();
    }
  }
  if (is_number(j)) return Value::owned(to_double(j));
  return dflt();
}

Value f_string(Renderer&, Value&& v, Args& a) {
  bind(a, "string", {});
  if (v.is_string()) return std::move(v);
  // Strings were returned as they are above, mark included; this turns the other values into text.
  return Value::owned(to_str(v), v.safe());
}

Value f_replace(Renderer& r, Value&& v, Args& a) {
  Params p = bind(a, "replace", {"old", "new", "count"});
  if (!p[0] || !p[1]) throw vx::py::TypeError("replace() missing required argument");
  // -1 stands for no limit, as in Python's str.replace.
  std::int64_t count = integer(p[2], -1, "count");
  // With autoescape off the marks play no part and the result is plain.
  if (!r.autoescape()) return Value::owned(py_replace(to_str(v), to_str(*p[0]), to_str(*p[1]), count));
  // Markup semantics: a safe text escapes the plain arguments; a safe argument escapes the text.
  bool safe = v.safe() || p[0]->safe() || p[1]->safe();
  if (!safe) return Value::owned(py_replace(to_str(v), to_str(*p[0]), to_str(*p[1]), count));
  // Escaping text and arguments alike keeps them matching: "<" in a plain text is still found, as
  // "&lt;" in both. A safe "<b>x</b>" with "x" replaced by a plain "<i>" gives "<b>&lt;i&gt;</b>".
  auto markup = [](const Value& x) { return x.safe() ? to_str(x) : escape_html(to_str(x)); };
  return Value::owned(py_replace(markup(v), markup(*p[0]), markup(*p[1]), count), true);
}

Value f_truncate(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "truncate", {"length", "killwords", "end", "leeway"});
  std::int64_t length = integer(p[0], 255, "length");
  bool killwords = flag(p[1], false);
  std::string end = text(p[2], "...");
  std::int64_t leeway = integer(p[3], 5, "leeway");
  auto end_len = static_cast<std::int64_t>(vx::text::utf8_length(end));
  // Guarantees that length - end_len below is not negative; otherwise the cast to size_t would
  // turn it into a huge length.
  if (length < end_len) throw RenderFault("expected length >= " + std::to_string(end_len) + ", got " + std::to_string(length));
  if (leeway < 0) throw RenderFault("expected leeway >= 0, got " + std::to_string(leeway));
  // Jinja measures the value itself: undefined and short lists come back as they are, numbers
  // have no length, and a longer list or dict is no text to cut.
  if (v.is_undefined()) return std::move(v);
  if (!v.is_string()) {
    if (!v.is_json() || !v.json().is_structured())
      throw vx::py::TypeError(std::string("object of type '") + type_name(v) + "' has no len()");
    if (static_cast<std::int64_t>(v.json().size()) <= length + leeway) return std::move(v);
    if (v.json().is_object()) throw vx::py::TypeError("unhashable type: 'slice'");
    throw vx::py::TypeError(killwords ? "can only concatenate list (not \"str\") to list"
                                      : "'list' object has no attribute 'rsplit'");
  }
  std::string s = to_str(v);
  auto n = static_cast<std::int64_t>(vx::text::utf8_length(s));
  // Text that runs over by no more than leeway is left whole. With length 11 and leeway 5, 15
  // characters pass unchanged, as 15 <= 16.
  if (n <= length + leeway) return Value::owned(std::move(s), v.safe());
  // The end text counts toward length. "foo bar baz qux" with length 9 and leeway 0 keeps 9 - 3 =
  // 6 characters, "foo ba".
  std::string head(vx::text::utf8_truncate(s, static_cast<std::size_t>(length - end_len)));
  if (!killwords) {
    // Drops the word that may have been cut, back to the last space: "foo ba" becomes "foo" and
    // the result is "foo...". With killwords, or without a space in the head, the cut stays where
    // it was.
    std::size_t space = head.rfind(' ');
    if (space != std::string::npos) head.resize(space);
  }
  // Markup + text escapes the text, and text + Markup escapes the head: the end text is
  // escaped under a safe value unless it is safe itself.
  const bool end_safe = p[2] && p[2]->safe();
  if (v.safe() == end_safe) return Value::owned(head + end, v.safe());
  if (v.safe()) return Value::owned(head + escape_html(end), true);
  return Value::owned(escape_html(head) + end, true);
}

Value f_first(Renderer& r, Value&& v, Args& a) {
  bind(a, "first", {});
  // Arrays are answered directly, without building a list of all their items; e is a reference
  // into v, which therefore has to stay intact until element() has run.
  if (v.is_json() && v.json().is_array()) {
    if (v.json().empty()) return Value::undefined("No first item, sequence was empty.");
    const Json& e = v.json().front();
    return std::move(v).element(e);
  }
  std::vector<Value> items = r.to_list(std::move(v));
  if (items.empty()) return Value::undefined("No first item, sequence was empty.");
  return std::move(items.front());
}

Value f_last(Renderer& r, Value&& v, Args& a) {
  bind(a, "last", {});
  // Same scheme as first, taken from the other end; anything that is not an array has to be
  // expanded into a list before its last item is known.
  if (v.is_json() && v.json().is_array()) {
    if (v.json().empty()) return Value::undefined("No last item, sequence was empty.");
    const Json& e = v.json().back();
    return std::move(v).element(e);
  }
  std::vector<Value> items = r.to_list(std::move(v));
  if (items.empty()) return Value::undefined("No last item, sequence was empty.");
  return std::move(items.back());
}

// Indexes of items ordered by keys, stable; reverse keeps equal items in their order too.
std::vector<std::size_t> sorted_order(const std::vector<Json>& keys, bool reverse) {
  std::vector<std::size_t> idx(keys.size());
  std::iota(idx.begin(), idx.end(), 0);
  if (reverse) {
    // Swapping the operands, rather than reversing a sorted result, keeps equal items in their
    // first order. Keys 2, 1, 2 give the order 1, 0, 2 ascending and 0, 2, 1 in reverse.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t x, std::size_t y) { return less(keys[y], keys[x]); });
  } else {
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t x, std::size_t y) { return less(keys[x], keys[y]); });
  }
  return idx;
}

Value f_sort(Renderer& r, Value&& v, Args& a) {
  Params p = bind(a, "sort", {"reverse", "case_sensitive", "attribute"});
  bool reverse = flag(p[0], false), cs = flag(p[1], false);
  std::vector<Value> items = r.to_list(std::move(v));
  std::vector<std::string> paths;
  if (!is_none(p[2])) {
    std::string attrs = to_str(*p[2]);
    // Splits at commas without trimming: "age,name.last" gives the paths "age" and "name.last",
    // compared in that order, so the second decides where the first is equal.
    for (std::size_t b = 0;;) {
      std::size_t c = attrs.find(',', b);
      paths.push_back(attrs.substr(b, c == std::string::npos ? std::string::npos : c - b));
      if (c == std::string::npos) break;
      b = c + 1;
    }
  }
  std::vector<Json> keys;
  keys.reserve(items.size());
  for (const auto& item : items) {
    // Keys are lists, as Jinja's attribute getter gives: equal keys compare by ==, so items whose
    // keys are both None (or both missing) sort without an ordering error.
    Json tuple = Json::array();
    if (paths.empty()) {
      tuple.push_back(sort_key(item, cs));
    } else {
      for (const auto& path : paths) tuple.push_back(sort_key(r.attribute_path(item, path), cs));
    }
    keys.push_back(std::move(tuple));
  }
  ContainerBuilder out = ContainerBuilder::list();
  // Keys are separate copies and each index occurs once, so an item can be moved out while the
  // rest still wait for their turn.
  for (std::size_t i : sorted_order(keys, reverse)) out.push(std::move(items[i]));
  return std::move(out).finish();
}

Value f_list(Renderer& r, Value&& v, Args& a) {
  bind(a, "list", {});
  // An array is already a list and is returned as it is; other values are expanded by to_list.
  if (v.is_json() && v.json().is_array()) return std::move(v);
  return owned_list(r.to_list(std::move(v)));
}

// select / reject / selectattr / rejectattr: args are [attribute,] [test name, test args...].
Value select_or_reject(Renderer& r, Value&& v, Args& a, bool attr, bool keep) {
  // Jinja walks the value only when it is true: None (or any false value) selects nothing.
  std::vector<Value> items = truthy(v) ? r.to_list(std::move(v)) : std::vector<Value>();
  // next walks over the positional arguments: past the attribute name if there is one, then past
  // the test name; what remains is passed to the test. In selectattr("age", "gt", 18) the test
  // "gt" gets 18.
  std::size_t next = 0;
  std::string attribute;
  if (attr) {
    if (a.pos.empty()) throw RenderFault("missing parameter for attribute name");
    attribute = to_str(a.pos[0]);
    next = 1;
  }
  std::string test;
  if (a.pos.size() > next) test = to_str(a.pos[next++]);
  Args test_args;
  for (std::size_t i = next; i < a.pos.size(); ++i) test_args.pos.push_back(a.pos[i]);
  for (std::size_t i = 0; i < a.kw.size(); ++i) test_args.kw.push_back(a.kw[i]);
  ContainerBuilder out = ContainerBuilder::list();
  for (auto& item : items) {
    Value subject = attr ? r.attribute_path(item, attribute) : item;
    bool ok;
    // Without a test name the subject's own truth decides, so select() with no arguments drops
    // false values.
    if (test.empty()) {
      ok = truthy(subject);
    } else {
      // A fresh copy for each item, so that whatever a test does to its arguments cannot reach the
      // next item.
      Args copy = test_args;
      ok = r.call_test(test, subject, copy);
    }
    // The item itself goes to the result, even when an attribute of it was tested.
    if (ok == keep) out.push(std::move(item));
  }
  return std::move(out).finish();
}

// The two flags are attr, which tests an attribute instead of the item, and keep, the test result
// for which an item stays.
Value f_select(Renderer& r, Value&& v, Args& a) { return select_or_reject(r, std::move(v), a, false, true); }
Value f_reject(Renderer& r, Value&& v, Args& a) { return select_or_reject(r, std::move(v), a, false, false); }
Value f_selectattr(Renderer& r, Value&& v, Args& a) { return select_or_reject(r, std::move(v), a, true, true); }
Value f_rejectattr(Renderer& r, Value&& v, Args& a) { return select_or_reject(r, std::move(v), a, true, false); }

Value f_map(Renderer& r, Value&& v, Args& a) {
  std::vector<Value> items = truthy(v) ? r.to_list(std::move(v)) : std::vector<Value>();
  const Value* attribute = nullptr;
  const Value* dflt = nullptr;
  for (std::size_t i = 0; i < a.kw.size(); ++i) {
    if (a.kw[i].first == "attribute") attribute = &a.kw[i].second;
    if (a.kw[i].first == "default") dflt = &a.kw[i].second;
  }
  ContainerBuilder out = ContainerBuilder::list();
  if (attribute) {
    std::string path = to_str(*attribute);
    for (const auto& item : items) {
      Value x = r.attribute_path(item, path);
      // The default replaces undefined results alone; an attribute that exists and is None stays
      // None.
      if (x.is_undefined() && dflt) x = *dflt;
      out.push(std::move(x));
    }
    return std::move(out).finish();
  }
  if (a.pos.empty()) throw RenderFault("map requires a filter argument");
  std::string name = to_str(a.pos[0]);
  for (auto& item : items) {
    // Arguments are rebuilt for each item, because filters may move values out of them: default
    // does so, and would find its argument emptied on the second item.
    Args fa;
    for (std::size_t i = 1; i < a.pos.size(); ++i) fa.pos.push_back(a.pos[i]);
    for (std::size_t i = 0; i < a.kw.size(); ++i) fa.kw.push_back(a.kw[i]);
    out.push(r.call_filter(name, std::move(item), fa));
  }
  return std::move(out).finish();
}

Value f_sum(Renderer& r, Value&& v, Args& a) {
  Params p = bind(a, "sum", {"attribute", "start"});
  if (p[1] && !p[1]->is_json()) fail_undefined(*p[1]);
  // An empty sequence gives start, or 0 without one. The sum runs on bare JSON, so marks are
  // dropped and the result is plain.
  Json total = p[1] ? p[1]->json() : Json(0);
  for (const auto& item : r.to_list(std::move(v))) {
    Value x = keyed(r, item, p[0]);
    if (!x.is_json()) fail_undefined(x);
    total = arith(BinOp::Add, total, x.json());
  }
  return Value::owned(std::move(total));
}

Value min_or_max(Renderer& r, Value&& v, Args& a, bool max) {
  Params p = bind(a, max ? "max" : "min", {"case_sensitive", "attribute"});
  bool cs = flag(p[0], false);
  std::vector<Value> items = r.to_list(std::move(v));
  if (items.empty()) return Value::undefined("No aggregated item, sequence was empty.");
  std::size_t best = 0;
  Json best_key = sort_key(keyed(r, items[0], p[1]), cs);
  for (std::size_t i = 1; i < items.size(); ++i) {
    Json k = sort_key(keyed(r, items[i], p[1]), cs);
    // The strict comparison keeps the first of equal items for both min and max: the max of "b"
    // and "B", case ignored, is "b". What is returned is the item, not its lower-cased or
    // attribute key.
    if (max ? less(best_key, k) : less(k, best_key)) {
      best = i;
      best_key = std::move(k);
    }
  }
  return std::move(items[best]);
}

Value f_min(Renderer& r, Value&& v, Args& a) { return min_or_max(r, std::move(v), a, false); }
Value f_max(Renderer& r, Value&& v, Args& a) { return min_or_max(r, std::move(v), a, true); }

Value f_abs(Renderer&, Value&& v, Args& a) {
  bind(a, "abs", {});
  if (!v.is_json() || !is_number(v.json()))
    throw vx::py::TypeError(std::string("bad operand type for abs(): '") + type_name(v) + "'");
  const Json& j = v.json();
  if (is_integer(j)) {
    std::int64_t x = to_int(j);
    // The lowest 64-bit integer has no positive counterpart, so -x would overflow.
    if (x == std::numeric_limits<std::int64_t>::min()) throw vx::py::OverflowError("integer result too large");
    return Value::owned(x < 0 ? -x : x);
  }
  return Value::owned(std::fabs(j.get<double>()));
}

// The text under which Python's set would find a hashable value: numbers equal in value (1, 1.0,
// True) share one; lists and dicts are unhashable, as in Python.
void hash_key(std::string& out, const Json& k) {
  // Appends to out. The leading letter keeps types apart: the text "1" becomes "s1" and the number
  // 1 becomes "i1".
  if (k.is_string()) {
    out += 's';
    out += k.get_ref<const std::string&>();
  } else if (k.is_null()) {
    out += 'n';
  } else if (is_integer(k)) {
    out += 'i';
    // Unsigned values are written from their own type, since the largest ones do not fit in int64.
    out += k.is_number_unsigned() ? std::to_string(k.get<std::uint64_t>()) : std::to_string(to_int(k));
  } else if (k.is_number_float()) {
    double x = k.get<double>();
    // Whole floats are written like integers, so 1.0 gives "i1" as 1 does. The bound lies just
    // below 2^63, about 9.223e18, which keeps the cast to int64 defined.
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18) {
      out += 'i';
      out += std::to_string(static_cast<std::int64_t>(x));
    } else if (std::isnan(x)) {
      out += "nan";  // Python's NaNs are all distinct; a template's NaN is one value
    } else {
      out += 'f';
      out += vx::py::float_str(x);
    }
  } else {
    throw vx::py::TypeError(std::string("unhashable type: '") + type_name(k) + "'");
  }
}

Value f_unique(Renderer& r, Value&& v, Args& a) {
  Params p = bind(a, "unique", {"case_sensitive", "attribute"});
  bool cs = flag(p[0], false);
  std::unordered_set<std::string> seen;
  ContainerBuilder out = ContainerBuilder::list();
  std::string key;
  for (auto& item : r.to_list(std::move(v))) {
    // hash_key appends, so the reused buffer must be emptied first or keys would run together.
    key.clear();
    hash_key(key, sort_key(keyed(r, item, p[1]), cs));
    // insert reports false for a key seen before, so the first of several equal items is kept,
    // with its own spelling: "a", "A", "b" gives "a", "b" when case is ignored.
    if (!seen.insert(key).second) continue;
    out.push(std::move(item));
  }
  return std::move(out).finish();
}

Value f_format(Renderer&, Value&& v, Args& a) {
  if (!a.pos.empty() && !a.kw.empty()) throw RenderFault("can't handle positional and keyword arguments at the same time");
  // Keyword arguments form a dict for "%(name)s" and positional ones a list for "%s", and a format
  // string reads from one or the other, hence the refusal to mix them.
  ContainerBuilder args = a.kw.empty() ? ContainerBuilder::list() : ContainerBuilder::dict();
  if (!a.kw.empty()) {
    for (std::size_t i = 0; i < a.kw.size(); ++i) args.set(std::string(a.kw[i].first), std::move(a.kw[i].second));
  } else {
    for (std::size_t i = 0; i < a.pos.size(); ++i) args.push(std::move(a.pos[i]));
  }
  return Value::owned(percent_format(to_str(v), std::move(args).finish(), v.safe()), v.safe());
}

Value f_striptags(Renderer&, Value&& v, Args& a) {
  bind(a, "striptags", {});
  // The result is plain even for safe input, because decoding entities can bring back markup:
  // "&lt;b&gt;" becomes "<b>" and still has to be escaped on output.
  return Value::owned(strip_tags(to_str(v)));
}

Value f_urlencode(Renderer&, Value&& v, Args& a) {
  bind(a, "urlencode", {});
  if (v.is_undefined()) return Value::owned("");
  if (v.is_json() && (v.json().is_object() || v.json().is_array())) {
    std::string out;
    // Each side with its marks: an undefined one, or one inside, reads as Python reads it.
    auto pair = [&](const Json& k, const Json& x) {
      // A written pair contains at least "=", so out is empty before the first pair alone. {"a b":
      // 1, "c": "x/y"} gives "a+b=1&c=x%2Fy".
      if (!out.empty()) out += '&';
      out += url_quote(to_str(v.element(k)), true);
      out += '=';
      out += url_quote(to_str(v.element(x)), true);
    };
    const Json& j = v.json();
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) pair(decode_key(it.key()), *it);
    } else {
      // Each item unpacks into a pair as Python unpacks one: a list of two, a text of two
      // characters, a dict of two keys.
      for (const auto& e : j) {
        if (e.is_array() && e.size() == 2) {
          pair(e[0], e[1]);
        } else if (e.is_string() && vx::text::utf8_length(e.get_ref<const std::string&>()) == 2) {
          const std::string& t = e.get_ref<const std::string&>();
          // The cut is the byte offset of the second character, so "éa" is split after two bytes,
          // not one.
          const std::size_t cut = vx::text::utf8_byte_offset(t, 1);
          pair(Json(t.substr(0, cut)), Json(t.substr(cut)));
        } else if (e.is_object() && e.size() == 2) {
          pair(decode_key(e.begin().key()), decode_key(std::next(e.begin()).key()));
        } else {
          throw RenderFault("urlencode expects pairs");
        }
      }
    }
    return Value::owned(std::move(out));
  }
  // A single value is quoted as a path: "/" is kept and a space becomes "%20", unlike in the query
  // form above.
  return Value::owned(url_quote(to_str(v), false));
}

Value f_dictsort(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "dictsort", {"case_sensitive", "by", "reverse"});
  if (v.is_undefined()) fail_undefined(v);
  if (!v.is_json() || !v.json().is_object())
    throw vx::py::TypeError(std::string("'") + type_name(v) + "' object has no attribute 'items'");
  bool cs = flag(p[0], false), reverse = flag(p[2], false);
  std::string by = text(p[1], "key");
  if (by != "key" && by != "value") throw RenderFault("You can only sort by either \"key\" or \"value\"");
  const Json& j = v.json();
  std::vector<Json> keys;
  // The iterators point into v's JSON, so v must be neither changed nor moved from until the pairs
  // have been built.
  std::vector<Json::const_iterator> entries;
  for (auto it = j.begin(); it != j.end(); ++it) {
    Json k = by == "key" ? decode_key(it.key()) : *it;
    // Just the sort key is lower-cased; the pairs in the result are built from the entries and
    // keep their spelling.
    if (!cs && k.is_string()) k = vx::py::lower(k.get_ref<const std::string&>());
    keys.push_back(std::move(k));
    entries.push_back(it);
  }
  ContainerBuilder out = ContainerBuilder::list();
  for (std::size_t i : sorted_order(keys, reverse)) out.push(dict_pair(v, entries[i]));
  return std::move(out).finish();
}

Value f_items(Renderer&, Value&& v, Args& a) {
  bind(a, "items", {});
  // Undefined gives an empty list, so a loop over it runs zero times; dictsort in contrast refuses
  // it.
  if (v.is_undefined()) return Value::owned(Json::array());
  if (!v.is_json() || !v.json().is_object()) throw vx::py::TypeError("Can only get item pairs from a mapping.");
  ContainerBuilder out = ContainerBuilder::list();
  for (auto it = v.json().begin(); it != v.json().end(); ++it) out.push(dict_pair(v, it));
  return std::move(out).finish();
}

Value f_reverse(Renderer& r, Value&& v, Args& a) {
  bind(a, "reverse", {});
  if (v.is_string()) {
    // Works on a copy because v.safe() is still read below. Reversing by character rather than by
    // byte keeps multi-byte characters whole.
    std::vector<Value> chars = r.to_list(Value(v));
    std::string out;
    for (std::size_t i = chars.size(); i-- > 0;) out += chars[i].str();
    return Value::owned(std::move(out), v.safe());
  }
  std::vector<Value> items = r.to_list(std::move(v));
  std::reverse(items.begin(), items.end());
  return owned_list(std::move(items));
}

Value f_filesizeformat(Renderer&, Value&& v, Args& a) {
  Params p = bind(a, "filesizeformat", {"binary"});
  bool binary = flag(p[0], false);
  double bytes;
  if (v.is_string()) {
    // Text must parse as a number; a ValueError from it is not caught here and goes on to the
    // caller.
    bytes = vx::py::parse_float(v.str());
  } else if (v.is_json() && is_number(v.json())) {
    bytes = to_double(v.json());
  } else {
    throw vx::py::TypeError(std::string("float() argument must be a string or a real number, not '") + type_name(v) + "'");
  }
  double base = binary ? 1024 : 1000;
  static const char* const dec[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  static const char* const bin[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  if (bytes == 1) return Value::owned("1 Byte");
  // Counts below the base are cut to whole bytes: 999.9 shows as "999 Bytes". Negative counts end
  // here too.
  if (bytes < base) return Value::owned(std::to_string(vx::py::trunc_to_int(bytes)) + " Bytes");
  std::string out;
  for (int i = 0; i < 8; ++i) {
    double unit = std::pow(base, i + 2);
    // Unit i covers values below base^(i+2). For 1500000 in base 1000, i = 0 fails since the limit
    // is 1000000, and i = 1 gives 1000 * 1500000 / 1e9, shown as "1.5 MB". The last unit takes
    // whatever is left, so a result is always written.
    if (bytes < unit || i == 7) {
      // "%.1f" of up to 1e308 bytes: sized from the value, not a fixed buffer.
      double shown = base * bytes / unit;
      int n = std::snprintf(nullptr, 0, "%.1f %s", shown, binary ? bin[i] : dec[i]);
      // The extra byte is for the terminating zero that snprintf writes; the second resize takes
      // it off again.
      out.resize(static_cast<std::size_t>(n) + 1);
      std::snprintf(out.data(), out.size(), "%.1f %s", shown, binary ? bin[i] : dec[i]);
      out.resize(static_cast<std::size_t>(n));
      break;
    }
  }
  return Value::owned(std::move(out));
}

}  // namespace

FilterFn find_filter(std::string_view name) {
  // Built at the first call and only read afterwards. The keys are views of string literals, which
  // live as long as the program, and some filters stand under two names, such as "d" and
  // "default".
  static const std::unordered_map<std::string_view, FilterFn> table = {
      {"e", f_escape},          {"escape", f_escape},
      {"forceescape", f_forceescape},
      {"safe", f_safe},         {"tojson", f_tojson},
      {"default", f_default},   {"d", f_default},
      {"length", f_length},     {"count", f_length},
      {"join", f_join},         {"lower", f_lower},
      {"upper", f_upper},       {"title", f_title},
      {"capitalize", f_capitalize},
      {"trim", f_trim},         {"round", f_round},
      {"int", f_int},           {"float", f_float},
      {"string", f_string},     {"replace", f_replace},
      {"truncate", f_truncate}, {"first", f_first},
      {"last", f_last},         {"sort", f_sort},
      {"list", f_list},         {"select", f_select},
      {"reject", f_reject},     {"selectattr", f_selectattr},
      {"rejectattr", f_rejectattr},
      {"map", f_map},           {"sum", f_sum},
      {"min", f_min},           {"max", f_max},
      {"abs", f_abs},           {"unique", f_unique},
      {"format", f_format},     {"striptags", f_striptags},
      {"urlencode", f_urlencode},
      {"dictsort", f_dictsort}, {"items", f_items},
      {"reverse", f_reverse},   {"filesizeformat", f_filesizeformat},
  };
  auto it = table.find(name);
  // An unknown name gives a null pointer rather than an exception, so the result has to be tested
  // before it is called.
  return it == table.end() ? nullptr : it->second;
}

}  // namespace vx::templates::detail
