// Regular expressions with Python `re` semantics, run by PCRE2 (UTF-8, Unicode properties).
//
// The loops of sub, split, findall and finditer follow CPython's _sre: after a match ending at
// e the next search starts at e, and when that match was empty the next one may not be empty at
// e (PCRE2_NOTEMPTY_ATSTART), which gives Python 3.7's results for patterns that match "".
#include "platform/text/regex.h"

#include "platform/text/regex_compiled.h"
#include "platform/text/regex_template.h"
#include "platform/text/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

namespace vx::text {

namespace detail {

namespace {
// Runs compiled patterns over UTF-8 text and turns PCRE2's byte offsets into matches, pieces and
// replaced strings. Searches go through Regex::run, which borrows the calling thread's Scratch and
// copies the offsets into a vector of its caller. The loops of substitute, split, findall and
// MatchIterator carry a position and a must-advance flag from one run to the next. A Match keeps
// the compiled pattern alive but only views the text. The vector here holds, by group number,
// where the current backreference run began.
thread_local std::vector<std::size_t> backref_starts;

std::size_t code_points(std::string_view s) { return utf8_length(s); }
}  // namespace

// Callouts "s<g>", "c<g>", "e<g>" around an IGNORECASE backreference to group g: s notes where
// it starts, c lets the run grow while it is shorter than the group, e accepts the run when each
// character has the same simple lower case as the group's, as Python compares. Non-zero fails
// the match at this point (PCRE2 backtracks).
int backref_callout(pcre2_callout_block* b, void*) {
  if (!b->callout_string || b->callout_string_length < 2) return 0;
  const char* text = reinterpret_cast<const char*>(b->callout_string);
  const char kind = text[0];
  unsigned group = 0;
  std::from_chars(text + 1, text + b->callout_string_length, group);
  if (kind == 's') {
    // The group number is the index, so the vector grows to group + 1. A start noted by an earlier
    // attempt is overwritten when the matcher comes back to this backreference.
    if (backref_starts.size() <= group) backref_starts.resize(group + 1);
    backref_starts[group] = b->current_position;
    return 0;
  }
  // capture_top is one above the highest group captured so far, so a group at or beyond it has no
  // offsets to read. Like an unset group, it makes the backreference fail.
  if (group >= b->capture_top || group >= backref_starts.size()) return 1;
  const std::size_t gb = b->offset_vector[2 * group], ge = b->offset_vector[2 * group + 1];
  if (gb == PCRE2_UNSET) return 1;
  std::string_view subject(reinterpret_cast<const char*>(b->subject), b->subject_length);
  const std::size_t start = backref_starts[group];
  std::string_view want = subject.substr(gb, ge - gb), got = subject.substr(start, b->current_position - start);
  // Lengths are compared in characters, not bytes, because case variants differ in size: "k" takes
  // one byte, the Kelvin sign that lowers to "k" takes three. For a group holding "ab", growth
  // passes at 0 and 1 characters and is refused at 2.
  if (kind == 'c') return code_points(got) < code_points(want) ? 0 : 1;
  std::size_t i = 0, j = 0;
  while (i < want.size() && j < got.size()) {
    if (u_tolower(static_cast<UChar32>(decode_utf8(want, i))) != u_tolower(static_cast<UChar32>(decode_utf8(got, j))))
      return 1;
  }
  // Both sides must be used up, so a run that equals just the beginning of the group, or goes on
  // past it, is refused.
  return i == want.size() && j == got.size() ? 0 : 1;
}

}  // namespace detail

namespace {

using detail::CompiledRegex;

// Match data, match context and JIT stack of the calling thread, reused by every match. Callers
// copy the offsets out before running any code of their caller (a sub callback may match again).
struct Scratch {
  pcre2_match_data* data = nullptr;
  // Capacity of data in offset pairs. It is 0 while data is null, which makes the first data_for
  // call allocate.
  std::uint32_t pairs = 0;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  Scratch() {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kRegexMatchLimit);
    pcre2_set_depth_limit(context, kRegexDepthLimit);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    // Without an assigned stack, JIT code uses PCRE2's small default on the machine stack, so a
    // failed creation lowers the capacity but does not stop matching.
    if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~Scratch() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(jit_stack);
  }
  // Grows but does not shrink: a request for 3 pairs gives a block of 16, and a later one for 20
  // replaces it with a block of 20. The old block is freed, so pointers into its offsets do not
  // survive a larger request.
  pcre2_match_data* data_for(std::uint32_t needed) {
    if (pairs < needed) {
      pcre2_match_data_free(data);
      pairs = std::max<std::uint32_t>(needed, 16);
      data = pcre2_match_data_create(pairs, nullptr);
      if (!data) {
        // data is null here; with pairs back at 0 the next call tries to allocate again instead of
        // returning the null pointer.
        pairs = 0;
        throw std::bad_alloc();
      }
    }
    return data;
  }
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buf), n);
}

