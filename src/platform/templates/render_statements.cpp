// Statements: output, if, for, set, extends and block, include and import, macro and call
// blocks, with and filter blocks.
#include "platform/templates/dict_keys.h"
#include "platform/templates/errors.h"
#include "platform/templates/lexer.h"
#include "platform/templates/ops.h"
#include "platform/templates/render.h"
#include "platform/templates/render_guard.h"

namespace vx::templates::detail {

// --- Seq ---

std::size_t Seq::size() const {
  // The mode has to be tested first: json is only pointed at a container for the modes that walk
  // one in place, not for Empty and List.
  switch (mode) {
    case Mode::Empty: return 0;
    case Mode::List: return list.size();
    default: return json->size();
  }
}

Value Seq::at(std::size_t i) const {
  switch (mode) {
    case Mode::Empty: return Value();
    case Mode::List: return list[i];
    // Elements are taken through holder, the Value whose Json the json pointer refers to.
    case Mode::Array: return holder.element((*json)[i]);
    default: break;
  }
  const auto& obj = json->get_ref<const Json::object_t&>();
  // Jumping to entry i needs an object type with random-access iterators; a std::map would not
  // compile here.
  const auto& entry = *(obj.begin() + static_cast<std::ptrdiff_t>(i));
  if (mode == Mode::Keys) return Value::owned(decode_key(entry.first));
  if (mode == Mode::Values) return holder.element(entry.second);
  // Items yields a new two-element list with a copy of the value. bind_item avoids this when the
  // loop unpacks into exactly two names.
  return Value::owned(Json::array({decode_key(entry.first), entry.second}));
}

// --- Renderer ---

void Renderer::exec_stmt(const Stmt& s, Frame& f) {
  check_stack();
  switch (s.kind) {
    case StmtKind::Text:
      if (!suppressed_) out_->append(static_cast<const TextStmt&>(s).text);
      return;
    case StmtKind::Output: {
      if (suppressed_) return;
      const Expr& e = *static_cast<const OutputStmt&>(s).expr;
      // A call may write its result straight into the output. When call_into returns false, the
      // expression is evaluated and written the usual way.
      if (e.kind == ExprKind::Call && call_into(static_cast<const CallExpr&>(e), f, *out_, nullptr)) return;
      write(eval(e, f));
      return;
    }
    case StmtKind::If: {
      const auto& node = static_cast<const IfStmt&>(s);
      for (const auto& [cond, body] : node.branches) {
        // The first true branch runs and later conditions are not evaluated. The body shares frame
        // f, so names set inside an if remain afterwards.
        if (truthy(eval(*cond, f))) {
          exec(body, f);
          return;
        }
      }
      exec(node.otherwise, f);
      return;
    }
    case StmtKind::For: exec_for(static_cast<const ForStmt&>(s), f); return;
    case StmtKind::Set: {
      const auto& node = static_cast<const SetStmt&>(s);
      assign(node.target, node.attr, eval(*node.value, f), f);
      return;
    }
    case StmtKind::SetBlock: {
      const auto& node = static_cast<const SetStmt&>(s);
      bool saved = suppressed_;
      // The body is captured, not output, so it must be rendered even after an extends has turned
      // output off. The saved flag is put back before the assignment.
      suppressed_ = false;
      Frame inner(&f);  // names set inside the block stay there
      std::string text = render_body(node.body, inner);
      suppressed_ = saved;
      assign(node.target, node.attr, Value::owned(std::move(text), tmpl_->autoescape), f);
      return;
    }
    case StmtKind::Extends: {
      if (run_->parent || suppressed_) fail("extended multiple times");
      // The parent is only recorded here. Statements after the extends still execute, so later
      // sets, imports and macros take effect while text and blocks are skipped.
      run_->parent = load(eval(*static_cast<const ExtendsStmt&>(s).name, f));
      suppressed_ = true;
      return;
    }
    case StmtKind::Block: {
      if (suppressed_) return;
      const auto& node = static_cast<const BlockStmt&>(s);
      auto it = run_->blocks.find(node.name);
      if (it == run_->blocks.end()) {  // a block inside a macro of another template
        BlockStack alone{{&node, tmpl_}};
        render_block(alone, 0, f, *out_);
        return;
      }
      // Level 0 is the front of the stack collected for this block name, and render_block switches
      // to the template stored with that level.
      render_block(it->second, 0, f, *out_);
      return;
    }
    case StmtKind::Include: exec_include(static_cast<const IncludeStmt&>(s), f); return;
    case StmtKind::Import: {
      const auto& node = static_cast<const ImportStmt&>(s);
      const Module* m = import_module(*node.name, node.with_context, f);
      f.set(node.alias, Value::object(Kind::Module, m));
      return;
    }
    case StmtKind::FromImport: {
      const auto& node = static_cast<const ImportStmt&>(s);
      const Module* m = import_module(*node.name, node.with_context, f);
      for (const auto& [name, as] : node.names) {
        // A missing name is an undefined value that fails only where it is used.
        const Value* v = m->frame->find(name);
        f.set(as, v ? *v
                    : Value::undefined_hint("the template '" + m->tmpl->name + "' does not export the requested name '" +
                                            name + "'"));
      }
      return;
    }
    case StmtKind::Macro: {
      const auto& node = static_cast<const MacroStmt&>(s);
      // The macro sees the names around its definition (loop variables, with, an enclosing
      // macro's arguments) as they are when it is called.
      macros_.push_back(MacroDef{&node, tmpl_, &f});
      // The value points at the element inside macros_, so that container must not move its
      // elements when it grows.
      f.set(node.name, Value::object(Kind::Macro, &macros_.back()));
      return;
    }
    case StmtKind::CallBlock: {
      if (suppressed_) return;
      const auto& node = static_cast<const CallBlockStmt&>(s);
      // The caller macro lives on this stack frame, and its value is valid only while the call
      // below runs.
      MacroDef caller{&node.caller, tmpl_, &f};
      Value caller_value = Value::object(Kind::Macro, &caller);
      const auto& call = static_cast<const CallExpr&>(*node.call);
      if (!call_into(call, f, *out_, &caller_value)) write(eval_call(call, f, &caller_value));
      return;
    }
    case StmtKind::With: {
      const auto& node = static_cast<const WithStmt&>(s);
      Frame wf(&f);
      SmallVec<Value, 4> values;
      // All values are evaluated in the outer frame before any name is bound. In `with a = 1, b =
      // a`, b therefore gets the outer a, not 1.
      for (const auto& a : node.assigns) values.push_back(eval(*a.second, f));
      for (std::size_t i = 0; i < node.assigns.size(); ++i) wf.set(node.assigns[i].first, std::move(values[i]));
      exec(node.body, wf);
      return;
    }
    case StmtKind::FilterBlock: {
      if (suppressed_) return;
      const auto& node = static_cast<const FilterBlockStmt&>(s);
      Frame inner(&f);  // names set inside the block stay there
      Value v = Value::owned(render_body(node.body, inner), tmpl_->autoescape);
      for (const auto& filter : node.filters) {
        Args args;
        // Filters apply from left to right. Their arguments are evaluated in f, so they do not see
        // names set inside the block.
        eval_args(filter->args, f, args);
        v = apply_filter(*filter, std::move(v), args);
      }
      // The filtered text is written as it is: the body was escaped already, and a filter such
      // as striptags means to give plain characters.
      append_str(*out_, v);
      return;
    }
  }
}

void Renderer::assign(const Target& target, const std::string& attr, Value v, Frame& f) {
  if (!attr.empty()) {
    // The namespace is found through the whole frame chain and changed in place, so an assignment
    // in a loop body is still visible after the loop, unlike a plain set.
    Value ns = lookup(target.names[0], f);
    if (ns.kind() != Kind::Namespace) fail("cannot assign attribute on non-namespace object");
    if (!v.is_json() && !v.is_undefined()) fail("cannot store a " + std::string(type_name(v)) + " in a namespace");
    const_cast<NamespaceObject*>(ns.as<NamespaceObject>())->set(attr, std::move(v));
    return;
  }
  if (!target.unpack) {
    f.set(target.names[0], std::move(v));
    return;
  }
  std::vector<Value> items = to_list(std::move(v));
  // The count is checked before any name is bound, so a mismatch leaves the frame as it was.
  // Undefined unpacks as zero items and a two-character string as two.
  if (items.size() != target.names.size()) {
    fail(items.size() > target.names.size()
             ? "too many values to unpack (expected " + std::to_string(target.names.size()) + ")"
             : "not enough values to unpack (expected " + std::to_string(target.names.size()) + ", got " +
                   std::to_string(items.size()) + ")");
  }
  for (std::size_t i = 0; i < items.size(); ++i) f.set(target.names[i], std::move(items[i]));
}

Seq Renderer::eval_seq(const Expr& e, Frame& f) {
  Seq seq;
  // d.items() / d.keys() / d.values() walk the object in place instead of building a list.
  if (e.kind == ExprKind::Call) {
    const auto& ce = static_cast<const CallExpr&>(e);
    if (ce.args.empty() && ce.callee->kind == ExprKind::Attr) {
      const auto& attr = static_cast<const AttrExpr&>(*ce.callee);
      if (attr.name == "items" || attr.name == "keys" || attr.name == "values") {
        Value obj = eval(*attr.object, f);
        if (obj.is_json() && obj.json().is_object()) {
          obj.stabilize();
          seq.mode = attr.name == "items" ? Seq::Mode::Items : attr.name == "keys" ? Seq::Mode::Keys : Seq::Mode::Values;
          // The address is taken after stabilize and must stay valid when obj is moved into holder
          // on the next line; swapping these steps would leave json pointing at old storage.
          seq.json = &obj.json();
          seq.holder = std::move(obj);
          return seq;
        }
        Args none;
        std::optional<Value> r;
        // The object was evaluated already and is reused, so its side effects do not happen twice.
        // A method of the value is tried before an attribute that can be called.
        if (obj.is_json()) r = call_method(*this, obj, attr.name, none);
        Value v = r ? std::move(*r) : call(attribute(std::move(obj), attr.name), none, &f);
        v.stabilize();
        seq.mode = Seq::Mode::List;
        seq.list = to_list(std::move(v));
        return seq;
      }
    }
  }
  Value v = eval(e, f);
  // The default Seq is empty, so looping over undefined runs the else branch.
  if (v.is_undefined()) return seq;
  if (v.is_json()) {
    const Json& j = v.json();
    if (j.is_array() || j.is_object()) {
      bool array = j.is_array();
      v.stabilize();  // moves the Json: `j` is stale from here on
      seq.mode = array ? Seq::Mode::Array : Seq::Mode::Keys;
      seq.json = &v.json();
      seq.holder = std::move(v);
      return seq;
    }
    if (j.is_string()) {
      seq.mode = Seq::Mode::List;
      seq.list = to_list(std::move(v));
      return seq;
    }
  }
  fail(std::string("'") + type_name(v) + "' object is not iterable");
}

void Renderer::bind_item(const Target& t, const Seq& seq, std::size_t i, Frame& f) {
  // Shortcut for `for k, v in d.items()`: key and value are bound directly, without building the
  // pair that Seq::at would return.
  if (t.unpack && seq.mode == Seq::Mode::Items && t.names.size() == 2) {
    const auto& obj = seq.json->get_ref<const Json::object_t&>();
    const auto& entry = *(obj.begin() + static_cast<std::ptrdiff_t>(i));
    f.set(t.names[0], Value::owned(decode_key(entry.first)));
    f.set(t.names[1], seq.holder.element(entry.second));
    return;
  }
  static const std::string no_attr;
  assign(t, no_attr, seq.at(i), f);
}

void Renderer::exec_for(const ForStmt& s, Frame& f) {
  // The iterable is evaluated in the outer frame, before the loop's own names exist.
  Seq seq = eval_seq(*s.iter, f);
  Frame lf(&f);
  std::vector<std::size_t> selected;
  LoopState state;
  state.seq = &seq;
  std::size_t n = seq.size();
  if (s.filter) {
    // The filter runs over all items first, because loop.length and loop.last need the final
    // count. If items 1 and 3 of five pass, selected is {1, 3}, n is 2 and loop.index runs from 1
    // to 2.
    for (std::size_t i = 0; i < n; ++i) {
      bind_item(s.target, seq, i, lf);
      if (truthy(eval(*s.filter, lf))) selected.push_back(i);
    }
    state.selected = &selected;
    n = selected.size();
  }
  if (n == 0) {
    // The else branch runs in f, not in the loop's frame, so names it sets stay and the loop
    // target is not visible in it.
    exec(s.otherwise, f);
    return;
  }
  state.length = n;
  // Bound once for all passes: the value points at state, and advancing index0 is enough to update
  // it.
  lf.set("loop", Value::object(Kind::Loop, &state));
  // Each pass starts with the loop's own names only: what the body set in the pass before is gone.
  std::size_t own = 0;
  for (std::size_t k = 0; k < n; ++k) {
    state.index0 = k;
    if (k > 0) lf.vars.truncate(own);
    bind_item(s.target, seq, s.filter ? selected[k] : k, lf);
    // These names are given an undefined value in the loop's frame so that the lookup stops there
    // and does not find an outer variable of the same name.
    for (const auto& name : s.unset_first) lf.set(name, Value::undefined(name));
    // Counted once the first pass has bound loop, the targets and the undefined names. Later
    // passes cut back to this size and bind the same names again.
    if (k == 0) own = lf.vars.size();
    exec(s.body, lf);
  }
}

void Renderer::exec_include(const IncludeStmt& s, Frame& f) {
  if (suppressed_) return;
  Value name = eval(*s.name, f);
  std::shared_ptr<const Template> t;
  std::vector<Value> names;
  if (name.is_json() && name.json().is_array()) {
    names = to_list(std::move(name));
  } else {
    names.push_back(std::move(name));
  }
  for (const Value& n : names) {
    if (!n.is_string()) fail(std::string("template name must be a string, not ") + type_name(n));
    // The candidates are tried in order and the first that exists is used. Names after it are not
    // examined, not even for their type.
    if (env_.exists(n.str())) {
      t = load(n);
      break;
    }
  }
  if (!t) {
    if (s.ignore_missing) return;
    if (names.size() == 1) load(names[0]);  // throws the not-found error
    std::string list;
    for (const Value& n : names) list += (list.empty() ? "'" : ", '") + n.str() + "'";
    throw TemplateNotFound(location(tmpl_->name, line_) + "none of the templates " + list + " were found",
                           names.empty() ? std::string() : names[0].str());
  }
  // Holds the template until the renderer lets go of it, since values can borrow its literals and
  // macros point into its tree.
  keep_.push_back(t);
  // Without context the included template sees the environment's globals only.
  Frame inc(s.with_context ? &f : nullptr);
  run_template(*t, inc);
}

const Module* Renderer::import_module(const Expr& name, bool with_context, Frame& f) {
  auto t = load(eval(name, f));
  keep_.push_back(t);
  // The frame is kept in frames_ and not on the stack, because the module's names and macros are
  // used after this method returns.
  frames_.emplace_back(with_context ? &f : nullptr);
  Frame& mf = frames_.back();
  std::string discard;
  std::string* saved = out_;
  // Importing runs the template only for the names it defines; what it prints is thrown away. The
  // old target is put back on both the normal and the failing path.
  out_ = &discard;
  try {
    run_template(*t, mf);
  } catch (...) {
    out_ = saved;
    throw;
  }
  out_ = saved;
  modules_.push_back(Module{&mf, t.get()});
  return &modules_.back();
}

void Renderer::render_block(const BlockStack& stack, std::size_t level, Frame& f, std::string& out) {
  // Comes first because it can throw: the nesting limit is checked before any state has been
  // changed.
  DepthGuard guard(*this);
  const auto& [node, tmpl] = stack[level];
  BlockLevel here{&stack, level};
  // Must be created before the assignments below, as it takes its copy of the state when it is
  // made and puts it back on every way out.
  const StateRestore restore(*this);
  block_ = &here;
  // Each level of a block can come from a different template, and tmpl_ decides settings such as
  // autoescape while its body runs.
  tmpl_ = tmpl;
  out_ = &out;
  suppressed_ = false;
  Frame bf(&f);
  exec(node->body, bf);
}

}  // namespace vx::templates::detail
