// The chart JSON answer against plain JSON writing of the same figure: six line traces of 5,000
// points over a 5,000-day frame (eligibility probe, layout, JSON form, capping to 12,000 points,
// sorted answer text) and a 100,000-point scatter (one trace cut to 2,501 points). Baselines in
// the same run: the figure's own JSON text (uncapped, what would be sent without the budget) and
// nlohmann's dump of its JSON form. "answer_kB" is the size of the text sent. Then a store
// chart's whole work outside DuckDB for a line of 1,000 text categories (the grouped result's
// frame through the render engine, the payload and its text; "released_us" the destruction of
// the payload and the result, which the endpoint leaves to its releasing thread).
#include "charts/render/engine.h"
#include "charts/serving/chart_json.h"
#include "platform/figure/figure.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/frame.h"
#include "platform/web/response.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <map>
#include <optional>
#include <random>
#include <string>

using vx::json::Json;
namespace frame = vx::frame;
namespace charts = vx::charts;
using vx::figure::Figure;

namespace {

struct Case {
  Figure fig;
  frame::Frame df;
  const char* x;
  const char* y;
};

Case six_lines() {
  constexpr int n = 5000;
  std::vector<std::int64_t> ds;
  std::vector<double> v;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1000.0);
  Json x = Json::array();
  for (int i = 0; i < n; ++i) {
    ds.push_back((frame::civil::days_from_civil(2010, 1, 1) + i) * frame::civil::kNsPerDay);
    v.push_back(unit(rng));
    std::string t;
    frame::civil::append(t, ds.back(), false, ' ', 0);
    x.push_back(t);
  }
  Case c{Figure(), frame::Frame::from_columns({{"order_date", frame::Column::datetime(ds)},
                                               {"metric_value", frame::Column::float64(v)}}),
         "order_date", "metric_value"};
  for (int t = 0; t < 6; ++t) {
    Json y = Json::array();
    for (int i = 0; i < n; ++i) y.push_back(unit(rng));
    c.fig.add_trace({{"type", "scatter"}, {"mode", "lines"}, {"name", "Seri " + std::to_string(t)}, {"x", x}, {"y", y}});
  }
  return c;
}

Case big_scatter() {
  constexpr int n = 100'000;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> norm(0.0, 1.0);
  Json x = Json::array(), y = Json::array(), text = Json::array();
  for (int i = 0; i < n; ++i) {
    x.push_back(norm(rng) * 100 + 500);
    y.push_back(norm(rng) * 50);
    text.push_back("Müşteri " + std::to_string(i));
  }
  Case c{Figure(), frame::Frame(), "", ""};
  c.fig.add_trace({{"type", "scatter"}, {"mode", "markers"}, {"x", x}, {"y", y}, {"text", text},
                   {"marker", {{"color", y}}}});
  return c;
}

const Case& cached(Case (*make)()) {
  static std::map<Case (*)(), Case> cases;
  auto it = cases.find(make);
  if (it == cases.end()) it = cases.emplace(make, make()).first;
  return it->second;
}

// The answer's work: the payload of a fresh copy of the figure, written as the answer's text.
void answer(benchmark::State& state, Case (*make)()) {
  const Case& c = cached(make);
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Figure fig = c.fig;
    state.ResumeTiming();
    const Json payload = charts::build_chart_json_payload(std::move(fig), "bench", 1, c.x, c.y, &c.df);
    const std::string text = vx::web::json_text(payload);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_kB"] = static_cast<double>(bytes) / 1e3;
}

// Baseline: the figure's own JSON text, uncapped.
void figure_json_only(benchmark::State& state, Case (*make)()) {
  const Case& c = cached(make);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = c.fig.to_json();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_kB"] = static_cast<double>(bytes) / 1e3;
}

// Baseline: the plain library's dump of the figure's JSON form.
void nlohmann_dump(benchmark::State& state, Case (*make)()) {
  const Json dict = cached(make).fig.to_dict();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = dict.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_kB"] = static_cast<double>(bytes) / 1e3;
}

// A grouped result of 1,000 text categories (sorted, as the store answers them) drawn as one
// line the way the chart data endpoint draws it, then its payload and its text.
// `hashed`: 32 hex digits per category, as bench/chart_latency.sh's md5 texts (each kept
// apart from its Json value), else short names held within the value.
void line_1000_texts(benchmark::State& state, bool hashed) {
  std::vector<std::string> regions;
  std::vector<double> sums;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 250000.0);
  for (int i = 0; i < 1000; ++i) {
    char name[40];
    if (hashed)
      std::snprintf(name, sizeof name, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                    static_cast<unsigned long long>(rng()));
    else
      std::snprintf(name, sizeof name, "B\xc3\xb6lge %04d", i);
    regions.emplace_back(name);
    sums.push_back(unit(rng));
  }
  std::sort(regions.begin(), regions.end());
  frame::StringArena arena;
  for (const std::string& r : regions) arena.push_back(r);
  const frame::Frame df = frame::Frame::from_columns(
      {{"region", frame::Column::string(std::move(arena), {})}, {"metric_value", frame::Column::float64(sums)}});
  const Json spec = Json::parse(R"({"chart_family": "line", "x_dimension": "region",
                                    "measures": [{"column": "amount", "aggregation": "sum"}]})");
  charts::RenderOptions options;
  options.style = Json::object();
  options.presentation = Json::object();
  options.point_budget = charts::PointBudget();
  std::size_t bytes = 0;
  double t_render = 0, t_payload = 0, t_text = 0, t_release = 0; long iters = 0;
  for (auto _ : state) {
    auto a = std::chrono::steady_clock::now();
    std::optional<charts::ChartResult> result =
        charts::render_chart_from_metric_spec(spec, &df, "line", "region", {"metric_value"}, options);
    auto b = std::chrono::steady_clock::now();
    std::optional<charts::ChartAnswer> payload = charts::build_chart_answer(
        std::move((*result)->figure), "bench", 1, "region", "metric_value", &(*result)->dataframe, false, "auto", 6, {},
        (*result)->thinned_traces);
    auto c = std::chrono::steady_clock::now();
    const std::string text = charts::chart_answer_text(*payload);
    auto d = std::chrono::steady_clock::now();
    // What the endpoint hands to the releasing thread rather than destroying before it answers.
    payload.reset();
    result.reset();
    auto e = std::chrono::steady_clock::now();
    t_render += std::chrono::duration<double, std::micro>(b - a).count();
    t_payload += std::chrono::duration<double, std::micro>(c - b).count();
    t_text += std::chrono::duration<double, std::micro>(d - c).count();
    t_release += std::chrono::duration<double, std::micro>(e - d).count();
    ++iters;
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_kB"] = static_cast<double>(bytes) / 1e3;
  state.counters["render_us"] = t_render / iters;
  state.counters["payload_us"] = t_payload / iters;
  state.counters["text_us"] = t_text / iters;
  state.counters["released_us"] = t_release / iters;
}

}  // namespace

BENCHMARK_CAPTURE(line_1000_texts, names, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(line_1000_texts, hashed, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(answer, six_lines_5000, &six_lines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(figure_json_only, six_lines_5000, &six_lines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_dump, six_lines_5000, &six_lines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(answer, scatter_100k, &big_scatter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(figure_json_only, scatter_100k, &big_scatter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_dump, scatter_100k, &big_scatter)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