bool is_limit_error(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// A count of 0 sets no limit, a negative one stops before the first match, and 2 lets through done
// = 0 and 1. The sign is tested before the cast, which would turn -1 into a huge limit.
bool may_continue(int count, std::size_t done) {
  return count == 0 || (count > 0 && done < static_cast<std::size_t>(count));
}

}  // namespace

// ---- Match ----

Match::Match(std::shared_ptr<const CompiledRegex> re, std::string_view subject, const std::size_t* ovector,
             std::size_t pairs)
    : re_(std::move(re)), subject_(subject), ovector_(ovector, ovector + 2 * pairs) {}

// Guards the offset reads of the accessors. Group 0 is the whole match, so a pattern with two
// groups accepts 0 to 2.
int Match::checked(int n) const {
  if (n < 0 || n > group_count()) throw std::out_of_range("no such group");
  return n;
}

int Match::index_of(std::string_view name) const {
  for (const auto& [n, number] : re_->names)
    if (n == name) return number;
  throw std::out_of_range("no such group");
}

bool Match::matched(int n) const { return ovector_[2 * checked(n)] != PCRE2_UNSET; }
bool Match::matched(std::string_view name) const { return matched(index_of(name)); }

std::string_view Match::group(int n) const {
  std::size_t b = ovector_[2 * checked(n)], e = ovector_[2 * n + 1];
  // An end before the start gives an empty view too; otherwise e - b would wrap round and substr
  // would return the rest of the text.
  if (b == PCRE2_UNSET || e < b) return {};
  return subject_.substr(b, e - b);
}

std::string_view Match::group(std::string_view name) const { return group(index_of(name)); }

std::vector<std::optional<std::string_view>> Match::groups() const {
  std::vector<std::optional<std::string_view>> out;
  out.reserve(group_count());
  // Asking matched first keeps a group that matched "" apart from one that took no part, since
  // group gives an empty view for both.
  for (int n = 1; n <= group_count(); ++n)
    out.push_back(matched(n) ? std::optional(group(n)) : std::nullopt);
  return out;
}

std::ptrdiff_t Match::start(int n) const {
  std::size_t b = ovector_[2 * checked(n)];
  return b == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(b);
}

std::ptrdiff_t Match::end(int n) const {
  std::size_t e = ovector_[2 * checked(n) + 1];
  return e == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(e);
}

std::ptrdiff_t Match::start_cp(int n) const {
  std::ptrdiff_t b = start(n);
  // Counts the characters before the offset, so the cost grows with the position. In "şa" the "a"
  // starts at byte 2 but at index 1.
  return b < 0 ? -1 : static_cast<std::ptrdiff_t>(utf8_length(subject_.substr(0, b)));
}

std::ptrdiff_t Match::end_cp(int n) const {
  std::ptrdiff_t e = end(n);
  return e < 0 ? -1 : static_cast<std::ptrdiff_t>(utf8_length(subject_.substr(0, e)));
}

int Match::lastindex() const noexcept {
  // Python: the group that closed last in the match. Groups outside repeated items close once,
  // in the order their ")" has in the pattern (a lookahead's groups close where it is written,
  // before what follows it). Where a group may close more than once, the end positions tell:
  // the greatest end; among those, one that contains the others closes after them, and of
  // groups side by side ((a)(b?) on "a") the later one closes last.
  const auto& close = re_->group_close;
  const auto& repeated = re_->group_repeated;
  // True when the closing order of the group is known from the pattern alone; a group beyond the
  // end of the table is left to the comparison by end positions.
  auto once = [&](int g) {
    return static_cast<std::size_t>(g) < close.size() && (static_cast<std::size_t>(g) >= repeated.size() || !repeated[g]);
  };
  // Climbs from g through its parents until it meets outer or reaches 0, which stands for no
  // enclosing group.
  auto inside = [&](int g, int outer) {
    for (int p = g < static_cast<int>(re_->group_parent.size()) ? re_->group_parent[g] : 0; p > 0;
         p = p < static_cast<int>(re_->group_parent.size()) ? re_->group_parent[p] : 0)
      if (p == outer) return true;
    return false;
  };
  int best = 0;
  std::size_t best_end = 0;
  // Numbers follow the opening parentheses, so a containing group comes before its contents and
  // testing inside(n, best) is enough. For ((a)(b?)) on "a" all three groups end at 1; group 1
  // closes last and stays best.
  for (int n = 1; n <= group_count(); ++n) {
    std::size_t e = ovector_[2 * n + 1];
    if (ovector_[2 * n] == PCRE2_UNSET) continue;
    bool later;
    if (best == 0) later = true;
    else if (once(n) && once(best)) later = close[n] > close[best];
    else later = e > best_end || (e == best_end && !inside(n, best));
    if (later) best = n, best_end = e;
  }
  return best;
}

