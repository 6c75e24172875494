// Python's own grammar check of a program text: the text is handed to python3's ast.parse and
// nothing of it is ever run. The check goes through kept python3 children (a small pool started
// on first use and reused call after call; each child only parses), so a check costs a pipe
// round trip rather than an interpreter start. A child that misbehaves (dies, overruns its time
// or memory) is dropped and the next check starts a new one.
#pragma once

#include "platform/pybridge/bridge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::pybridge {

// What the parser said of a text.
struct SyntaxCheck {
  bool ok = true;                      // the text parses as a module
  std::string message;                 // SyntaxError.msg, e.g. "'(' was never closed"
  std::string full_text;               // str(SyntaxError): the message, "(<unknown>, line N)"
  std::optional<std::int64_t> lineno;  // 1-based; absent when the parser names no line
};

// ast.parse of `code` (invalid UTF-8 is read with replacement characters). A text holding a NUL
// is a syntax error without a line ("source code string cannot contain null bytes"), as in
// Python 3.12. Throws PythonError when python3 cannot be started (VEXORANT_PYTHON names the
// interpreter), when the parse runs past 10 seconds or the child's 1 GB address space, and when
// the parser fails in another way than a syntax error (MemoryError for a text nested too deep).
// Safe to call from any number of threads; at most a few children run at once, others wait.
SyntaxCheck check_python_syntax(std::string_view code);

// The same check through a fresh `python3 -I -c` per call (the cost the kept children save).
SyntaxCheck check_python_syntax_fresh(std::string_view code, const Limits& limits = default_limits());

}  // namespace vx::pybridge
