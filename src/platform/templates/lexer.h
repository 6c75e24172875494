// Internal: splits template text into data, tag delimiters and expression tokens, applying
// white-space control ("-") and {% raw %} as it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::templates::detail {

enum class Tok : std::uint8_t {
  Data, VarBegin, VarEnd, BlockBegin, BlockEnd, Name, String, Int, Float, Op, Eof,
};

struct Token {
  Tok type;
  int line;
  std::string text;  // data, name, decoded string, operator
  std::int64_t int_value = 0;
  double float_value = 0;
};

// Newlines are normalised to "\n" and one trailing newline is dropped, as Jinja does by
// default. Throws TemplateSyntaxError naming `name` and the line.
std::vector<Token> tokenize(std::string_view source, const std::string& name);

// "name:line: message"
std::string location(const std::string& name, int line);

}  // namespace vx::templates::detail
