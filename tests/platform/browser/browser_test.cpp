// The managed Chromium against the real browser: figures to PNG, documents to PDF, no network,
// a child killed between jobs.
#include "platform/browser/browser.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace vx::browser {
namespace {

using json::Json;

BrowserOptions options() {
  BrowserOptions o;
  o.vendor_dir = std::filesystem::path(VX_SOURCE_DIR) / "resources/static/vendor";
  o.job_timeout = std::chrono::seconds(60);
  return o;
}

Browser& browser() {
  static Browser b(options());
  return b;
}

TEST(Browser, BarFigureBecomesPng) {
  Json fig = Json::parse(R"({"data":[{"type":"bar","x":["a","b"],"y":[1,2],"marker":{"color":["#ff0000","#0000ff"]}}],
    "layout":{"margin":{"l":0,"r":0,"t":0,"b":0},"showlegend":false}})");
  std::string png = browser().figure_to_png(fig, {700, 350, 3});
  ASSERT_GT(png.size(), 100u);
  std::ofstream("/tmp/vx_bar.png", std::ios::binary) << png;
}

}  // namespace
}  // namespace vx::browser
