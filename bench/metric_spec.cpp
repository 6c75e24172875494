// The metric-spec guard on a typical three-measure model answer: normalising,
// projecting every measure and telling a style edit from a data edit, beside the plain
// library's deep copy of the same record and vx::json::loads of its text (the work every
// reader of a stored chart does anyway).
#include "charts/spec/metric_spec.h"
#include "charts/spec/projection.h"
#include "charts/spec/signature.h"
#include "platform/json/json.h"

#include <benchmark/benchmark.h>

using vx::json::Json;

namespace {

// The record mixes spellings on purpose-sized variety: m1 names its column and aggregate with
// "metric" and "agg", m2 and m3 use "column" and "aggregation", and the region filter comes once
// as the text "north, south" and twice as a "values" list. Keep three measures here, because the
// projection loop below counts to three.
const char* kSpecText = R"({
  "title": "Aylık ciro", "chart_family": "Line_Chart", "x_dimension": "order_month", "breakout_dimension": "channel",
  "base_filters": [{"column": "year", "operator": ">=", "value": 2020}],
  "measures": [
    {"id": "m1", "label": "Ciro", "metric": "revenue", "agg": "total", "color": "#1f77b4", "top_n": "10",
     "filters": [{"column": "region", "operator": "IN", "value": "north, south"}, {"column": "status", "operator": "!=", "value": "void"}]},
    {"id": "m2", "label": "Maliyet", "column": "cost", "aggregation": "avg", "axis": "right",
     "filters": [{"column": "status", "operator": "!=", "value": "void"}, {"column": "region", "operator": "in", "values": ["north", "south"]}]},
    {"id": "m3", "label": "Adet", "column": "qty", "aggregation": "SUM", "chart_type": "bar",
     "filters": [{"column": "region", "operator": "in", "values": ["north", "south"]}, {"column": "qty", "operator": ">", "value": 0}]}],
  "style": {"palette": "Ocean", "colors": ["#1f77b4", "#ff7f0e"], "template": "plotly_white", "bargap": 0.2},
  "presentation": {"reference_line": {"axis": "y", "value": "1000", "label": "Hedef"}, "show_labels": "END"},
  "reasoning_summary": {"selected_chart_family": "line", "selected_time_grain": "monthly", "why": "trend"}
})";

const Json& spec() {
  // Parsed on the first call and then shared by const reference, so later calls cost no parse. A
  // benchmark that needs a changed record has to take its own copy.
  static const Json s = vx::json::loads(kSpecText);
  return s;
}

void BM_normalize_metric_spec(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vx::charts::normalize_metric_spec(spec()));
}
BENCHMARK(BM_normalize_metric_spec);

void BM_project_every_measure(benchmark::State& state) {
  for (auto _ : state) {
    // Normalising is inside the timed loop, so one iteration is one normalisation plus three
    // projections. Subtract BM_normalize_metric_spec to estimate the projections alone.
    const Json canonical = vx::charts::normalize_metric_spec(spec());
    for (std::int64_t i = 0; i < 3; ++i) {
      benchmark::DoNotOptimize(vx::charts::project_normalized_measure_to_legacy(canonical, i));
    }
  }
}
BENCHMARK(BM_project_every_measure);

void BM_is_style_only_change(benchmark::State& state) {
  // The copy and the edit happen before the loop, so just the comparison is timed. The two records
  // differ in their title and nothing else.
  Json edited = spec();
  edited["title"] = "Başka";
  for (auto _ : state) benchmark::DoNotOptimize(vx::charts::is_style_only_change(spec(), edited));
}
BENCHMARK(BM_is_style_only_change);

void BM_baseline_deep_copy(benchmark::State& state) {
  for (auto _ : state) {
    // Declared as a value, not a reference, which forces the copy; its destruction at the end of
    // each iteration is timed too.
    Json copy = spec();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_baseline_deep_copy);

void BM_baseline_loads(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vx::json::loads(kSpecText));
}
BENCHMARK(BM_baseline_loads);

}  // namespace

BENCHMARK_MAIN();
