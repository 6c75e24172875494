// Methods templates call on values: dict.get/items/keys/values, the common str methods and
// list.index/count, with Python's results. Text methods of a safe string stay safe, as
// Markup's do.
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"
#include "platform/templates/dict_keys.h"
#include "platform/templates/escape.h"
#include "platform/templates/ops.h"
#include "platform/templates/render.h"
#include "platform/text/utf8.h"

namespace vx::templates::detail {

namespace {

// Runs before a method reads `a.pos`, so after it the first `min` positions can be indexed without
// another test. With min and max both 1 and two arguments, index reports "index() takes exactly 1
// argument(s) (2 given)".
void check_count(Args& a, std::size_t min, std::size_t max, std::string_view method) {
  if (a.kw.size() > 0 && method != "split") throw vx::py::TypeError(std::string(method) + "() takes no keyword arguments");
  if (a.pos.size() < min || a.pos.size() > max) {
    throw vx::py::TypeError(std::string(method) + "() takes " +
                            (min == max ? "exactly " + std::to_string(min) : "at most " + std::to_string(max)) +
                            " argument(s) (" + std::to_string(a.pos.size()) + " given)");
  }
}

// The result is a reference, not a copy, so it can be used only while the argument stays alive.
const std::string& str_arg(const Value& v, std::string_view method) {
  if (!v.is_string())
    throw vx::py::TypeError(std::string(method) + "() argument must be str, not " + type_name(v));
  return v.str();
}

// Without a separator, or with None, a run of white space counts as one separator and the edges
// give no empty pieces: "  a  b " gives ["a", "b"]. With a separator every occurrence cuts, so
// "a,,b" at "," gives ["a", "", "b"]. A negative maxsplit sets no limit.
Json split(const std::string& s, const Value* sep, std::int64_t maxsplit) {
  Json out = Json::array();
  if (!sep || (sep->is_json() && sep->json().is_null())) {
    std::size_t i = 0;
    auto skip_space = [&] {
      while (i < s.size()) {
        // Decoding moves the index it is given, so a copy is advanced and taken over only once the
        // character is known to be white space.
        std::size_t n = i;
        if (!vx::py::is_space_char(vx::py::decode_utf8(s, n))) break;
        i = n;
      }
    };
    skip_space();
    while (i < s.size()) {
      // Each piece pushed so far stands for one split, so the size of `out` is the split count. "a
      // b c" with maxsplit 1 pushes "a", then "b c" as the rest.
      if (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) >= maxsplit) {
        out.push_back(s.substr(i));  // the rest as it is, trailing white space included
        return out;
      }
      std::size_t b = i;
      while (i < s.size()) {
        std::size_t n = i;
        if (vx::py::is_space_char(vx::py::decode_utf8(s, n))) break;
        i = n;
      }
      out.push_back(s.substr(b, i - b));
      skip_space();
    }
    return out;
  }
  const std::string& d = str_arg(*sep, "split");
  // An empty separator would be found at `pos` each time without moving it, and the loop below
  // would not end.
  if (d.empty()) throw vx::py::ValueError("empty separator");
  std::size_t pos = 0;
  for (;;) {
    // Once the limit is reached the search is skipped, and npos makes the remaining text the last
    // piece.
    std::size_t hit = (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) >= maxsplit) ? std::string::npos
                                                                                           : s.find(d, pos);
    if (hit == std::string::npos) {
      // The tail is pushed even when empty: "a," gives ["a", ""] and "" gives [""], whereas the
      // white-space branch gives an empty list for "".
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, hit - pos));
    pos = hit + d.size();
  }
}

bool affix(const std::string& s, const Value& what, bool prefix, std::string_view method) {
  auto one = [&](const std::string& x) {
    // Without this test the subtraction in the suffix case would wrap round for an `x` longer than
    // `s`.
    if (x.size() > s.size()) return false;
    return prefix ? s.compare(0, x.size(), x) == 0 : s.compare(s.size() - x.size(), x.size(), x) == 0;
  };
  // An array plays the part of Python's tuple of choices: one match is enough and an empty array
  // gives false. Elements are checked as they are reached, so a non-string after a match raises no
  // error.
  if (what.is_json() && what.json().is_array()) {
    for (const auto& e : what.json()) {
      if (!e.is_string()) throw vx::py::TypeError(std::string("tuple for ") + std::string(method) + " must only contain str");
      if (one(e.get_ref<const std::string&>())) return true;
    }
    return false;
  }
  return one(str_arg(what, method));
}

