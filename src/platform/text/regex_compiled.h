// The compiled form of a pattern shared by Regex objects, and the process-wide compile cache.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/text/regex.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vx::text::detail {

struct CompiledRegex {
  std::string pattern;     // as written by the caller
  RegexFlags flags = NOFLAG;
  std::string translated;  // what PCRE2 compiles
  std::uint32_t options = 0;
  int capture_count = 0;
  std::vector<std::pair<std::string, int>> names;  // by group number
  std::vector<int> group_parent;  // the capturing group each group sits in (0: none)
  std::vector<std::uint32_t> group_close;    // where each group's ")" is in the source
  std::vector<std::uint8_t> group_repeated;  // 1 for groups inside a repeated item
  bool callouts = false;          // IGNORECASE backreferences call backref_callout

  // Unanchored, anchored at the start (match) and at both ends (fullmatch). The anchored forms
  // are compiled on first use: anchoring at match time would turn the JIT off. Patterns of the
  // shapes PCRE2 10.42's JIT gets wrong run in the interpreter (jit_safe in regex_compile.cpp).
  pcre2_code* code = nullptr;
  mutable pcre2_code* anchored[2] = {nullptr, nullptr};
  mutable std::once_flag anchored_once[2];

  CompiledRegex() = default;
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;
  ~CompiledRegex();

  // 0: unanchored, 1: anchored at the start, 2: anchored at both ends.
  const pcre2_code* code_for(int anchor) const;
};

// Whether patterns compiled from now on use PCRE2's JIT where it is safe (on by default; the
// differential scripts and the benchmark turn it off to compare).
bool jit_enabled();
void set_jit_enabled(bool on);
bool jit_safe(std::string_view translated);

// The callout that compares IGNORECASE backreferences as Python does (see regex_translate.cpp).
int backref_callout(pcre2_callout_block* block, void* data);

// The compiled pattern for (`pattern`, `flags`), from the cache or compiled now. Throws RegexError.
std::shared_ptr<const CompiledRegex> compile_cached(std::string_view pattern, RegexFlags flags);

}  // namespace vx::text::detail
