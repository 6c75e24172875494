// URL rules: parsing, matching and building.
#include "platform/web/router.h"

#include "platform/web/url.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>

namespace vx::web {

namespace {
// Rule texts are parsed once, at registration, into typed segments that serve both matching and
// URL building. Each added rule is owned by one list and seen through three others: the matching
// order, an index of positions by first segment, and the rules per endpoint. Matching walks the
// candidates for the path's first segment in order and stops at the first that fits and takes the
// method; building tries the endpoint's own rules. Nothing here locks, so adding must not overlap
// with matching or building on other threads.
bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

int weight(SegmentKind k) {
  switch (k) {
    case SegmentKind::Static: return 0;
    case SegmentKind::Int: return 1;
    case SegmentKind::String: return 2;
    case SegmentKind::Path: return 3;
  }
  return 4;
}

// Kinds are compared place by place, then the shorter rule wins, then the earlier one.
// "/a/<int:x>" has weights 0,1 and "/<n>/b" has 2,0, so the first is decided at place 0. Literal
// texts are not compared: "/a" and "/b" keep registration order.
bool rule_before(const Rule& a, const Rule& b) {
  std::size_t n = std::min(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < n; ++i) {
    int wa = weight(a.segments[i].kind), wb = weight(b.segments[i].kind);
    if (wa != wb) return wa < wb;
  }
  if (a.segments.size() != b.segments.size()) return a.segments.size() < b.segments.size();
  return a.order < b.order;
}

// The pieces are views into `path`, whose characters must outlive them. One leading and one final
// slash are dropped, inner empty pieces stay: "/a//b/" gives "a", "", "b" and trailing true. Both
// "" and "/" give no pieces and trailing false.
std::vector<std::string_view> split_path(std::string_view path, bool& trailing) {
  std::vector<std::string_view> out;
  trailing = false;
  if (path.empty() || path == "/") return out;
  if (path.front() == '/') path.remove_prefix(1);
  if (!path.empty() && path.back() == '/') {
    trailing = true;
    path.remove_suffix(1);
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// NeedsSlash means that every segment fits and just the rule's final "/" is missing from the path.
enum class Fit { No, Yes, NeedsSlash };

// Variables are written to `args` as they are met, so a failed fit can leave some behind; match()
// therefore passes null while it searches and real arguments once the rule is chosen.
Fit fit(const Rule& rule, const std::vector<std::string_view>& segs, bool trailing, Json* args) {
  const std::size_t n = rule.segments.size();
  for (std::size_t i = 0; i < n; ++i) {
    const RuleSegment& seg = rule.segments[i];
    if (i >= segs.size()) return Fit::No;
    std::string_view s = segs[i];
    switch (seg.kind) {
      case SegmentKind::Static:
        if (s != seg.text) return Fit::No;
        break;
      case SegmentKind::String:
        if (s.empty()) return Fit::No;
        if (args) (*args)[seg.text] = std::string(s);
        break;
      case SegmentKind::Int: {
        // from_chars would take a minus sign, so the digits are checked first; all_of is true for
        // empty text, hence the separate test.
        if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return Fit::No;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // Digits beyond 64 bits, such as 9223372036854775808, do not fit, which leaves the path to
        // a later string rule. Leading zeros pass: "007" gives 7.
        if (ec != std::errc() || p != s.data() + s.size()) return Fit::No;
        if (args) (*args)[seg.text] = v;
        break;
      }
      case SegmentKind::Path: {
        if (s.empty()) return Fit::No;
        if (args) {
          std::string joined(s);
          // The rest is joined again with its slashes: for "/files/<path:p>", "/files/a/b/" gives
          // p = "a/b/". Returning from here skips the length and trailing slash tests below, which
          // do not apply to a path variable.
          for (std::size_t k = i + 1; k < segs.size(); ++k) {
            joined.push_back('/');
            joined.append(segs[k]);
          }
          if (trailing) joined.push_back('/');
          (*args)[seg.text] = std::move(joined);
        }
        return Fit::Yes;
      }
    }
  }
  if (segs.size() != n) return Fit::No;
  if (rule.trailing_slash && !trailing) return n == 0 ? Fit::Yes : Fit::NeedsSlash;
  // The reverse case gets no redirect: the rule "/a" does not match "/a/".
  if (!rule.trailing_slash && trailing) return Fit::No;
  return Fit::Yes;
}

// Strings go out bare, without JSON quotes, and booleans as "True" or "False"; lists and objects
// become JSON text.
std::string value_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return vx::json::float_repr(v.get<double>());
  return vx::json::dumps(v);
}
}  // namespace

bool Rule::accepts(std::string_view method) const {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// All checks on the text come before the first change to the router's containers, so a refused
// rule leaves them as they were. The returned reference survives later additions because each rule
// has its own allocation.
const Rule& Router::add(std::string_view text, std::vector<std::string> methods, std::string endpoint) {
  if (text.empty() || text.front() != '/')
    throw std::invalid_argument("URL rule '" + std::string(text) + "' must start with '/'");
  auto rule = std::make_unique<Rule>();
  rule->text = std::string(text);
  rule->endpoint = std::move(endpoint);
  rule->order = rules_.size();

  bool trailing = false;
  auto pieces = split_path(text, trailing);
  rule->trailing_slash = trailing;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view p = pieces[i];
    if (p.empty()) throw std::invalid_argument("URL rule '" + std::string(text) + "' has an empty segment");
    if (p.front() == '<' && p.back() == '>') {
      // A piece that starts with "<" and ends with ">" has at least two characters, so the length
      // cannot wrap. "<int:id>" gives kind "int" and name "id"; "<id>" gives kind "string"; "<>"
      // gives an empty name, refused below.
      std::string_view inner = p.substr(1, p.size() - 2);
      std::size_t colon = inner.find(':');
      std::string_view kind = colon == std::string_view::npos ? "string" : inner.substr(0, colon);
      std::string_view name = colon == std::string_view::npos ? inner : inner.substr(colon + 1);
      if (!is_identifier(name))
        throw std::invalid_argument("URL rule '" + std::string(text) + "' has a bad variable name");
      SegmentKind k;
      if (kind == "string" || kind == "default") k = SegmentKind::String;
      else if (kind == "int") k = SegmentKind::Int;
      else if (kind == "path") k = SegmentKind::Path;
      else throw std::invalid_argument("URL rule '" + std::string(text) + "' uses unknown converter '" + std::string(kind) + "'");
      // A path variable takes all that remains, so a segment or slash after it could never be
      // matched.
      if (k == SegmentKind::Path && (i + 1 != pieces.size() || trailing))
        throw std::invalid_argument("URL rule '" + std::string(text) + "': a path variable must come last");
      // Both values would land under the same key of the view arguments, the later replacing the
      // earlier.
      if (std::find(rule->arguments.begin(), rule->arguments.end(), name) != rule->arguments.end())
        throw std::invalid_argument("URL rule '" + std::string(text) + "' repeats variable '" + std::string(name) + "'");
      rule->segments.push_back({k, std::string(name)});
      rule->arguments.emplace_back(name);
    } else if (p.find('<') != std::string_view::npos || p.find('>') != std::string_view::npos) {
      throw std::invalid_argument("URL rule '" + std::string(text) + "': variables must fill whole segments");
    } else {
      rule->segments.push_back({SegmentKind::Static, std::string(p)});
    }
  }

  if (methods.empty()) methods.push_back("GET");
  for (auto& m : methods)
    for (char& c : m)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
  // Must follow the upper-casing, or a rule listing "options" would still count as automatic.
  if (std::find(methods.begin(), methods.end(), "OPTIONS") != methods.end()) rule->automatic_options = false;
  if (std::find(methods.begin(), methods.end(), "GET") != methods.end() &&
      std::find(methods.begin(), methods.end(), "HEAD") == methods.end())
    methods.push_back("HEAD");
  // unique() drops only neighbours, so the sort comes first: "get", "GET" ends as GET, HEAD.
  std::sort(methods.begin(), methods.end());
  methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
  rule->methods = std::move(methods);

  // Taken before the move, which leaves `rule` empty.
  const Rule* added = rule.get();
  rules_.push_back(std::move(rule));
  by_endpoint_[added->endpoint].push_back(added);
  auto& eps = by_endpoint_[added->endpoint];
  // With more variables first, a given `id` fills "/chart/<id>" rather than becoming a query value
  // of "/chart". Stability keeps registration order among equals.
  std::stable_sort(eps.begin(), eps.end(),
                   [](const Rule* a, const Rule* b) { return a->arguments.size() > b->arguments.size(); });

  // Rebuild the matching order and the first-segment index (start-up only).
  sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), added,
                                  [](const Rule* a, const Rule* b) { return rule_before(*a, *b); }),
                 added);
  // An insertion shifts the ranks behind it, so both indexes are made anew. Filling them by rising
  // rank keeps each list ascending, which the merge in match() relies on.
  by_first_.clear();
  dynamic_first_.clear();
  for (std::size_t rank = 0; rank < sorted_.size(); ++rank) {
    const Rule* r = sorted_[rank];
    if (!r->segments.empty() && r->segments[0].kind == SegmentKind::Static) by_first_[r->segments[0].text].push_back(rank);
    else dynamic_first_.push_back(rank);
  }
  return *added;
}

