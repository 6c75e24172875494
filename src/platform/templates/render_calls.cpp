// Calls: macros (arguments, varargs, kwargs, caller), super(), C++ functions, the built-in
// range/dict/namespace, filters and tests.
#include "platform/templates/dict_keys.h"
#include "platform/templates/ops.h"
#include "platform/templates/parser.h"
#include "platform/templates/render.h"
#include "platform/templates/render_guard.h"

#include <algorithm>

namespace vx::templates::detail {

namespace {

// A range is built as a full list in memory, so this caps what one call can allocate; exactly
// 1,000,000 items still pass.
constexpr std::int64_t kMaxRangeLength = 1'000'000;

// Function-local static, so a Value may borrow it by pointer for as long as it likes.
const Json& empty_object() {
  static const Json j = Json::object();
  return j;
}
const Json& null_json() {
  static const Json j;
  return j;
}

// Moves the values out of `args`, which must not be read again afterwards. Whoever needs to
// inspect the arguments has to do so first, as call() does when it tries find on a lookup. Keyword
// names are views and are copied into strings here.
CallArgs to_call_args(Args& args) {
  CallArgs out;
  out.positional.reserve(args.pos.size());
  for (std::size_t i = 0; i < args.pos.size(); ++i) out.positional.push_back(plain(std::move(args.pos[i]).take()));
  for (std::size_t i = 0; i < args.kw.size(); ++i)
    out.keyword.emplace_back(std::string(args.kw[i].first), plain(std::move(args.kw[i].second).take()));
  return out;
}

}  // namespace

// Binds the arguments in a fresh frame whose parent is the frame the macro closes over, not the
// caller's, then runs the body with its text going to `out`. The values in `args` are moved into
// the frame, so the caller cannot use them afterwards.
void Renderer::call_macro(const MacroDef& m, Args& args, std::string& out, const Value* caller) {
  DepthGuard guard(*this);
  const MacroStmt& node = *m.node;
  Frame mf(m.closure);
  const StateRestore restore(*this);
  // Error locations and the autoescape choice in write() are both read from tmpl_, so the body
  // must run under the template that defines the macro. suppressed_ is cleared because it concerns
  // the calling template's own text after extends, not the macro's.
  tmpl_ = m.tmpl;
  out_ = &out;
  suppressed_ = false;
  block_ = nullptr;
  // Counts the keywords that matched a parameter; if fewer than were passed, the rest are either
  // kwargs or an error.
  std::size_t used_kw = 0;
  for (std::size_t i = 0; i < node.params.size(); ++i) {
    const std::string& pname = node.params[i];
    Value* v = i < args.pos.size() ? &args.pos[i] : nullptr;
    for (std::size_t k = 0; k < args.kw.size(); ++k) {
      if (args.kw[k].first == pname) {
        // A parameter filled by position and again by name is refused: for m(a), the call m(1,
        // a=2) fails here.
        if (v) fail("macro '" + node.name + "' got multiple values for argument '" + pname + "'");
        v = &args.kw[k].second;
        ++used_kw;
      }
    }
    if (v) {
      mf.push(pname, std::move(*v));
    } else if (node.defaults[i]) {
      // An error in a default is reported at the macro's line, in the macro's template, not at the
      // call.
      line_ = node.line;
      // Evaluated in the macro's own frame while it is being filled, so a default can use
      // parameters to its left: with m(a, b=a), m(1) binds b to 1.
      mf.push(pname, eval(*node.defaults[i], mf));
    } else {
      mf.push(pname, Value::undefined(pname));
    }
  }
  if (args.pos.size() > node.params.size() && !node.uses_varargs)
    fail("macro '" + node.name + "' takes not more than " + std::to_string(node.params.size()) + " argument(s)");
  // Bound even when there are no surplus arguments, so the body can loop over varargs without
  // testing it first. With m(a), m(1, 2, 3) gives [2, 3].
  if (node.uses_varargs) {
    ContainerBuilder extra = ContainerBuilder::list();
    for (std::size_t i = node.params.size(); i < args.pos.size(); ++i) extra.push(std::move(args.pos[i]));
    mf.push("varargs", std::move(extra).finish());
  }
  if (used_kw < args.kw.size()) {
    ContainerBuilder extra = ContainerBuilder::dict();
    for (std::size_t k = 0; k < args.kw.size(); ++k) {
      bool is_param = std::find(node.params.begin(), node.params.end(), args.kw[k].first) != node.params.end();
      if (is_param) continue;
      if (!node.uses_kwargs)
        fail("macro '" + node.name + "' takes no keyword argument '" + std::string(args.kw[k].first) + "'");
      extra.set(std::string(args.kw[k].first), std::move(args.kw[k].second));
    }
    mf.push("kwargs", std::move(extra).finish());
  } else if (node.uses_kwargs) {
    // No keyword was left over, yet the body mentions kwargs, so it gets an empty dict.
    mf.push("kwargs", Value::borrowed(empty_object()));
  }
  // Without a caller the name is not bound in this frame at all, rather than bound to an undefined
  // value.
  if (caller) mf.push("caller", *caller);
  for (const auto& name : node.unset_first) mf.set(name, Value::undefined(name));
  exec(node.body, mf);
}

// Fast path that avoids building a string for the result. It returns false only before any
// argument has been evaluated, so the call can still be evaluated as a whole by other means
// without running its arguments twice.
bool Renderer::call_into(const CallExpr& c, Frame& f, std::string& out, const Value* caller) {
  Value callee;
  if (c.callee->kind == ExprKind::Name) {
    callee = lookup(static_cast<const NameExpr&>(*c.callee).hashed(), f);
  } else if (c.callee->kind == ExprKind::Attr) {
    const auto& attr = static_cast<const AttrExpr&>(*c.callee);
    // Only `name.attr` on an imported module is tried. Plain lookups are enough for that, while a
    // more complex object would have to be evaluated here and once more after returning false.
    if (attr.object->kind != ExprKind::Name) return false;
    Value obj = lookup(static_cast<const NameExpr&>(*attr.object).hashed(), f);
    if (obj.kind() != Kind::Module) return false;
    callee = attribute(std::move(obj), attr.name);
  } else {
    return false;
  }
  // write() appends to out_, so the shortcut holds only when `out` is that same buffer.
  if (callee.kind() == Kind::Lookup && &out == out_)
    if (const Json* known = known_lookup(c, *callee.as<LookupFunction>())) {
      write(Value::borrowed(*known));
      return true;
    }
  if (callee.kind() != Kind::Macro && callee.kind() != Kind::Super) return false;
  // Text from a template that does not escape must still be escaped when this one does.
  if (tmpl_->autoescape) {
    if (callee.kind() == Kind::Macro && !callee.as<MacroDef>()->tmpl->autoescape) return false;
    if (callee.kind() == Kind::Super) {
      const BlockLevel& b = *callee.as<BlockLevel>();
      // Looks at the template of the block that super() would render. When there is no such block
      // the test is passed over, and the call fails below with its own message.
      if (b.level + 1 < b.stack->size() && !(*b.stack)[b.level + 1].second->autoescape) return false;
    }
  }
  line_ = c.line;
  Args args;
  eval_args(c.args, f, args);
  if (callee.kind() == Kind::Super) {
    // The stack runs from the most derived template to the base, as run_template appends each
    // parent's blocks after the child's. For a stack of child and base, super() at level 0 renders
    // level 1, and super() at level 1 has nothing left to render and fails.
    const BlockLevel& b = *callee.as<BlockLevel>();
    if (b.level + 1 >= b.stack->size()) fail("super(): there is no parent block called '" + (*b.stack)[0].first->name + "'");
    render_block(*b.stack, b.level + 1, f, out);
    return true;
  }
  call_macro(*callee.as<MacroDef>(), args, out, caller);
  return true;
}

void Renderer::eval_args(const std::vector<Arg>& in, Frame& f, Args& out) {
  for (const Arg& a : in) {
    if (a.name.empty()) {
      out.pos.push_back(eval(*a.value, f));
    } else {
      out.kw.push_back({a.name, eval(*a.value, f)});
    }
  }
}

const Json* Renderer::known_lookup(const CallExpr& c, const LookupFunction& lf) {
  // A generation of 0 means the answers cannot be kept. Beyond that, the call must have exactly
  // one positional argument, and it must be a literal.
  if (!lf.generation || !lf.find || c.args.size() != 1 || !c.args[0].name.empty() ||
      c.args[0].value->kind != ExprKind::Const)
    return nullptr;
  const Json& key = static_cast<const ConstExpr&>(*c.args[0].value).value;
  if (!key.is_string()) return nullptr;
  // The text is a constant of this call node, so the generation alone is enough to pick out the
  // kept answer.
  if (const Json* known = c.known.find(lf.generation)) return known;
  const Json* found = lf.find(key.get_ref<const std::string&>());
  // A miss is not kept, so find is asked again on the next evaluation.
  if (found) c.known.keep(lf.generation, found);
  return found;
}

// Evaluates a call to a Value. Macro and super() text is collected in a local string and marked
// safe according to the template that produced it.
Value Renderer::eval_call(const CallExpr& c, Frame& f, const Value* caller) {
  Value callee;
  if (c.callee->kind == ExprKind::Attr) {
    const auto& attr = static_cast<const AttrExpr&>(*c.callee);
    Value obj = eval(*attr.object, f);
    line_ = c.line;
    // Methods come before attributes, so d.items() is the method even if d has a key "items". The
    // arguments are evaluated once and serve both attempts; `obj` is moved only after call_method
    // has found no such method.
    if (obj.is_json()) {
      Args args;
      eval_args(c.args, f, args);
      if (std::optional<Value> r = call_method(*this, obj, attr.name, args)) return std::move(*r);
      callee = attribute(std::move(obj), attr.name);
      return call(callee, args, &f);
    }
    if (obj.kind() == Kind::Loop && attr.name == "cycle") {
      Args args;
      eval_args(c.args, f, args);
      if (args.pos.empty()) fail("no items for cycling given");
      // The index wraps around: with three items and index0 = 4, 4 % 3 = 1 picks the second. The
      // check above keeps the divisor from being zero.
      return args.pos[obj.as<LoopState>()->index0 % args.pos.size()];
    }
    callee = attribute(std::move(obj), attr.name);
  } else {
    callee = eval(*c.callee, f);
    // Tried before the arguments are evaluated, since a known answer needs none of them.
    if (callee.kind() == Kind::Lookup)
      if (const Json* known = known_lookup(c, *callee.as<LookupFunction>())) return Value::borrowed(*known);
  }
  // Evaluating the callee may have moved line_, so it is set back to this call for error messages.
  line_ = c.line;
  Args args;
  eval_args(c.args, f, args);
  if (callee.kind() == Kind::Macro) {
    std::string out;
    const MacroDef& m = *callee.as<MacroDef>();
    call_macro(m, args, out, caller);
    // Safe only if the macro's template escaped its values while writing them. Otherwise the text
    // stays unmarked, and an autoescaping template that writes it escapes it then.
    return Value::owned(std::move(out), m.tmpl->autoescape);
  }
  if (callee.kind() == Kind::Super) {
    const BlockLevel& b = *callee.as<BlockLevel>();
    if (b.level + 1 >= b.stack->size()) fail("super(): there is no parent block called '" + (*b.stack)[0].first->name + "'");
    std::string out;
    render_block(*b.stack, b.level + 1, f, out);
    return Value::owned(std::move(out), (*b.stack)[b.level + 1].second->autoescape);
  }
  return call(callee, args, &f);
}

// Calls a callee whose arguments are already evaluated. `frame` is needed only by super(), which
// renders the parent block in it, and may be null for other callees.
Value Renderer::call(const Value& callee, Args& args, Frame* frame) {
  switch (callee.kind()) {
    case Kind::Function: {
      CallResult r = (*callee.as<Function>())(to_call_args(args));
      return Value::owned(std::move(r.value), r.safe);
    }
    case Kind::Lookup: {
      const LookupFunction& lf = *callee.as<LookupFunction>();
      // find must be tried before the general function, because to_call_args empties `args`. When
      // find has no answer, the same arguments go on to the function.
      if (lf.find && args.kw.empty() && args.pos.size() == 1 && args.pos[0].is_string())
        if (const Json* found = lf.find(args.pos[0].str())) return Value::borrowed(*found);
      CallResult r = lf.function(to_call_args(args));
      return Value::owned(std::move(r.value), r.safe);
    }
    case Kind::Macro: {
      std::string out;
      const MacroDef& m = *callee.as<MacroDef>();
      call_macro(m, args, out, nullptr);
      return Value::owned(std::move(out), m.tmpl->autoescape);
    }
    case Kind::Super: {
      if (!frame) fail("super() cannot be called here");
      const BlockLevel& b = *callee.as<BlockLevel>();
      if (b.level + 1 >= b.stack->size()) fail("super(): there is no parent block called '" + (*b.stack)[0].first->name + "'");
      std::string out;
      render_block(*b.stack, b.level + 1, *frame, out);
      return Value::owned(std::move(out), (*b.stack)[b.level + 1].second->autoescape);
    }
    case Kind::Builtin: {
      switch (callee.builtin()) {
        case Builtin::Range: {
          if (args.pos.empty() || args.pos.size() > 3) fail("range expected 1 to 3 arguments");
          std::int64_t v[3] = {0, 0, 1};
          for (std::size_t i = 0; i < args.pos.size(); ++i) {
            if (!args.pos[i].is_json() || !is_integer(args.pos[i].json()))
              fail(std::string("'") + type_name(args.pos[i]) + "' object cannot be interpreted as an integer");
          }
          // A single argument is the stop, not the start: range(5) keeps start 0 and step 1.
          if (args.pos.size() == 1) {
            v[1] = to_int(args.pos[0].json());
          } else {
            v[0] = to_int(args.pos[0].json());
            v[1] = to_int(args.pos[1].json());
            if (args.pos.size() == 3) v[2] = to_int(args.pos[2].json());
          }
          if (v[2] == 0) fail("range() arg 3 must not be zero");
          // The length in 128 bits, so that no bound or step overflows; a range is a list here,
          // so its length is bounded.
          __int128 start = v[0], stop = v[1], step = v[2];
          // Rounds the division up, so a last partial step still counts. range(0, 10, 3) gives (10
          // + 3 - 1) / 3 = 4 items: 0, 3, 6, 9. range(5, 0, -2) gives (5 + 2 - 1) / 2 = 3 items:
          // 5, 3, 1. A range running against its step is empty.
          __int128 n = step > 0 ? (stop > start ? (stop - start + step - 1) / step : 0)
                                : (stop < start ? (start - stop - step - 1) / -step : 0);
          if (n > kMaxRangeLength)
            fail("range() of " + std::to_string(static_cast<long long>(n > INT64_MAX ? INT64_MAX : n)) +
                 " items is too long (at most " + std::to_string(kMaxRangeLength) + ")");
          Json out = Json::array();
          out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(n));
          // Each item lies between start and stop, so the cast back to 64 bits loses nothing.
          for (__int128 k = 0; k < n; ++k) out.push_back(static_cast<std::int64_t>(start + k * step));
          return Value::owned(std::move(out));
        }
        case Builtin::Dict:
        // Both take mappings by position, then keywords. A namespace is first built as a dict and
        // then copied, attribute by attribute, into an object that {% set ns.x = ... %} can
        // change.
        case Builtin::Namespace: {
          ContainerBuilder object = ContainerBuilder::dict();
          for (std::size_t i = 0; i < args.pos.size(); ++i) {
            if (!args.pos[i].is_json() || !args.pos[i].json().is_object()) fail("dict expected a mapping");
            const Json& j = args.pos[i].json();
            for (auto it = j.begin(); it != j.end(); ++it) object.set(it.key(), args.pos[i].element(*it));
          }
          for (std::size_t i = 0; i < args.kw.size(); ++i)
            object.set(std::string(args.kw[i].first), std::move(args.kw[i].second));
          Value built = std::move(object).finish();
          if (callee.builtin() == Builtin::Dict) return built;
          NamespaceObject* ns = new_namespace();
          built.stabilize();
          for (auto it = built.json().begin(); it != built.json().end(); ++it) ns->set(it.key(), built.element(*it));
          return Value::object(Kind::Namespace, ns);
        }
        default: break;
      }
      fail("unknown builtin");
    }
    case Kind::Undefined: fail_undefined(callee);
    default: fail(std::string("'") + type_name(callee) + "' object is not callable");
  }
}

