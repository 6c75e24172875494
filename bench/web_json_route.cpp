// A tiny JSON route: App::handle in process beside the bare JSON text it answers (Google
// Benchmark), and with --serve the same application behind the HTTP server on 127.0.0.1 for
// bench/web_load.sh to drive with wrk; --serve --plain serves the same answer straight from
// cpp-httplib, the baseline of the transport, on a pool of --threads threads (give at least as
// many as the load has keep-alive connections: each holds a pool thread while it stays open);
// --plain --body-file F answers every GET with F's bytes as an HTML page instead, so that the
// baseline writes as many bytes per answer as the page it is compared with.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include "platform/web/server.h"

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace {

std::unique_ptr<vx::web::App> make_app() {
  vx::web::AppConfig config;
  config.secret_key = "bench-secret";
  auto app = std::make_unique<vx::web::App>(config);
  app->before_request([](vx::web::Request&) -> std::optional<vx::web::Response> {
    vx::web::g()["started"] = 1.0;  // the shape of the real timing hook
    return std::nullopt;
  });
  for (int i = 0; i < 100; ++i)  // a route table of realistic size
    app->route("/api/filler_" + std::to_string(i) + "/<int:id>", {"GET"}, "filler_" + std::to_string(i),
               [](vx::web::Request&) { return vx::web::text(""); });
  app->route("/api/ping", {"GET"}, "ping", [](vx::web::Request& r) {
    return vx::web::jsonify({{"ok", true}, {"path", r.path()}, {"values", {1, 2, 3}}});
  });
  return app;
}

void BM_HandleJsonRoute(benchmark::State& state) {
  auto app = make_app();
  for (auto _ : state) {
    vx::web::Request request("GET", "/api/ping");
    request.headers.add("Host", "127.0.0.1");
    request.headers.add("User-Agent", "bench");
    request.headers.add("Accept", "*/*");
    vx::web::Response response = app->handle(std::move(request));
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_HandleJsonRoute);

void BM_PlainJsonText(benchmark::State& state) {
  for (auto _ : state) {
    std::string body = vx::web::Json({{"ok", true}, {"path", "/api/ping"}, {"values", {1, 2, 3}}}).dump();
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(BM_PlainJsonText);

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// --serve [--plain [--threads T] [--body-file F]] [--port N] [--seconds S]: serves until
// signalled or S seconds have passed.
int serve(int argc, char** argv) {
  int port = 0, seconds = 120, threads = 64;
  const char* body_file = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--body-file")) body_file = argv[i + 1];
  }
  bool plain = false;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--plain")) plain = true;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  auto wait = [&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  if (plain) {
    std::string page;  // outlives the server
    httplib::Server http;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http.set_keep_alive_max_count(10000);
    http.set_tcp_nodelay(true);
    if (body_file) {
      std::ifstream in(body_file, std::ios::binary);
      if (!in) return 1;
      page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      http.Get(".*", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
      });
    } else {
      http.Get("/api/ping", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(vx::web::Json({{"ok", true}, {"path", req.path}, {"values", {1, 2, 3}}}).dump() + "\n",
                        "application/json");
      });
    }
    int bound = port ? (http.bind_to_port("127.0.0.1", port) ? port : -1) : http.bind_to_any_port("127.0.0.1");
    if (bound < 0) return 1;
    std::thread loop([&] { http.listen_after_bind(); });
    std::cout << "port " << bound << std::endl;
    wait();
    http.stop();
    loop.join();
    return 0;
  }
  auto app = make_app();
  vx::web::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = port;
  vx::web::Server server(*app, options);
  server.start();
  std::cout << "port " << server.port() << std::endl;
  wait();
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--serve")) return serve(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
