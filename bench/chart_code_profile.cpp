// Profile inference of a chart frame (kinds, the date-like text test over a 300-value sample of
// each text column, the three rankings), beside the plain work of the same test: std::regex
// over the same sample and the frame's date parser.
#include "charts/code/code_writers.h"
#include "charts/code/infer_profile.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/frame.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <string>

namespace frame = vx::frame;

namespace {

constexpr int kRows = 200'000;

const frame::Frame& data() {
  static const frame::Frame df = [] {
    std::vector<std::string> dates, regions, brands;
    std::vector<std::int64_t> qty, years;
    std::vector<double> sales;
    for (int i = 0; i < kRows; ++i) {
      dates.push_back("2024-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28));
      regions.push_back(i % 3 ? "Marmara" : "İç Anadolu");
      brands.push_back("Marka " + std::to_string(i % 40));
      qty.push_back(i % 17);
      years.push_back(2020 + i % 5);
      sales.push_back(i * 1.5);
    }
    return frame::Frame::from_columns({{"Sipariş Tarihi", frame::Column::strings(dates)},
                                       {"Bölge", frame::Column::strings(regions)},
                                       {"Marka", frame::Column::strings(brands)},
                                       {"Adet", frame::Column::int64(qty)},
                                       {"Satış Tutarı", frame::Column::float64(sales)},
                                       {"Yıl", frame::Column::int64(years)}});
  }();
  return df;
}

void BM_infer_profile(benchmark::State& state) {
  const auto& df = data();
  for (auto _ : state) benchmark::DoNotOptimize(vx::charts::code::infer_profile(df));
}
BENCHMARK(BM_infer_profile);

// The nearest plain work: the same three samples through std::regex and to_datetime.
void BM_baseline_regex_and_parse(benchmark::State& state) {
  const auto& df = data();
  const std::regex pattern("[0-9]{2,4}[-/:.][0-9]{1,2}");
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const char* name : {"Sipariş Tarihi", "Bölge", "Marka"}) {
      const auto& col = df.column(name);
      std::vector<std::string> sample;
      for (std::size_t i = 0; i < 300; ++i) sample.emplace_back(col.str(i));
      for (const auto& s : sample) hits += std::regex_search(s, pattern);
      frame::ToDatetimeOptions o;
      o.errors = frame::Errors::coerce;
      benchmark::DoNotOptimize(frame::to_datetime(frame::Column::strings(sample), o));
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_baseline_regex_and_parse);

// Writing every family's text from one profile.
void BM_write_all_texts(benchmark::State& state) {
  using namespace vx::charts::code;
  const auto profile = infer_profile(data());
  for (auto _ : state) {
    std::size_t n = 0;
    for (auto* w : {code_bar, code_line, code_area, code_bubble, code_pie, code_scatter, code_combo, code_gauge,
                    code_map_choropleth, code_map_scatter, code_heatmap, code_funnel, code_distribution,
                    code_candlestick, code_waterfall, code_radar, code_treemap_sunburst})
      n += w(profile, nullptr, nullptr).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_write_all_texts);

}  // namespace

BENCHMARK_MAIN();
