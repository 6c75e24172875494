// Internal: one rendering: evaluates a parse tree over a context into one output buffer.
// Variables live in frames (a for loop, macro call, block or include opens one; if does not);
// Json values from the context are borrowed by pointer, never copied per lookup.
#pragma once

#include "platform/templates/ast.h"
#include "platform/templates/context.h"
#include "platform/templates/env_state.h"
#include "platform/templates/small_vec.h"
#include "platform/templates/value.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx::templates::detail {

struct Frame {
  explicit Frame(Frame* p) : parent(p), context(p ? p->context : nullptr) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const Value* find(std::string_view name) const {
    for (std::size_t i = vars.size(); i-- > 0;)
      if (vars[i].first == name) return &vars[i].second;
    return nullptr;
  }
  // Binds or rebinds; the name must outlive the frame (it points into the parse tree).
  void set(std::string_view name, Value v) {
    v.stabilize();
    for (std::size_t i = vars.size(); i-- > 0;) {
      if (vars[i].first == name) {
        vars[i].second = std::move(v);
        return;
      }
    }
    vars.push_back({name, std::move(v)});
  }

  // Binds a name not yet bound in this frame (fresh frames: macro arguments).
  void push(std::string_view name, Value v) {
    v.stabilize();
    vars.push_back({name, std::move(v)});
  }

  Frame* parent;
  const Context* context;  // null for templates imported without context: globals only
  SmallVec<std::pair<std::string_view, Value>, 4> vars;
};

struct MacroDef {
  const MacroStmt* node;
  const Template* tmpl;
  Frame* closure;
};

using BlockStack = std::vector<std::pair<const BlockStmt*, const Template*>>;

struct BlockLevel {
  const BlockStack* stack;
  std::size_t level;
};

// namespace(...): attributes assigned by {% set ns.x = ... %}, kept as Values (marks included).
struct NamespaceObject {
  std::vector<std::pair<std::string, Value>> attrs;
  const Value* find(std::string_view name) const {
    for (const auto& [n, v] : attrs)
      if (n == name) return &v;
    return nullptr;
  }
  void set(std::string_view name, Value v) {
    v.stabilize();
    for (auto& [n, old] : attrs) {
      if (n == name) {
        old = std::move(v);
        return;
      }
    }
    attrs.emplace_back(std::string(name), std::move(v));
  }
};

struct Module {
  Frame* frame;
  const Template* tmpl;
};

// Arguments as evaluated in a template.
struct Args {
  SmallVec<Value, 4> pos;
  SmallVec<std::pair<std::string_view, Value>, 2> kw;
};

// The items a for loop walks: array elements, object keys/values/items, or a list.
struct Seq {
  enum class Mode : std::uint8_t { Empty, Array, Keys, Values, Items, List };
  Mode mode = Mode::Empty;
  Value holder;
  const Json* json = nullptr;
  std::vector<Value> list;

  std::size_t size() const;
  Value at(std::size_t i) const;  // Items mode gives a [key, value] list
};

struct LoopState {
  std::size_t index0 = 0;
  std::size_t length = 0;
  const Seq* seq = nullptr;
  const std::vector<std::size_t>* selected = nullptr;  // when the loop has an if filter
  Value item(std::size_t k) const { return seq->at(selected ? (*selected)[k] : k); }
};

// One rendering. The class is one, its definition is split by concern: render.cpp (running
// templates and bodies, writing values), render_statements.cpp, render_expressions.cpp and
// render_calls.cpp.
class Renderer {
 public:
  Renderer(const EnvState& env, const Context* ctx);

  // Renders a whole template (following extends) and appends the text to `out`.
  void render(const Template& t, std::string& out);

  // --- for filters, tests and methods ---
  bool autoescape() const { return tmpl_->autoescape; }
  // stable_name: `name` outlives the result (it is in the parse tree).
  Value attribute(Value&& obj, std::string_view name, bool stable_name = true);
  Value item(Value&& obj, const Value& key);
  // "a.b.0": attributes and integer indexes as Jinja's attribute= arguments take them.
  Value attribute_path(const Value& obj, std::string_view path);
  // list(value): array elements, object keys, string characters; undefined gives none.
  std::vector<Value> to_list(Value&& v);
  Value call_filter(std::string_view name, Value&& v, Args& args);
  bool call_test(std::string_view name, const Value& v, Args& args);
  NamespaceObject* new_namespace();
  Value call(const Value& callee, Args& args, Frame* frame);

 private:
  struct Run {
    std::unordered_map<std::string_view, BlockStack> blocks;
    std::shared_ptr<const Template> parent;
  };
  class DepthGuard;
  class StateRestore;