RouteMatch Router::match(std::string_view method, std::string_view decoded_path) const {
  bool trailing = false;
  auto segs = split_path(decoded_path, trailing);

  static const std::vector<std::size_t> none;
  const std::vector<std::size_t>* statics = &none;
  if (!segs.empty()) {
    auto it = by_first_.find(std::string(segs[0]));
    if (it != by_first_.end()) statics = &it->second;
  }

  RouteMatch result;
  std::set<std::string> allowed;
  bool path_matched = false;
  const Rule* redirect_rule = nullptr;
  const bool options = method == "OPTIONS";

  // Walk both candidate lists in matching order.
  std::size_t a = 0, b = 0;
  while (a < statics->size() || b < dynamic_first_.size()) {
    std::size_t rank;
    // Takes the smaller of the two next ranks: statics 0, 3 and dynamics 1, 4 are visited as 0, 1,
    // 3, 4. Rules with another literal first segment are never looked at.
    if (b >= dynamic_first_.size() || (a < statics->size() && (*statics)[a] < dynamic_first_[b])) rank = (*statics)[a++];
    else rank = dynamic_first_[b++];
    const Rule& rule = *sorted_[rank];
    Fit f = fit(rule, segs, trailing, nullptr);
    if (f == Fit::No) continue;
    if (f == Fit::NeedsSlash) {
      // Only remembered, since a later rule may fit the path exactly.
      if (!redirect_rule) redirect_rule = &rule;
      continue;
    }
    path_matched = true;
    if (!options && rule.accepts(method)) {
      result.kind = RouteMatch::Kind::Found;
      result.rule = &rule;
      fit(rule, segs, trailing, &result.view_args);
      return result;
    }
    // OPTIONS reaches a rule only when the rule lists it; otherwise the methods are collected
    // below.
    if (options && !rule.automatic_options && rule.accepts(method)) {
      result.kind = RouteMatch::Kind::Found;
      result.rule = &rule;
      fit(rule, segs, trailing, &result.view_args);
      return result;
    }
    // The search goes on after a wrong method: a later rule with the same path may accept it.
    allowed.insert(rule.methods.begin(), rule.methods.end());
    if (rule.automatic_options) allowed.insert("OPTIONS");
  }
  if (path_matched) {
    result.kind = options ? RouteMatch::Kind::Options : RouteMatch::Kind::MethodNotAllowed;
    result.allowed.assign(allowed.begin(), allowed.end());
    return result;
  }
  // Reached only if no rule fitted the path as sent. "/a" becomes "/a/", still decoded and without
  // a query string.
  if (redirect_rule) {
    result.kind = RouteMatch::Kind::Redirect;
    result.redirect_to = std::string(decoded_path) + "/";
    return result;
  }
  return result;
}

