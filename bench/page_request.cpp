// One signed-in page request in process, on one thread: the administrator dashboard of the real
// application (production, completed company setup, twelve system charts in the chart menu, every
// hook, the session re-check, the stores the page reads, the template and the operations log's
// hand-over), beside a bare JSON route
// through the same framework. After the benchmarks, ROUNDS (--rounds, default 5) interleaved
// rounds of both, each once on the machine as it is and once under a load this process makes
// (half the cores spinning), print the page's share of the bare route's requests per second.
// bench/web_load.sh measures the same page over HTTP under load.
#include "platform/web/app.h"
#include "support/cpu_load.h"
#include "support/median.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Twelve system charts of one subject, as a sales base has them: every page lists them in its
// chart menu.
void seed_charts() {
  using vx::json::Json;
  const char* families[] = {"bar", "line", "area", "pie", "treemap", "sunburst"};
  Json charts = Json::array();
  for (int i = 1; i <= 12; ++i)
    charts.push_back({{"id", i}, {"title", "Ciro grafiği " + std::to_string(i)}, {"subject_id", 1},
                      {"etl_id", "bench-sales"}, {"chart_type", families[i % 6]}, {"enabled", true}, {"order", i},
                      {"x_column", "region"},
                      {"metric_spec", {{"chart_family", families[i % 6]}, {"x_dimension", "region"},
                                       {"measures", Json::array({{{"column", "amount"}, {"aggregation", "sum"}}})}}}});
  vx::os::atomic_write_file(std::filesystem::path(vx::foundation::directories().CONFIG_DIR) / "charts_config.json",
                            Json{{"charts", charts}}.dump(2));
}

struct PageApp : vx::bench::SignedInApp {
  PageApp() : SignedInApp("vx-bench-page", seed_charts) {}

  vx::web::Response get(const std::string& path) const { return handle(request("GET", path, "text/html")); }
};

PageApp& page_app() {
  static PageApp p;
  return p;
}

void BM_SignedInAdminDashboard(benchmark::State& state) {
  PageApp& p = page_app();
  if (p.get("/admin_dashboard").status != 200) {
    state.SkipWithError("the page did not answer 200");
    return;
  }
  for (auto _ : state) {
    vx::web::Response response = p.get("/admin_dashboard");
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_SignedInAdminDashboard);

// The framework alone: a JSON route with one before-request hook, as bench_web_json_route has it.
struct BareApp {
  vx::web::App app;
  BareApp() : app(config()) {
    app.before_request([](vx::web::Request&) -> std::optional<vx::web::Response> {
      vx::web::g()["started"] = 1.0;
      return std::nullopt;
    });
    app.route("/api/ping", {"GET"}, "ping", [](vx::web::Request& r) {
      return vx::web::jsonify({{"ok", true}, {"path", r.path()}, {"values", {1, 2, 3}}});
    });
  }
  static vx::web::AppConfig config() {
    vx::web::AppConfig config;
    config.secret_key = "bench-secret";
    return config;
  }
  vx::web::Response get() {
    vx::web::Request request("GET", "/api/ping");
    request.headers.add("Host", "127.0.0.1");
    request.headers.add("User-Agent", "bench");
    request.headers.add("Accept", "*/*");
    return app.handle(std::move(request));
  }
};

void BM_BareJsonRoute(benchmark::State& state) {
  BareApp bare;
  for (auto _ : state) {
    vx::web::Response response = bare.get();
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_BareJsonRoute);

using vx::bench::median;

// Requests per second of `ask` over `seconds` of its own time.
template <class Ask>
double rate(double seconds, Ask ask) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  long n = 0;
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) ask();
    n += 16;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(n) / elapsed;
}

// The page's share of the bare route's rate, in alternating slices of a quarter second each, per
// round quiet and under load; then the medians.
int share_rounds(int rounds) {
  PageApp& p = page_app();
  BareApp bare;
  if (p.get("/admin_dashboard").status != 200) return 1;
  vx::bench::CpuLoad load;
  std::vector<double> shares[2];
  for (int round = 0; round < rounds; ++round) {
    std::string line = "round " + std::to_string(round + 1) + ":";
    for (int loaded = 0; loaded < 2; ++loaded) {
      if (loaded) load.start();
      double page_rps = 0, bare_rps = 0;
      for (int slice = 0; slice < 4; ++slice) {
        page_rps += rate(0.25, [&] { benchmark::DoNotOptimize(p.get("/admin_dashboard").body.data()); }) / 4;
        bare_rps += rate(0.25, [&] { benchmark::DoNotOptimize(bare.get().body.data()); }) / 4;
      }
      const double machine_load = vx::bench::load_average();
      load.stop();
      shares[loaded].push_back(100 * page_rps / bare_rps);
      char part[160];
      std::snprintf(part, sizeof part, " %s page %.0f/s, bare route %.0f/s, share %.2f%% (load %.2f);",
                    loaded ? "loaded" : "quiet", page_rps, bare_rps, 100 * page_rps / bare_rps, machine_load);
      line += part;
    }
    std::printf("%s\n", line.c_str());
  }
  std::printf("median share of the bare route: quiet %.2f%%, under load (%u cores spinning) %.2f%%, over %d rounds\n",
              median(shares[0]), load.workers(), median(shares[1]), rounds);
  return 0;
}

}  // namespace

// --loop N: N page requests and nothing else, for a profiler (callgrind counts instructions
// exactly, where timings on a shared machine wander). --rounds N: the share rounds after the
// benchmarks (0: none).
int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") {
      rounds = std::max(0, std::atoi(argv[i + 1]));
      for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
      argc -= 2;
      break;
    }
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--loop") {
      PageApp& p = page_app();
      const long n = std::atol(argv[i + 1]);
      for (long k = 0; k < n; ++k)
        if (p.get("/admin_dashboard").status != 200) return 1;
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return rounds > 0 ? share_rounds(rounds) : 0;
}
