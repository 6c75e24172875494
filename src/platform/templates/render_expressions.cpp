// Expressions: names, attributes and items, slices, operators, comparisons, literals and
// concatenation; list() of a value.
#include "platform/templates/dict_keys.h"
#include "platform/templates/escape.h"
#include "platform/templates/ops.h"
#include "platform/templates/parser.h"
#include "platform/templates/render.h"
#include "platform/templates/stack_guard.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cmath>

namespace vx::templates::detail {

namespace {

// Evaluates parsed expression trees to Values: eval switches on the node kind, evaluates the
// operands it needs by calling itself, and hands them to helpers such as item, slice, compare and
// concat. A name is searched in the chain of frames first and then in a small cache over the
// context, the globals, the functions and the builtins. Plain operators work on the Json alone, so
// safe text and marked list elements take separate paths that carry those properties into the
// result. Undefined values pass through subscripts and attributes unchanged, while arithmetic and
// ordering fail on them.
const char* owner_name(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: return "dict object";
    case Json::value_t::array: return "list object";
    case Json::value_t::string: return "str object";
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return "bool object";
    case Json::value_t::number_float: return "float object";
    default: return "int object";
  }
}

// Code point offsets of a UTF-8 string (one past the end included).
std::vector<std::size_t> code_point_offsets(std::string_view s) {
  // Character u occupies the bytes from offsets[u] up to offsets[u + 1], so the character count is
  // offsets.size() - 1. A one-byte character followed by a two-byte one gives {0, 1, 3}, and an
  // empty string gives {0}. decode_utf8 moves i forward, which is why the loop has no step of its
  // own.
  std::vector<std::size_t> offsets;
  offsets.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size();) {
    offsets.push_back(i);
    vx::text::decode_utf8(s, i);
  }
  offsets.push_back(s.size());
  return offsets;
}

}  // namespace

Value Renderer::lookup(const HashedName& name, const Frame& f) {
  // The innermost frame wins, and a name stored there as undefined also ends the search, so it
  // hides an outer value of the same name.
  for (const Frame* p = &f; p; p = p->parent)
    if (const Value* v = p->find(name.text)) return *v;
  // Resolved before the cache is consulted because the answer depends on block_, which changes as
  // blocks nest. A frame variable called super still takes precedence.
  if (name.text == "super" && block_) return Value::object(Kind::Super, block_);
  if (!known_) known_ = std::make_unique<KnownName[]>(kKnownNames);
  // Each name has exactly one slot, picked by its hash. Two names that share a slot simply
  // overwrite each other's entry and are resolved again on the next use.
  KnownName& known = known_[name.hash % kKnownNames];
  // A hit compares the address of the text, not its characters, so the text must stay in place and
  // unchanged while the entry is in use. The context is part of the key because the same name can
  // mean something else under another one.
  if (known.text != name.text.data() || known.size != name.text.size() || known.hash != name.hash ||
      known.context != f.context) {
    // The slot starts out as Undefined, so a name that no source below knows is remembered as a
    // miss too and the searches are not repeated.
    known = KnownName{name.text.data(), name.text.size(), name.hash, f.context, Kind::Undefined, nullptr};
    const Json* j = nullptr;
    const Function* fn = nullptr;
    const LookupFunction* lf = nullptr;
    // The order of this chain is the order of precedence: context, globals, functions, then the
    // three builtins. A context variable called range therefore hides the builtin.
    if (f.context && f.context->find(name, j, fn, lf)) {
      known.kind = j ? Kind::Json : fn ? Kind::Function : Kind::Lookup;
      known.target = j ? static_cast<const void*>(j) : fn ? static_cast<const void*>(fn) : static_cast<const void*>(lf);
    } else if (auto g = env_.globals.find(name); g != env_.globals.end()) {
      known.kind = Kind::Json;
      known.target = &g->second;
    } else if (auto fit = env_.functions.find(name); fit != env_.functions.end()) {
      known.kind = Kind::Function;
      known.target = &fit->second;
    } else if (name.text == "range" || name.text == "dict" || name.text == "namespace") {
      known.kind = Kind::Builtin;
      const Builtin b = name.text == "range" ? Builtin::Range : name.text == "dict" ? Builtin::Dict : Builtin::Namespace;
      // The enumerator itself is stored in the pointer. For Kind::Builtin the target must be cast
      // back and never dereferenced.
      known.target = reinterpret_cast<const void*>(b);
    }
  }
  switch (known.kind) {
    case Kind::Json: return Value::borrowed(*static_cast<const Json*>(known.target));
    case Kind::Undefined: return Value::undefined(name.text);
    default: return Value::object(known.kind, known.target);
  }
}