bool Router::has_endpoint(std::string_view endpoint) const { return by_endpoint_.count(std::string(endpoint)) > 0; }

std::string Router::build(std::string_view endpoint, const Json& values) const {
  auto it = by_endpoint_.find(std::string(endpoint));
  if (it == by_endpoint_.end()) throw BuildError("Could not build url for endpoint '" + std::string(endpoint) + "'.");
  const Json empty = Json::object();
  // Anything but an object counts as no values given.
  const Json& given = values.is_object() ? values : empty;

  for (const Rule* rule : it->second) {
    bool fits = true;
    std::string path;
    for (const RuleSegment& seg : rule->segments) {
      path.push_back('/');
      if (seg.kind == SegmentKind::Static) {
        path += percent_encode(seg.text, "!$&'()*+,:;=@");
        continue;
      }
      auto v = given.find(seg.text);
      if (v == given.end() || v->is_null()) {
        fits = false;
        break;
      }
      // Mirrors what matching accepts: -1 or "1a" rules this rule out, while the text "007" is
      // kept as written.
      if (seg.kind == SegmentKind::Int) {
        if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
          path += v->dump();
        } else if (v->is_string() && !v->get_ref<const std::string&>().empty() &&
                   std::all_of(v->get_ref<const std::string&>().begin(), v->get_ref<const std::string&>().end(),
                               [](char c) { return c >= '0' && c <= '9'; })) {
          path += v->get_ref<const std::string&>();
        } else {
          fits = false;
          break;
        }
      } else {
        std::string s = value_text(*v);
        // An empty value would make an empty segment, which matching refuses for a variable.
        if (s.empty()) {
          fits = false;
          break;
        }
        // The character lists differ only in "/", which separates segments inside a path variable
        // but not inside a plain one.
        path += percent_encode(s, seg.kind == SegmentKind::Path ? "!$&'()*+,:;=@/" : "!$&'()*+,:;=@");
      }
    }
    if (!fits) continue;
    // The rule "/" has no segments, so its path is still empty here.
    if (path.empty() || rule->trailing_slash) path.push_back('/');

    MultiDict query;
    std::string anchor;
    for (auto kv = given.begin(); kv != given.end(); ++kv) {
      const std::string& key = kv.key();
      // Already used in the path, so not repeated in the query.
      if (std::find(rule->arguments.begin(), rule->arguments.end(), key) != rule->arguments.end()) continue;
      if (key == "_anchor") {
        anchor = value_text(kv.value());
        continue;
      }
      if (key == "_external" || key == "_scheme" || key == "_method") continue;
      if (kv.value().is_null()) continue;
      // A list [1, null, 2] under "tag" adds tag twice, with 1 and 2; an empty list adds nothing.
      if (kv.value().is_array()) {
        for (const auto& item : kv.value())
          if (!item.is_null()) query.add(key, value_text(item));
      } else {
        query.add(key, value_text(kv.value()));
      }
    }
    if (!query.empty()) path += "?" + encode_query(query);
    // The fragment comes last, as a query after "#" would be part of it.
    if (!anchor.empty()) path += "#" + percent_encode(anchor, "!$&'()*+,/:;=?@");
    return path;
  }
  // Only the names of the values go into the message, not their contents.
  std::string names;
  for (auto kv = given.begin(); kv != given.end(); ++kv) names += (names.empty() ? "" : ", ") + kv.key();
  throw BuildError("Could not build url for endpoint '" + std::string(endpoint) + "' with values [" + names +
                   "]. Did you forget to specify values?");
}

}  // namespace vx::web
