// Server-side rendering in the managed Chromium: a warm figure to PNG beside plotly.js's own
// Plotly.toImage of the same figure in a bare page of the same browser (the cost of the page
// script alone), a 20-page report document to PDF, and the first-use start of the child.
//
// Run: build/bench/bench_browser_render  (needs Debian's chromium)
#include "platform/browser/browser.h"
#include "platform/document/document.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

using vx::json::Json;

vx::browser::BrowserOptions options() {
  vx::browser::BrowserOptions o;
  o.vendor_dir = std::filesystem::path(VX_SOURCE_DIR) / "resources/static/vendor";
  return o;
}

vx::browser::Browser& shared() {
  static vx::browser::Browser b(options());
  return b;
}

Json bar_figure() {
  Json x = Json::array(), y = Json::array();
  for (int i = 0; i < 40; ++i) {
    x.push_back("Category " + std::to_string(i));
    y.push_back((i * 37) % 101 + 5);
  }
  return Json{{"data", Json::array({Json{{"type", "bar"}, {"x", x}, {"y", y}, {"marker", {{"color", "#2c3e50"}}}}})},
              {"layout", Json{{"title", {{"text", "Sales by category"}}}, {"margin", {{"l", 60}, {"r", 20}, {"t", 50}, {"b", 80}}}}}};
}

void BM_FigureToPng_Warm(benchmark::State& state) {
  const Json fig = bar_figure();
  shared().figure_to_png(fig, {700, 350, 3});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = shared().figure_to_png(fig, {700, 350, 3}).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FigureToPng_Warm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: plotly.js's Plotly.toImage of the same figure in a bare page, the data URL left in
// the page (only its length crosses the pipe).
void BM_PlotlyToImage_BarePage(benchmark::State& state) {
  const std::string expr = "(async () => { const fig = " + bar_figure().dump() +
                           "; const u = await Plotly.toImage(fig, {format: 'png', width: 700, height: 350, scale: 3});"
                           " return u.length; })()";
  shared().evaluate_in_bare_page(expr);
  for (auto _ : state) benchmark::DoNotOptimize(shared().evaluate_in_bare_page(expr));
}
BENCHMARK(BM_PlotlyToImage_BarePage)->Unit(benchmark::kMillisecond)->UseRealTime();

vx::document::Story twenty_pages() {
  using namespace vx::document;
  auto heading = std::make_shared<ParagraphStyle>();
  heading->font_name = "DejaVuSans-Bold";
  heading->font_size = 16;
  heading->leading = 20;
  auto body = std::make_shared<ParagraphStyle>();
  Story story;
  for (int page = 0; page < 20; ++page) {
    if (page > 0) story.emplace_back(PageBreak{});
    story.push_back(Paragraph{"Section " + std::to_string(page + 1), heading});
    story.push_back(Paragraph{"İşlem özeti: <b>ğüşöç</b> çalışma sonuçları ve açıklamalar.", body});
    Table t;
    t.col_widths = {120, 80, 120, 80, 120, 80};
    for (int r = 0; r < 10; ++r) {
      std::vector<Cell> row;
      for (int c = 0; c < 6; ++c) row.emplace_back("v" + std::to_string(r * 6 + c));
      t.rows.push_back(std::move(row));
    }
    t.style = {{.op = "BACKGROUND", .row1 = 0, .text = "#e2e8f0"}, {.op = "GRID", .text = "#cbd5e0", .number = 0.5}};
    story.push_back(t);
  }
  return story;
}

void BM_Document20PagesToPdf(benchmark::State& state) {
  const auto story = twenty_pages();
  vx::document::DocumentOptions o;
  o.header = vx::document::HeaderBand{};
  o.header->title = "Report";
  o.footer = vx::document::Footer{};
  vx::document::render_pdf(shared(), story, o);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = vx::document::render_pdf(shared(), story, o).size();
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Document20PagesToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh child: start-up until it answers, then the first figure (page with plotly.js loaded).
void BM_FirstUse(benchmark::State& state) {
  double start_s = 0, first_figure_s = 0;
  for (auto _ : state) {
    vx::browser::Browser b(options());
    const auto t0 = std::chrono::steady_clock::now();
    b.start();
    const auto t1 = std::chrono::steady_clock::now();
    b.figure_to_png(bar_figure(), {700, 350, 3});
    const auto t2 = std::chrono::steady_clock::now();
    start_s += std::chrono::duration<double>(t1 - t0).count();
    first_figure_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["start_ms"] = 1000 * start_s / static_cast<double>(state.iterations());
  state.counters["first_figure_ms"] = 1000 * first_figure_s / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstUse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
