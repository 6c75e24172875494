// Internal: Python's semantics for template values: truth, equality, ordering, arithmetic,
// str() and type names, over Json (bool counts as an int, as in Python).
#pragma once

#include "platform/templates/ast.h"
#include "platform/templates/value.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::templates::detail {

// A fault while evaluating; the renderer adds the template name and line.
class RenderFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Python type names: "int", "float", "bool", "str", "NoneType", "list", "dict".
const char* type_name(const Json& j);
// The above for Json; "Undefined", "function", "Macro", "LoopContext", ... otherwise.
const char* type_name(const Value& v);

bool is_number(const Json& j);  // int, float or bool
bool is_integer(const Json& j);  // int or bool
std::int64_t to_int(const Json& j);  // requires is_integer
double to_double(const Json& j);     // requires is_number

bool truthy(const Value& v);
bool equal(const Json& a, const Json& b);
bool equal(const Value& a, const Value& b);
// a <op> b for Lt, Le, Gt, Ge; throws TypeError's message for unorderable types.
bool order(CmpOp op, const Json& a, const Json& b);
// Strict ordering for sorting.
inline bool less(const Json& a, const Json& b) { return order(CmpOp::Lt, a, b); }

// Arithmetic on numbers, + on strings and lists, * for repetition. String % is not here.
Json arith(BinOp op, const Json& a, const Json& b);
Json negate(const Json& a);

// Python's str() of the value; undefined gives "".
std::string to_str(const Value& v);
void append_str(std::string& out, const Value& v);

// str.strip / lstrip / rstrip: `chars` null or None strips Python's white space.
std::string py_strip(std::string_view s, const Value* chars, bool left, bool right);
// str.replace over code points (an empty `old` inserts between characters); count < 0: all.
std::string py_replace(const std::string& s, const std::string& old, const std::string& rep, std::int64_t count);

// "'name' is undefined" or "'dict object' has no attribute 'name'".
std::string undefined_message(const Value& v);
[[noreturn]] void fail_undefined(const Value& v);

}  // namespace vx::templates::detail
