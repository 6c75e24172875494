// Evaluation of parse trees: statements write into one output buffer, expressions give Values.
#include "platform/templates/render.h"

#include "platform/py/errors.h"
#include "platform/templates/errors.h"
#include "platform/templates/escape.h"
#include "platform/templates/lexer.h"
#include "platform/templates/ops.h"
#include "platform/templates/parser.h"
#include "platform/text/utf8.h"

#include <algorithm>

namespace vx::templates::detail {

namespace {

constexpr int kMaxDepth = 200;  // nested includes, macro calls and blocks

const Json& empty_object() {
  static const Json j = Json::object();
  return j;
}
const Json& null_json() {
  static const Json j;
  return j;
}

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
  std::vector<std::size_t> offsets;
  offsets.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size();) {
    offsets.push_back(i);
    vx::text::decode_utf8(s, i);
  }
  offsets.push_back(s.size());
  return offsets;
}

CallArgs to_call_args(Args& args) {
  CallArgs out;
  out.positional.reserve(args.pos.size());
  for (std::size_t i = 0; i < args.pos.size(); ++i) out.positional.push_back(std::move(args.pos[i]).take());
  for (std::size_t i = 0; i < args.kw.size(); ++i)
    out.keyword.emplace_back(std::string(args.kw[i].first), std::move(args.kw[i].second).take());
  return out;
}

}  // namespace

class Renderer::DepthGuard {
 public:
  explicit DepthGuard(Renderer& r) : r_(r) {
    if (++r_.depth_ > kMaxDepth) {
      --r_.depth_;
      throw RenderFault("maximum recursion depth exceeded");
    }
  }
  ~DepthGuard() { --r_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Renderer& r_;
};

// --- Seq ---

std::size_t Seq::size() const {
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
    case Mode::Array: return holder.element((*json)[i]);
    default: break;
  }
  const auto& obj = json->get_ref<const Json::object_t&>();
  const auto& entry = *(obj.begin() + static_cast<std::ptrdiff_t>(i));
  if (mode == Mode::Keys) return Value::owned(entry.first);
  if (mode == Mode::Values) return holder.element(entry.second);
  return Value::owned(Json::array({entry.first, entry.second}));
}

// --- Renderer ---

Renderer::Renderer(const EnvState& env, const Context* ctx) : env_(env), ctx_(ctx) {}

void Renderer::fail(const std::string& message) const { throw RenderFault(message); }

void Renderer::render(const Template& t, std::string& out) {
  Frame top(nullptr);
  top.context = ctx_;
  out_ = &out;
  run_template(t, top);
}

void Renderer::run_template(const Template& t, Frame& top) {
  DepthGuard guard(*this);
  Run run;
  // The renderer's state of the caller comes back however this template ends.
  struct Restore {
    Renderer& r;
    Run* run = r.run_;
    Frame* top = r.top_;
    const Template* tmpl = r.tmpl_;
    const BlockLevel* block = r.block_;
    bool suppressed = r.suppressed_;
    std::string* out = r.out_;
    int line = r.line_;
    ~Restore() {
      r.run_ = run;
      r.top_ = top;
      r.tmpl_ = tmpl;
      r.block_ = block;
      r.suppressed_ = suppressed;
      r.out_ = out;
      r.line_ = line;
    }
  } restore{*this};
  std::string* const saved_out = restore.out;
  run_ = &run;
  top_ = &top;
  block_ = nullptr;
  const Template* cur = &t;
  for (;;) {
    for (const auto& [name, block] : cur->blocks) run.blocks[name].emplace_back(block, cur);
    tmpl_ = cur;
    suppressed_ = false;
    out_ = saved_out;
    exec(cur->body, top);
    if (!run.parent) break;
    cur = run.parent.get();
    keep_.push_back(std::move(run.parent));
    run.parent.reset();
  }
}

void Renderer::exec(const Body& body, Frame& f) {
  for (const auto& s : body) {
    line_ = s->line;
    try {
      exec_stmt(*s, f);
    } catch (const TemplateError&) {
      throw;
    } catch (const std::exception& e) {
      throw TemplateError(location(tmpl_->name, line_) + e.what());
    }
  }
}