// Gives nullopt when the name is not handled here; wrong arguments to a known method throw
// instead. Results that are text derived from `s` take over its `safe` flag, while booleans and
// numbers are returned without it.
std::optional<Value> string_method(const Value& obj, std::string_view name, Args& a) {
  const std::string& s = obj.str();
  bool safe = obj.safe();
  using Fn = std::string (*)(std::string_view);
  static const std::pair<std::string_view, Fn> cases[] = {
      {"upper", vx::py::upper}, {"lower", vx::py::lower}, {"title", vx::py::title},
      {"capitalize", vx::py::capitalize}, {"swapcase", vx::py::swapcase}, {"casefold", vx::py::casefold},
  };
  for (const auto& [n, fn] : cases) {
    if (name == n) {
      check_count(a, 0, 0, name);
      return Value::owned(fn(s), safe);
    }
  }
  if (name == "strip" || name == "lstrip" || name == "rstrip") {
    check_count(a, 0, 1, name);
    const Value* chars = a.pos.empty() ? nullptr : &a.pos[0];
    // Each side is switched off only by the other side's name, so plain "strip" trims both.
    return Value::owned(py_strip(s, chars, name != "rstrip", name != "lstrip"), safe);
  }
  if (name == "startswith" || name == "endswith") {
    check_count(a, 1, 1, name);
    return Value::owned(affix(s, a.pos[0], name == "startswith", name));
  }
  if (name == "replace") {
    check_count(a, 2, 3, name);
    // A negative count means no limit in py_replace, so leaving the argument out replaces every
    // match.
    std::int64_t count = -1;
    if (a.pos.size() == 3) {
      if (!a.pos[2].is_json() || !is_integer(a.pos[2].json())) throw vx::py::TypeError("replace() count must be an integer");
      count = to_int(a.pos[2].json());
    }
    return Value::owned(py_replace(s, str_arg(a.pos[0], name), str_arg(a.pos[1], name), count), safe);
  }
  if (name == "split") {
    // A null pointer means the argument was not given. An explicit None is accepted for sep, but
    // for maxsplit it fails the integer test below.
    const Value* sep = a.pos.size() > 0 ? &a.pos[0] : nullptr;
    const Value* maxsplit = a.pos.size() > 1 ? &a.pos[1] : nullptr;
    if (a.pos.size() > 2) throw vx::py::TypeError("split() takes at most 2 arguments");
    for (std::size_t i = 0; i < a.kw.size(); ++i) {
      if (a.kw[i].first == "sep") sep = &a.kw[i].second;
      else if (a.kw[i].first == "maxsplit") maxsplit = &a.kw[i].second;
      else throw vx::py::TypeError("split() got an unexpected keyword argument '" + std::string(a.kw[i].first) + "'");
    }
    std::int64_t n = -1;
    if (maxsplit) {
      if (!maxsplit->is_json() || !is_integer(maxsplit->json())) throw vx::py::TypeError("maxsplit must be an integer");
      n = to_int(maxsplit->json());
    }
    Json parts = split(s, sep, n);
    if (!safe) return Value::owned(std::move(parts));
    // Markup.split gives Markup pieces.
    ContainerBuilder out = ContainerBuilder::list();
    for (auto& part : parts) out.push(Value::owned(std::move(part), true));
    return std::move(out).finish();
  }
  if (name == "join") {
    check_count(a, 1, 1, name);
    const Value& seq = a.pos[0];
    // An undefined value iterates as an empty sequence.
    if (seq.is_undefined()) return Value::owned(std::string(), safe);
    if (!seq.is_json()) throw vx::py::TypeError("can only join an iterable");
    std::string out;
    // Number of items joined so far: zero suppresses the separator before the first item, and
    // `add` also reports it as the index of a bad item.
    std::size_t i = 0;
    auto add = [&](const Json& e) {
      if (!e.is_string())
        throw vx::py::TypeError("sequence item " + std::to_string(i) + ": expected str instance, " + type_name(e) + " found");
      if (i++) out += s;
      out += e.get_ref<const std::string&>();
    };
    const Json& j = seq.json();
    if (safe) {
      // Markup.join: every item escaped unless it is safe itself, non-texts by their str().
      auto piece = [&](const Value& e) {
        // The separator goes in unescaped because this branch runs only when `s` itself is safe.
        if (i++) out += s;
        if (e.safe() && e.is_string()) {
          out += e.str();
        } else {
          append_escaped(out, to_str(e));
        }
      };
      if (j.is_array()) {
        // Going through seq.element keeps the mark of each item, so a safe string in the list is
        // not escaped a second time.
        for (const auto& e : j) piece(seq.element(e));
      } else if (j.is_object()) {
        // Joining a dict joins its keys, which have to be decoded from their stored form first.
        for (auto it = j.begin(); it != j.end(); ++it) piece(Value::owned(decode_key(it.key())));
      } else if (j.is_string()) {
        const auto& t = j.get_ref<const std::string&>();
        // A string is joined one code point at a time, never byte by byte, which would tear
        // multi-byte characters apart. Each piece is as safe as the whole string was.
        for (std::size_t k = 0; k < t.size();) {
          std::size_t b = k;
          vx::py::decode_utf8(t, k);
          piece(Value::owned(t.substr(b, k - b), seq.safe()));
        }
      } else {
        throw vx::py::TypeError("can only join an iterable");
      }
      return Value::owned(std::move(out), true);
    }
    if (j.is_array()) {
      for (const auto& e : j) add(e);
    } else if (j.is_object()) {
      // A key that does not decode to a string is a TypeError here, while the safe branch above
      // prints it by its str().
      for (auto it = j.begin(); it != j.end(); ++it) add(decode_key(it.key()));
    } else if (j.is_string()) {
      const auto& t = j.get_ref<const std::string&>();
      for (std::size_t k = 0; k < t.size();) {
        std::size_t b = k;
        vx::py::decode_utf8(t, k);
        add(Json(t.substr(b, k - b)));
      }
    } else {
      throw vx::py::TypeError("can only join an iterable");
    }
    return Value::owned(std::move(out));
  }
  if (name == "find" || name == "count") {
    check_count(a, 1, 1, name);
    const std::string& sub = str_arg(a.pos[0], name);
    if (name == "find") {
      std::size_t hit = s.find(sub);
      if (hit == std::string::npos) return Value::owned(-1);
      // The hit is a byte offset and templates expect a character index: "!" in "é!" is found at
      // byte 2, and the one character before it gives 1.
      return Value::owned(static_cast<std::int64_t>(vx::text::utf8_length(std::string_view(s).substr(0, hit))));
    }
    // An empty text matches before each character and at the end, so "abc" gives 4. It must be
    // answered here, since the loop below would not advance by a zero length.
    if (sub.empty()) return Value::owned(static_cast<std::int64_t>(vx::text::utf8_length(s) + 1));
    std::int64_t n = 0;
    // Matches do not overlap, because the search resumes after the last one: "aa" is counted twice
    // in "aaaa".
    for (std::size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++n;
    return Value::owned(n);
  }
  using Pred = bool (*)(std::string_view);
  static const std::pair<std::string_view, Pred> preds[] = {
      {"isdigit", vx::py::isdigit}, {"isalpha", vx::py::isalpha},     {"isalnum", vx::py::isalnum},
      {"isspace", vx::py::isspace}, {"islower", vx::py::islower},     {"isupper", vx::py::isupper},
      {"isdecimal", vx::py::isdecimal}, {"isnumeric", vx::py::isnumeric},
  };
  for (const auto& [n, fn] : preds) {
    if (name == n) {
      check_count(a, 0, 0, name);
      return Value::owned(fn(s));
    }
  }
  return std::nullopt;
}

}  // namespace