Value Renderer::loop_attribute(const LoopState& loop, std::string_view name) {
  // Signed copies keep the subtractions below from wrapping. With n = 3, the first pass (i = 0)
  // has index 1, revindex 3 and revindex0 2; the last pass (i = 2) has index 3, revindex 1 and
  // revindex0 0.
  auto n = static_cast<std::int64_t>(loop.length), i = static_cast<std::int64_t>(loop.index0);
  if (name == "index") return Value::owned(i + 1);
  if (name == "index0") return Value::owned(i);
  if (name == "revindex") return Value::owned(n - i);
  if (name == "revindex0") return Value::owned(n - i - 1);
  if (name == "first") return Value::owned(i == 0);
  if (name == "last") return Value::owned(i == n - 1);
  if (name == "length") return Value::owned(n);
  if (name == "depth") return Value::owned(1);
  if (name == "depth0") return Value::owned(0);
  if (name == "previtem") return i > 0 ? loop.item(loop.index0 - 1) : Value::undefined("there is no previous item");
  if (name == "nextitem") return i + 1 < n ? loop.item(loop.index0 + 1) : Value::undefined("there is no next item");
  return Value::undefined_owned(std::string(name), "LoopContext object");
}

Value Renderer::attribute(Value&& obj, std::string_view name, bool stable_name) {
  // stable_name says that the text of name outlives the returned value, as a name held by the
  // syntax tree does. Otherwise the undefined value needs its own copy, since the text may belong
  // to a temporary key.
  auto missing = [&](const char* owner) {
    return stable_name ? Value::undefined(name, owner) : Value::undefined_owned(std::string(name), owner);
  };
  switch (obj.kind()) {
    case Kind::Json: {
      const Json& j = obj.json();
      if (j.is_object()) {
        auto it = j.find(name);
        // The element is taken through the moved Value instead of being borrowed directly, because
        // j may be storage that obj itself owns and that ends with it.
        if (it != j.end()) return std::move(obj).element(*it);
      }
      return missing(owner_name(j));
    }
    // The same undefined value is passed on, so in a.b.c with a missing the result still describes
    // a, and the failure comes only where the value is used in a way that needs a real one.
    case Kind::Undefined: return std::move(obj);
    case Kind::Loop: return loop_attribute(*obj.as<LoopState>(), name);
    case Kind::Namespace: {
      // A later {% set ns.x = ... %} replaces the stored value: one read before keeps its own.
      if (const Value* v = obj.as<NamespaceObject>()->find(name)) return *v;
      return missing("Namespace object");
    }
    case Kind::Module: {
      const Module& m = *obj.as<Module>();
      if (const Value* v = m.frame->find(name)) return *v;
      return missing("TemplateModule object");
    }
    default: return missing(type_name(obj));
  }
}

