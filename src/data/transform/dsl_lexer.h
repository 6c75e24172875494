// The transformation language's small text functions: the expression tokenizer, comment
// removal for one script line, and the language's column-name normalisation.
#pragma once

#include "data/transform/dsl_ast.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::transform {

// Tokens of one expression text, ending with exactly one EOF token whose pos is the text's
// length in code points. Raises DSLParseError at the first spot it cannot read:
// "Unterminated string literal" and "Unterminated [ ... ] block" (incomplete),
// "Invalid number near: <10 chars>", "Unexpected character: <c>".
// Ill-formed UTF-8 reads as U+FFFD.
std::vector<Token> _lex_expr(std::string_view text);

// The line before the first "#" that is outside quoted text (quote-aware, backslash escapes,
// brackets not tracked); the whole line when there is none.
std::string _strip_comment(std::string_view line);

// Trimmed; every space, "-" and "." turned into "_"; Unicode default full lower-casing.
std::string _normalize_name(std::string_view text);
inline std::string _normalize_name(const std::string& text) { return _normalize_name(std::string_view(text)); }
inline std::string _normalize_name(const char* text) { return _normalize_name(std::string_view(text)); }
// A label of any kind: none and false-like values (empty text, 0, false) give ""; others
// their text form first ("7", "1.5").
std::string _normalize_name(const Value& value);

}  // namespace vx::transform
