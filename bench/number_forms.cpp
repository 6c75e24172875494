// Converting a text column of Turkish-form amounts ("68.044,86") to numbers, as the file cache
// build does for a column typed REAL: one million cells. Baseline in the same run: std::from_chars
// over the same numbers already written plainly ("68044.86"), the bare parse with no form to find
// and no separators to drop.
#include "data/query_builder/number_forms.h"

#include "platform/frame/column.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRows = 1'000'000;

struct Texts {
  std::vector<std::string> turkish;
  std::vector<std::string> plain;
};

const Texts& texts() {
  static const Texts t = [] {
    Texts out;
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<long long> cents(1, 999'999'999);
    for (std::size_t i = 0; i < kRows; ++i) {
      const long long c = cents(rng);
      std::string whole = std::to_string(c / 100);
      std::string grouped;
      for (std::size_t k = 0; k < whole.size(); ++k) {
        if (k && (whole.size() - k) % 3 == 0) grouped += '.';
        grouped += whole[k];
      }
      const std::string frac = (c % 100 < 10 ? "0" : "") + std::to_string(c % 100);
      out.turkish.push_back(grouped + "," + frac);
      out.plain.push_back(whole + "." + frac);
    }
    return out;
  }();
  return t;
}

void BM_apply_column_types_real(benchmark::State& state) {
  vx::frame::Frame df;
  df.set_column("Tutar", vx::frame::Column::strings(texts().turkish));
  const std::map<std::string, std::string> types = {{"Tutar", "REAL"}};
  const vx::query_builder::LineOfRow line = [](std::size_t row) { return row + 2; };
  for (auto _ : state) {
    vx::frame::Frame typed = vx::query_builder::apply_column_types(df, types, line);
    benchmark::DoNotOptimize(typed.column_at(0).floats().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_apply_column_types_real)->Unit(benchmark::kMillisecond);

void BM_baseline_from_chars_plain(benchmark::State& state) {
  const auto& plain = texts().plain;
  for (auto _ : state) {
    std::vector<double> out(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
      std::from_chars(plain[i].data(), plain[i].data() + plain[i].size(), out[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_baseline_from_chars_plain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
