// The interface smoke suite's 28-step walk through the whole application in process, over the
// health-check fixture dataset: the run's own time beside the sum of its steps' request times
// as the run measured them (whole milliseconds per step), in the same iterations. What lies
// between the two is the suite's own work: the subject lookup, the untimed requests (stored chart
// read, chart deletion), reading the answers, finding the hidden figures, the records and lines.
#include "data/subjects/fixture_dataset.h"
#include "admin/healthcheck/smoke/run.h"
#include "support/median.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace vx;
using json::Json;

admin::SmokeRunArgs fixture_args() {
  admin::SmokeRunArgs args;
  args.subject_id = admin::HEALTH_CHECK_FIXTURE_SUBJECT_ID;
  args.etl_id = std::string(admin::HEALTH_CHECK_FIXTURE_ETL_ID);
  return args;
}

// Made and ended in main: the store's per-thread connection must close before the thread's own
// storage goes at exit.
bench::SignedInApp* smoke_app = nullptr;

void BM_SmokeRun(benchmark::State& state) {
  bench::SignedInApp& app = *smoke_app;
  const admin::SmokeOutput quiet = [](const std::string&) {};
  // The first run writes the fixture table; the steady state is what is measured.
  admin::run_smoke(fixture_args(), quiet, &app.app());
  std::vector<double> steps_ms;
  std::size_t steps = 0, failed = 0;
  for (auto _ : state) {
    const Json result = admin::run_smoke(fixture_args(), quiet, &app.app());
    steps_ms.push_back(result["summary"]["total_elapsed_ms"].get<double>());
    steps = result["steps"].size();
    failed = result["summary"]["failures"].size();
  }
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["steps_ms_median"] = vx::bench::median(steps_ms);
}
BENCHMARK(BM_SmokeRun)->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  {
    bench::SignedInApp app("vx-bench-smoke-");
    smoke_app = &app;
    benchmark::RunSpecifiedBenchmarks();
    smoke_app = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
