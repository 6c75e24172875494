// A line chart with a breakout over a frame of 1,050,000 grouped rows (x as the store gives it,
// in text form; 7 series of 150,000 points) through to the capped answer: drawn within the
// answer's point budget, beside the same chart drawn whole and then cut by the payload cap, in
// the same run. Both answers are the same figure; "answer_points" is what each kept.
#include "charts/render/engine.h"
#include "charts/serving/chart_json.h"
#include "platform/frame/frame.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using vx::json::Json;
namespace frame = vx::frame;
namespace charts = vx::charts;

namespace {

const frame::Frame& grouped_rows() {
  static const frame::Frame df = [] {
    constexpr int kRows = 1'050'000;
    std::vector<std::string> x, series;
    std::vector<double> v;
    x.reserve(kRows), series.reserve(kRows), v.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      x.push_back(std::to_string(i / 7) + ".0");
      series.push_back("g" + std::to_string(i % 7));
      v.push_back(static_cast<double>((i * 37) % 1000) + 0.5 * (i % 7));
    }
    return frame::Frame::from_columns({{"x", frame::Column::strings(x)},
                                       {"grp", frame::Column::strings(series)},
                                       {"metric_value", frame::Column::float64(v)}});
  }();
  return df;
}

void answer(benchmark::State& state, bool within_budget) {
  const frame::Frame& df = grouped_rows();
  charts::RenderOptions options;
  options.series_col = "grp";
  if (within_budget) options.point_budget = charts::PointBudget();
  const Json spec = {{"chart_family", "line"}};
  std::int64_t kept = 0;
  for (auto _ : state) {
    charts::ChartResult r = charts::render_chart_from_metric_spec(spec, &df, "line", "x", {"metric_value"}, options);
    const Json payload = charts::build_chart_json_payload(std::move(r->figure), "bench", "e", "x", "metric_value",
                                                          &r->dataframe, false, "auto", 6, {}, r->thinned_traces);
    kept = payload["performance"]["after"].get<std::int64_t>();
    benchmark::DoNotOptimize(payload);
  }
  state.counters["answer_points"] = static_cast<double>(kept);
}

}  // namespace

BENCHMARK_CAPTURE(answer, drawn_within_the_budget, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(answer, drawn_whole_then_capped, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
