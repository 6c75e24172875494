// Compiling patterns with PCRE2 and keeping them in a bounded, thread-safe cache.
#include "platform/text/regex_compiled.h"
#include "platform/text/regex_translate.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <list>
#include <unordered_map>

namespace vx::text::detail {

namespace {

// As many patterns as Python's `re` keeps; the least recently used one is dropped beyond that.
constexpr std::size_t kCacheCapacity = 512;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  return n < 0 ? "unknown PCRE2 error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buf), n);
}

// Whether PCRE2 10.42's JIT gives the interpreter's results for this (translated) pattern. Its
// known faults need an empty alternative ((a|)b*a finds nothing in "a") or a possessive
// quantifier on a capturing group ((ab)*+(b) reports a stale group 1); such patterns run in
// the interpreter, every other one in the JIT, which is 4 to 20 times faster
// (bench/text_regex.cpp).
bool jit_safe(std::string_view p) {
  bool in_class = false;
  char prev = '(';  // the start counts as an opening: a leading '|' is an empty alternative
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      ++i;
      prev = 'x';
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false, prev = 'x';
      continue;
    }
    if (c == '[') {
      in_class = true;
      if (i + 1 < p.size() && p[i + 1] == ']') ++i;
      if (i + 2 < p.size() && p[i + 1] == '^' && p[i + 2] == ']') i += 2;
      continue;
    }
    if (c == '|' && (prev == '(' || prev == '|' || prev == ':' || prev == '>')) return false;
    if (c == ')' && prev == '|') return false;
    if ((c == '*' || c == '+' || c == '?' || c == '}') && prev == ')' && i + 1 < p.size() && p[i + 1] == '+')
      return false;
    if (c == '}' && i + 1 < p.size() && p[i + 1] == '+') {
      // {n,m}+ after a group: find what the brace follows
      std::size_t open = p.rfind('{', i);
      if (open != std::string_view::npos && open > 0 && p[open - 1] == ')') return false;
    }
    prev = c;
  }
  return prev != '|';
}

pcre2_code* compile_pcre2(const std::string& translated, std::uint32_t options,
                          const std::vector<std::uint32_t>* source_offset) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // Python's `.`, `$` and MULTILINE `^` know only "\n" as the line end.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                   options, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code) {
    std::size_t at = offset;
    if (source_offset && !source_offset->empty())
      at = (*source_offset)[std::min<std::size_t>(offset, source_offset->size() - 1)];
    throw RegexError(pcre2_message(error) + " at position " + std::to_string(at),
                     static_cast<std::ptrdiff_t>(at));
  }
  // Without JIT support (or memory for it) the interpreter runs the same pattern.
  if (jit_enabled() && jit_safe(translated)) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

// The top-level branches of a (translated) pattern text.
std::vector<std::string_view> branches(std::string_view body) {
  std::vector<std::string_view> out;
  int depth = 0;
  bool in_class = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
      if (i + 1 < body.size() && body[i + 1] == ']') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      out.push_back(body.substr(from, i - from));
      from = i + 1;
    }
  }
  out.push_back(body.substr(from));
  return out;
}

// A figure of pattern_info for `text` compiled alone; none where it does not compile so.
std::optional<std::uint32_t> measure(std::string_view text, std::uint32_t options, std::uint32_t what) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &offset, nullptr);
  if (!code) return std::nullopt;
  std::uint32_t figure = 0;
  pcre2_pattern_info(code, what, &figure);
  pcre2_code_free(code);
  return figure;
}

// `body` (translated pattern text) with its lookaheads, which Python counts as no width, made empty groups.
std::string without_lookaheads(std::string_view body) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\') {
      out += body.substr(i, 2);
      ++i;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
      if (i + 1 < body.size() && body[i + 1] == ']') out += body[i++];
    } else if (body.substr(i, 3) == "(?=" || body.substr(i, 3) == "(?!") {
      // Skip to the matching close, classes and escapes inside included.
      int depth = 0;
      bool inner_class = false;
      for (; i < body.size(); ++i) {
        char d = body[i];
        if (d == '\\') {
          ++i;
        } else if (inner_class) {
          if (d == ']') inner_class = false;
        } else if (d == '[') {
          inner_class = true;
          if (i + 1 < body.size() && body[i + 1] == ']') ++i;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      out += "(?:)";  // what a quantifier after the lookahead repeats
      continue;
    }
    out += c;
  }
  return out;
}