Value Renderer::item(Value&& obj, const Value& key) {
  if (obj.is_json()) {
    const Json& j = obj.json();
    if (key.is_json()) {
      const Json& k = key.json();
      if (j.is_object()) {
        // The key text lives in key, which may be a temporary of the caller, hence the false for
        // stable_name.
        if (k.is_string()) return attribute(std::move(obj), k.get_ref<const std::string&>(), false);
        // Lists and dicts cannot be keys, so they skip the search and give undefined like a key
        // that is absent.
        if (!k.is_structured())
          if (const Json* e = find_key(j, k)) return std::move(obj).element(*e);
        return Value::undefined("key", "dict object");
      }
      if ((j.is_array() || j.is_string()) && is_integer(k)) {
        std::int64_t i = to_int(k);
        if (j.is_array()) {
          auto n = static_cast<std::int64_t>(j.size());
          // Negative indexes count from the end: with n = 3, -1 becomes 2, while -4 becomes -1 and
          // is then rejected by the range check as undefined, not as an error.
          if (i < 0) i += n;
          if (i < 0 || i >= n) return Value::undefined("index", "list object");
          return std::move(obj).element(j[static_cast<std::size_t>(i)]);
        }
        const auto& s = j.get_ref<const std::string&>();
        // Strings are indexed by code point, not by byte, so each access walks the whole string.
        // With offsets {0, 1, 3}, index 1 takes two bytes from byte 1. The character keeps the
        // safe flag of the text it came from.
        std::vector<std::size_t> offsets = code_point_offsets(s);
        auto n = static_cast<std::int64_t>(offsets.size() - 1);
        if (i < 0) i += n;
        if (i < 0 || i >= n) return Value::undefined("index", "str object");
        auto u = static_cast<std::size_t>(i);
        return Value::owned(s.substr(offsets[u], offsets[u + 1] - offsets[u]), obj.safe());
      }
    }
    return Value::undefined_owned(key.is_string() ? key.str() : std::string("item"), owner_name(j));
  }
  if (obj.is_undefined()) return std::move(obj);
  // Loop, namespace and module objects treat a string subscript as an attribute, so loop['index']
  // equals loop.index.
  if (key.is_string()) return attribute(std::move(obj), key.str(), false);
  return Value::undefined("item", type_name(obj));
}

Value Renderer::attribute_path(const Value& obj, std::string_view path) {
  Value v = obj;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A part made of digits is an index only on a list or a string. On a dict "0" is looked up as
    // a key, so the test is repeated for the value reached at each step: "rows.0.name" takes a
    // key, an index and a key.
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && v.is_json() && (v.json().is_array() || v.json().is_string())) {
      v = item(std::move(v), Value::owned(std::stoll(std::string(part))));
    } else {
      v = attribute(std::move(v), part, false);
    }
    // The part after the last dot is handled before leaving, so even an empty path makes one
    // lookup, with an empty name. Once a step gives undefined, the remaining steps hand it
    // through.
    if (dot == std::string_view::npos) return v;
    start = dot + 1;
  }
}

std::vector<Value> Renderer::to_list(Value&& v) {
  std::vector<Value> out;
  // Undefined iterates as an empty list, unlike None or a number, which reach the failure at the
  // end.
  if (v.is_undefined()) return out;
  if (v.is_json()) {
    // stabilize can move the Json, so the reference j must be taken after it and not before.
    v.stabilize();
    const Json& j = v.json();
    if (j.is_array()) {
      out.reserve(j.size());
      for (const auto& e : j) out.push_back(v.element(e));
      return out;
    }
    if (j.is_object()) {
      out.reserve(j.size());
      // A dict yields its keys only. They are stored as strings, and decode_key turns a stored key
      // back into the value the template sees.
      for (auto it = j.begin(); it != j.end(); ++it) out.push_back(Value::owned(decode_key(it.key())));
      return out;
    }
    if (j.is_string()) {
      const auto& s = j.get_ref<const std::string&>();
      for (std::size_t i = 0; i < s.size();) {
        std::size_t b = i;
        vx::text::decode_utf8(s, i);
        out.push_back(Value::owned(s.substr(b, i - b)));  // iterating Markup gives plain str
      }
      return out;
    }
  }
  fail(std::string("'") + type_name(v) + "' object is not iterable");
}

