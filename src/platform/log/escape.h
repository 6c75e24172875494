// Control characters of logged text written as visible escapes: a value that holds a line break
// (a user code, a request path) can never end its record early or start a forged one, and NUL
// or terminal escape sequences never reach the file or the console raw. Tabs stay.
#pragma once

#include <string>
#include <string_view>

namespace vx::log {

// "\n" and "\r" as those two characters, other C0 controls, DEL and the C1 controls as
// "\xNN", and the Unicode line and paragraph separators as "\u2028" and "\u2029".
std::string escape_controls(std::string_view text);
// The same, appended to `out`.
void append_escaped(std::string_view text, std::string& out);

}  // namespace vx::log