// The returned pointer stays valid as more namespaces are added, because a deque does not move its
// elements when it grows at the end. The Renderer owns the object.
NamespaceObject* Renderer::new_namespace() {
  namespaces_.emplace_back();
  return &namespaces_.back();
}

Value Renderer::call_filter(std::string_view name, Value&& v, Args& args) {
  // Custom filters are looked up first, so one with the name of a built-in replaces it.
  if (auto it = env_.filters.find(name); it != env_.filters.end()) {
    // A custom filter takes Json, so a value that is not Json, such as an undefined one or a
    // macro, reaches it as null.
    const Json& j = v.is_json() ? v.json() : null_json();
    CallResult r = has_private_keys(j) ? it->second(with_text_keys(j), to_call_args(args)) : it->second(j, to_call_args(args));
    return Value::owned(std::move(r.value), r.safe);
  }
  if (FilterFn fn = find_filter(name)) return fn(*this, std::move(v), args);
  fail("no filter named '" + std::string(name) + "'");
}

bool Renderer::call_test(std::string_view name, const Value& v, Args& args) {
  if (TestFn fn = find_test(name)) {
    check_test_args(name, args);
    return fn(*this, v, args);
  }
  fail("no test named '" + std::string(name) + "'");
}

std::optional<std::uint64_t> Renderer::known_lookups_generation(const Expr& e, Frame& f) {
  // The function recurses through nested list and dict literals, so the stack is checked at each
  // level.
  check_stack();
  std::uint64_t generation = 0;
  // Merges the generation of one part into the total; 0 is neutral. For [1, t("a"), t("b")] with t
  // at generation 7, the parts 0, 7 and 7 give 7, while a further part of generation 8 makes the
  // whole unknown.
  auto join = [&generation](std::optional<std::uint64_t> part) {
    if (!part) return false;
    if (*part && generation && *part != generation) return false;
    if (*part) generation = *part;
    return true;
  };
  switch (e.kind) {
    case ExprKind::Const: return 0;
    case ExprKind::List:
      for (const auto& item : static_cast<const ListExpr&>(e).items)
        if (!join(known_lookups_generation(*item, f))) return std::nullopt;
      return generation;
    case ExprKind::Dict:
      // Keys must be literals; a computed key could change while the generation stays the same.
      for (const auto& [k, v] : static_cast<const DictExpr&>(e).items)
        if (k->kind != ExprKind::Const || !join(known_lookups_generation(*v, f))) return std::nullopt;
      return generation;
    case ExprKind::Call: {
      const auto& c = static_cast<const CallExpr&>(e);
      if (c.callee->kind != ExprKind::Name) return std::nullopt;
      // The callee is a bare name here, so this evaluation only looks it up and runs no call.
      Value callee = eval(*c.callee, f);
      if (callee.kind() != Kind::Lookup) return std::nullopt;
      const LookupFunction& lf = *callee.as<LookupFunction>();
      // Only what find answers is fixed by the generation; any other answer is worked out anew.
      if (!known_lookup(c, lf)) return std::nullopt;
      return lf.generation;
    }
    default: return std::nullopt;
  }
}

