// Differential driver of the value layer (JSON, Python value semantics, regular expressions):
// reads JSON lines {"op": ..., ...} and answers one JSON line each, {"ok": result} or
// {"err": "<Python exception type>", "msg": text}. Fed by values_vs_cpython.py (ctest's
// differential_values_vs_cpython, or by hand).
#include "platform/json/json.h"
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/format.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/regex.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

namespace vj = vx::json;
namespace py = vx::py;
namespace vr = vx::text;
using vj::Json;

namespace {

// Takes the number as a JSON string and lets strtod read it, which accepts hexadecimal floats as
// well as decimals, "nan" and "inf". "0x1.8p+1" gives exactly 3.0, so a double crosses the pipe
// without decimal rounding. Text that holds no number gives 0.0, not an error.
double unhex(const Json& j) { return std::strtod(j.get<std::string>().c_str(), nullptr); }

Json dt_fields(const py::DateTime& d) {
  return Json::array({d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond});
}

// Any letter other than I, M or S counts as VERBOSE, and an empty string leaves NOFLAG.
vr::RegexFlags flags_of(const std::string& letters) {
  vr::RegexFlags f = vr::NOFLAG;
  for (char c : letters) f |= c == 'I' ? vr::IGNORECASE : c == 'M' ? vr::MULTILINE : c == 'S' ? vr::DOTALL : vr::VERBOSE;
  return f;
}

Json match_json(const std::optional<vr::Match>& m) {
  if (!m) return nullptr;
  Json spans = Json::array();
  // Group 0 is the whole match, so the loop includes group_count() itself: a pattern with two
  // groups gives three spans.
  for (int g = 0; g <= m->group_count(); ++g) spans.push_back(Json::array({m->start_cp(g), m->end_cp(g)}));
  // A lastindex of zero goes out as null, the counterpart of Python's None when no group took
  // part.
  return Json{{"spans", spans}, {"lastindex", m->lastindex() ? Json(m->lastindex()) : Json(nullptr)}};
}

Json regex(const Json& in) {
  const std::string pattern = in.at("pattern"), text = in.value("text", ""), mode = in.at("mode");
  // The pattern is compiled before the mode is looked at, so a bad pattern gives the same
  // "re.error" answer in every mode.
  vr::Regex re(pattern, flags_of(in.value("flags", "")));
  if (mode == "compile") return Json{{"groups", re.groups()}};
  if (mode == "search") return match_json(re.search(text));
  if (mode == "match") return match_json(re.match(text));
  if (mode == "fullmatch") return match_json(re.fullmatch(text));
  // Python's findall gives plain strings for up to one group and tuples above that, hence the two
  // calls.
  if (mode == "findall") return re.groups() > 1 ? Json(re.findall_groups(text)) : Json(re.findall(text));
  if (mode == "sub") return re.sub(in.at("repl").get<std::string>(), text, in.value("count", 0));
  if (mode == "split") {
    Json out = Json::array();
    // A piece can be absent, as when a captured separator group took no part in the split; null
    // keeps that apart from an empty string.
    for (const auto& piece : re.split(text, in.value("maxsplit", 0))) out.push_back(piece ? Json(*piece) : Json(nullptr));
    return out;
  }
  throw std::runtime_error("unknown regex mode " + mode);
}

Json run(const Json& in) {
  const std::string op = in.at("op");
  if (op == "loads") {
    Json v = vj::loads(in.at("text").get<std::string>());
    return vj::dumps(v, vj::DumpOptions{});  // compared as Python's json.dumps of its own loads
  }
  if (op == "dumps") {
    vj::DumpOptions o;
    // The request is const, so [] cannot add a missing key: the sender must include "indent", with
    // null to keep the default.
    if (!in["indent"].is_null()) o.indent = in["indent"].get<int>();
    if (in.contains("separators")) {
      o.item_separator = in["separators"][0].get<std::string>();
      o.key_separator = in["separators"][1].get<std::string>();
    }
    o.ensure_ascii = in.value("ensure_ascii", true);
    o.sort_keys = in.value("sort_keys", false);
    o.allow_nan = in.value("allow_nan", true);
    return vj::dumps(vj::loads(in.at("text").get<std::string>()), o);
  }
  // The answer is text, so the comparison sees float_str's own digits and not those of the JSON
  // writer.
  if (op == "float_repr") return py::float_str(unhex(in.at("x")));
  if (op == "parse_int") return py::parse_int(in.at("text").get<std::string>());
  if (op == "parse_float") {
    double d = py::parse_float(in.at("text").get<std::string>());
    return std::isnan(d) ? Json("nan") : Json(py::float_str(d));
  }
  if (op == "round") {
    double x = unhex(in.at("x"));
    // "ndigits" must be present too; null selects the one-argument round, while a number gives a
    // float, sent as text.
    if (in["ndigits"].is_null()) return py::round(x);
    return py::float_str(py::round_half_even(x, in["ndigits"].get<int>()));
  }
  if (op == "format") {
    const std::string kind = in.at("kind"), spec = in.at("spec");
    if (kind == "float") return py::format_number(unhex(in.at("v")), spec);
    if (kind == "int") return py::format_value(in.at("v"), spec);
    return py::format_value(in.at("v"), spec);
  }
  if (op == "str") {
    const std::string s = in.at("s"), m = in.at("m");
    if (m == "upper") return py::upper(s);
    if (m == "lower") return py::lower(s);
    if (m == "casefold") return py::casefold(s);
    if (m == "title") return py::title(s);
    if (m == "capitalize") return py::capitalize(s);
    if (m == "swapcase") return py::swapcase(s);
    if (m == "strip") return py::strip(s);
    if (m == "split") return py::split(s);
    if (m == "splitlines") return py::splitlines(s);
    if (m == "isspace") return py::isspace(s);
    if (m == "isalpha") return py::isalpha(s);
    if (m == "isdigit") return py::isdigit(s);
    if (m == "isnumeric") return py::isnumeric(s);
    if (m == "repr") return py::repr(s);
    throw std::runtime_error("unknown str method " + m);
  }
  if (op == "fromisoformat") {
    py::IsoDateTime r = py::datetime_fromisoformat(in.at("text").get<std::string>());
    // The test is for presence, not for zero: an offset of 0 goes out as 0, and only a text
    // without an offset gives null.
    return Json{{"dt", dt_fields(r.value)}, {"offset_us", r.utc_offset_us ? Json(*r.utc_offset_us) : Json(nullptr)}};
  }
  if (op == "utcfromtimestamp") return dt_fields(py::from_timestamp_utc(unhex(in.at("t"))));
  if (op == "regex") return regex(in);
  throw std::runtime_error("unknown op " + op);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    Json out = Json::object();
    try {
      // The request line is parsed inside the try, so a malformed or blank line still gets an
      // answer and replies stay in step with requests. Each handler replaces the whole object,
      // leaving no "ok" beside an "err".
      out["ok"] = run(vj::loads(line));
    } catch (const py::ValueError& e) {
      out = Json{{"err", "ValueError"}, {"msg", e.what()}};
    } catch (const py::TypeError& e) {
      out = Json{{"err", "TypeError"}, {"msg", e.what()}};
    } catch (const py::OverflowError& e) {
      out = Json{{"err", "OverflowError"}, {"msg", e.what()}};
    } catch (const py::OSError& e) {
      out = Json{{"err", "OSError"}, {"msg", e.what()}};
    } catch (const py::Error& e) {
      out = Json{{"err", "Error"}, {"msg", e.what()}};
    } catch (const vj::DumpError& e) {
      // Python's json.dumps raises ValueError for a value it refuses, such as NaN with allow_nan
      // off, so DumpError takes that name.
      out = Json{{"err", "ValueError"}, {"msg", e.what()}};
    } catch (const vj::ParseError& e) {
      out = Json{{"err", "JSONDecodeError"}, {"msg", e.what()}};
    } catch (const vr::RegexError& e) {
      out = Json{{"err", "re.error"}, {"msg", e.what()}};
    } catch (const std::exception& e) {
      // Handlers are tried in order, so this general one must stay last. It takes unknown ops and
      // missing request keys.
      out = Json{{"err", "other"}, {"msg", e.what()}};
    }
    vj::DumpOptions o;
    std::string text;
    try {
      // The answer is built as a string before anything is printed, so a result that cannot be
      // written becomes an error line, not a broken one.
      text = vj::dumps(out, o);
    } catch (const std::exception& e) {
      text = vj::dumps(Json{{"err", "other"}, {"msg", std::string("unprintable: ") + e.what()}}, o);
    }
    // Flushing after each answer lets a sender that waits for one reply before its next request go
    // on.
    std::cout << text << '\n' << std::flush;
  }
}
