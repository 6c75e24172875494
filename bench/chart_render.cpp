// Chart building through the render engine against the size of the figure's JSON text: a bar
// figure from a 10,000-category frame (several measures, all rows drawn; and the single-measure
// shape sorted and drawn whole) and a scatter figure from 100,000 points (plain, and with point
// labels chosen among all of them). Each build is timed with its JSON text written, beside the
// JSON write of the same finished figure alone, in the same run; "ms_per_MB" is the time per
// megabyte of JSON text, "json_MB" the text's size.
#include "charts/render/engine.h"
#include "platform/figure/figure.h"
#include "platform/frame/frame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

using vx::json::Json;
namespace frame = vx::frame;
namespace charts = vx::charts;

namespace {

const frame::Frame& categories() {
  static const frame::Frame df = [] {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> names;
    std::vector<double> a, b;
    for (int i = 0; i < 10'000; ++i) {
      names.push_back("Bölge " + std::to_string(i % 97) + " Şube " + std::to_string(i));
      a.push_back(unit(rng) * 1e6);
      b.push_back(unit(rng) * 1e6);
    }
    return frame::Frame::from_columns({{"branch", frame::Column::strings(names)},
                                       {"metric_value", frame::Column::float64(a)},
                                       {"Hedef", frame::Column::float64(b)}});
  }();
  return df;
}

const frame::Frame& points() {
  static const frame::Frame df = [] {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> norm(0.0, 1.0);
    std::vector<double> x, y;
    std::vector<std::string> names;
    for (int i = 0; i < 100'000; ++i) {
      x.push_back(norm(rng) * 100 + 500);
      y.push_back(norm(rng) * 50 + x.back() * 0.3);
      names.push_back("Müşteri " + std::to_string(i));
    }
    return frame::Frame::from_columns({{"x_metric_value", frame::Column::float64(x)},
                                       {"metric_value", frame::Column::float64(y)},
                                       {"customer", frame::Column::strings(names)}});
  }();
  return df;
}

struct Chart {
  const char* family;
  const frame::Frame& (*df)();
  const char* x;
  std::vector<std::string> y;
  charts::RenderOptions options;
};

Chart bar_measures() { return {"bar", &categories, "branch", {"metric_value", "Hedef"}, {}}; }
Chart bar_single() {
  Chart c{"bar", &categories, "branch", {"metric_value"}, {}};
  c.options.top_n = 10'000;
  return c;
}
Chart scatter_plain() { return {"scatter", &points, "x_metric_value", {"metric_value"}, {}}; }
Chart scatter_labels() {
  Chart c{"scatter", &points, "x_metric_value", {"metric_value"}, {}};
  c.options.label_col = "customer";
  c.options.presentation = {{"show_labels", "end"}};
  return c;
}

const Json kSpec = {{"chart_family", "bar"}, {"style", {{"palette", "ocean"}}}};

charts::ChartRenderResult draw(const Chart& c) {
  return *charts::render_chart_from_metric_spec(kSpec, &c.df(), c.family, c.x, c.y, c.options);
}

// Sizes and rates of one benchmark: "json_MB" the JSON text, "ms_per_MB" the wall time per
// iteration divided by it.
void report(benchmark::State& state, std::size_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double mb = static_cast<double>(bytes) / 1e6;
  const double ms =
      std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(state.iterations());
  state.counters["json_MB"] = mb;
  state.counters["ms_per_MB"] = ms / mb;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The engine's work for one request: build the figure, style it, write its JSON text.
void build_and_write(benchmark::State& state, Chart (*make)()) {
  const Chart c = make();
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::string text = draw(c).figure.to_json();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes, std::chrono::steady_clock::now() - start);
}

// The baseline: the JSON text of the same finished figure, nothing else.
void json_write_only(benchmark::State& state, Chart (*make)()) {
  const charts::ChartRenderResult r = draw(make());
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::string text = r.figure.to_json();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes, std::chrono::steady_clock::now() - start);
}

}  // namespace

BENCHMARK_CAPTURE(build_and_write, bar_10k_measures, &bar_measures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(json_write_only, bar_10k_measures, &bar_measures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build_and_write, bar_10k_single, &bar_single)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(json_write_only, bar_10k_single, &bar_single)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build_and_write, scatter_100k, &scatter_plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(json_write_only, scatter_100k, &scatter_plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(build_and_write, scatter_100k_labels, &scatter_labels)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(json_write_only, scatter_100k_labels, &scatter_labels)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
