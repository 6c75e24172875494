// Regular expressions on ~64 KB of mixed Turkish and English text: findall, sub with groups and
// a case-insensitive search, through vx::text (PCRE2's JIT where the pattern's shape is safe for
// it, as shipped) beside the plain PCRE2 library on the same translated patterns, with and
// without its JIT. The interpreter rows are what patterns of the unsafe shapes cost. Results are
// checked to agree before timing.
#include "platform/text/regex.h"
#include "platform/text/regex_compiled.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace vt = vx::text;

namespace {

// Whole lines are added until the size reaches 65,536 bytes, so the text ends on a line break and
// passes that size by less than one line. Sizes are in UTF-8 bytes, which is also what the
// throughput figures count.
const std::string& corpus() {
  static const std::string text = [] {
    const char* lines[] = {
        "Müşteri Çağrı Öztürk (cagri.ozturk@örnek.com.tr) 12.450,75 TL ödedi; fatura no FTR-2024-00017.\n",
        "Order #4711 by Tom & Jerry Ltd <sales@example.com> on 2024-05-06: 3 x widget @ 19.99 USD\n",
        "İstanbul, İzmir ve Iğdır şubelerinde ılık bir gün; stok: 1.204 adet, iade: 17 adet.\n",
        "The quick brown fox jumps over the lazy dog 1234567890 times, said O'Brien \"Zoë\".\n",
    };
    std::string t;
    for (int i = 0; t.size() < 64 * 1024; ++i) t += lines[i % 4];
    return t;
  }();
  return text;
}

struct Case {
  const char* name;
  const char* pattern;
  vt::RegexFlags flags;
};

// The position here is the benchmark argument, so a new case also needs the DenseRange bounds
// raised. "numbers" takes 12.450,75 whole (12, then .450, then ,75) but splits 4711 into 471 and
// 1. "dates" finds 2024-05-06 and passes over FTR-2024-00017, which has no dash after the month
// digits.
const Case kCases[] = {
    {"words", R"(\w+)", vt::NOFLAG},
    {"emails", R"([\w.+-]+@[\w-]+(?:\.[\w-]+)+)", vt::NOFLAG},
    {"numbers", R"(\d{1,3}(?:[.,]\d{3})*(?:[.,]\d+)?)", vt::NOFLAG},
    {"dates", R"((\d{4})-(\d\d)-(\d\d))", vt::NOFLAG},
    {"caseless", R"(i[sz]tanbul|izmir|ığdır)", vt::IGNORECASE},
};

// Counts the matches with plain PCRE2 on the pattern vx::text compiled (same translation and
// options), with or without the JIT.
std::size_t pcre2_count(const vt::detail::CompiledRegex& re, pcre2_code* code, bool jit,
                        pcre2_match_data* data, pcre2_match_context* ctx) {
  const std::string& s = corpus();
  std::size_t n = 0, pos = 0;
  // The end of the text is itself a valid start, since a pattern may match empty there.
  while (pos <= s.size()) {
    // PCRE2_NO_JIT is essential: Plain has JIT-compiled this code, and pcre2_match would otherwise
    // use the JIT by itself. The UTF check runs on the first call only; repeating it would rescan
    // the remaining text for each match.
    int rc = jit ? pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos, 0, data, ctx)
                 : pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos,
                               (pos ? PCRE2_NO_UTF_CHECK : 0) | PCRE2_NO_JIT, data, ctx);
    // No match and a real error both end the count, so a failing engine shows up as a smaller
    // number, which the callers' comparisons catch.
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    ++n;
    // After an empty match the position moves on by one character, or the loop would never end.
    // Before a two-byte "ğ" at offset 10 it goes to 11, a continuation byte, and then to 12,
    // because matching must start on a character boundary.
    pos = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  }
  (void)re;
  return n;
}

// Compiles its own pcre2_code from the translated text and options of vx::text, so both sides run
// the same pattern. It owns the raw handles and frees them once, so keep it as a local and don't
// copy it.
struct Plain {
  std::shared_ptr<const vt::detail::CompiledRegex> re;
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* ctx = nullptr;
  bool jit_ok = false;
  explicit Plain(const Case& c) : re(vt::detail::compile_cached(c.pattern, c.flags)) {
    int err = 0;
    PCRE2_SIZE off = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(re->translated.data()), re->translated.size(), re->options,
                         &err, &off, nullptr);
    jit_ok = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    // Sized from the pattern, so the match offsets have room for each group: four pairs for
    // "dates".
    data = pcre2_match_data_create_from_pattern(code, nullptr);
    ctx = pcre2_match_context_create(nullptr);
  }
  ~Plain() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(ctx);
    pcre2_code_free(code);
  }
};

void BM_VxFindall(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  vt::Regex re(c.pattern, c.flags);
  Plain plain(c);
  // The interpreter is the reference because it also works where the JIT is unavailable. Only the
  // number of matches is compared, not their text.
  std::size_t want = pcre2_count(*plain.re, plain.code, false, plain.data, plain.ctx);
  if (re.findall_groups(corpus()).size() != want) {
    std::cerr << c.name << ": vx::text and PCRE2 disagree\n";
    std::abort();
  }
  // findall_groups hands back its results as a collection, whereas pcre2_count only counts, so
  // this row includes that extra work.
  for (auto _ : state) benchmark::DoNotOptimize(re.findall_groups(corpus()));
  state.SetLabel(c.name);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_Pcre2Interpreter(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  Plain plain(c);
  for (auto _ : state) benchmark::DoNotOptimize(pcre2_count(*plain.re, plain.code, false, plain.data, plain.ctx));
  state.SetLabel(c.name);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_Pcre2Jit(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  Plain plain(c);
  if (!plain.jit_ok) {
    state.SkipWithError("no JIT on this machine");
    // SkipWithError only marks the run; the return is what keeps the JIT match from being called
    // on code that has none.
    return;
  }
  if (pcre2_count(*plain.re, plain.code, true, plain.data, plain.ctx) !=
      pcre2_count(*plain.re, plain.code, false, plain.data, plain.ctx)) {
    std::cerr << c.name << ": JIT and interpreter disagree\n";
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(pcre2_count(*plain.re, plain.code, true, plain.data, plain.ctx));
  state.SetLabel(c.name);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_VxSubWithGroups(benchmark::State& state) {
  vt::Regex re(R"((\d{4})-(\d\d)-(\d\d))");
  // Turns 2024-05-06 into 06.05.2024.
  for (auto _ : state) benchmark::DoNotOptimize(re.sub(R"(\3.\2.\1)", corpus()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

BENCHMARK(BM_VxFindall)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pcre2Interpreter)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pcre2Jit)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VxSubWithGroups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
