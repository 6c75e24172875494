// The template environment: loader folders, the parsed-template cache, globals and filters, and
// the entry points that render a named template or a template text.
//
// The language is Jinja's: {{ expr }}, {% if %}, {% for %}, {% set %}, {% extends %} and
// {% block %} with super(), {% include %}, {% macro %}, {% import %}, {% from ... import %},
// {% call %}, {% with %}, {% filter %}, {% raw %}, {# comments #}, white-space control with
// "-". As in Jinja's defaults, no newline is removed after a block tag (trim_blocks off) and a
// single newline at the very end of a template is dropped (keep_trailing_newline off).
// Values print as Python's str() prints them ("2.0", "True", "None"); undefined values print as
// nothing and are false.
//
// Where this engine differs from Jinja on purpose:
// - an attribute or item of an undefined value is undefined (Jinja raises); calling, comparing
//   or doing arithmetic with an undefined value is an error, as in Jinja;
// - tuples are lists, and select/map/sort/reverse/... give lists (Jinja gives generators and
//   iterators: an empty reversed list is true there);
// - tojson keeps the keys in the value's order (Jinja sorts them) and also writes ' as \u0027;
// - blocks see the variables around them, as Jinja's "scoped" blocks do;
// - d.items, d.keys, ... without a call read the key of that name; with a call they are the
//   dict methods;
// - integers are 64-bit: a result that does not fit is an error;
// - there are no complex numbers: a negative number to a fractional power is an error;
// - in a template that includes, imports, extends or holds blocks, a name the top level or a
//   loop body sets later reads the enclosing value before that (Jinja: undefined);
// - range() is a list, of at most 1,000,000 items;
// - expressions and tags nest at most 100 levels deep (kMaxNesting), and a rendering stops with
//   an error before the thread's stack runs out (Jinja has Python's recursion limit instead);
// - str % list formats the list's items (tuples are lists), where Python formats the list;
// - a constant subscript that fails (7[1:]) is an error, as Jinja's run-time subscripts are
//   (Jinja's constant folding makes it undefined);
// - ~ of constants keeps a safe text safe, as Jinja's run-time ~ does (Jinja's constant folding
//   makes it a plain text, escaped a second time: ('<b>'|e) ~ 1 prints &amp;lt;b&amp;gt;1 there).
// Lists and dicts built in a template keep safe strings safe and undefined values undefined,
// and dicts keep int, float, bool and None keys, as in Jinja (see value.h, dict_keys.h).
// Imports are without context unless "with context" is written (as in Jinja): an imported
// template sees the environment's globals and functions, not the rendering's context.
//
// Rendering is thread-safe; add_* and add_folder are meant for set-up before serving.
#pragma once

#include "platform/templates/context.h"
#include "platform/templates/errors.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::templates {

namespace detail {
struct EnvState;
}

struct Options {
  // Templates whose name ends with one of these (any letter case) escape every printed value.
  std::vector<std::string> autoescape_ext = {".html", ".htm", ".xml"};
  // Re-read a cached template when its file's modification time changed (off in production).
  bool auto_reload = true;
  // render_string escapes as an .html file does.
  bool autoescape_strings = true;
};

class Environment {
 public:
  // Templates are looked up by name ("admin/users.html") in each folder in turn.
  explicit Environment(std::vector<std::filesystem::path> folders, Options options = {});
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Throws TemplateNotFound, TemplateSyntaxError and TemplateError.
  std::string render(const std::string& name, const Context& ctx) const;
  // Appends the rendered text to `out`.
  void render_to(std::string& out, const std::string& name, const Context& ctx) const;
  // A template given as text, named "<string>" in errors; it may extend, include and import
  // named templates.
  std::string render_string(std::string_view source, const Context& ctx) const;

  // True when a loader folder holds the template.
  bool has_template(const std::string& name) const;

  // Searched after the folders given so far.
  void add_folder(std::filesystem::path folder);
  // Variables and functions every template sees (also templates imported without context).
  void add_global(std::string name, Json value);
  void add_function(std::string name, Function function);
  // A filter of this name replaces the built-in one.
  void add_filter(std::string name, Filter filter);

  // Drops every cached template.
  void clear_cache();

 private:
  std::unique_ptr<detail::EnvState> state_;
};

}  // namespace vx::templates
