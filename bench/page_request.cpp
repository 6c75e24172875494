// One signed-in page request in process, on one thread: the administrator dashboard of the real
// application (production, completed company setup, every hook, the session re-check, the stores
// the page reads, the template and the operations log's hand-over), beside a bare JSON route
// through the same framework. bench/web_load.sh measures the same page over HTTP under load.
#include "platform/web/app.h"
#include "support/signed_in_app.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct PageApp : vx::bench::SignedInApp {
  PageApp() : SignedInApp("vx-bench-page") {}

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
void BM_BareJsonRoute(benchmark::State& state) {
  vx::web::AppConfig config;
  config.secret_key = "bench-secret";
  vx::web::App app(config);
  app.before_request([](vx::web::Request&) -> std::optional<vx::web::Response> {
    vx::web::g()["started"] = 1.0;
    return std::nullopt;
  });
  app.route("/api/ping", {"GET"}, "ping", [](vx::web::Request& r) {
    return vx::web::jsonify({{"ok", true}, {"path", r.path()}, {"values", {1, 2, 3}}});
  });
  for (auto _ : state) {
    vx::web::Request request("GET", "/api/ping");
    request.headers.add("Host", "127.0.0.1");
    request.headers.add("User-Agent", "bench");
    request.headers.add("Accept", "*/*");
    vx::web::Response response = app.handle(std::move(request));
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_BareJsonRoute);

}  // namespace

// --loop N: N page requests and nothing else, for a profiler (callgrind counts instructions
// exactly, where timings on a shared machine wander).
int main(int argc, char** argv) {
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
  return 0;
}
