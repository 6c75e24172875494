// One rendering: runs a template (following extends) into the output buffer, executes bodies
// statement by statement and writes values. Statements, expressions and calls are evaluated in
// render_statements.cpp, render_expressions.cpp and render_calls.cpp; all four are the one
// Renderer class.
#include "platform/templates/render.h"

#include "platform/templates/errors.h"
#include "platform/templates/escape.h"
#include "platform/templates/lexer.h"
#include "platform/templates/ops.h"
#include "platform/templates/render_guard.h"

#include <algorithm>

namespace vx::templates::detail {

Renderer::Renderer(const EnvState& env, const Context* ctx) : env_(env), ctx_(ctx) {}

void Renderer::fail(const std::string& message) const { throw RenderFault(message); }

void Renderer::render(const Template& t, std::string& out) {
  Frame top(nullptr);
  top.context = ctx_;
  out_ = &out;
  run_template(t, top);
}

// "a.html → b.html → a.html": the templates being run, innermost last.
std::string Renderer::chain_text(const std::vector<const Template*>& chain, const Template* next) {
  std::string out;
  for (const Template* c : chain) out += c->name + " \u2192 ";
  return out + next->name;
}

void Renderer::run_template(const Template& t, Frame& top) {
  if (depth_ >= kMaxDepth) {
    // Including a template that is already running is how trees are drawn; past the depth
    // bound, a template that repeats in the chain names the cycle.
    bool repeats = std::find(active_.begin(), active_.end(), &t) != active_.end();
    if (repeats) fail("include cycle: " + chain_text(active_, &t));
  }
  DepthGuard guard(*this);
  active_.push_back(&t);
  struct Pop {
    std::vector<const Template*>& v;
    ~Pop() { v.pop_back(); }
  } pop{active_};
  Run run;
  const StateRestore restore(*this);
  std::string* const saved_out = restore.out();
  run_ = &run;
  top_ = &top;
  block_ = nullptr;
  const Template* cur = &t;
  std::vector<const Template*> extends{&t};
  for (;;) {
    for (const auto& [name, block] : cur->blocks) run.blocks[name].emplace_back(block, cur);
    tmpl_ = cur;
    suppressed_ = false;
    out_ = saved_out;
    for (const auto& n : cur->unset_first) top.set(n, Value::undefined(n));
    exec(cur->body, top);
    if (!run.parent) break;
    // A template that its own parents extend would be run again and again.
    for (const Template* c : extends)
      if (c->name == run.parent->name)
        throw TemplateError(location(cur->name, line_) + "extends cycle: " + chain_text(extends, run.parent.get()));
    extends.push_back(run.parent.get());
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

std::shared_ptr<const Template> Renderer::load(const Value& name) {
  if (!name.is_string()) fail(std::string("template name must be a string, not ") + type_name(name));
  try {
    return env_.load(name.str());
  } catch (const TemplateNotFound& e) {
    throw TemplateNotFound(location(tmpl_->name, line_) + e.what(), e.name());
  }
}

}  // namespace vx::templates::detail
