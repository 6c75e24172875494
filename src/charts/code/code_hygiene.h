// Hygiene of chart code written by language models: a text-rule cleaner, Python's own grammar
// check with a few bounded repairs, and the bracket repair it uses. Chart code stays text: the
// cleaner never parses it, the check only parses it (ast.parse in a python3 child), and nothing
// here ever runs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::charts::code {

// The cleaned text of model-written chart code: leading line feeds and the common indentation
// go; figure shows, figure re-creations, imports and data reassignments from literal or read
// rows are dropped (a multi-line one up to where its brackets balance); comparisons, invented
// frame names (made `data` unless the text assigns them), colour and styling keywords and
// misspelt trace names are repaired by fixed rewrites (the blanket "rgb((" ... "))" and "}}"
// rewrites included), and the closers of brackets still open are appended at the very end.
// "" for "". Works on any text (ill-formed UTF-8 is read with replacement characters); a rewrite
// whose pattern runs into the regular-expression limits is skipped. Stateless, thread-safe.
std::string clean_plotly_code(std::string_view code);

// The verdict of validate_python_syntax.
struct SyntaxValidation {
  bool is_valid = false;
  std::optional<std::string> error_message;  // nullopt when valid
  std::string fixed_code;                    // the text as repaired so far
  bool operator==(const SyntaxValidation&) const = default;
};

// Python's parse of `code`, with at most five repairs: an "unexpected indent" line loses its
// leading white space; a "was never closed", "unmatched" or "unexpected EOF" error goes through
// auto_fix_unclosed_paren. The text is parsed once more after the fifth repair and is valid when
// it parses; otherwise "Otomatik düzeltme başarısız oldu.". An error no repair changes gives
// "Python sözdizimi hatası (Satır <line or None>): <full error text>". Throws
// vx::pybridge::PythonError when the parse itself cannot be made (no python3, a runaway parse,
// a text nested too deep for the parser): never "valid" without Python's word.
SyntaxValidation validate_python_syntax(std::string_view code);

// One repair keyed on Python's error for `code`: "'(' was never closed" (and '[', '{') appends a
// line feed and the closer; "unmatched '}'" with "}}" in the text collapses every "}}"; any
// other error tries the colour pass ("'))" after an 'rgb(' or 'rgba(' colour, single or double
// quoted, becomes "')"), kept only when it then parses. A text that parses comes back as it is.
// Throws as validate_python_syntax does.
std::string auto_fix_unclosed_paren(std::string_view code);

}  // namespace vx::charts::code
