// Python replacement templates for sub() and Match::expand(): literals and group references.
#pragma once

#include "platform/text/regex_compiled.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::text::detail {

struct ReplacementTemplate {
  struct Piece {
    std::string literal;
    int group = -1;  // a group reference when >= 0
  };
  std::vector<Piece> pieces;
};

// Parses `tmpl` as Python's re does. Throws RegexError for bad escapes and group references.
ReplacementTemplate parse_template(std::string_view tmpl, const CompiledRegex& re);

// Appends the template filled from a match (`ovector` as PCRE2 gives it); groups that took no
// part add nothing.
void expand_template(const ReplacementTemplate& t, std::string_view subject, const std::size_t* ovector,
                     std::string& out);

}  // namespace vx::text::detail
