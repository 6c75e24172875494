// Compiling patterns with PCRE2 and keeping them in a bounded, thread-safe cache.
#include "platform/text/regex_compiled.h"
#include "platform/text/regex_translate.h"

#include <algorithm>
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
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

std::shared_ptr<const CompiledRegex> compile_new(std::string_view pattern, RegexFlags flags) {
  auto re = std::make_shared<CompiledRegex>();
  re->pattern = std::string(pattern);
  re->flags = flags;
  TranslatedPattern t = translate_pattern(pattern, flags & IGNORECASE, flags & VERBOSE);
  re->translated = std::move(t.pattern);
  // ALT_CIRCUMFLEX: in MULTILINE mode `^` also matches after a final "\n", as in Python.
  re->options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX;
  if (flags & IGNORECASE) re->options |= PCRE2_CASELESS;
  if (flags & MULTILINE) re->options |= PCRE2_MULTILINE;
  if (flags & DOTALL) re->options |= PCRE2_DOTALL;
  if (flags & VERBOSE) re->options |= PCRE2_EXTENDED;
  re->code = compile_pcre2(re->translated, re->options, &t.source_offset);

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