bool Renderer::compare(CmpOp op, const Value& a, const Value& b) {
  switch (op) {
    case CmpOp::Eq: return equal(a, b);
    case CmpOp::Ne: return !equal(a, b);
    case CmpOp::In:
    case CmpOp::NotIn: {
      bool found = false;
      if (b.is_undefined()) {
        // Membership in undefined is false and does not fail, so `x in missing` is false and `x
        // not in missing` is true.
        found = false;
      } else if (!b.is_json()) {
        fail(std::string("argument of type '") + type_name(b) + "' is not iterable");
      } else {
        const Json& c = b.json();
        if (c.is_string()) {
          if (!a.is_string())
            fail(std::string("'in <string>' requires string as left operand, not ") + type_name(a));
          // This is a byte search for the whole text, so an empty left operand is found in every
          // string, at position 0.
          found = c.get_ref<const std::string&>().find(a.str()) != std::string::npos;
        } else if (c.is_array()) {
          if (a.is_json()) {
            for (const auto& e : c)
              if (equal(e, a.json())) {
                found = true;
                break;
              }
          } else if (a.is_undefined() && b.marks()) {
            // Undefined equals undefined, as in Jinja: [u] holds it.
            for (const auto& e : c)
              if (b.element(e).is_undefined()) {
                found = true;
                break;
              }
          }
        } else if (c.is_object()) {
          // Membership in a dict looks at keys, never at values. A left operand that is not Json
          // cannot be a key and is just not found.
          found = a.is_json() && find_key(c, a.json()) != nullptr;
        } else {
          fail(std::string("argument of type '") + type_name(c) + "' is not iterable");
        }
      }
      return op == CmpOp::In ? found : !found;
    }
    default:
      // The ordering operators are strict where equality and membership are not: an undefined
      // operand on either side fails, the left one being reported first.
      if (a.is_undefined()) fail_undefined(a);
      if (b.is_undefined()) fail_undefined(b);
      if (!a.is_json() || !b.is_json())
        fail(std::string("comparison not supported between instances of '") + type_name(a) + "' and '" + type_name(b) + "'");
      return order(op, a.json(), b.json());
  }
}

Value Renderer::add(Value&& a, Value&& b) {
  if (a.is_undefined()) fail_undefined(a);
  if (b.is_undefined()) fail_undefined(b);
  if (!a.is_json() || !b.is_json())
    fail(std::string("unsupported operand type(s) for +: '") + type_name(a) + "' and '" + type_name(b) + "'");
  if (a.is_string() && b.is_string() && (a.safe() || b.safe())) {
    // Markup + str escapes the plain side.
    std::string out;
    // Each side is escaped by its own flag: an ampersand in the plain side is escaped, one in the
    // safe side stays as it is. The result is marked safe, so it is not escaped a second time on
    // output.
    if (a.safe()) out = a.str(); else append_escaped(out, a.str());
    if (b.safe()) out += b.str(); else append_escaped(out, b.str());
    return Value::owned(std::move(out), true);
  }
  if (a.json().is_array() && b.json().is_array() && (a.marks() || b.marks())) {
    // List + list keeps the safe and undefined elements of both.
    ContainerBuilder out = ContainerBuilder::list();
    for (const auto& e : a.json()) out.push(a.element(e));
    for (const auto& e : b.json()) out.push(b.element(e));
    return std::move(out).finish();
  }
  // arith sees only the Json and knows nothing of safe flags or marks. That is why the two cases
  // that have them are dealt with first.
  return Value::owned(arith(BinOp::Add, a.json(), b.json()));
}

Value Renderer::concat(const ConcatExpr& c, Frame& f) {
  // All parts are evaluated before anything is written, because one safe part, even the last,
  // decides that the plain parts before it must be escaped.
  SmallVec<Value, 4> parts;
  bool any_safe = false;
  for (const auto& p : c.parts) {
    parts.push_back(eval(*p, f));
    any_safe = any_safe || (parts.back().safe() && parts.back().is_json());
  }
  // With autoescape off nothing is escaped and the result is plain text, even if a part was safe.
  bool markup = any_safe && tmpl_->autoescape;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (markup && !parts[i].safe()) {
      std::string s;
      // The part is turned into text first and escaped as text, since it may be a number, a list
      // or another value that is not a string.
      append_str(s, parts[i]);
      append_escaped(out, s);
    } else {
      append_str(out, parts[i]);
    }
  }
  return Value::owned(std::move(out), markup);
}