std::string Match::expand(std::string_view tmpl) const {
  std::string out;
  // The template is parsed anew at each call; for many matches subn is cheaper, as it parses once.
  detail::expand_template(detail::parse_template(tmpl, *re_), subject_, ovector_.data(), out);
  return out;
}

// ---- Regex ----

Regex::Regex(std::string_view pattern, RegexFlags flags) : re_(detail::compile_cached(pattern, flags)) {}

const std::string& Regex::pattern() const noexcept { return re_->pattern; }
RegexFlags Regex::flags() const noexcept { return re_->flags; }
int Regex::groups() const noexcept { return re_->capture_count; }
const std::vector<std::pair<std::string, int>>& Regex::groupindex() const noexcept { return re_->names; }

bool Regex::run(std::string_view text, std::size_t pos, Anchor anchor, bool not_empty_at_start,
                bool checked_utf8, std::vector<std::size_t>& ovector) const {
  const pcre2_code* code = re_->code_for(static_cast<int>(anchor));
  // One pair for the whole match and one per group. The thread's block may be larger, and its
  // pairs beyond this number do not belong to the pattern, so only these are copied out below.
  const std::uint32_t pairs = static_cast<std::uint32_t>(re_->capture_count) + 1;
  Scratch& s = scratch();
  pcre2_match_data* data = s.data_for(pairs);
  std::uint32_t options = 0;
  // PCRE2 checks the text for valid UTF-8 unless told not to. The loops pass true only after a
  // first run from offset 0 has checked the same text, which saves a fresh scan for each match.
  if (checked_utf8) options |= PCRE2_NO_UTF_CHECK;
  if (not_empty_at_start) options |= PCRE2_NOTEMPTY_ATSTART;
  static const char empty = '\0';
  // A default-constructed view has a null data pointer; empty text is given a real address
  // instead.
  const char* subject = text.data() ? text.data() : &empty;
  // The callout only for patterns that call it: a set callout makes every match slower.
  pcre2_set_callout(s.context, re_->callouts ? detail::backref_callout : nullptr, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject), text.size(), pos, options, data, s.context);
  // No match is an ordinary result and leaves ovector untouched; the other negative codes become
  // exceptions.
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    if (is_limit_error(rc)) throw RegexLimitError("regular expression " + pcre2_message(rc));
    throw RegexError(pcre2_message(rc));
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  // The copy frees the caller from Scratch, whose offsets the next match on this thread
  // overwrites.
  ovector.assign(ov, ov + 2 * pairs);
  return true;
}

std::optional<Match> Regex::find(std::string_view text, std::size_t pos, Anchor anchor) const {
  // An offset equal to the size is let through, since an empty match can still be found at the
  // end. Beyond it there is no match, where PCRE2 would report a bad offset.
  if (pos > text.size()) return std::nullopt;
  std::vector<std::size_t> ov;
  if (!run(text, pos, anchor, false, false, ov)) return std::nullopt;
  return Match(re_, text, ov.data(), ov.size() / 2);
}

std::optional<Match> Regex::search(std::string_view text, std::size_t pos) const {
  return find(text, pos, Anchor::none);
}
std::optional<Match> Regex::match(std::string_view text, std::size_t pos) const {
  return find(text, pos, Anchor::start);
}
std::optional<Match> Regex::fullmatch(std::string_view text, std::size_t pos) const {
  return find(text, pos, Anchor::both);
}

