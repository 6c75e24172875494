// Regular expressions with Python `re` semantics, run by PCRE2 (UTF-8, Unicode properties).
//
// Patterns use Python's syntax (translated where PCRE2 reads it differently) and the functions
// follow `re`: search/match/fullmatch, sub with Python replacement templates, split keeping
// captured groups, findall's shapes and the empty-match rules of Python 3.7+. Positions are byte
// offsets into the UTF-8 text, with code-point variants where Python indices are needed.
// Compiled patterns are shared through a bounded process-wide cache; every match runs under
// fixed limits so that catastrophic backtracking raises RegexLimitError instead of hanging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::text {

using RegexFlags = unsigned;
inline constexpr RegexFlags NOFLAG = 0;
inline constexpr RegexFlags IGNORECASE = 1;
inline constexpr RegexFlags MULTILINE = 2;
inline constexpr RegexFlags DOTALL = 4;
inline constexpr RegexFlags VERBOSE = 8;

// Limits of one match attempt (PCRE2's match and depth limits; the JIT stack is capped too).
inline constexpr std::uint32_t kRegexMatchLimit = 10'000'000;
inline constexpr std::uint32_t kRegexDepthLimit = 1'000'000;

// A bad pattern or replacement template, or a failed match. what() carries PCRE2's message and,
// for pattern errors, "at position N" (a byte offset into the pattern as written).
class RegexError : public std::runtime_error {
 public:
  explicit RegexError(const std::string& message, std::ptrdiff_t position = -1)
      : std::runtime_error(message), position_(position) {}
  std::ptrdiff_t position() const noexcept { return position_; }

 private:
  std::ptrdiff_t position_;
};

// A match gave up at the match, depth, heap or JIT-stack limit (runaway backtracking).
class RegexLimitError : public RegexError {
 public:
  using RegexError::RegexError;
};

namespace detail {
struct CompiledRegex;
}

// One match. It refers to the searched text, which must outlive it (as std::match_results does).
class Match {
 public:
  // Text of group `n` (0 = the whole match); empty when the group took no part.
  // Throws std::out_of_range for a group the pattern does not have.
  std::string_view group(int n = 0) const;
  std::string_view group(std::string_view name) const;
  // Whether the group took part in the match (Python's group() is not None).
  bool matched(int n) const;
  bool matched(std::string_view name) const;
  // Groups 1.. in order; nullopt where a group took no part.
  std::vector<std::optional<std::string_view>> groups() const;

  // Byte offsets of a group in the text; -1 when it took no part.
  std::ptrdiff_t start(int n = 0) const;
  std::ptrdiff_t end(int n = 0) const;
  std::ptrdiff_t start(std::string_view name) const { return start(index_of(name)); }
  std::ptrdiff_t end(std::string_view name) const { return end(index_of(name)); }
  // The same as code-point indices (Python's string indices); -1 when it took no part.
  std::ptrdiff_t start_cp(int n = 0) const;
  std::ptrdiff_t end_cp(int n = 0) const;

  // Number of capturing groups of the pattern.
  int group_count() const noexcept { return static_cast<int>(ovector_.size() / 2) - 1; }
  // Index of the last group that took part (Python's lastindex); 0 when none did.
  int lastindex() const noexcept;
  // The replacement template applied to this match (Python's Match.expand).
  std::string expand(std::string_view tmpl) const;
  // The searched text.
  std::string_view string() const noexcept { return subject_; }

 private:
  friend class Regex;
  friend class MatchIterator;
  Match(std::shared_ptr<const detail::CompiledRegex> re, std::string_view subject,
        const std::size_t* ovector, std::size_t pairs);
  int index_of(std::string_view name) const;
  int checked(int n) const;

  std::shared_ptr<const detail::CompiledRegex> re_;
  std::string_view subject_;
  std::vector<std::size_t> ovector_;  // start, end per group; PCRE2_UNSET when unmatched
};

class MatchIterator;

// A compiled pattern. Cheap to copy; safe to use from many threads at once.
class Regex {
 public:
  // Compiles (or takes from the cache) `pattern` with `flags`. Throws RegexError.
  explicit Regex(std::string_view pattern, RegexFlags flags = NOFLAG);

  // First match at or after byte offset `pos`.
  std::optional<Match> search(std::string_view text, std::size_t pos = 0) const;
  // A match that starts exactly at `pos`.
  std::optional<Match> match(std::string_view text, std::size_t pos = 0) const;
  // A match that starts at `pos` and ends at the end of the text.
  std::optional<Match> fullmatch(std::string_view text, std::size_t pos = 0) const;

