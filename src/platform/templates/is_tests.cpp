// The built-in tests of "x is name(args)", as Jinja defines them.
#include "platform/py/errors.h"
#include "platform/py/unicode.h"
#include "platform/templates/dict_keys.h"
#include "platform/templates/ops.h"
#include "platform/templates/parser.h"
#include "platform/templates/render.h"

#include <unordered_map>

namespace vx::templates::detail {

namespace {

// Answers the tests that a template may apply to a value. find_test turns a name or an alias into
// a function, and check_test_args compares the number of arguments given with what arity lists for
// that name. The test functions share one signature, so that they fit in one table, and those that
// need an operand fetch it through arg. Type tests return false for a value of the wrong kind,
// while arithmetic and ordering go through mod2 and ordered, which raise for undefined values.
const Value& arg(Args& a, const char* test) {
  if (a.pos.empty()) throw vx::py::TypeError(std::string("test '") + test + "' needs an argument");
  return a.pos[0];
}

// Tests take a fixed number of arguments after the value, as Jinja's test functions do.
int arity(std::string_view name) {
  // A name that isn't listed, an unknown one included, has arity 0. A new test with an argument,
  // and any alias of it, must be entered both here and in the table of find_test, or
  // check_test_args will reject its argument.
  static const std::unordered_map<std::string_view, int> one = {
      {"divisibleby", 1}, {"eq", 1}, {"equalto", 1}, {"==", 1}, {"ne", 1}, {"!=", 1}, {"lt", 1},
      {"lessthan", 1}, {"<", 1}, {"le", 1}, {"<=", 1}, {"gt", 1}, {"greaterthan", 1}, {">", 1},
      {"ge", 1}, {">=", 1}, {"in", 1}, {"sameas", 1}};
  auto it = one.find(name);
  return it == one.end() ? 0 : it->second;
}

bool t_defined(Renderer&, const Value& v, Args&) { return !v.is_undefined(); }
bool t_undefined(Renderer&, const Value& v, Args&) { return v.is_undefined(); }
// Here and in the tests below, is_json() is checked first, so json() is read only from a value
// that holds JSON.
bool t_none(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_null(); }
bool t_number(Renderer&, const Value& v, Args&) { return v.is_json() && is_number(v.json()); }
// JSON booleans have a type of their own, so true is not an integer here.
bool t_integer(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_number_integer(); }
bool t_float(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_number_float(); }
bool t_boolean(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_boolean(); }
// Looks for the boolean itself, not for truthiness: 1 or a non-empty text is not "true".
bool t_true(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_boolean() && v.json().get<bool>(); }
bool t_false(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_boolean() && !v.json().get<bool>(); }
bool t_string(Renderer&, const Value& v, Args&) { return v.is_string(); }
bool t_mapping(Renderer&, const Value& v, Args&) { return v.is_json() && v.json().is_object(); }
// Jinja: anything with a length and items (strings, lists, dicts); undefined counts too.
bool t_sequence(Renderer&, const Value& v, Args&) {
  return v.is_undefined() || (v.is_json() && (v.json().is_structured() || v.json().is_string()));
}
bool t_iterable(Renderer& r, const Value& v, Args& a) { return t_sequence(r, v, a); }
// Jinja's Undefined can be called (it raises then), so it counts as callable.
bool t_callable(Renderer&, const Value& v, Args&) {
  return v.kind() == Kind::Function || v.kind() == Kind::Lookup || v.kind() == Kind::Macro || v.kind() == Kind::Super || v.kind() == Kind::Builtin ||
         v.is_undefined();
}
// Reads the same mark that makes format_one leave a text unescaped.
bool t_escaped(Renderer&, const Value& v, Args&) { return v.safe(); }

// The remainder shared by even, odd and divisibleby. An undefined value goes to fail_undefined,
// and functions or macros raise a TypeError, so these tests don't just answer false for them.
Json mod2(const Value& v, const Json& by) {
  if (v.is_undefined()) fail_undefined(v);
  if (!v.is_json()) throw vx::py::TypeError(std::string("unsupported operand type(s) for %: '") + type_name(v) + "'");
  // A text % a number formats the text, as Python's % does (and fails as it does): a text, never
  // 0 or 1.
  if (v.json().is_string()) return Json(percent_format(v.json().get_ref<const std::string&>(), Value::owned(by), false));
  return arith(BinOp::Mod, v.json(), by);
}
// A remainder other than 0 or 1 makes a value neither even nor odd, which is why t_odd compares
// with 1 and does not negate t_even.
bool t_even(Renderer&, const Value& v, Args&) { return equal(mod2(v, 2), Json(0)); }
bool t_odd(Renderer&, const Value& v, Args&) { return equal(mod2(v, 2), Json(1)); }
bool t_divisibleby(Renderer&, const Value& v, Args& a) {
  const Value& n = arg(a, "divisibleby");
  if (!n.is_json()) fail_undefined(n);
  return equal(mod2(v, n.json()), Json(0));
}

// The value is turned to text first, so lower and upper accept values that aren't strings.
bool t_lower(Renderer&, const Value& v, Args&) { return vx::py::islower(to_str(v)); }
bool t_upper(Renderer&, const Value& v, Args&) { return vx::py::isupper(to_str(v)); }

// Both sides go straight to equal, without the check for undefined values that ordered makes.
bool t_eq(Renderer&, const Value& v, Args& a) { return equal(v, arg(a, "eq")); }
bool t_ne(Renderer&, const Value& v, Args& a) { return !equal(v, arg(a, "ne")); }

// Undefined operands are reported before the kinds are compared, the tested value first, so the
// error concerns the missing value and not an unsupported comparison.
bool ordered(CmpOp op, const Value& v, const Value& other) {
  if (v.is_undefined()) fail_undefined(v);
  if (other.is_undefined()) fail_undefined(other);
  if (!v.is_json() || !other.is_json()) throw vx::py::TypeError("comparison not supported");
  return order(op, v.json(), other.json());
}
// The aliases share this function, so a missing operand of "lessthan" or "<" is reported under the
// name "lt". The same holds for the three tests below.
bool t_lt(Renderer&, const Value& v, Args& a) { return ordered(CmpOp::Lt, v, arg(a, "lt")); }
bool t_le(Renderer&, const Value& v, Args& a) { return ordered(CmpOp::Le, v, arg(a, "le")); }
bool t_gt(Renderer&, const Value& v, Args& a) { return ordered(CmpOp::Gt, v, arg(a, "gt")); }
bool t_ge(Renderer&, const Value& v, Args& a) { return ordered(CmpOp::Ge, v, arg(a, "ge")); }

bool t_in(Renderer&, const Value& v, Args& a) {
  const Value& seq = arg(a, "in");
  // An undefined container behaves like an empty one: nothing is in it, and no error is raised.
  if (seq.is_undefined()) return false;
  if (!seq.is_json()) throw vx::py::TypeError("argument is not iterable");
  const Json& c = seq.json();
  if (c.is_string()) {
    // As the `in` operator: only a str can be looked for in a str.
    if (!v.is_string())
      throw vx::py::TypeError(std::string("'in <string>' requires string as left operand, not ") + type_name(v));
    // This is a substring search, so an empty text is found in any text.
    return c.get_ref<const std::string&>().find(v.str()) != std::string::npos;
  }
  // A mapping is searched by its keys, not by its values.
  if (c.is_object()) return v.is_json() && find_key(c, v.json()) != nullptr;
  if (c.is_array() && v.is_json()) {
    for (const auto& e : c)
      if (equal(e, v.json())) return true;
    return false;
  }
  // The container is a list but the value isn't JSON, so the answer is false without looking at
  // the elements. Numbers, booleans and null as containers go on to the error below.
  if (c.is_array()) return false;
  throw vx::py::TypeError(std::string("argument of type '") + type_name(c) + "' is not iterable");
}

}  // namespace

void check_test_args(std::string_view name, const Args& a) {
  const int want = arity(name);
  const auto given = static_cast<int>(a.pos.size() + a.kw.size());
  if (given == want) return;
  const std::string fn = "test '" + std::string(name) + "'";
  // The wording can be singular because arity is 0 or 1, so at most one argument can be missing.
  if (given < want) throw vx::py::TypeError(fn + " is missing its argument");
  // The counts include the tested value, as Python counts it. For "x is odd(3)", want is 0 and
  // given is 1, so the message says "takes 1 positional argument but 2 were given".
  throw vx::py::TypeError(fn + " takes " + std::to_string(want + 1) + " positional argument" + (want ? "s" : "") +
                          " but " + std::to_string(given + 1) + " were given");
}

// Returns null for an unknown name, so the caller must check before calling the result.
TestFn find_test(std::string_view name) {
  // Built on the first call and kept. The keys are views of string literals, which live as long as
  // the program, so a key made from a temporary string must not be added.
  static const std::unordered_map<std::string_view, TestFn> table = {
      {"defined", t_defined},   {"undefined", t_undefined}, {"none", t_none},
      {"number", t_number},     {"integer", t_integer},     {"float", t_float},
      {"boolean", t_boolean},   {"true", t_true},           {"false", t_false},
      {"string", t_string},     {"mapping", t_mapping},     {"sequence", t_sequence},
      {"iterable", t_iterable}, {"callable", t_callable},   {"escaped", t_escaped},
      {"even", t_even},         {"odd", t_odd},             {"divisibleby", t_divisibleby},
      {"lower", t_lower},       {"upper", t_upper},         {"eq", t_eq},
      {"equalto", t_eq},        {"==", t_eq},               {"ne", t_ne},
      {"!=", t_ne},             {"lt", t_lt},               {"lessthan", t_lt},
      {"<", t_lt},              {"le", t_le},               {"<=", t_le},
      {"gt", t_gt},             {"greaterthan", t_gt},      {">", t_gt},
      {"ge", t_ge},             {">=", t_ge},               {"in", t_in},
  };
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace vx::templates::detail