template <class Emit>
std::size_t Regex::substitute(std::string_view text, int count, std::string& out, Emit&& emit) const {
  std::vector<std::size_t> ov;
  std::size_t done = 0, copied = 0, pos = 0;
  bool must_advance = false;
  out.reserve(text.size());
  // For "x*" replaced by "-" in "abxd" the matches are 0-0, 1-1, 2-3, 3-3 and 4-4, which gives
  // "-a-b--d-" and a count of 5. The last run, from 4 with must_advance set, finds nothing and
  // ends the loop.
  while (may_continue(count, done) && pos <= text.size()) {
    if (!run(text, pos, Anchor::none, must_advance, done > 0, ov)) break;
    // The start is held at or after what is already copied, so that b - copied cannot wrap round
    // and no text is written twice.
    std::size_t b = std::max(ov[0], copied), e = ov[1];
    out.append(text, copied, b - copied);
    emit(ov, out);
    copied = std::max(e, b);
    ++done;
    // Taken from the match's own start, not from the clamped b. Without the flag, an empty match
    // would be found again at the same place without end.
    must_advance = e == ov[0];
    pos = e;
  }
  out.append(text.substr(copied));
  return done;
}

std::pair<std::string, std::size_t> Regex::subn(std::string_view repl, std::string_view text, int count) const {
  std::string out;
  std::size_t n;
  // Without a backslash the replacement has no group references or escapes, so it is appended as
  // it is and no template is parsed.
  if (repl.find('\\') == std::string_view::npos) {
    n = substitute(text, count, out, [&](const std::vector<std::size_t>&, std::string& o) { o.append(repl); });
  } else {
    // Parsed once, before the first search, so an error in the template shows even when the text
    // has no match.
    detail::ReplacementTemplate t = detail::parse_template(repl, *re_);
    n = substitute(text, count, out, [&](const std::vector<std::size_t>& ov, std::string& o) {
      detail::expand_template(t, text, ov.data(), o);
    });
  }
  return {std::move(out), n};
}

std::pair<std::string, std::size_t> Regex::subn(const std::function<std::string(const Match&)>& repl,
                                                std::string_view text, int count) const {
  std::string out;
  std::size_t n = substitute(text, count, out, [&](const std::vector<std::size_t>& ov, std::string& o) {
    // Each call gets a Match with its own copy of the offsets, so the callback may run other
    // patterns or keep the Match, as long as the text lives.
    o.append(repl(Match(re_, text, ov.data(), ov.size() / 2)));
  });
  return {std::move(out), n};
}

std::string Regex::sub(std::string_view repl, std::string_view text, int count) const {
  return subn(repl, text, count).first;
}

std::string Regex::sub(const std::function<std::string(const Match&)>& repl, std::string_view text,
                       int count) const {
  return subn(repl, text, count).first;
}

std::vector<std::optional<std::string>> Regex::split(std::string_view text, int maxsplit) const {
  std::vector<std::optional<std::string>> out;
  std::vector<std::size_t> ov;
  std::size_t done = 0, last = 0, pos = 0;
  bool must_advance = false;
  while (may_continue(maxsplit, done) && pos <= text.size()) {
    if (!run(text, pos, Anchor::none, must_advance, done > 0, ov)) break;
    std::size_t b = std::max(ov[0], last), e = ov[1];
    out.emplace_back(std::string(text.substr(last, b - last)));
    // Groups go into the same flat list as the pieces: "(,)|;" on "a,b;c" gives "a", ",", "b",
    // nullopt, "c". Each split thus adds 1 + capture_count entries.
    for (int g = 1; g <= re_->capture_count; ++g) {
      std::size_t gb = ov[2 * g], ge = ov[2 * g + 1];
      if (gb == PCRE2_UNSET)
        out.emplace_back(std::nullopt);
      else
        out.emplace_back(std::string(text.substr(gb, ge - gb)));
    }
    ++done;
    must_advance = e == ov[0];
    last = pos = std::max(e, b);
  }
  // The rest is added even when it is empty, so the result has at least one entry; text without a
  // match comes back whole.
  out.emplace_back(std::string(text.substr(last)));
  return out;
}

namespace {

std::string group_text(std::string_view text, const std::vector<std::size_t>& ov, int g) {
  std::size_t b = ov[2 * g], e = ov[2 * g + 1];
  // A group that took no part becomes "" here, while split keeps it as nullopt.
  return b == PCRE2_UNSET || e < b ? std::string() : std::string(text.substr(b, e - b));
}

}  // namespace

