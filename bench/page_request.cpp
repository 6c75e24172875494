// One signed-in page request in process, on one thread: the administrator dashboard of the real
// application (production, completed company setup, every hook, the session re-check, the stores
// the page reads, the template and the operations log's hand-over), beside a bare JSON route
// through the same framework. bench/web_load.sh measures the same page over HTTP under load.
#include "app/foundation/directories.h"
#include "app/foundation/instance_secrets.h"
#include "app/server/handler_registry.h"
#include "app/server/main_app.h"
#include "app/server/settings.h"
#include "app/telemetry/telemetry.h"
#include "platform/os/files.h"
#include "platform/web/app.h"
#include "platform/web/test_client.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using vx::json::Json;

struct PageApp {
  fs::path base;
  std::unique_ptr<vx::web::App> app;
  std::string cookie;

  PageApp() {
    char pattern[] = "/tmp/vx-bench-page-XXXXXX";
    base = ::mkdtemp(pattern);
    fs::create_directories(base / "config");
    vx::os::atomic_write_file(base / "config" / "company_profile.json",
                              R"({"name": "Yük Taşıma A.Ş.", "address": "", "email": "bilgi@example.com",)"
                              R"( "phone": "", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    ::setenv("VEXORANT_INITIAL_ADMIN_PASSWORD", "bench-password", 1);
    vx::foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base.string();
    in.vexorant_resource_dir = std::string(VX_SOURCE_DIR) + "/resources";
    in.executable = vx::os::executable_path().string();
    in.working_dir = fs::current_path().string();
    vx::foundation::init(in, [](const std::string&) {});
    vx::foundation::init_secrets();

    vx::server::ServerSettings settings = vx::server::settings_from_process();
    app = vx::server::create_app(settings);
    vx::telemetry::init_telemetry();
    vx::server::HandlerRegistry handlers;
    vx::server::collect_main_handlers(handlers);
    vx::server::define_main(*app, handlers, settings);

    vx::web::TestClient client(*app);
    vx::web::TestRequestOptions form;
    form.form = vx::web::MultiDict{};
    form.form->add("user_code", "admin");
    form.form->add("password", "bench-password");
    if (client.post("/login", form).status() != 302) throw std::runtime_error("sign-in failed");
    cookie = "session=" + client.cookie("session").value_or("");
    // The sign-in wrote users.json; files written within the last two seconds are read afresh
    // at every load (config_read_cache.h), and the steady state is what is measured here.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~PageApp() {
    vx::telemetry::stop_telemetry();
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  vx::web::Response get(const std::string& path) const {
    vx::web::Request request("GET", path);
    request.headers.add("Host", "127.0.0.1:5000");
    request.headers.add("User-Agent", "bench");
    request.headers.add("Accept", "text/html");
    request.headers.add("Cookie", cookie);
    request.remote_addr = "127.0.0.1";
    return app->handle(std::move(request));
  }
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
