// What compressing a page costs on its way out: the signed-in administrator dashboard of the real
// application (every hook, the template) made in process, then sent as it is or compressed as the
// server compresses it for a browser (brotli, or gzip for a client without it). ROUNDS (--rounds,
// default 5) interleaved rounds print the page's time, the time each encoding adds, the added
// share and the bytes on the wire; the uncompressed side is the answer exactly as a client
// without Accept-Encoding gets it.
#include "platform/web/page_compression.h"
#include "support/cpu_load.h"
#include "support/median.h"
#include "support/signed_in_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct PageApp : vx::bench::SignedInApp {
  PageApp() : SignedInApp("vx-bench-page-compression") {}
  vx::web::Response get(const std::string& path) const { return handle(request("GET", path, "text/html")); }
};

using vx::bench::median;

// Microseconds per call of `work` over `seconds`.
template <class Work>
double micros(double seconds, Work work) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  long n = 0;
  double elapsed = 0;
  do {
    for (int i = 0; i < 8; ++i) work();
    n += 8;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return 1e6 * elapsed / static_cast<double>(n);
}

volatile std::size_t sink;

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  PageApp p;
  const vx::web::Response page = p.get("/admin_dashboard");
  if (page.status != 200 || !vx::web::compresses_page(page.content_type(), page.body.size())) {
    std::fprintf(stderr, "the page did not answer 200 with HTML (status %d)\n", page.status);
    return 1;
  }
  vx::web::AcceptedEncodings br, gzip;
  br.br = br.gzip = true;
  gzip.gzip = true;
  const auto br_bytes = vx::web::compress_page(page.body, br);
  const auto gz_bytes = vx::web::compress_page(page.body, gzip);
  if (!br_bytes || !gz_bytes) return 1;
  std::printf("page /admin_dashboard: %zu bytes as it is, br %zu (%.1f%%), gzip %zu (%.1f%%)\n", page.body.size(),
              br_bytes->bytes.size(), 100.0 * br_bytes->bytes.size() / page.body.size(), gz_bytes->bytes.size(),
              100.0 * gz_bytes->bytes.size() / page.body.size());

  vx::bench::CpuLoad load;
  std::vector<double> added_br[2], added_gz[2];
  std::printf("%-6s %-7s %10s %12s %10s %12s %10s %6s\n", "round", "load", "page us", "page+br us", "br adds", "page+gz us",
              "gz adds", "loadavg");
  for (int round = 0; round < rounds; ++round) {
    for (int loaded = 0; loaded < 2; ++loaded) {
      if (loaded) load.start();
      double plain = 0, with_br = 0, with_gz = 0;
      for (int slice = 0; slice < 4; ++slice) {
        plain += micros(0.2, [&] { sink = p.get("/admin_dashboard").body.size(); }) / 4;
        with_br += micros(0.2, [&] {
                     vx::web::Response r = p.get("/admin_dashboard");
                     sink = vx::web::compress_page(r.body, br)->bytes.size();
                   }) / 4;
        with_gz += micros(0.2, [&] {
                     vx::web::Response r = p.get("/admin_dashboard");
                     sink = vx::web::compress_page(r.body, gzip)->bytes.size();
                   }) / 4;
      }
      const double machine_load = vx::bench::load_average();
      load.stop();
      added_br[loaded].push_back(100 * (with_br - plain) / plain);
      added_gz[loaded].push_back(100 * (with_gz - plain) / plain);
      std::printf("%-6d %-7s %10.1f %12.1f %9.1f%% %12.1f %9.1f%% %6.2f\n", round + 1, loaded ? "loaded" : "as is", plain,
                  with_br, 100 * (with_br - plain) / plain, with_gz, 100 * (with_gz - plain) / plain, machine_load);
    }
  }
  std::printf("median time added to the page: br %.1f%% / gzip %.1f%% as the machine is, br %.1f%% / gzip %.1f%% "
              "with %u cores spinning, over %d rounds\n",
              median(added_br[0]), median(added_gz[0]), median(added_br[1]), median(added_gz[1]), load.workers(), rounds);
  return 0;
}