Value Renderer::slice(Value&& obj, const SliceExpr& s, Frame& f) {
  // A bound that was not written and one that evaluates to None mean the same: use the default for
  // the direction of the step.
  auto bound = [&](const ExprPtr& e, const char* what) -> std::optional<std::int64_t> {
    if (!e) return std::nullopt;
    Value v = eval(*e, f);
    if (v.is_json() && v.json().is_null()) return std::nullopt;
    if (!v.is_json() || !is_integer(v.json())) fail(std::string("slice ") + what + " must be an integer or None");
    return to_int(v.json());
  };
  std::optional<std::int64_t> start = bound(s.start, "indices"), stop = bound(s.stop, "indices"),
                              step_opt = bound(s.step, "indices");
  std::int64_t step = step_opt.value_or(1);
  if (step == 0) fail("slice step cannot be zero");
  // Tested only after the bounds, so a zero step or a bound of the wrong type fails even when the
  // sliced value is undefined.
  if (obj.is_undefined()) return std::move(obj);
  if (!obj.is_json() || !(obj.json().is_array() || obj.json().is_string()))
    fail(std::string("'") + type_name(obj) + "' object is not subscriptable");
  const Json& j = obj.json();
  std::vector<std::size_t> offsets;
  std::int64_t n;
  if (j.is_string()) {
    offsets = code_point_offsets(j.get_ref<const std::string&>());
    n = static_cast<std::int64_t>(offsets.size() - 1);
  } else {
    n = static_cast<std::int64_t>(j.size());
  }
  // Python's PySlice_AdjustIndices.
  auto adjust = [&](std::optional<std::int64_t> v, std::int64_t dflt) {
    // Defaults are returned as they are. The default stop of -1 for a negative step means "before
    // the first element"; passed through the code below it would count from the end and become n -
    // 1. For n = 5, a given -2 becomes 3, and a given 9 becomes 5 going forward but 4 going
    // backward.
    if (!v) return dflt;
    std::int64_t x = *v;
    if (x < 0) {
      x += n;
      if (x < 0) x = step < 0 ? -1 : 0;
    } else if (x >= n) {
      x = step < 0 ? n - 1 : n;
    }
    return x;
  };
  // With n = 5 and step -2 and no bounds, lo is 4 and hi is -1, which visits 4, 2 and 0. The
  // clamping keeps each visited i within 0 to n - 1, so the loops below index without a check of
  // their own.
  std::int64_t lo = adjust(start, step < 0 ? n - 1 : 0), hi = adjust(stop, step < 0 ? -1 : n);
  if (j.is_string()) {
    const auto& str = j.get_ref<const std::string&>();
    std::string out;
    for (std::int64_t i = lo; step > 0 ? i < hi : i > hi; i += step) {
      auto u = static_cast<std::size_t>(i);
      out.append(str, offsets[u], offsets[u + 1] - offsets[u]);
    }
    return Value::owned(std::move(out), obj.safe());
  }
  ContainerBuilder out = ContainerBuilder::list();
  for (std::int64_t i = lo; step > 0 ? i < hi : i > hi; i += step) out.push(obj.element(j[static_cast<std::size_t>(i)]));
  return std::move(out).finish();
}

// `*`: numbers multiply; a str or list repeats, a safe text staying safe and a list keeping the
// marks of its elements.
Value Renderer::repeat(Value&& a, Value&& b) {
  // The sequence may stand on either side, as in 'ab' * 3 or 3 * 'ab'. If the left side is not
  // one, the right side is only assumed to be; the condition below confirms it.
  Value* seq = a.is_json() && (a.json().is_string() || a.json().is_array()) ? &a : &b;
  Value* count = seq == &a ? &b : &a;
  // Only safe text and marked lists need the special treatment. Everything else, including
  // operands that do not fit together, goes to arith in the order it was written.
  if (!count->is_json() || !is_integer(count->json()) || !seq->is_json() ||
      !(seq->json().is_string() || seq->json().is_array()) || !(seq->safe() || seq->marks()))
    return Value::owned(arith(BinOp::Mul, a.json(), b.json()));
  if (seq->is_string()) return Value::owned(arith(BinOp::Mul, a.json(), b.json()), true);
  Json plain = arith(BinOp::Mul, seq->json(), count->json());  // checks the size
  ContainerBuilder out = ContainerBuilder::list();
  const Json& items = seq->json();
  // Only the length of plain is used; the elements come from the original so that their marks
  // survive. A list of two repeated twice has length 4 and reads items 0, 1, 0, 1. If items is
  // empty, so is plain, and the modulo by zero is never reached.
  for (std::size_t i = 0; i < plain.size(); ++i) out.push(seq->element(items[i % items.size()]));
  return std::move(out).finish();
}