// Keeps the result of tojson on the filter node, so that an operand made of literals and known
// lookups is serialized once per generation. Everything else takes the ordinary path below.
Value Renderer::eval_filter(const FilterExpr& node, Frame& f) {
  // tojson reads nothing but its operand and its literal indent.
  const bool pure = node.builtin && env_.filters.empty() && node.name == "tojson";
  std::optional<std::uint64_t> generation;
  if (pure) {
    bool literal_args = true;
    for (const Arg& a : node.args) literal_args = literal_args && a.value->kind == ExprKind::Const;
    if (literal_args) generation = known_lookups_generation(*node.operand, f);
    // Generation 0 means the operand is literals alone; that result is not kept but computed each
    // time.
    if (generation && *generation)
      if (const Json* known = node.known.find(*generation)) return Value::borrowed(*known, true);
  }
  Value v = eval(*node.operand, f);
  Args args;
  eval_args(node.args, f, args);
  Value answer = apply_filter(node, std::move(v), args);
  // Only safe strings are kept, which is why a kept answer can be handed out marked safe without
  // storing the mark.
  if (generation && *generation && answer.is_json() && answer.json().is_string() && answer.safe())
    if (const Json* kept = node.known.keep(*generation, answer.json())) return Value::borrowed(*kept, true);
  return answer;
}

Value Renderer::apply_filter(const FilterExpr& node, Value&& v, Args& args) {
  // Set after the operand and arguments have been evaluated, as those may have moved line_; a
  // failing filter is then reported at its own line.
  line_ = node.line;
  // The function found at parse time is used directly only when no custom filter exists, since a
  // custom one might bear the same name.
  if (!env_.filters.empty() || !node.builtin) return call_filter(node.name, std::move(v), args);
  return node.builtin(*this, std::move(v), args);
}

}  // namespace vx::templates::detail