// Python wants the branches of a lookbehind equally wide ((?<=a|bc) is an error there); PCRE2
// measures each branch.
void check_lookbehinds(const std::string& translated, const std::vector<TranslatedPattern::Lookbehind>& lookbehinds,
                       std::uint32_t options) {
  for (const auto& lb : lookbehinds) {
    std::vector<std::string_view> parts = branches(std::string_view(translated).substr(lb.begin, lb.end - lb.begin));
    if (parts.size() < 2) continue;
    std::optional<std::uint32_t> width;
    for (std::string_view part : parts) {
      // Each branch is of fixed length (PCRE2 checked that); Python counts assertions inside as
      // nothing. Alone, the branch's minimum length is that length, except that letters of a
      // lookahead may raise it ((?=c) counts 1: PCRE2 keeps it at least as long as the code units
      // it requires), so it is measured without its lookaheads.
      std::optional<std::uint32_t> w = measure(without_lookaheads(part), options, PCRE2_INFO_MINLENGTH);
      if (!w) w = measure(part, options, PCRE2_INFO_MINLENGTH);
      if (!w) return;  // not measurable alone: left as PCRE2 compiled it
      if (width && *width != *w)
        throw RegexError("look-behind requires fixed-width pattern at position " + std::to_string(lb.source),
                         static_cast<std::ptrdiff_t>(lb.source));
      width = w;
    }
  }
}

std::shared_ptr<const CompiledRegex> compile_new(std::string_view pattern, RegexFlags flags) {
  auto re = std::make_shared<CompiledRegex>();
  re->pattern = std::string(pattern);
  re->flags = flags;
  TranslatedPattern t = translate_pattern(pattern, flags & IGNORECASE, flags & VERBOSE);
  re->translated = std::move(t.pattern);
  re->group_parent = std::move(t.group_parent);
  re->group_close = std::move(t.group_close);
  re->group_repeated = std::move(t.group_repeated);
  re->callouts = t.callouts;
  // ALT_CIRCUMFLEX: in MULTILINE mode `^` also matches after a final "\n", as in Python.
  // NO_AUTO_POSSESS: 10.42's automatic possessification changes results (a+(?:bb)?+a finds
  // nothing in "aa"); without it the pattern backtracks as written.
  re->options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX | PCRE2_NO_AUTO_POSSESS;
  if (flags & IGNORECASE) re->options |= PCRE2_CASELESS;
  if (flags & MULTILINE) re->options |= PCRE2_MULTILINE;
  if (flags & DOTALL) re->options |= PCRE2_DOTALL;
  if (flags & VERBOSE) re->options |= PCRE2_EXTENDED;
  re->code = compile_pcre2(re->translated, re->options, &t.source_offset);
  check_lookbehinds(re->translated, t.lookbehinds, re->options);

  std::uint32_t captures = 0, name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(re->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  pcre2_pattern_info(re->code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(re->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(re->code, PCRE2_INFO_NAMETABLE, &table);
  re->capture_count = static_cast<int>(captures);
  for (std::uint32_t k = 0; k < name_count; ++k) {
    PCRE2_SPTR entry = table + k * entry_size;
    int number = (entry[0] << 8) | entry[1];
    re->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  std::sort(re->names.begin(), re->names.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  return re;
}

struct Key {
  RegexFlags flags;
  std::string_view pattern;  // points into the entry's own CompiledRegex
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    return std::hash<std::string_view>()(k.pattern) * 31 + k.flags;
  }
};

class Cache {
 public:
  std::shared_ptr<const CompiledRegex> get(std::string_view pattern, RegexFlags flags) {
    {
      std::lock_guard lock(mutex_);
      auto it = index_.find(Key{flags, pattern});
      if (it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return *it->second;
      }
    }
    // Compiled outside the lock; two threads compiling the same pattern keep the first result.
    auto re = compile_new(pattern, flags);
    std::lock_guard lock(mutex_);
    auto it = index_.find(Key{flags, pattern});
    if (it != index_.end()) return *it->second;
    order_.push_front(re);
    index_.emplace(Key{flags, re->pattern}, order_.begin());
    if (order_.size() > kCacheCapacity) {
      const auto& last = order_.back();
      index_.erase(Key{last->flags, last->pattern});
      order_.pop_back();
    }
    return re;
  }

 private:
  using List = std::list<std::shared_ptr<const CompiledRegex>>;
  std::mutex mutex_;
  List order_;  // most recently used first
  std::unordered_map<Key, List::iterator, KeyHash> index_;
};

Cache& cache() {
  static Cache* instance = new Cache;  // never destroyed: patterns may be used during exit
  return *instance;
}

}  // namespace

namespace {
std::atomic<bool> jit_on{true};
}  // namespace

bool jit_enabled() { return jit_on.load(std::memory_order_relaxed); }
void set_jit_enabled(bool on) { jit_on.store(on, std::memory_order_relaxed); }

CompiledRegex::~CompiledRegex() {
  pcre2_code_free(code);
  pcre2_code_free(anchored[0]);
  pcre2_code_free(anchored[1]);
}

const pcre2_code* CompiledRegex::code_for(int anchor) const {
  if (anchor == 0) return code;
  std::call_once(anchored_once[anchor - 1], [&] {
    std::uint32_t extra = anchor == 1 ? PCRE2_ANCHORED : PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    anchored[anchor - 1] = compile_pcre2(translated, options | extra, nullptr);
  });
  return anchored[anchor - 1];
}

std::shared_ptr<const CompiledRegex> compile_cached(std::string_view pattern, RegexFlags flags) {
  return cache().get(pattern, flags);
}

}  // namespace vx::text::detail
