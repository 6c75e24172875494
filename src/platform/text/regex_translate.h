// Rewrites a pattern in Python's `re` syntax into the PCRE2 syntax with the same meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::text::detail {

struct TranslatedPattern {
  std::string pattern;
  // For each byte of `pattern` (plus one past the end), the offset in the source pattern it came
  // from, so that compile errors point into what the caller wrote.
  std::vector<std::uint32_t> source_offset;
  // The capturing group each group sits in (0: none), by group number; [0] is unused.
  std::vector<int> group_parent{0};
  // By group number: where the group's closing parenthesis is in the source, and whether the
  // group sits in a repeated item (it may then close more than once in one match).
  std::vector<std::uint32_t> group_close;
  std::vector<std::uint8_t> group_repeated;
  // Whether the pattern calls the backreference callouts (IGNORECASE backreferences).
  bool callouts = false;
  // Bodies of lookbehind assertions: [begin, end) in `pattern`, and where they start in the
  // source. Python wants every branch of one as wide as the others; PCRE2 does not (checked
  // after compiling, where PCRE2 can measure the branches).
  struct Lookbehind {
    std::size_t begin, end, source;
  };
  std::vector<Lookbehind> lookbehinds;
};

// `caseless` and `verbose` are the flags the pattern is compiled with; inline flags in the
// pattern are followed as well. Throws RegexError for what Python refuses and PCRE2 would read
// (a quantifier after nothing or after an assertion, a quantifier after a quantifier).
TranslatedPattern translate_pattern(std::string_view pattern, bool caseless, bool verbose);

}  // namespace vx::text::detail