std::string Renderer::render_body(const Body& body, Frame& f) {
  std::string buf;
  std::string* saved = out_;
  out_ = &buf;
  try {
    exec(body, f);
  } catch (...) {
    out_ = saved;
    throw;
  }
  out_ = saved;
  return buf;
}

void Renderer::write(const Value& v) {
  if (v.is_string()) {
    if (tmpl_->autoescape && !v.safe()) {
      append_escaped(*out_, v.str());
    } else {
      out_->append(v.str());
    }
    return;
  }
  if (v.is_undefined()) return;
  if (!tmpl_->autoescape || v.safe() || (v.is_json() && !v.json().is_structured())) {
    append_str(*out_, v);
    return;
  }
  std::string s;
  append_str(s, v);
  append_escaped(*out_, s);
}

void Renderer::exec_stmt(const Stmt& s, Frame& f) {
  switch (s.kind) {
    case StmtKind::Text:
      if (!suppressed_) out_->append(static_cast<const TextStmt&>(s).text);
      return;
    case StmtKind::Output: {
      if (suppressed_) return;
      const Expr& e = *static_cast<const OutputStmt&>(s).expr;
      if (e.kind == ExprKind::Call && call_into(static_cast<const CallExpr&>(e), f, *out_, nullptr)) return;
      write(eval(e, f));
      return;
    }
    case StmtKind::If: {
      const auto& node = static_cast<const IfStmt&>(s);
      for (const auto& [cond, body] : node.branches) {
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
      suppressed_ = false;
      std::string text = render_body(node.body, f);
      suppressed_ = saved;
      assign(node.target, node.attr, Value::owned(std::move(text), tmpl_->autoescape), f);
      return;
    }
    case StmtKind::Extends: {
      if (run_->parent || suppressed_) fail("extended multiple times");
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
        const Value* v = m->frame->find(name);
        if (!v) fail("the template '" + m->tmpl->name + "' does not export the requested name '" + name + "'");
        f.set(as, *v);
      }
      return;
    }
    case StmtKind::Macro: {
      const auto& node = static_cast<const MacroStmt&>(s);
      macros_.push_back(MacroDef{&node, tmpl_, top_});
      f.set(node.name, Value::object(Kind::Macro, &macros_.back()));
      return;
    }
    case StmtKind::CallBlock: {
      if (suppressed_) return;
      const auto& node = static_cast<const CallBlockStmt&>(s);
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
      for (const auto& a : node.assigns) values.push_back(eval(*a.second, f));
      for (std::size_t i = 0; i < node.assigns.size(); ++i) wf.set(node.assigns[i].first, std::move(values[i]));
      exec(node.body, wf);
      return;
    }
    case StmtKind::FilterBlock: {
      if (suppressed_) return;
      const auto& node = static_cast<const FilterBlockStmt&>(s);
      Value v = Value::owned(render_body(node.body, f), tmpl_->autoescape);
      for (const auto& filter : node.filters) {
        Args args;
        eval_args(filter->args, f, args);
        v = apply_filter(*filter, std::move(v), args);
      }
      write(v);
      return;
    }
  }
}

void Renderer::assign(const Target& target, const std::string& attr, Value v, Frame& f) {
  if (!attr.empty()) {
    Value ns = lookup(target.names[0], f);
    if (ns.kind() != Kind::Namespace) fail("cannot assign attribute on non-namespace object");
    if (!v.is_json() && !v.is_undefined()) fail("cannot store a " + std::string(type_name(v)) + " in a namespace");
    Json& object = *const_cast<Json*>(ns.as<Json>());
    object[attr] = std::move(v).take();
    return;
  }
  if (!target.unpack) {
    f.set(target.names[0], std::move(v));
    return;
  }
  std::vector<Value> items = to_list(std::move(v));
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
          seq.json = &obj.json();
          seq.holder = std::move(obj);
          return seq;
        }
        Args none;
        std::optional<Value> r;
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
  if (t.unpack && seq.mode == Seq::Mode::Items && t.names.size() == 2) {
    const auto& obj = seq.json->get_ref<const Json::object_t&>();
    const auto& entry = *(obj.begin() + static_cast<std::ptrdiff_t>(i));
    f.set(t.names[0], Value::owned(entry.first));
    f.set(t.names[1], seq.holder.element(entry.second));
    return;
  }
  static const std::string no_attr;
  assign(t, no_attr, seq.at(i), f);
}

