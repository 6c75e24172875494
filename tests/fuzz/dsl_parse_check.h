// The property the transformation-language fuzz target checks, shared with the ordinary test
// that replays its seeds and findings: any text parses to a Program or fails with
// DSLParseError, never another error; a parsed Program copies to an equal one, and parsing
// again gives the same Program.
#pragma once

#include "data/transform/dsl_parser.h"

#include <string>
#include <string_view>

namespace vx::transform::fuzz {

// Empty when the property holds, else what went wrong.
inline std::string check_parse(std::string_view text) {
  try {
    const Program program = parse_program(text);
    const Program copy = program;
    if (!(copy == program)) return "copy differs";
    if (!(parse_program(text) == program)) return "second parse differs";
  } catch (const DSLParseError& e) {
    if (std::string_view(e.what()).empty()) return "parse error without a message";
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  }
  return "";
}

}  // namespace vx::transform::fuzz
