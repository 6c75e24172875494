// The analysis report end to end: a slideshow of 24 charts (four groups of six, each group with
// its statistics grid) sent as figure JSON, drawn by plotly.js in the managed Chromium at the
// report's picture size (1000 x 600 at scale 2) and printed into an A4 landscape PDF, beside its
// baseline in the same run: 24 bare PNG exports of the same figures at the same size in the same
// browser. The ratio of the two is the cost of the report around its pictures.
//
// Run: build/bench/bench_slideshow_pdf  (needs Debian's chromium)
#include <benchmark/benchmark.h>

#include "delivery/pdf/slideshow_pdf.h"
#include "platform/browser/browser.h"
#include "platform/document/document.h"
#include "support/report_tools.h"

#include <chrono>

namespace {

using namespace vx;
using json::Json;
constexpr int kCharts = 24;

browser::Browser& chromium() { return test_support::test_chromium(); }

// Chart i: a bar, line or pie figure of 12 points.
Json figure(int i) {
  Json x = Json::array(), y = Json::array();
  for (int k = 0; k < 12; ++k) {
    x.push_back("Bölge " + std::to_string(k));
    y.push_back(100 + (i * 37 + k * 11) % 90);
  }
  const int kind = i % 3;
  if (kind == 2) return {{"data", Json::array({{{"type", "pie"}, {"labels", x}, {"values", y}}})}, {"layout", Json::object()}};
  return {{"data", Json::array({{{"type", kind == 0 ? "bar" : "scatter"}, {"x", x}, {"y", y}}})},
          {"layout", {{"title", {{"text", "Grafik " + std::to_string(i + 1)}}}}}};
}

Json grouped_data() {
  Json groups = Json::array();
  for (int g = 0; g < 4; ++g) {
    Json group = {{"name", "Konu " + std::to_string(g + 1)},
                  {"stats", Json::array({{{"title", "Toplam"}, {"value", 1250.5 + g}}, {{"title", "Adet"}, {"value", 42 + g}},
                                         {{"title", "Ortalama"}, {"value", 29.7}}, {{"title", "En çok"}, {"value", "İzmir"}}})},
                  {"charts", Json::array()}};
    for (int c = 0; c < kCharts / 4; ++c) {
      const int i = g * (kCharts / 4) + c;
      // Half of the figures come as JSON text, as the browser posts them.
      const Json fig = figure(i);
      group["charts"].push_back({{"id", i + 1}, {"title", "Grafik " + std::to_string(i + 1)},
                                 {"json", i % 2 ? Json(fig.dump()) : fig}});
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

struct Setup {
  delivery::pdf::PdfExportDeps deps;
  Json groups = grouped_data();
  double png_seconds = 0, print_seconds = 0;
  Setup() {
    deps.t = [](std::string_view key) -> Json { return std::string(key); };
    deps.figure_to_png = [this](const Json& f, int w, int h, double s) {
      const auto start = std::chrono::steady_clock::now();
      std::string png = chromium().figure_to_png(f, {.width = w, .height = h, .scale = s});
      png_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return png;
    };
    deps.render_pdf = [this](const document::Story& story, const document::DocumentOptions& o) {
      const auto start = std::chrono::steady_clock::now();
      std::string pdf = document::render_pdf(chromium(), story, o);
      print_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return pdf;
    };
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_SlideshowPdf_24Charts(benchmark::State& state) {
  Setup& s = setup();
  delivery::pdf::create_slideshow_pdf(s.groups, "Firma", &s.deps);  // warm: the browser started
  s.png_seconds = s.print_seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = delivery::pdf::create_slideshow_pdf(s.groups, "Firma", &s.deps).size();
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  state.counters["png_ms"] = s.png_seconds * 1000 / static_cast<double>(state.iterations());
  state.counters["print_ms"] = s.print_seconds * 1000 / static_cast<double>(state.iterations());
}

// Baseline: the 24 figures exported bare, one after the other, at the report's size.
void BM_Baseline_24PngExports(benchmark::State& state) {
  std::vector<Json> figures;
  for (int i = 0; i < kCharts; ++i) figures.push_back(figure(i));
  chromium().figure_to_png(figures[0], {.width = 1000, .height = 600, .scale = 2});
  for (auto _ : state)
    for (const Json& f : figures)
      benchmark::DoNotOptimize(chromium().figure_to_png(f, {.width = 1000, .height = 600, .scale = 2}).size());
}

void Pairs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Baseline_24PngExports)->Apply(Pairs);
BENCHMARK(BM_SlideshowPdf_24Charts)->Apply(Pairs);

}  // namespace

BENCHMARK_MAIN();