  // render.cpp
  void run_template(const Template& t, Frame& top);
  void exec(const Body& body, Frame& f);
  std::string render_body(const Body& body, Frame& f);
  void write(const Value& v);
  std::shared_ptr<const Template> load(const Value& name);
  [[noreturn]] void fail(const std::string& message) const;
  static std::string chain_text(const std::vector<const Template*>& chain, const Template* next);

  // render_statements.cpp
  void exec_stmt(const Stmt& s, Frame& f);
  void exec_for(const ForStmt& s, Frame& f);
  void exec_include(const IncludeStmt& s, Frame& f);
  const Module* import_module(const Expr& name, bool with_context, Frame& f);
  void assign(const Target& target, const std::string& attr, Value v, Frame& f);
  void render_block(const BlockStack& stack, std::size_t level, Frame& f, std::string& out);
  Seq eval_seq(const Expr& e, Frame& f);
  void bind_item(const Target& t, const Seq& seq, std::size_t i, Frame& f);

  // render_expressions.cpp
  Value eval(const Expr& e, Frame& f);
  Value lookup(std::string_view name, const Frame& f) { return lookup(HashedName(name), f); }
  Value lookup(const HashedName& name, const Frame& f);
  Value loop_attribute(const LoopState& loop, std::string_view name);
  Value slice(Value&& obj, const SliceExpr& s, Frame& f);
  bool compare(CmpOp op, const Value& a, const Value& b);
  Value concat(const ConcatExpr& c, Frame& f);
  Value add(Value&& a, Value&& b);
  Value repeat(Value&& a, Value&& b);
  bool known_in_advance(const Expr& e, Frame& f);
  bool minus_outside_power(const BinaryExpr& b, const Json& base, Frame& f);

  // render_calls.cpp
  void call_macro(const MacroDef& m, Args& args, std::string& out, const Value* caller);
  // Calls straight into `out` when the callee writes text (macros, super()); false otherwise.
  bool call_into(const CallExpr& c, Frame& f, std::string& out, const Value* caller);
  Value eval_call(const CallExpr& c, Frame& f, const Value* caller);
  // What `lf` finds for the one text `c` is called with, through the call's known answers;
  // nullptr for any other call, or when find gives nothing.
  static const Json* known_lookup(const CallExpr& c, const LookupFunction& lf);
  // The generation of the known lookups `e` is made of, with literals (lists and dicts of them
  // too): 0 for literals alone; nullopt for anything else, or lookups of two generations.
  std::optional<std::uint64_t> known_lookups_generation(const Expr& e, Frame& f);
  // A filter over such an operand, through the filter's known answers.
  Value eval_filter(const FilterExpr& node, Frame& f);
  void eval_args(const std::vector<Arg>& in, Frame& f, Args& out);
  Value apply_filter(const FilterExpr& node, Value&& v, Args& args);

  // What a name not bound in any frame was found to be in the context, the globals, the functions
  // or the built-ins: neither changes during a rendering, and a page asks some hundred times for
  // the same few names (t, url_for, session). Slots are taken by the name's hash; a slot knows its
  // name by where the parse tree keeps it and by the context it was looked up in.
  struct KnownName {
    const char* text = nullptr;
    std::size_t size = 0;
    std::size_t hash = 0;
    const Context* context = nullptr;
    Kind kind = Kind::Undefined;
    const void* target = nullptr;  // the Json, Function or LookupFunction, the builtin id
  };
  static constexpr std::size_t kKnownNames = 64;
  std::unique_ptr<KnownName[]> known_;

  const EnvState& env_;
  const Context* ctx_;
  const Template* tmpl_ = nullptr;
  std::string* out_ = nullptr;
  Run* run_ = nullptr;
  Frame* top_ = nullptr;
  const BlockLevel* block_ = nullptr;
  bool suppressed_ = false;  // after {% extends %}: the child's own text is not written
  int line_ = 0;
  int depth_ = 0;

  std::deque<Frame> frames_;  // frames of imported modules
  std::deque<MacroDef> macros_;
  std::deque<NamespaceObject> namespaces_;
  std::deque<Module> modules_;
  std::vector<std::shared_ptr<const Template>> keep_;
  std::vector<const Template*> active_;  // templates being run (includes, imports), innermost last
};

// Method calls on Json values: dict.get/items/keys/values, str.upper/lower/strip/split/...,
// list.index/count. nullopt when the value has no method of that name.
std::optional<Value> call_method(Renderer& r, const Value& obj, std::string_view name, Args& args);

// Python's `format % args` with %s %r %d %i %f %e %g %x %o %c %% and %(key)s; `args` is a list
// (positional), a dict (keys) or one value. escape_args: arguments that are not safe are
// HTML-escaped (a safe format string, as Markup % does).
std::string percent_format(std::string_view format, const Value& args, bool escape_args);

}  // namespace vx::templates::detail