std::vector<std::string> Regex::findall(std::string_view text) const {
  if (re_->capture_count > 1)
    throw RegexError("findall() on a pattern with " + std::to_string(re_->capture_count) +
                     " groups gives tuples: use findall_groups()");
  std::vector<std::string> out;
  std::vector<std::size_t> ov;
  std::size_t pos = 0;
  bool must_advance = false, checked = false;
  while (pos <= text.size() && run(text, pos, Anchor::none, must_advance, checked, ov)) {
    checked = true;
    // capture_count is 0 or 1 at this point and so doubles as the index: 0 takes the whole match,
    // 1 the single group.
    out.push_back(group_text(text, ov, re_->capture_count));
    must_advance = ov[1] == ov[0];
    pos = ov[1];
  }
  return out;
}

std::vector<std::vector<std::string>> Regex::findall_groups(std::string_view text) const {
  std::vector<std::vector<std::string>> out;
  std::vector<std::size_t> ov;
  std::size_t pos = 0;
  bool must_advance = false, checked = false;
  while (pos <= text.size() && run(text, pos, Anchor::none, must_advance, checked, ov)) {
    checked = true;
    std::vector<std::string> row;
    // Without groups the row holds the whole match, so a row is not empty.
    if (re_->capture_count == 0) {
      row.push_back(group_text(text, ov, 0));
    } else {
      row.reserve(re_->capture_count);
      for (int g = 1; g <= re_->capture_count; ++g) row.push_back(group_text(text, ov, g));
    }
    out.push_back(std::move(row));
    must_advance = ov[1] == ov[0];
    pos = ov[1];
  }
  return out;
}

MatchIterator Regex::finditer(std::string_view text) const { return MatchIterator(*this, text); }

// ---- MatchIterator ----

MatchIterator::MatchIterator(Regex re, std::string_view text) : re_(std::move(re)), text_(text) { advance(); }

void MatchIterator::advance() {
  // Read before the reset: a current match means that an earlier run has already checked this
  // text. The constructor's call finds none and lets PCRE2 check it.
  const bool checked = current_.has_value();
  current_.reset();
  if (pos_ > text_.size()) return;
  if (!re_.run(text_, pos_, Regex::Anchor::none, must_advance_, checked, ovector_)) {
    // One past the end marks the sequence as finished, so further calls return at the test above
    // without searching.
    pos_ = text_.size() + 1;
    return;
  }
  // The Match is built here and then moved in, because its constructor is private and open to this
  // class as a friend, but not to std::optional.
  current_.emplace(Match(re_.re_, text_, ovector_.data(), ovector_.size() / 2));
  must_advance_ = ovector_[1] == ovector_[0];
  pos_ = ovector_[1];
}

std::vector<Match> MatchIterator::to_vector() {
  std::vector<Match> out;
  // Starts with the match already found and uses up the sequence; a later begin() then equals
  // end().
  while (current_) {
    out.push_back(*current_);
    advance();
  }
  return out;
}

// ---- module-level functions ----

std::optional<Match> search(std::string_view pattern, std::string_view text, RegexFlags flags) {
  // The temporary Regex may go at once, since the Match shares ownership of the compiled pattern.
  // The text is only viewed and must outlive the result.
  return Regex(pattern, flags).search(text);
}
std::optional<Match> match(std::string_view pattern, std::string_view text, RegexFlags flags) {
  return Regex(pattern, flags).match(text);
}
std::optional<Match> fullmatch(std::string_view pattern, std::string_view text, RegexFlags flags) {
  return Regex(pattern, flags).fullmatch(text);
}
std::string sub(std::string_view pattern, std::string_view repl, std::string_view text, int count,
                RegexFlags flags) {
  return Regex(pattern, flags).sub(repl, text, count);
}
std::string sub(std::string_view pattern, const std::function<std::string(const Match&)>& repl,
                std::string_view text, int count, RegexFlags flags) {
  return Regex(pattern, flags).sub(repl, text, count);
}
std::vector<std::optional<std::string>> split(std::string_view pattern, std::string_view text, int maxsplit,
                                              RegexFlags flags) {
  return Regex(pattern, flags).split(text, maxsplit);
}
std::vector<std::string> findall(std::string_view pattern, std::string_view text, RegexFlags flags) {
  return Regex(pattern, flags).findall(text);
}
std::vector<std::vector<std::string>> findall_groups(std::string_view pattern, std::string_view text,
                                                     RegexFlags flags) {
  return Regex(pattern, flags).findall_groups(text);
}
MatchIterator finditer(std::string_view pattern, std::string_view text, RegexFlags flags) {
  // The iterator holds its own copy of the Regex, so the loop can go on after this temporary is
  // gone.
  return Regex(pattern, flags).finditer(text);
}

std::string escape(std::string_view text) {
  static constexpr std::string_view special = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace vx::text