  // Replaces matches (`count` = 0: all; below 0: none, as Python). The template reads \1, \g<1>,
  // \g<name>, \g<0> and the escapes \n \t \r \f \v \a \b \\; other escapes of letters are errors.
  std::string sub(std::string_view repl, std::string_view text, int count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& repl, std::string_view text,
                  int count = 0) const;
  // Both also give the number of replacements made.
  std::pair<std::string, std::size_t> subn(std::string_view repl, std::string_view text,
                                           int count = 0) const;
  std::pair<std::string, std::size_t> subn(const std::function<std::string(const Match&)>& repl,
                                           std::string_view text, int count = 0) const;

  // Python's split: the pieces between matches, each followed by the match's groups (nullopt for
  // a group that took no part); at most `maxsplit` splits when it is above 0, none below 0.
  std::vector<std::optional<std::string>> split(std::string_view text, int maxsplit = 0) const;

  // Python's findall for patterns with at most one group: the whole matches, or the group's text
  // ("" when it took no part). A pattern with more groups throws RegexError: use findall_groups.
  std::vector<std::string> findall(std::string_view text) const;
  // Python's findall for patterns with groups: one tuple of all groups per match ("" for a group
  // that took no part); a pattern without groups gives one-element tuples of the whole match.
  std::vector<std::vector<std::string>> findall_groups(std::string_view text) const;

  // Matches one after the other, lazily: `for (const Match& m : re.finditer(text))`.
  MatchIterator finditer(std::string_view text) const;

  const std::string& pattern() const noexcept;
  RegexFlags flags() const noexcept;
  // Number of capturing groups, and the group number of each name.
  int groups() const noexcept;
  const std::vector<std::pair<std::string, int>>& groupindex() const noexcept;

 private:
  friend class MatchIterator;
  enum class Anchor { none, start, both };
  // One PCRE2 call from `pos`; `not_empty_at_start` forbids an empty match at `pos` (Python's
  // rule after an empty match). Returns whether it matched; the offsets are left in `ovector`.
  bool run(std::string_view text, std::size_t pos, Anchor anchor, bool not_empty_at_start,
           bool checked_utf8, std::vector<std::size_t>& ovector) const;
  std::optional<Match> find(std::string_view text, std::size_t pos, Anchor anchor) const;
  template <class Emit>
  std::size_t substitute(std::string_view text, int count, std::string& out, Emit&& emit) const;

  std::shared_ptr<const detail::CompiledRegex> re_;
};

// Lazy sequence of successive matches (Python's finditer).
class MatchIterator {
 public:
  class iterator {
   public:
    using value_type = Match;
    using difference_type = std::ptrdiff_t;
    const Match& operator*() const { return *owner_->current_; }
    const Match* operator->() const { return &*owner_->current_; }
    iterator& operator++() {
      owner_->advance();
      return *this;
    }
    bool operator==(std::default_sentinel_t) const { return !owner_->current_; }

   private:
    friend class MatchIterator;
    explicit iterator(MatchIterator* owner) : owner_(owner) {}
    MatchIterator* owner_;
  };

  iterator begin() { return iterator(this); }
  std::default_sentinel_t end() const { return {}; }
  // All remaining matches.
  std::vector<Match> to_vector();

 private:
  friend class Regex;
  MatchIterator(Regex re, std::string_view text);
  void advance();

  Regex re_;
  std::string_view text_;
  std::size_t pos_ = 0;
  bool must_advance_ = false;
  std::optional<Match> current_;
  std::vector<std::size_t> ovector_;
};

// Module-level forms of `re`, compiling through the cache.
std::optional<Match> search(std::string_view pattern, std::string_view text, RegexFlags flags = NOFLAG);
std::optional<Match> match(std::string_view pattern, std::string_view text, RegexFlags flags = NOFLAG);
std::optional<Match> fullmatch(std::string_view pattern, std::string_view text, RegexFlags flags = NOFLAG);
std::string sub(std::string_view pattern, std::string_view repl, std::string_view text, int count = 0,
                RegexFlags flags = NOFLAG);
std::string sub(std::string_view pattern, const std::function<std::string(const Match&)>& repl,
                std::string_view text, int count = 0, RegexFlags flags = NOFLAG);
std::vector<std::optional<std::string>> split(std::string_view pattern, std::string_view text,
                                              int maxsplit = 0, RegexFlags flags = NOFLAG);
std::vector<std::string> findall(std::string_view pattern, std::string_view text, RegexFlags flags = NOFLAG);
std::vector<std::vector<std::string>> findall_groups(std::string_view pattern, std::string_view text,
                                                     RegexFlags flags = NOFLAG);
MatchIterator finditer(std::string_view pattern, std::string_view text, RegexFlags flags = NOFLAG);

// `text` with every character that is special in a pattern escaped (Python's re.escape).
std::string escape(std::string_view text);

}  // namespace vx::text
