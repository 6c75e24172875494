// Chart code hygiene. validate_python_syntax of a 200-line chart code text through the kept
// python3 children, beside a fresh `python3 -I -c` parse of the same text per call; and
// clean_plotly_code over 1 MB of model-written chart code, beside one plain PCRE2 substitution
// pass (JIT, UTF and Unicode properties) over the same text. Results are checked first.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "charts/code/code_hygiene.h"
#include "platform/pybridge/syntax_check.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

namespace code = vx::charts::code;

// 200 lines of chart code as the compiler writes it (valid Python).
const std::string& two_hundred_lines() {
  // The lambda runs once, on the first call, and later calls return the same string, so a
  // benchmark that fetches the text before its loop times none of the building.
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 50; ++i) {
      const std::string n = std::to_string(i);
      // Four lines a round, 50 rounds, give the 200 lines; the add_trace call spans two of them.
      // Names such as data and palette are never defined, which is fine for a text that is parsed
      // and not run.
      t += "agg_" + n + " = data.groupby('Bölge', as_index=False)['Satış'].sum().sort_values('Satış')\n";
      t += "fig.add_trace(go.Bar(x=agg_" + n + "['Bölge'].astype(str), y=agg_" + n + "['Satış'],\n";
      t += "    marker=dict(color=palette[" + n + " % len(palette)], opacity=0.95), name=\"Ölçü " + n + "\"))\n";
      t += "fig.update_layout(template=\"plotly_white\", barmode='group')\n";
    }
    return t;
  }();
  return text;
}

// About 1 MB of what models write: imports, shows, literal frames, styling keywords, comparisons.
const std::string& model_megabyte() {
  static const std::string text = [] {
    // checked() relies on this wording: the misspelt go.Scater and the marker_color keyword must
    // be here, and their corrected forms must not, or its search would pass on unchanged text.
    const std::string block =
        "import pandas as pd\n"
        "import plotly.graph_objects as go\n"
        "data = pd.DataFrame({\n"
        "    'Bölge': ['Kuzey', 'Güney'],\n"
        "    'Satış': [10, 20]\n"
        "})\n"
        "df_agg = data.groupby('Bölge', as_index=False)['Satış'].sum()\n"
        "renk = 'green' if value>=10 else 'red'\n"
        "fig = go.Figure()\n"
        "fig.add_trace(go.Scater(x=df_agg['Bölge'], y=df_agg['Satış'], marker_color='#2563EB', line_color=\"#111\"))\n"
        "fig.update_layout(title_font=dict(size=14, weight='bold'), title='Satış''  )\n"
        "baslangic = pd.Timestamp.now() - 30\n"
        "fig.show()\n";
    // Whole blocks are added until the size reaches 1,048,576 bytes, so the text ends on a full
    // line and overshoots by less than one block.
    std::string t;
    while (t.size() < (1u << 20)) t += block;
    return t;
  }();
  return text;
}

void BM_ValidateKeptChild(benchmark::State& state) {
  const std::string& text = two_hundred_lines();
  for (auto _ : state) benchmark::DoNotOptimize(code::validate_python_syntax(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseFreshPython(benchmark::State& state) {
  const std::string& text = two_hundred_lines();
  for (auto _ : state) benchmark::DoNotOptimize(vx::pybridge::check_python_syntax_fresh(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CleanPlotlyCode1MB(benchmark::State& state) {
  const std::string& text = model_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(code::clean_plotly_code(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// One global substitution of one of the cleaner's patterns with the plain library.
struct PlainPass {
  // Both pointers belong to this object and are freed in its destructor, so it is used in place
  // and not copied.
  pcre2_code* re = nullptr;
  // Scratch space that each run() writes to although run() is const, so one object must not serve
  // two threads at once.
  pcre2_match_data* md = nullptr;
  PlainPass() {
    int err = 0;
    PCRE2_SIZE off = 0;
    const char* pattern = R"(marker_color\s*=\s*'([^']*)')";
    re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err, &off,
                       nullptr);
    // Only speed depends on this call: where no JIT code is made, matching falls back to the
    // interpreter with the same result.
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    md = pcre2_match_data_create_from_pattern(re, nullptr);
  }
  ~PlainPass() {
    pcre2_match_data_free(md);
    pcre2_code_free(re);
  }
  std::string run(const std::string& text) const {
    // The spare 4,096 bytes hold a little growth only. marker_color='#2563EB' (22 bytes) becomes
    // marker=dict(color='#2563EB') (28), and about 2,100 blocks add over 12,000 bytes, so the
    // megabyte text takes the retry below.
    std::string out(text.size() + 4096, '\0');
    PCRE2_SIZE len = out.size();
    const char* repl = "marker=dict(color='$1')";
    int rc = pcre2_substitute(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, md, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(repl), PCRE2_ZERO_TERMINATED,
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
    // With the overflow-length option, the failed call still works through the text and leaves in
    // len the size needed, terminating zero included. That makes len the right capacity for the
    // second call.
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.resize(len);
      rc = pcre2_substitute(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_SUBSTITUTE_GLOBAL, md,
                            nullptr, reinterpret_cast<PCRE2_SPTR>(repl), PCRE2_ZERO_TERMINATED,
                            reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
    }
    // On success len excludes the terminating zero, and an rc of 0 means a plain copy without a
    // match. An error gives an empty string, which checked() then reports.
    out.resize(rc < 0 ? 0 : len);
    return out;
  }
};

void BM_OnePcre2Pass1MB(benchmark::State& state) {
  // Static because the library may enter this function several times while it settles the
  // iteration count; the pattern is compiled once, outside the timed loop.
  static const PlainPass pass;
  const std::string& text = model_megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(pass.run(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

bool checked() {
  const auto kept = code::validate_python_syntax(two_hundred_lines());
  const auto fresh = vx::pybridge::check_python_syntax_fresh(two_hundred_lines());
  if (!kept.is_valid || !fresh.ok) {
    std::cerr << "the 200-line text does not parse\n";
    return false;
  }
  const std::string cleaned = code::clean_plotly_code(model_megabyte());
  // The first two strings occur in the input and must be gone; the last two do not occur there and
  // must have appeared.
  if (cleaned.find("fig.show()") != std::string::npos || cleaned.find("import ") != std::string::npos ||
      cleaned.find("marker=dict(color='#2563EB')") == std::string::npos || cleaned.find("go.Scatter(") == std::string::npos) {
    std::cerr << "the cleaner missed a rule\n";
    return false;
  }
  if (PlainPass().run(model_megabyte()).find("marker=dict(color='#2563EB')") == std::string::npos) {
    std::cerr << "the plain pass did not substitute\n";
    return false;
  }
  return true;
}

}  // namespace

BENCHMARK(BM_ValidateKeptChild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseFreshPython)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CleanPlotlyCode1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePcre2Pass1MB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Runs before any timing, so a wrong result ends with exit code 1 and no figures. It also builds
  // both texts and makes the first call to each measured function.
  if (!checked()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