namespace {

// Filters that read the rendering's context: Jinja never works them out in advance.
bool reads_context(std::string_view filter) {
  for (std::string_view name : {"map", "select", "reject", "selectattr", "rejectattr", "random"})
    if (filter == name) return true;
  return false;
}

}  // namespace

// Whether Jinja works `e` out while compiling: literals, and operators, subscripts, attributes,
// filters and tests over them, never a name, a call or a filter that reads the context; `and`,
// `or`, an inline if and a chained comparison only as far as they read (`false and n` is known).
// The parts read are pure, so working them out here changes nothing but the time taken.
bool Renderer::known_in_advance(const Expr& e, Frame& f) {
  check_stack();
  // An absent part, such as a slice bound that was not written, counts as known.
  auto known = [&](const ExprPtr& x) { return !x || known_in_advance(*x, f); };
  auto args_known = [&](const std::vector<Arg>& args) {
    for (const Arg& a : args)
      if (!known(a.value)) return false;
    return true;
  };
  switch (e.kind) {
    case ExprKind::Const: return true;
    case ExprKind::Name:
    case ExprKind::Call: return false;
    case ExprKind::Attr: return known(static_cast<const AttrExpr&>(e).object);
    case ExprKind::Item: {
      const auto& a = static_cast<const ItemExpr&>(e);
      return known(a.object) && known(a.key);
    }
    case ExprKind::Slice: {
      const auto& s = static_cast<const SliceExpr&>(e);
      return known(s.object) && known(s.start) && known(s.stop) && known(s.step);
    }
    case ExprKind::Filter: {
      const auto& node = static_cast<const FilterExpr&>(e);
      return node.operand && !reads_context(node.name) && known(node.operand) && args_known(node.args);
    }
    case ExprKind::Test: {
      const auto& node = static_cast<const TestExpr&>(e);
      return known(node.operand) && args_known(node.args);
    }
    case ExprKind::Neg:
    case ExprKind::Pos:
    case ExprKind::Not: return known(static_cast<const UnaryExpr&>(e).operand);
    case ExprKind::Binary: {
      const auto& b = static_cast<const BinaryExpr&>(e);
      return known(b.left) && known(b.right);
    }
    case ExprKind::Compare: {
      const auto& c = static_cast<const CompareExpr&>(e);
      if (!known(c.first)) return false;
      // Evaluated only after known() accepted it, which is what keeps this check from calling
      // functions or reading variables. The same order holds for every eval in this method.
      Value left = eval(*c.first, f);
      for (const auto& [op, operand] : c.rest) {
        if (!known(operand)) return false;
        Value right = eval(*operand, f);
        // In `2 < 1 < n` the first comparison is already false, so the whole is known although n
        // is not.
        if (!compare(op, left, right)) return true;  // the rest is never read
        left = std::move(right);
      }
      return true;
    }
    case ExprKind::And:
    case ExprKind::Or: {
      const auto& l = static_cast<const LogicExpr&>(e);
      if (!known(l.left)) return false;
      // The left side settles the result when it is true for `or` and false for `and`: for `false
      // and n` both sides of the == are false, so it holds. For `true and n` it does not, and the
      // right side decides.
      return truthy(eval(*l.left, f)) == (e.kind == ExprKind::Or) || known(l.right);
    }
    case ExprKind::Cond: {
      const auto& c = static_cast<const CondExpr&>(e);
      if (!known(c.cond)) return false;
      if (truthy(eval(*c.cond, f))) return known(c.then);
      // A false condition without an else branch gives undefined, which does not count as known.
      return c.otherwise && known(c.otherwise);
    }
    case ExprKind::List:
      for (const auto& item : static_cast<const ListExpr&>(e).items)
        if (!known(item)) return false;
      return true;
    case ExprKind::Dict:
      for (const auto& [k, v] : static_cast<const DictExpr&>(e).items)
        if (!known(k) || !known(v)) return false;
      return true;
    case ExprKind::Concat:
      for (const auto& part : static_cast<const ConcatExpr&>(e).parts)
        if (!known(part)) return false;
      return true;
  }
  return false;
}

