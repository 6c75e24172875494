// URL rules: parsing "/chart/<int:chart_id>" style texts, matching request paths against them
// and building URLs back from endpoint names.
#pragma once

#include "platform/json/json.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::web {

using vx::json::Json;

// url_for could not build a URL: unknown endpoint, or no rule of it takes the given values.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SegmentKind {
  Static,  // literal text
  Int,     // <int:name>: one or more ASCII digits, passed as a non-negative integer
  String,  // <name> or <string:name>: one or more characters without "/"
  Path,    // <path:name>: the rest of the path, "/" included; last segment only
};

struct RuleSegment {
  SegmentKind kind;
  std::string text;  // the literal, or the variable's name
};

struct Rule {
  std::string text;
  std::string endpoint;
  std::vector<std::string> methods;  // upper case, sorted; HEAD added when GET is present
  bool automatic_options = true;     // OPTIONS answered by the framework (not listed by the rule)
  std::vector<RuleSegment> segments;
  bool trailing_slash = false;
  std::vector<std::string> arguments;
  std::size_t order = 0;  // registration order

  bool accepts(std::string_view method) const;
};

struct RouteMatch {
  enum class Kind { Found, Options, NotFound, MethodNotAllowed, Redirect };
  Kind kind = Kind::NotFound;
  const Rule* rule = nullptr;       // Found
  Json view_args = Json::object();  // Found
  std::vector<std::string> allowed; // Options and MethodNotAllowed: every method of the path
  std::string redirect_to;          // Redirect: the path with its missing trailing "/"
};

class Router {
 public:
  // Adds a rule. Throws std::invalid_argument for a malformed rule text or an unknown variable
  // kind. Methods are upper-cased; an empty list means GET.
  const Rule& add(std::string_view text, std::vector<std::string> methods, std::string endpoint);

  // Static segments win over variables at the same place, int over plain, plain over path; rules
  // of the same shape are tried in registration order. A rule ending in "/" requested without
  // it answers with a redirect.
  RouteMatch match(std::string_view method, std::string_view decoded_path) const;

  // The URL of `endpoint`: among its rules, those with more variables are tried first, and the
  // first whose variables are all given (non-null, of the right kind) is used; the other values
  // become the query string (null values are left out, lists repeat the key), `_anchor` the
  // fragment. Throws BuildError.
  std::string build(std::string_view endpoint, const Json& values) const;

  bool has_endpoint(std::string_view endpoint) const;
  const std::vector<std::unique_ptr<Rule>>& rules() const { return rules_; }

 private:
  std::vector<std::unique_ptr<Rule>> rules_;     // registration order
  std::vector<const Rule*> sorted_;              // matching order
  std::unordered_map<std::string, std::vector<std::size_t>> by_first_;  // static first segment -> ranks
  std::vector<std::size_t> dynamic_first_;       // ranks of rules starting with a variable (or "/")
  std::unordered_map<std::string, std::vector<const Rule*>> by_endpoint_;
};

}  // namespace vx::web
