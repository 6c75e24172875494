// JSON values and their text forms as Python's json module reads and writes them.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::json {

using Json = nlohmann::ordered_json;

// A text that is not one JSON document. The message is Python's reason, e.g.
// "Expecting value: line 1 column 1 (char 0)" (columns and char positions count characters,
// not bytes), or the UTF-8 decoder's "'utf-8' codec can't decode byte 0xff in position 3: ...".
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that has no JSON form under the chosen options (NaN with allow_nan=false, ...).
class DumpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// json.dumps keyword arguments. indent: nullopt = one line; N = N spaces per level (0 and
// negative values break lines without indenting, as Python does).
// item_separator / key_separator: nullopt = Python's default for the indent
// (", " and ": " on one line, "," and ": " with an indent).
struct DumpOptions {
  std::optional<int> indent;
  std::optional<std::string> item_separator;
  std::optional<std::string> key_separator;
  bool ensure_ascii = true;
  bool allow_nan = true;
  // NaN and ±Infinity written as null (browsers' JSON.parse reads no other form); wins over allow_nan.
  bool non_finite_as_null = false;
  bool sort_keys = false;
  std::string newline = "\n";  // line break used between indented lines
  // For JSON placed inside an HTML page: also write <, >, &, U+2028 and U+2029 as \u escapes,
  // so the text cannot close an element or a script; it stays valid JSON of the same value.
  bool html_safe = false;
};

// Python's json.loads: RFC 8259 plus NaN, Infinity, -Infinity; whitespace is space, tab, CR, LF;
// the last duplicate key wins and keeps the place of the first; a leading byte-order mark and
// invalid UTF-8 are refused; integers stay integers, floats stay floats ("1.0", "1e2" are floats).
// Where a Json value cannot hold what Python would:
// - integers beyond int64 are stored as uint64 while they fit, larger ones as the nearest float;
// - an escaped lone surrogate (\ud800 without its pair) becomes U+FFFD, so strings stay UTF-8;
// - nesting deeper than 1000 arrays/objects is refused (Python stops near there too).
Json loads(std::string_view text);

// Python's json.dumps with the given options; floats printed as Python's repr prints them.
// Strings must be UTF-8 (DumpError otherwise); binary values have no JSON form.
std::string dumps(const Json& value, const DumpOptions& options = {});

// The written form of a configuration file: indent 2, ", "/": " -> ","/": ", UTF-8 kept,
// NaN and ±Infinity written as null (a stored file is strict JSON), keys in stored order, no
// trailing line break.
std::string dumps_config(const Json& value);

// Python's repr() of a float ("0.1", "1e+16", "1000000000000000.0", "-0.0", "nan", "inf").
std::string float_repr(double value);

}  // namespace vx::json
