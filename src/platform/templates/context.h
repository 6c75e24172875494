// The values and C++ functions a template is rendered with, and the calling convention of
// functions and filters written in C++.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx::templates {

using Json = vx::json::Json;

// Arguments of a call written in a template, positional and keyword in the written order.
// An undefined template value arrives as null.
struct CallArgs {
  std::vector<Json> positional;
  std::vector<std::pair<std::string, Json>> keyword;

  // The keyword argument `name`, else positional argument `index`, else nullptr.
  const Json* get(std::size_t index, std::string_view name) const;
};

// What a C++ function or filter gives back: a value (escaped when printed in an auto-escaping
// template), or with safe = true a text of HTML that is printed as it is.
struct CallResult {
  Json value;
  bool safe = false;

  CallResult() = default;
  template <typename T>
    requires std::constructible_from<Json, T&&>
  CallResult(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  static CallResult markup(std::string html) {
    CallResult r(std::move(html));
    r.safe = true;
    return r;
  }
};

// `name(args)` in a template, e.g. t('common.save') or url_for('login', next='x').
using Function = std::function<CallResult(const CallArgs& args)>;
// `value|name(args)` in a template.
using Filter = std::function<CallResult(const Json& value, const CallArgs& args)>;

// A function that mostly looks a value up in data it holds, such as t('nav.brand'): for a call
// with one text argument, `find` gives the value without the key or the answer being copied (it
// must live as long as the function), or nullptr; then, and for any other call, `function`
// answers as a Function does.
//
// A nonzero `generation` promises that `find` gives the same value for a key in every lookup
// function of that generation while one of them lives, and that no other data ever has that
// number: a call written with one text, t('nav.brand'), is then looked up once per template.
struct LookupFunction {
  std::function<const Json*(std::string_view key)> find;
  Function function;
  std::uint64_t generation = 0;
};

// A variable name with its hash, taken once where the name is kept (the parse tree), so that
// the look-ups of a name in the context, the globals and the functions do not hash it each time.
struct HashedName {
  std::string_view text;
  std::size_t hash;
  explicit HashedName(std::string_view t) : text(t), hash(std::hash<std::string_view>{}(t)) {}
  HashedName(std::string_view t, std::size_t h) : text(t), hash(h) {}  // h: the hash of t
};
inline bool operator==(const HashedName& a, const std::string& b) { return a.text == b; }
inline bool operator==(const std::string& a, const HashedName& b) { return a == b.text; }

// Variables of one rendering. Lookups see the template's own variables first, then these,
// then the environment's globals.
class Context {
 public:
  Context() = default;
  // Every key of a Json object becomes a variable.
  explicit Context(Json object) { update(std::move(object)); }

  void set(std::string name, Json value);
  // A value held elsewhere and never changed, read where it is rather than copied.
  void set_shared(std::string name, std::shared_ptr<const Json> value);
  void set_function(std::string name, Function function);
  void set_lookup_function(std::string name, LookupFunction function);
  // Sets every key of a Json object (anything else is ignored).
  void update(Json object);

  bool contains(std::string_view name) const;
  // nullptr when absent or a function.
  const Json* find_value(std::string_view name) const;
  // nullptr when absent or a value (a lookup function gives its `function`).
  const Function* find_function(std::string_view name) const;
  // Either in one look-up: false when absent, else exactly one of the two is set.
  bool find(std::string_view name, const Json*& value, const Function*& function) const;
  // The same telling lookup functions apart: false when absent, else exactly one is set.
  bool find(const HashedName& name, const Json*& value, const Function*& function, const LookupFunction*& lookup) const;

 private:
  enum class Is : unsigned char { value, shared, function, lookup };
  // The callables live apart: a rendering's context holds some fifty values and a few functions.
  struct Callables {
    Function function;
    LookupFunction lookup;
  };
  struct Entry {
    Json value;
    std::shared_ptr<const Json> shared;
    std::unique_ptr<Callables> callables;
    Is is = Is::value;
  };
  static const Json* value_of(const Entry& e);
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
    std::size_t operator()(const HashedName& n) const noexcept { return n.hash; }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

}  // namespace vx::templates
