// The figure hot path: building traces from frame columns, the global style pass, the
// presentation pass and the JSON text of a figure with many traces, each beside the plain JSON
// library doing the nearest work (nlohmann's array building and dump()).
#include "charts/style/global_style.h"
#include "charts/style/presentation.h"
#include "platform/figure/columns.h"
#include "platform/figure/figure.h"
#include "platform/frame/frame.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using vx::json::Json;
using vx::figure::Figure;
namespace frame = vx::frame;

namespace {

constexpr int kTraces = 100;
constexpr int kPoints = 1000;

const frame::Frame& data() {
  // Built on the first call and shared by reference afterwards, so the frame stays alive for the
  // whole run. The fixed seed repeats the same values in every run, which keeps timings
  // comparable.
  static const frame::Frame df = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> cats;
    std::vector<double> values;
    for (int i = 0; i < kPoints; ++i) {
      // Each label is distinct and holds a non-ASCII letter, so i = 7 gives "Kategori 7 Merkez
      // Şubesi" and the axis has 1000 different categories.
      cats.push_back("Kategori " + std::to_string(i) + " Merkez Şubesi");
      values.push_back(unit(rng) * 1e6);
    }
    return frame::Frame::from_columns({{"cat", frame::Column::strings(cats)}, {"v", frame::Column::float64(values)}});
  }();
  return df;
}

// Converts the two columns once and gives the same x and y to each trace, then returns a new
// figure, so a caller may change its own without touching another benchmark's. Even t gives a
// scatter and odd t a bar: 50 of each.
Figure many_traces() {
  const auto& df = data();
  const Json x = vx::figure::column_texts(df.column("cat"));
  const Json y = vx::figure::column_values(df.column("v"));
  Figure fig;
  for (int t = 0; t < kTraces; ++t) {
    fig.add_trace({{"type", t % 2 ? "bar" : "scatter"}, {"mode", "lines+markers"}, {"name", "Seri " + std::to_string(t)},
                   {"x", x}, {"y", y}, {"hovertemplate", "%{x}<br>%{y:,.2f}<extra></extra>"}});
  }
  return fig;
}

const Json kSpec = {{"chart_family", "bar"}, {"style", {{"palette", "vivid"}}}};
// Computed during static initialization, before main, so one figure is built and serialized even
// when a filter selects other benchmarks. Both JSON benchmarks report bytes against this one size,
// so their rates compare just as their times do.
const std::size_t kJsonBytes = many_traces().to_json().size();

void figure_columns_vx(benchmark::State& state) {
  const auto& df = data();
  for (auto _ : state) {
    Json x = vx::figure::column_texts(df.column("cat"));
    Json y = vx::figure::column_values(df.column("v"));
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(state.iterations() * kPoints * 2);
}

void figure_columns_plain(benchmark::State& state) {
  const auto& df = data();
  const auto& cats = df.column("cat");
  // Looked up outside the loop, so the timed part is only the element-by-element array building.
  const auto& values = df.column("v").floats();
  for (auto _ : state) {
    Json x = Json::array(), y = Json::array();
    for (std::size_t i = 0; i < cats.size(); ++i) x.push_back(std::string(cats.str(i)));
    for (double v : values) y.push_back(v);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  // Two columns of 1000 values make 2000 items a round, the same count as the benchmark above, so
  // the item rates compare directly.
  state.SetItemsProcessed(state.iterations() * kPoints * 2);
}

void global_style_pass(benchmark::State& state) {
  // Built once, outside the timing: from the second round on, the pass runs over a figure it has
  // already styled.
  Figure fig = many_traces();
  for (auto _ : state) {
    vx::charts::apply_global_style(fig, kSpec);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTraces);
}

// Axis-label compaction (1000 categories read from every trace, 10 ticks shortened) and value
// labels; both leave the figure as they found it on the next round.
void presentation_pass(benchmark::State& state) {
  const Json presentation = {{"show_labels", "end"}};
  Figure fig = many_traces();
  for (auto _ : state) {
    vx::charts::apply_presentation(fig, &data(), "cat", {"v"}, presentation, Json({"#4F46E5"}));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTraces);
}

void figure_to_json_vx(benchmark::State& state) {
  const Figure fig = many_traces();
  for (auto _ : state) {
    std::string s = fig.to_json();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kJsonBytes));
}

void figure_to_json_plain(benchmark::State& state) {
  // The conversion to a JSON tree happens before the loop, so only dump() is timed here.
  const Json dict = many_traces().to_dict();
  for (auto _ : state) {
    std::string s = dict.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kJsonBytes));
}

}  // namespace

BENCHMARK(figure_columns_vx)->Unit(benchmark::kMicrosecond);
BENCHMARK(figure_columns_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(global_style_pass)->Unit(benchmark::kMicrosecond);
BENCHMARK(presentation_pass)->Unit(benchmark::kMicrosecond);
BENCHMARK(figure_to_json_vx)->Unit(benchmark::kMillisecond);
BENCHMARK(figure_to_json_plain)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