// Chooses by the JSON type of `obj`, which is expected to hold JSON. A name that the type does not
// handle gives nullopt, so a dict key that shares its name with no method here is left for the
// caller to deal with.
std::optional<Value> call_method(Renderer&, const Value& obj, std::string_view name, Args& a) {
  const Json& j = obj.json();
  if (j.is_object()) {
    if (name == "get") {
      check_count(a, 1, 2, name);
      if (a.pos[0].is_json()) {
        // A key that is present with a null value returns that null, not the default. An argument
        // that is not JSON cannot be a key and goes straight to the default.
        if (const Json* e = find_key(j, a.pos[0].json())) return obj.element(*e);
      }
      return a.pos.size() > 1 ? a.pos[1] : Value::owned(nullptr);
    }
    if (name == "items" || name == "keys" || name == "values") {
      check_count(a, 0, 0, name);
      // Values read back keep their marks (safe strings, undefined values).
      ContainerBuilder out = ContainerBuilder::list();
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (name == "items") out.push(dict_pair(obj, it));
        else if (name == "keys") out.push(Value::owned(decode_key(it.key())));
        else out.push(obj.element(*it));
      }
      return std::move(out).finish();
    }
    return std::nullopt;
  }
  if (j.is_string()) return string_method(obj, name, a);
  if (j.is_array() && (name == "index" || name == "count")) {
    check_count(a, 1, 1, name);
    const Value& x = a.pos[0];
    std::int64_t n = 0, i = 0;
    for (const auto& e : j) {
      // Uses Python equality, so 1 also matches 1.0. An argument that is not JSON matches nothing:
      // count gives 0 and index throws.
      if (x.is_json() && equal(e, x.json())) {
        if (name == "index") return Value::owned(i);
        ++n;
      }
      ++i;
    }
    if (name == "index") throw vx::py::ValueError(vx::py::repr(x.is_json() ? x.json() : Json()) + " is not in list");
    return Value::owned(n);
  }
  return std::nullopt;
}

}  // namespace vx::templates::detail
