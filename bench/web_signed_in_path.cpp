// What the sign-in throttle and the per-address connection cap cost the signed-in page path: the
// real application behind the HTTP server on 127.0.0.1, a signed-in administrator's GET
// /admin_dashboard over a kept-alive connection and over a new connection each time, with both
// guards on (as the server runs) and off (the baseline), in the same run. The CPU column is the
// whole process's (client and server threads), which a busy machine disturbs far less than the
// wall time. Run with --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true so
// that the machine's other work falls on both alike.
#include "app/foundation/directories.h"
#include "server/main_app.h"
#include "app/users/password_hash.h"
#include "app/users/sign_in_throttle.h"
#include "app/users/user_store.h"
#include "platform/web/connection_limits.h"
#include "platform/web/server.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using vx::test_support::LoopbackConnection;

struct Installation {
  vx::test_support::TempDir base{"vx-bench-base"};
  vx::test_support::TempDir resources{"vx-bench-res"};
  std::unique_ptr<vx::web::App> app;
  vx::server::ServerSettings settings;

  Installation() {
    const fs::path repo = fs::path(VX_SOURCE_DIR) / "resources";
    fs::create_directories(resources.path / "static");
    fs::create_directory_symlink(repo / "templates", resources.path / "templates");
    fs::create_directory_symlink(repo / "languages", resources.path / "languages");
    vx::foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base.str();
    in.vexorant_resource_dir = resources.str();
    in.executable = "/nonexistent/vx/vexorant";
    in.working_dir = "/";
    vx::foundation::init(in, [](const std::string&) {});
    settings.base_dir = base.path;
    settings.resource_dir = resources.path;
    settings.is_production = true;
    settings.session_secret = "bench-session-secret-21";
    fs::create_directories(base.path / "config");
    std::ofstream(base.path / "config" / "company_profile.json") << R"({"name": "Acme", "email": "a@b.c"})";
    vx::users::save_users({{"admin", {{"id", 1}, {"password", "Bench-pass-1"}, {"role", "admin"},
                                      {"last_password_change", "2099-01-01"}}}});
    app = vx::server::create_app(settings);
    vx::server::compose_main(*app, settings);
  }
};

Installation& installation() {
  static Installation* i = new Installation;
  return *i;
}

// One server per setting of the guards, started once.
struct Served {
  std::unique_ptr<vx::web::Server> server;
  std::string request;  // the signed-in GET, cookie included
};

std::string read_whole_answer(LoopbackConnection& c) {
  std::string answer = c.read_answer(std::chrono::seconds(10));
  if (vx::test_support::answer_status(answer) != 200) throw std::runtime_error("unexpected answer: " + answer.substr(0, 200));
  return answer;
}

Served& served(bool guards) {
  static Served with[2];
  Served& s = with[guards ? 1 : 0];
  if (s.server) return s;
  Installation& inst = installation();
  vx::web::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.max_connections_per_address = guards ? 128 : 0;
  s.server = std::make_unique<vx::web::Server>(*inst.app, options);
  s.server->start();
  LoopbackConnection c(s.server->port());
  const std::string form = "user_code=admin&password=Bench-pass-1";
  c.send_all("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
             "Content-Length: " + std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
  std::string cookie = vx::test_support::answer_header(c.read_answer(), "Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  s.request = "GET /admin_dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\nCookie: " + cookie + "\r\n\r\n";
  return s;
}

void use_guards(bool on) {
  vx::users::ThrottleOptions options;
  options.enabled = on;
  vx::users::sign_in_throttle().set_options(options);
}

void BM_SignedInPageKeptAlive(benchmark::State& state) {
  const bool guards = state.range(0) != 0;
  use_guards(guards);
  Served& s = served(guards);
  LoopbackConnection c(s.server->port());
  for (auto _ : state) {
    c.send_all(s.request);
    benchmark::DoNotOptimize(read_whole_answer(c).size());
  }
  state.SetLabel(guards ? "throttle and cap on" : "throttle and cap off");
}
BENCHMARK(BM_SignedInPageKeptAlive)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_SignedInPageNewConnection(benchmark::State& state) {
  const bool guards = state.range(0) != 0;
  use_guards(guards);
  Served& s = served(guards);
  std::string request = s.request;
  request.insert(request.size() - 2, "Connection: close\r\n");
  for (auto _ : state) {
    LoopbackConnection c(s.server->port());
    c.send_all(request);
    benchmark::DoNotOptimize(read_whole_answer(c).size());
  }
  state.SetLabel(guards ? "throttle and cap on" : "throttle and cap off");
}
BENCHMARK(BM_SignedInPageNewConnection)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

// The guards' own work, beside the page: a connection slot taken and given back, and the
// throttle's check of one sign-in (the page path itself never consults the throttle).
void BM_ConnectionSlot(benchmark::State& state) {
  vx::web::AddressConnections addresses;
  for (auto _ : state) {
    auto slot = addresses.try_acquire("192.0.2.7", 128);
    benchmark::DoNotOptimize(slot.has_value());
  }
}
BENCHMARK(BM_ConnectionSlot);

void BM_ThrottleCheck(benchmark::State& state) {
  using Throttle = vx::users::SignInThrottle;
  Throttle throttle;
  for (int i = 0; i < 1000; ++i)
    throttle.settle(throttle.begin("user" + std::to_string(i), Throttle::Origin::from_address("198.51.100." + std::to_string(i % 200))),
                    false);
  const Throttle::Origin origin = Throttle::Origin::from_address("192.0.2.7");
  for (auto _ : state) {
    const Throttle::Attempt attempt = throttle.begin("admin", origin);
    benchmark::DoNotOptimize(attempt.verdict.allowed);
    if (attempt.verdict.allowed) throttle.settle(attempt, true);
  }
}
BENCHMARK(BM_ThrottleCheck);

// The same page without the transport: App::handle in this thread, for the share of the socket.
void BM_SignedInPageInProcess(benchmark::State& state) {
  Served& s = served(true);
  const std::string cookie = s.request.substr(s.request.find("Cookie: ") + 8, s.request.find("\r\n\r\n") - s.request.find("Cookie: ") - 8);
  for (auto _ : state) {
    vx::web::Request r("GET", "/admin_dashboard");
    r.remote_addr = "127.0.0.1";
    r.headers.add("Host", "127.0.0.1");
    r.headers.add("Accept", "text/html");
    r.headers.add("Cookie", cookie);
    vx::web::Response answer = installation().app->handle(std::move(r));
    if (answer.status != 200) throw std::runtime_error("unexpected status");
    benchmark::DoNotOptimize(answer.body.size());
  }
}
BENCHMARK(BM_SignedInPageInProcess)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