void Renderer::exec_for(const ForStmt& s, Frame& f) {
  Seq seq = eval_seq(*s.iter, f);
  Frame lf(&f);
  std::vector<std::size_t> selected;
  LoopState state;
  state.seq = &seq;
  std::size_t n = seq.size();
  if (s.filter) {
    for (std::size_t i = 0; i < n; ++i) {
      bind_item(s.target, seq, i, lf);
      if (truthy(eval(*s.filter, lf))) selected.push_back(i);
    }
    state.selected = &selected;
    n = selected.size();
  }
  if (n == 0) {
    exec(s.otherwise, f);
    return;
  }
  state.length = n;
  lf.set("loop", Value::object(Kind::Loop, &state));
  for (std::size_t k = 0; k < n; ++k) {
    state.index0 = k;
    bind_item(s.target, seq, s.filter ? selected[k] : k, lf);
    exec(s.body, lf);
  }
}

std::shared_ptr<const Template> Renderer::load(const Value& name) {
  if (!name.is_string()) fail(std::string("template name must be a string, not ") + type_name(name));
  try {
    return env_.load(name.str());
  } catch (const TemplateNotFound& e) {
    throw TemplateNotFound(location(tmpl_->name, line_) + e.what(), e.name());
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
  keep_.push_back(t);
  Frame inc(s.with_context ? &f : nullptr);
  if (!s.with_context) inc.context = ctx_;
  run_template(*t, inc);
}

const Module* Renderer::import_module(const Expr& name, bool with_context, Frame& f) {
  auto t = load(eval(name, f));
  keep_.push_back(t);
  frames_.emplace_back(with_context ? &f : nullptr);
  Frame& mf = frames_.back();
  std::string discard;
  std::string* saved = out_;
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
  DepthGuard guard(*this);
  const auto& [node, tmpl] = stack[level];
  BlockLevel here{&stack, level};
  const BlockLevel* saved_block = block_;
  const Template* saved_tmpl = tmpl_;
  std::string* saved_out = out_;
  bool saved_suppressed = suppressed_;
  int saved_line = line_;
  block_ = &here;
  tmpl_ = tmpl;
  out_ = &out;
  suppressed_ = false;
  Frame bf(&f);
  try {
    exec(node->body, bf);
  } catch (...) {
    block_ = saved_block;
    tmpl_ = saved_tmpl;
    out_ = saved_out;
    suppressed_ = saved_suppressed;
    line_ = saved_line;
    throw;
  }
  block_ = saved_block;
  tmpl_ = saved_tmpl;
  out_ = saved_out;
  suppressed_ = saved_suppressed;
  line_ = saved_line;
}

void Renderer::call_macro(const MacroDef& m, Args& args, std::string& out, const Value* caller) {
  DepthGuard guard(*this);
  const MacroStmt& node = *m.node;
  Frame mf(m.closure);
  const Template* saved_tmpl = tmpl_;
  std::string* saved_out = out_;
  bool saved_suppressed = suppressed_;
  const BlockLevel* saved_block = block_;
  int saved_line = line_;
  tmpl_ = m.tmpl;
  out_ = &out;
  suppressed_ = false;
  block_ = nullptr;
  auto restore = [&] {
    tmpl_ = saved_tmpl;
    out_ = saved_out;
    suppressed_ = saved_suppressed;
    block_ = saved_block;
    line_ = saved_line;
  };
  try {
    std::size_t used_kw = 0;
    for (std::size_t i = 0; i < node.params.size(); ++i) {
      const std::string& pname = node.params[i];
      Value* v = i < args.pos.size() ? &args.pos[i] : nullptr;
      for (std::size_t k = 0; k < args.kw.size(); ++k) {
        if (args.kw[k].first == pname) {
          if (v) fail("macro '" + node.name + "' got multiple values for argument '" + pname + "'");
          v = &args.kw[k].second;
          ++used_kw;
        }
      }
      if (v) {
        mf.push(pname, std::move(*v));
      } else if (node.defaults[i]) {
        line_ = node.line;
        mf.push(pname, eval(*node.defaults[i], mf));
      } else {
        mf.push(pname, Value::undefined(pname));
      }
    }
    if (args.pos.size() > node.params.size() && !node.uses_varargs)
      fail("macro '" + node.name + "' takes not more than " + std::to_string(node.params.size()) + " argument(s)");
    if (node.uses_varargs) {
      Json extra = Json::array();
      for (std::size_t i = node.params.size(); i < args.pos.size(); ++i) extra.push_back(std::move(args.pos[i]).take());
      mf.push("varargs", Value::owned(std::move(extra)));
    }
    if (used_kw < args.kw.size()) {
      Json extra = Json::object();
      for (std::size_t k = 0; k < args.kw.size(); ++k) {
        bool is_param = std::find(node.params.begin(), node.params.end(), args.kw[k].first) != node.params.end();
        if (is_param) continue;
        if (!node.uses_kwargs)
          fail("macro '" + node.name + "' takes no keyword argument '" + std::string(args.kw[k].first) + "'");
        extra[std::string(args.kw[k].first)] = std::move(args.kw[k].second).take();
      }
      mf.push("kwargs", Value::owned(std::move(extra)));
    } else if (node.uses_kwargs) {
      mf.push("kwargs", Value::borrowed(empty_object()));
    }
    if (caller) mf.push("caller", *caller);
    exec(node.body, mf);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

bool Renderer::call_into(const CallExpr& c, Frame& f, std::string& out, const Value* caller) {
  Value callee;
  if (c.callee->kind == ExprKind::Name) {
    callee = lookup(static_cast<const NameExpr&>(*c.callee).name, f);
  } else if (c.callee->kind == ExprKind::Attr) {
    const auto& attr = static_cast<const AttrExpr&>(*c.callee);
    if (attr.object->kind != ExprKind::Name) return false;
    Value obj = lookup(static_cast<const NameExpr&>(*attr.object).name, f);
    if (obj.kind() != Kind::Module) return false;
    callee = attribute(std::move(obj), attr.name);
  } else {
    return false;
  }
  if (callee.kind() != Kind::Macro && callee.kind() != Kind::Super) return false;
  // Text from a template that does not escape must still be escaped when this one does.
  if (tmpl_->autoescape) {
    if (callee.kind() == Kind::Macro && !callee.as<MacroDef>()->tmpl->autoescape) return false;
    if (callee.kind() == Kind::Super) {
      const BlockLevel& b = *callee.as<BlockLevel>();
      if (b.level + 1 < b.stack->size() && !(*b.stack)[b.level + 1].second->autoescape) return false;
    }
  }
  line_ = c.line;
  Args args;
  eval_args(c.args, f, args);
  if (callee.kind() == Kind::Super) {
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

Value Renderer::eval_call(const CallExpr& c, Frame& f, const Value* caller) {
  Value callee;
  if (c.callee->kind == ExprKind::Attr) {
    const auto& attr = static_cast<const AttrExpr&>(*c.callee);
    Value obj = eval(*attr.object, f);
    line_ = c.line;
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
      return args.pos[obj.as<LoopState>()->index0 % args.pos.size()];
    }
    callee = attribute(std::move(obj), attr.name);
  } else {
    callee = eval(*c.callee, f);
  }
  line_ = c.line;
  Args args;
  eval_args(c.args, f, args);
  if (callee.kind() == Kind::Macro) {
    std::string out;
    const MacroDef& m = *callee.as<MacroDef>();
    call_macro(m, args, out, caller);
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

Value Renderer::call(const Value& callee, Args& args, Frame* frame) {
  switch (callee.kind()) {
    case Kind::Function: {
      CallResult r = (*callee.as<Function>())(to_call_args(args));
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
          if (args.pos.size() == 1) {
            v[1] = to_int(args.pos[0].json());
          } else {
            v[0] = to_int(args.pos[0].json());
            v[1] = to_int(args.pos[1].json());
            if (args.pos.size() == 3) v[2] = to_int(args.pos[2].json());
          }
          if (v[2] == 0) fail("range() arg 3 must not be zero");
          Json out = Json::array();
          for (std::int64_t i = v[0]; v[2] > 0 ? i < v[1] : i > v[1]; i += v[2]) out.push_back(i);
          return Value::owned(std::move(out));
        }
        case Builtin::Dict:
        case Builtin::Namespace: {
          Json object = Json::object();
          for (std::size_t i = 0; i < args.pos.size(); ++i) {
            if (!args.pos[i].is_json() || !args.pos[i].json().is_object()) fail("dict expected a mapping");
            for (auto it = args.pos[i].json().begin(); it != args.pos[i].json().end(); ++it) object[it.key()] = *it;
          }
          for (std::size_t i = 0; i < args.kw.size(); ++i)
            object[std::string(args.kw[i].first)] = std::move(args.kw[i].second).take();
          if (callee.builtin() == Builtin::Dict) return Value::owned(std::move(object));
          return Value::object(Kind::Namespace, new_namespace(std::move(object)));
        }
        default: break;
      }
      fail("unknown builtin");
    }
    case Kind::Undefined: fail_undefined(callee);
    default: fail(std::string("'") + type_name(callee) + "' object is not callable");
  }
}

Json* Renderer::new_namespace(Json object) {
  namespaces_.push_back(std::move(object));
  return &namespaces_.back();
}

Value Renderer::lookup(std::string_view name, const Frame& f) {
  for (const Frame* p = &f; p; p = p->parent)
    if (const Value* v = p->find(name)) return *v;
  if (name == "super" && block_) return Value::object(Kind::Super, block_);
  if (f.context) {
    if (const Json* j = f.context->find_value(name)) return Value::borrowed(*j);
    if (const Function* fn = f.context->find_function(name)) return Value::object(Kind::Function, fn);
  }
  if (auto it = env_.globals.find(name); it != env_.globals.end()) return Value::borrowed(it->second);
  if (auto it = env_.functions.find(name); it != env_.functions.end()) return Value::object(Kind::Function, &it->second);
  auto builtin = [](Builtin b) { return Value::object(Kind::Builtin, reinterpret_cast<const void*>(b)); };
  if (name == "range") return builtin(Builtin::Range);
  if (name == "dict") return builtin(Builtin::Dict);
  if (name == "namespace") return builtin(Builtin::Namespace);
  return Value::undefined(name);
}

Value Renderer::loop_attribute(const LoopState& loop, std::string_view name) {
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
  auto missing = [&](const char* owner) {
    return stable_name ? Value::undefined(name, owner) : Value::undefined_owned(std::string(name), owner);
  };
  switch (obj.kind()) {
    case Kind::Json: {
      const Json& j = obj.json();
      if (j.is_object()) {
        auto it = j.find(name);
        if (it != j.end()) return std::move(obj).element(*it);
      }
      return missing(owner_name(j));
    }
    case Kind::Undefined: return std::move(obj);
    case Kind::Loop: return loop_attribute(*obj.as<LoopState>(), name);
    case Kind::Namespace: {
      const Json& j = *obj.as<Json>();
      auto it = j.find(name);
      // A copy: a later {% set ns.x = ... %} must not change a value read before.
      if (it != j.end()) return Value::owned(*it);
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
        if (k.is_string()) return attribute(std::move(obj), k.get_ref<const std::string&>(), false);
        return Value::undefined("key", "dict object");
      }
      if ((j.is_array() || j.is_string()) && is_integer(k)) {
        std::int64_t i = to_int(k);
        if (j.is_array()) {
          auto n = static_cast<std::int64_t>(j.size());
          if (i < 0) i += n;
          if (i < 0 || i >= n) return Value::undefined("index", "list object");
          return std::move(obj).element(j[static_cast<std::size_t>(i)]);
        }
        const auto& s = j.get_ref<const std::string&>();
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
  if (key.is_string()) return attribute(std::move(obj), key.str(), false);
  return Value::undefined("item", type_name(obj));
}

Value Renderer::attribute_path(const Value& obj, std::string_view path) {
  Value v = obj;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && v.is_json() && v.json().is_array()) {
      v = item(std::move(v), Value::owned(std::stoll(std::string(part))));
    } else {
      v = attribute(std::move(v), part, false);
    }
    if (dot == std::string_view::npos) return v;
    start = dot + 1;
  }
}

std::vector<Value> Renderer::to_list(Value&& v) {
  std::vector<Value> out;
  if (v.is_undefined()) return out;
  if (v.is_json()) {
    v.stabilize();
    const Json& j = v.json();
    if (j.is_array()) {
      out.reserve(j.size());
      for (const auto& e : j) out.push_back(v.element(e));
      return out;
    }
    if (j.is_object()) {
      out.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) out.push_back(Value::owned(it.key()));
      return out;
    }
    if (j.is_string()) {
      const auto& s = j.get_ref<const std::string&>();
      for (std::size_t i = 0; i < s.size();) {
        std::size_t b = i;
        vx::text::decode_utf8(s, i);
        out.push_back(Value::owned(s.substr(b, i - b), v.safe()));
      }
      return out;
    }
  }
  fail(std::string("'") + type_name(v) + "' object is not iterable");
}

Value Renderer::call_filter(std::string_view name, Value&& v, Args& args) {
  if (auto it = env_.filters.find(name); it != env_.filters.end()) {
    CallResult r = it->second(v.is_json() ? v.json() : null_json(), to_call_args(args));
    return Value::owned(std::move(r.value), r.safe);
  }
  if (FilterFn fn = find_filter(name)) return fn(*this, std::move(v), args);
  fail("no filter named '" + std::string(name) + "'");
}

bool Renderer::call_test(std::string_view name, const Value& v, Args& args) {
  if (TestFn fn = find_test(name)) return fn(*this, v, args);
  fail("no test named '" + std::string(name) + "'");
}

Value Renderer::apply_filter(const FilterExpr& node, Value&& v, Args& args) {
  line_ = node.line;
  if (!env_.filters.empty() || !node.builtin) return call_filter(node.name, std::move(v), args);
  return node.builtin(*this, std::move(v), args);
}

bool Renderer::compare(CmpOp op, const Value& a, const Value& b) {
  switch (op) {
    case CmpOp::Eq: return equal(a, b);
    case CmpOp::Ne: return !equal(a, b);
    case CmpOp::In:
    case CmpOp::NotIn: {
      bool found = false;
      if (b.is_undefined()) {
        found = false;
      } else if (!b.is_json()) {
        fail(std::string("argument of type '") + type_name(b) + "' is not iterable");
      } else {
        const Json& c = b.json();
        if (c.is_string()) {
          if (!a.is_string())
            fail(std::string("'in <string>' requires string as left operand, not ") + type_name(a));
          found = c.get_ref<const std::string&>().find(a.str()) != std::string::npos;
        } else if (c.is_array()) {
          if (a.is_json()) {
            for (const auto& e : c)
              if (equal(e, a.json())) {
                found = true;
                break;
              }
          }
        } else if (c.is_object()) {
          found = a.is_string() && c.contains(a.str());
        } else {
          fail(std::string("argument of type '") + type_name(c) + "' is not iterable");
        }
      }
      return op == CmpOp::In ? found : !found;
    }
    default:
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
    if (a.safe()) out = a.str(); else append_escaped(out, a.str());
    if (b.safe()) out += b.str(); else append_escaped(out, b.str());
    return Value::owned(std::move(out), true);
  }
  return Value::owned(arith(BinOp::Add, a.json(), b.json()));
}

Value Renderer::concat(const ConcatExpr& c, Frame& f) {
  SmallVec<Value, 4> parts;
  bool any_safe = false;
  for (const auto& p : c.parts) {
    parts.push_back(eval(*p, f));
    any_safe = any_safe || (parts.back().safe() && parts.back().is_json());
  }
  bool markup = any_safe && tmpl_->autoescape;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (markup && !parts[i].safe()) {
      std::string s;
      append_str(s, parts[i]);
      append_escaped(out, s);
    } else {
      append_str(out, parts[i]);
    }
  }
  return Value::owned(std::move(out), markup);
}

Value Renderer::slice(Value&& obj, const SliceExpr& s, Frame& f) {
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
  Json out = Json::array();
  for (std::int64_t i = lo; step > 0 ? i < hi : i > hi; i += step) out.push_back(j[static_cast<std::size_t>(i)]);
  return Value::owned(std::move(out));
}

Value Renderer::eval(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Const: return Value::borrowed(static_cast<const ConstExpr&>(e).value);
    case ExprKind::Name: return lookup(static_cast<const NameExpr&>(e).name, f);
    case ExprKind::Attr: {
      const auto& a = static_cast<const AttrExpr&>(e);
      return attribute(eval(*a.object, f), a.name);
    }
    case ExprKind::Item: {
      const auto& a = static_cast<const ItemExpr&>(e);
      Value obj = eval(*a.object, f);
      return item(std::move(obj), eval(*a.key, f));
    }
    case ExprKind::Slice: {
      const auto& s = static_cast<const SliceExpr&>(e);
      return slice(eval(*s.object, f), s, f);
    }
    case ExprKind::Call: return eval_call(static_cast<const CallExpr&>(e), f, nullptr);
    case ExprKind::Filter: {
      const auto& node = static_cast<const FilterExpr&>(e);
      Value v = eval(*node.operand, f);
      Args args;
      eval_args(node.args, f, args);
      return apply_filter(node, std::move(v), args);
    }
    case ExprKind::Test: {
      const auto& node = static_cast<const TestExpr&>(e);
      Value v = eval(*node.operand, f);
      Args args;
      eval_args(node.args, f, args);
      line_ = node.line;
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
      return v.json().is_boolean() ? Value::owned(to_int(v.json())) : std::move(v);
    }
    case ExprKind::Not: return Value::owned(!truthy(eval(*static_cast<const UnaryExpr&>(e).operand, f)));
    case ExprKind::Binary: {
      const auto& b = static_cast<const BinaryExpr&>(e);
      Value l = eval(*b.left, f);
      Value r = eval(*b.right, f);
      line_ = e.line;
      if (b.op == BinOp::Add) return add(std::move(l), std::move(r));
      if (l.is_undefined()) fail_undefined(l);
      if (r.is_undefined()) fail_undefined(r);
      if (b.op == BinOp::Mod && l.is_string()) return Value::owned(percent_format(l.str(), r, l.safe()), l.safe());
      if (!l.is_json() || !r.is_json()) fail(std::string("unsupported operand type(s): '") + type_name(l) + "' and '" + type_name(r) + "'");
      return Value::owned(arith(b.op, l.json(), r.json()));
    }
    case ExprKind::Compare: {
      const auto& c = static_cast<const CompareExpr&>(e);
      Value left = eval(*c.first, f);
      for (const auto& [op, operand] : c.rest) {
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
      Json out = Json::array();
      for (const auto& item : static_cast<const ListExpr&>(e).items) out.push_back(eval(*item, f).take());
      return Value::owned(std::move(out));
    }
    case ExprKind::Dict: {
      Json out = Json::object();
      for (const auto& [k, v] : static_cast<const DictExpr&>(e).items) {
        Value key = eval(*k, f);
        std::string name = to_str(key);
        out[name] = eval(*v, f).take();
      }
      return Value::owned(std::move(out));
    }
    case ExprKind::Concat: return concat(static_cast<const ConcatExpr&>(e), f);
  }
  fail("unknown expression");
}

}  // namespace vx::templates::detail
