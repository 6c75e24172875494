// JSON values and their text forms as Python's json module reads and writes them.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::json {

using Json = nlohmann::ordered_json;

// A text that is not one JSON document.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that has no JSON form under the chosen options (NaN with allow_nan=false, ...).
class DumpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// json.dumps keyword arguments. indent: nullopt = one line; N = N spaces per level.
// item_separator / key_separator: nullopt = Python's default for the indent
// (", " and ": " on one line, "," and ": " with an indent).
struct DumpOptions {
  std::optional<int> indent;
  std::optional<std::string> item_separator;
  std::optional<std::string> key_separator;
  bool ensure_ascii = true;
  bool allow_nan = true;
  bool sort_keys = false;
  std::string newline = "\n";  // line break used between indented lines
};

// Python's json.loads: RFC 8259 plus NaN, Infinity, -Infinity; the last duplicate key wins;
// a leading byte-order mark is refused; integers stay integers, floats stay floats.
Json loads(std::string_view text);

// Python's json.dumps with the given options; floats printed as Python's repr prints them.
std::string dumps(const Json& value, const DumpOptions& options = {});

// The written form of a configuration file: indent 2, ", "/": " -> ","/": ", UTF-8 kept,
// NaN/Infinity allowed, keys in stored order, no trailing line break.
std::string dumps_config(const Json& value);

// Python's repr() of a float ("0.1", "1e+16", "1000000000000000.0", "-0.0", "nan", "inf").
std::string float_repr(double value);

}  // namespace vx::json
