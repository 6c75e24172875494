// Telling whether a SQL text holds more than one statement, by the lexical rules of each
// dialect (string literals, quoted names and comments hide their semicolons).
#pragma once

#include <string_view>

namespace vx::sql {

enum class Dialect {
  postgresql,  // '...' with '' (E'...' with backslashes), "names", $tag$...$tag$, --, nested /* */
  mysql,       // '...' and "..." with backslashes and doubling, `names`, --<blank>, #, /* */
  tsql,        // '...' (N'...'), "names", [names], --, nested /* */
  sqlite,      // '...', "names", [names], `names`, --, /* */
};

// True when a ";" outside literals, quoted names and comments is followed by anything other
// than blanks, comments and further semicolons. An unterminated literal or comment runs to the
// end of the text (the server then reports it).
bool holds_second_statement(std::string_view sql, Dialect dialect);

}  // namespace vx::sql
