// Quoting of SQL identifiers.
#include "platform/sql/quote.h"

#include "platform/sql/error.h"

namespace vx::sql {

// Copies character by character, so a NUL at any position throws and no partial name is returned;
// an empty name gives "\"\"".
std::string quote_identifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '\0') throw Error("identifier contains a NUL character");
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace vx::sql