// Jinja writes a base it knows in advance into the compiled code as a literal; before a power it
// does not know, a negative one then leaves its minus outside the power as Python reads it:
// -2 ** n is -(2 ** n), (1 - 3) ** n too, while -2 ** 2, -2 ** 2|abs and -n ** 2 raise the
// negative number. `base` is the left side's value.
bool Renderer::minus_outside_power(const BinaryExpr& b, const Json& base, Frame& f) {
  // Unsigned is tested first because is_number_integer also holds for unsigned values, and a large
  // one read as int64 would look negative. signbit makes -0.0 negative as well, while a NaN is
  // excluded whatever its sign bit.
  const bool negative = base.is_number_unsigned() ? false
                        : base.is_number_integer() ? base.get<std::int64_t>() < 0
                        : base.is_number_float()  ? std::signbit(base.get<double>()) && !std::isnan(base.get<double>())
                                                  : false;
  // The cheap sign test goes first, since known_in_advance walks the tree and may evaluate parts
  // of it again.
  return negative && !known_in_advance(*b.right, f) && known_in_advance(*b.left, f);
}

Value Renderer::eval(const Expr& e, Frame& f) {
  check_stack();
  switch (e.kind) {
    // Borrowed from the syntax tree, so the template has to outlive any value made from its
    // literals.
    case ExprKind::Const: return Value::borrowed(static_cast<const ConstExpr&>(e).value);
    case ExprKind::Name: return lookup(static_cast<const NameExpr&>(e).hashed(), f);
    case ExprKind::Attr: {
      const auto& a = static_cast<const AttrExpr&>(e);
      return attribute(eval(*a.object, f), a.name);
    }
    case ExprKind::Item: {
      const auto& a = static_cast<const ItemExpr&>(e);
      // A statement of its own, because C++ does not fix the order in which function arguments are
      // evaluated and the object has to come before the key.
      Value obj = eval(*a.object, f);
      return item(std::move(obj), eval(*a.key, f));
    }
    case ExprKind::Slice: {
      const auto& s = static_cast<const SliceExpr&>(e);
      return slice(eval(*s.object, f), s, f);
    }
    case ExprKind::Call: return eval_call(static_cast<const CallExpr&>(e), f, nullptr);
    case ExprKind::Filter: return eval_filter(static_cast<const FilterExpr&>(e), f);
    case ExprKind::Test: {
      const auto& node = static_cast<const TestExpr&>(e);
      Value v = eval(*node.operand, f);
      Args args;
      eval_args(node.args, f, args);
      // Set after the operands, since evaluating them can move line_ to other lines. The other
      // operators below do the same, so that their own errors are located at the operator.
      line_ = node.line;
      check_test_args(node.name, args);
      return Value::owned(node.builtin(*this, v, args));
    }
    case ExprKind::Neg:
    case ExprKind::Pos: {
      Value v = eval(*static_cast<const UnaryExpr&>(e).operand, f);
      line_ = e.line;
      if (v.is_undefined()) fail_undefined(v);
      if (!v.is_json()) fail(std::string("bad operand type for unary ") + (e.kind == ExprKind::Neg ? "-" : "+") + ": '" + type_name(v) + "'");
      if (e.kind == ExprKind::Neg) return Value::owned(negate(v.json()));
      if (!is_number(v.json())) fail(std::string("bad operand type for unary +: '") + type_name(v) + "'");
      // Unary plus returns a number unchanged but turns a boolean into an integer: +true is 1.
      return v.json().is_boolean() ? Value::owned(to_int(v.json())) : std::move(v);
    }
    case ExprKind::Not: return Value::owned(!truthy(eval(*static_cast<const UnaryExpr&>(e).operand, f)));
    case ExprKind::Binary: {
      const auto& b = static_cast<const BinaryExpr&>(e);
      Value l = eval(*b.left, f);
      Value r = eval(*b.right, f);
      line_ = e.line;
      // add checks both operands for undefined itself, so it is called before the checks here.
      if (b.op == BinOp::Add) return add(std::move(l), std::move(r));
      if (l.is_undefined()) fail_undefined(l);
      // str % Undefined formats the undefined value as "", as Python's % does with str().
      if (b.op == BinOp::Mod && l.is_string()) return Value::owned(percent_format(l.str(), r, l.safe()), l.safe());
      if (r.is_undefined()) fail_undefined(r);
      if (!l.is_json() || !r.is_json()) fail(std::string("unsupported operand type(s): '") + type_name(l) + "' and '" + type_name(r) + "'");
      if (b.op == BinOp::Mul) return repeat(std::move(l), std::move(r));
      // For -2 ** n with n = 2 the base is negated to 2, raised to 4 and negated again, giving -4.
      if (b.op == BinOp::Pow && minus_outside_power(b, l.json(), f))
        return Value::owned(negate(arith(BinOp::Pow, negate(l.json()), r.json())));
      return Value::owned(arith(b.op, l.json(), r.json()));
    }
    case ExprKind::Compare: {
      const auto& c = static_cast<const CompareExpr&>(e);
      Value left = eval(*c.first, f);
      for (const auto& [op, operand] : c.rest) {
        // Each operand is evaluated at most once: in a < b < c the value of b is moved to the left
        // side for the second comparison. After a false result the remaining operands are not
        // evaluated at all.
        Value right = eval(*operand, f);
        line_ = e.line;
        if (!compare(op, left, right)) return Value::owned(false);
        left = std::move(right);
      }
      return Value::owned(true);
    }
    case ExprKind::And: {
      const auto& l = static_cast<const LogicExpr&>(e);
      Value a = eval(*l.left, f);
      // `and` and `or` return one of their operands, not a boolean: `0 and x` is 0 and `'' or 'x'`
      // is 'x'. The right side is evaluated only if the left one does not decide.
      if (!truthy(a)) return a;
      return eval(*l.right, f);
    }
    case ExprKind::Or: {
      const auto& l = static_cast<const LogicExpr&>(e);
      Value a = eval(*l.left, f);
      if (truthy(a)) return a;
      return eval(*l.right, f);
    }
    case ExprKind::Cond: {
      const auto& c = static_cast<const CondExpr&>(e);
      if (truthy(eval(*c.cond, f))) return eval(*c.then, f);
      if (c.otherwise) return eval(*c.otherwise, f);
      return Value::undefined("the inline if-expression evaluated to false and no else section was defined");
    }
    case ExprKind::List: {
      ContainerBuilder out = ContainerBuilder::list();
      for (const auto& item : static_cast<const ListExpr&>(e).items) out.push(eval(*item, f));
      return std::move(out).finish();
    }
    case ExprKind::Dict: {
      ContainerBuilder out = ContainerBuilder::dict();
      for (const auto& [k, v] : static_cast<const DictExpr&>(e).items) {
        Value key = eval(*k, f);
        // The key is worked out against the dict as built so far, so entries have to be added one
        // by one in source order. A key that is not Json is stored under its text.
        std::string name = key.is_json() ? key_for_insert(out.json(), key.json()) : to_str(key);
        out.set(name, eval(*v, f));
      }
      return std::move(out).finish();
    }
    case ExprKind::Concat: return concat(static_cast<const ConcatExpr&>(e), f);
  }
  fail("unknown expression");
}

}  // namespace vx::templates::detail
