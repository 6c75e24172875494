// What the request memory budget costs the requests that read data, through the whole
// application in process: a chart's answer (a bar of 50 regions and a daily line of 730 days
// over 1,000,000 rows) and the chart list page of a subject with its twelve charts drawn during
// the request, each in a heavy slot with the budget counted over every result chunk and the
// answer text, beside the same requests in a slot without a budget. The two forms alternate
// request by request in one run on the same machine; cost_pct is what the budget adds.
#include "app/users/heavy_requests.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/sales_subject.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace vx;
using json::Json;

constexpr const char* kTable = "etl_1_budgetbench";
constexpr long kRows = 1'000'000;

void seed() {
  bench::seed_sales_subject(kTable, kRows, "bench-budget");
  Json charts = Json::array();
  int id = 1;
  for (const char* family : {"bar", "pie", "treemap"})
    for (const char* dimension : {"region", "category", "region", "category"})
      charts.push_back({{"id", id++}, {"title", std::string(family) + " " + dimension}, {"subject_id", 1},
                        {"etl_id", "bench-budget"}, {"enabled", true},
                        {"metric_spec", {{"chart_family", family}, {"x_dimension", dimension},
                                         {"measures", Json::array({{{"column", "amount"}, {"aggregation", "sum"}}})}}}});
  charts.push_back({{"id", 99}, {"title", "Günlük ciro"}, {"subject_id", 1}, {"etl_id", "bench-budget"}, {"enabled", false},
                    {"metric_spec", Json::parse(R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time",
                                                     "time_grain": "day", "measures": [{"column": "amount", "aggregation": "sum"}]})")}});
  bench::put_config("charts_config.json", Json{{"charts", charts}});
}

bench::SignedInApp& app() {
  static bench::SignedInApp instance("vx-bench-budget", seed);
  return instance;
}

// The process's slots with the default limits, with or without their memory budget.
void use_budget(bool on) {
  users::HeavyLimits limits = users::heavy_limits_from_environment();
  if (!on) limits.memory_budget_bytes = 0;
  users::reset_heavy_slots(limits);
}

web::Response answer(const std::string& path, const char* accept) { return app().handle(app().request("GET", path, accept)); }

// One request with the budget and one without in every iteration, in turn, so that the machine's
// drift falls on both: the mean time of each form and what the budget adds, in per cent.
void paired(benchmark::State& state, const std::string& path, const char* accept) {
  app();
  using Clock = std::chrono::steady_clock;
  Clock::duration with{}, without{};
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const bool on : {state.iterations() % 2 == 0, state.iterations() % 2 != 0}) {
      use_budget(on);
      const auto t0 = Clock::now();
      web::Response r = answer(path, accept);
      (on ? with : without) += Clock::now() - t0;
      if (r.status != 200) {
        state.SkipWithError((path + " answered " + std::to_string(r.status)).c_str());
        return;
      }
      bytes = r.body.size();
    }
  }
  use_budget(true);
  const double n = static_cast<double>(state.iterations());
  const double with_ms = std::chrono::duration<double, std::milli>(with).count() / n;
  const double without_ms = std::chrono::duration<double, std::milli>(without).count() / n;
  state.counters["with_ms"] = with_ms;
  state.counters["without_ms"] = without_ms;
  state.counters["cost_pct"] = 100.0 * (with_ms - without_ms) / without_ms;
  state.counters["answer_kB"] = static_cast<double>(bytes) / 1e3;
}

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinTime(4.0)->Repetitions(3);
}

BENCHMARK_CAPTURE(paired, bar_data, "/api/get_chart_data/system_1", "application/json")->Apply(Pairs);
BENCHMARK_CAPTURE(paired, line_data, "/api/get_chart_data/system_99", "application/json")->Apply(Pairs);
BENCHMARK_CAPTURE(paired, charts_page, "/charts?subject=Sat%C4%B1%C5%9F", "text/html")->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
