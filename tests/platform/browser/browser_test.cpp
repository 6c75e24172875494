// The managed Chromium against the real browser: figures to PNG with known pixels, world maps
// drawn offline, no request leaving the child, time limits, a child killed between jobs.
#include "platform/browser/browser.h"

#include "support/counting_listener.h"
#include "support/png_pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace vx::browser {
namespace {

using json::Json;
using test_support::PngPixels;
using test_support::Rgb;

BrowserOptions options() {
  BrowserOptions o;
  o.vendor_dir = std::filesystem::path(VX_SOURCE_DIR) / "resources/static/vendor";
  return o;
}

Browser& browser() {
  static Browser b(options());
  return b;
}

// A loopback port that listens and counts who connects to it.
using Listener = test_support::CountingListener;

Json bar_figure() {
  return Json::parse(R"({"data":[{"type":"bar","x":["a","b"],"y":[1,2],"marker":{"color":["#ff0000","#0000ff"]}}],
    "layout":{"margin":{"l":0,"r":0,"t":0,"b":0},"showlegend":false,"paper_bgcolor":"#ffffff",
              "plot_bgcolor":"#ffffff","xaxis":{"visible":false},
              "yaxis":{"visible":false,"range":[0,2]}}})");
}

// A 1x1 green PNG.
constexpr const char* kGreenPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNg+M8AAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

TEST(FigureToPng, BarColoursAtKnownPixels) {
  const PngPixels png(browser().figure_to_png(bar_figure(), {700, 350, 3}));
  ASSERT_EQ(png.width, 2100);
  ASSERT_EQ(png.height, 1050);
  // Bars fill 0.05-0.45 and 0.55-0.95 of the width; the first reaches half the height.
  EXPECT_TRUE(png.at(525, 945).near({255, 0, 0}));
  EXPECT_TRUE(png.at(525, 300).near({255, 255, 255}));
  EXPECT_TRUE(png.at(1575, 100).near({0, 0, 255}));
  EXPECT_TRUE(png.at(1050, 900).near({255, 255, 255}));
  const PngPixels small(browser().figure_to_png(bar_figure(), {200, 100, 1}));
  EXPECT_EQ(small.width, 200);
  EXPECT_TRUE(small.at(50, 90).near({255, 0, 0}));
}

TEST(FigureToPng, WorldMapDrawsOffline) {
  browser().figure_to_png(bar_figure(), {50, 40, 1});  // the figure page loaded
  const auto blocked = browser().stats().blocked_requests;
  const Json map = Json::parse(R"({"data":[{"type":"choropleth","locations":["TUR","BRA"],"z":[1,1],
      "colorscale":[[0,"#ff0000"],[1,"#ff0000"]],"showscale":false}],
    "layout":{"margin":{"l":0,"r":0,"t":0,"b":0},"geo":{"showland":true,"landcolor":"#00ff00",
      "showocean":true,"oceancolor":"#0000ff","showframe":false,"projection":{"type":"equirectangular"}}}})");
  const PngPixels png(browser().figure_to_png(map, {600, 300, 1}));
  const double total = 600.0 * 300.0;
  EXPECT_GT(png.count({0, 255, 0}, 30) / total, 0.1);   // land
  EXPECT_GT(png.count({0, 0, 255}, 30) / total, 0.3);   // ocean
  EXPECT_GT(png.count({255, 0, 0}, 30) / total, 0.005);  // the two countries
  EXPECT_EQ(browser().stats().blocked_requests, blocked);  // the shapes came from our own files
}

TEST(FigureToPng, RemoteLayoutImagesAreDroppedAndNothingLeaves) {
  Listener web;
  Json fig = bar_figure();
  fig["layout"]["images"] = Json::array(
      {Json{{"source", web.url("/logo.png")}, {"xref", "paper"}, {"yref", "paper"}, {"x", 0}, {"y", 1},
            {"sizex", 1}, {"sizey", 1}, {"layer", "above"}},
       Json{{"source", kGreenPixel}, {"xref", "paper"}, {"yref", "paper"}, {"x", 0.5}, {"y", 1}, {"sizex", 0.5},
            {"sizey", 0.5}, {"sizing", "stretch"}, {"layer", "above"}}});
  fig["layout"]["template"] = Json{{"layout", {{"images", Json::array({Json{{"source", web.url("/t.png")}}})}}}};
  const PngPixels png(browser().figure_to_png(fig, {400, 200, 1}));
  EXPECT_TRUE(png.at(350, 20).near({0, 255, 0}, 20));  // the data: image is drawn
  EXPECT_TRUE(png.at(100, 20).near({255, 255, 255}));  // the web one is not
  EXPECT_EQ(web.connections(), 0);
}

// A date axis is labelled with the month names of the locale format given; without one, in
// plotly.js's own English.
TEST(FigureToPng, DateAxesUseTheGivenMonthNames) {
  const Json fig = Json::parse(R"({"data": [{"type": "scatter", "x": ["2024-01-01", "2024-06-01", "2024-11-01"],
      "y": [1, 2, 3]}], "layout": {}})");
  const auto names = [](const char* months) {
    Json list = Json::array();
    for (const std::string& m : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
      list.push_back(std::string(months) == "en" ? m : "Ş" + m.substr(1));
    return Json{{"shortMonths", list}};
  };
  const std::string own = browser().figure_to_png(fig, {400, 200, 1});
  const std::string english = browser().figure_to_png(fig, {400, 200, 1, names("en")});
  const std::string other = browser().figure_to_png(fig, {400, 200, 1, names("other")});
  EXPECT_EQ(english, own);
  EXPECT_NE(other, own);
  EXPECT_EQ(browser().figure_to_png(fig, {400, 200, 1}), own) << "the next figure is in plotly.js's own English again";
}

TEST(FigureToPng, WithoutRemoteImages) {
  const Json fig = Json::parse(R"({"data":[],"layout":{"images":[{"source":"https://x/a.png"},{"source":"data:image/png;base64,AA"},
      {"source":"DATA:x"},{"source":5},{},"junk"],"template":{"layout":{"images":[{"source":"//x"},{"source":"data:,"}]}}}})");
  const Json out = without_remote_images(fig);
  EXPECT_EQ(out["layout"]["images"], Json::parse(R"([{"source":"data:image/png;base64,AA"}])"));
  EXPECT_EQ(out["layout"]["template"]["layout"]["images"], Json::parse(R"([{"source":"data:,"}])"));
  EXPECT_EQ(without_remote_images(Json::array({1})), Json::array({1}));
  EXPECT_EQ(without_remote_images(Json{{"layout", "x"}}), Json({{"layout", "x"}}));
}

TEST(Browser, PagesReachNoNetwork) {
  Listener web;
  const auto blocked = browser().stats().blocked_requests;
  const Json answer = browser().evaluate_in_bare_page(
      "Promise.all(['" + web.url("/a") + "', 'https://example.com/', '/plotly.min.js', '/secret.txt']"
      ".map(u => fetch(u).then(r => r.status, () => 'refused')))");
  EXPECT_EQ(answer, Json::parse(R"(["refused","refused",200,"refused"])"));
  const std::string pdf = browser().html_to_pdf("<html><body><img src=\"" + web.url("/img.png") +
                                                "\"><link rel=stylesheet href=\"" + web.url("/s.css") +
                                                "\"><iframe src=\"" + web.url("/f") + "\"></iframe>x</body></html>");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_GE(browser().stats().blocked_requests, blocked + 5);
  EXPECT_EQ(web.connections(), 0);
}

TEST(Browser, ChildKilledBetweenJobs) {
  browser().figure_to_png(bar_figure(), {100, 50, 1});
  const int starts = browser().stats().starts;
  const pid_t pid = browser().child_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  const PngPixels png(browser().figure_to_png(bar_figure(), {200, 100, 1}));
  EXPECT_TRUE(png.at(50, 90).near({255, 0, 0}));
  EXPECT_EQ(browser().stats().starts, starts + 1);
  EXPECT_NE(browser().child_pid(), pid);
  // And a document after a kill.
  ::kill(browser().child_pid(), SIGKILL);
  EXPECT_EQ(browser().html_to_pdf("<p>x</p>").substr(0, 5), "%PDF-");
}

// A thread running `body`: what it throws fails the test rather than ending the program.
std::thread checked_thread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "a job's thread threw: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "a job's thread threw";
    }
  });
}

TEST(Browser, JobsFromManyThreadsRunOneAtATime) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (int i = 0; i < 4; ++i)
    threads.push_back(checked_thread([&, i] {
      results[static_cast<std::size_t>(i)] = i % 2 ? browser().html_to_pdf("<p>doc</p>")
                                                   : browser().figure_to_png(bar_figure(), {100 + i, 50, 1});
    }));
  for (auto& t : threads) t.join();
  EXPECT_EQ(PngPixels(results[0]).width, 100);
  EXPECT_EQ(PngPixels(results[2]).width, 102);
  EXPECT_EQ(results[1].substr(0, 5), "%PDF-");
  EXPECT_EQ(results[3].substr(0, 5), "%PDF-");
}

// Two children: one owner's four slow jobs fill both, and another owner's job that comes after
// them takes the first child that frees up, ahead of the first owner's two queued jobs.
TEST(Browser, PoolServesOwnersInTurn) {
  BrowserOptions o = options();
  o.children = 2;
  Browser b(o);
  b.start();
  const std::vector<pid_t> pids = b.child_pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_GT(pids[0], 0);
  EXPECT_GT(pids[1], 0);
  EXPECT_NE(pids[0], pids[1]);

  std::mutex m;
  std::vector<std::string> finished;
  const auto job = [&](const std::string& owner, const std::string& name, int ms) {
    JobOwner scope(owner);
    EXPECT_EQ(JobOwner::current(), owner);
    b.evaluate_in_bare_page("new Promise(r => setTimeout(() => r(1), " + std::to_string(ms) + "))");
    std::lock_guard lock(m);
    finished.push_back(name);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(checked_thread([&, i] { job("owner-a", "a" + std::to_string(i), 2000); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a's four jobs: two running, two queued
  threads.push_back(checked_thread([&] { job("owner-b", "b", 10); }));
  for (auto& t : threads) t.join();
  EXPECT_EQ(JobOwner::current(), "");
  ASSERT_EQ(finished.size(), 5u);
  const auto b_at = std::find(finished.begin(), finished.end(), "b") - finished.begin();
  EXPECT_LE(b_at, 2) << "b waited behind more than one running job";
  EXPECT_EQ(b.stats().jobs, 5u);
  EXPECT_GE(b.stats().waited_jobs, 3u);
  EXPECT_EQ(b.stats().starts, 2);
}

TEST(Browser, TimeLimitEndsTheJobAndTheNextOneStartsAfresh) {
  BrowserOptions o = options();
  o.job_timeout = std::chrono::seconds(20);  // room for a fresh page on a heavily loaded machine
  Browser b(o);
  b.start();  // the child's start-up has an allowance of its own
  EXPECT_EQ(b.evaluate_in_bare_page("1 + 1"), 2);
  try {
    b.evaluate_in_bare_page("new Promise(() => {})");
    FAIL() << "no time limit";
  } catch (const BrowserError& e) {
    EXPECT_NE(std::string(e.what()).find("time limit"), std::string::npos) << e.what();
  }
  EXPECT_EQ(b.child_pid(), -1);
  EXPECT_EQ(b.evaluate_in_bare_page("2 + 2"), 4);
  EXPECT_THROW(b.evaluate_in_bare_page("throw new Error('boom')"), BrowserError);
  EXPECT_EQ(b.evaluate_in_bare_page("3 + 3"), 6);  // a failed script leaves the child usable
  EXPECT_EQ(b.stats().starts, 2);
}

// The child's profile folder carries this process's id (so that a later start-up can tell a
// folder of an ended run from a live one) and goes, whole, when the child ends; a folder of an
// ended run is removed, one of a running process kept.
TEST(Browser, ProfileFolderNamesItsProcessAndGoesWithTheChild) {
  test_support::TempDir temp;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", temp.path.c_str(), 1);
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp.path)) names.push_back(e.path().filename().string());
    return names;
  };
  {
    Browser b(options());
    EXPECT_FALSE(b.figure_to_png(bar_figure()).empty());
    const std::vector<std::string> names = entries();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("vx-chromium-" + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
    b.stop();
    EXPECT_TRUE(entries().empty());
  }
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::filesystem::path dead = temp.path / ("vx-chromium-" + std::to_string(ended) + "-abcdef");
  const std::filesystem::path live = temp.path / ("vx-chromium-" + std::to_string(::getppid()) + "-abcdef");
  std::filesystem::create_directories(dead / "Default");
  std::filesystem::create_directories(live / "Default");
  EXPECT_EQ(remove_profiles_of_ended_runs(), std::vector<std::filesystem::path>{dead});
  EXPECT_TRUE(std::filesystem::exists(live));
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

// Chromium keeps page sizes to a grid of about a point; the page boxes are set to the size asked
// for in as many bytes (so no offset of the file moves), and a box of another size is left alone.
TEST(HtmlToPdf, PagesAreTheSizeAskedForExactly) {
  const std::string rounded = "1 0 obj << /Type /Page /MediaBox [0 0 841.91998 595.91998] >>\n"
                              "2 0 obj << /Type /Page /MediaBox[0 0 841.91998 594.96002] >>\n"
                              "3 0 obj << /Type /Page /MediaBox [0 0 612 792] >>\n";
  const std::string exact = with_exact_page_size(rounded, 841.89, 595.28);
  EXPECT_EQ(exact, "1 0 obj << /Type /Page /MediaBox [0 0 841.89 595.28      ] >>\n"
                   "2 0 obj << /Type /Page /MediaBox[0 0 841.89 595.28      ] >>\n"
                   "3 0 obj << /Type /Page /MediaBox [0 0 612 792] >>\n");
  // As printed: pdfinfo reads A4 landscape to the hundredth of a point.
  test_support::TempDir dir;
  const std::filesystem::path file = dir.path / "page.pdf";
  std::ofstream(file, std::ios::binary) << browser().html_to_pdf("<p>x</p><p style=\"break-before: page\">y</p>");
  FILE* info = ::popen(("pdfinfo -f 1 -l 2 '" + file.string() + "' 2>&1").c_str(), "r");
  ASSERT_NE(info, nullptr);
  std::string text;
  for (char buf[512]; std::fgets(buf, sizeof buf, info);) text += buf;
  ::pclose(info);
  EXPECT_NE(text.find("Page    1 size:  841.89 x 595.28 pts"), std::string::npos) << text;
  EXPECT_NE(text.find("Page    2 size:  841.89 x 595.28 pts"), std::string::npos) << text;
  EXPECT_EQ(text.find("Syntax Error"), std::string::npos) << text;
}

TEST(Browser, RefusedInput) {
  EXPECT_THROW(browser().figure_to_png(Json::array({1})), std::invalid_argument);
  EXPECT_THROW(browser().figure_to_png(Json("x")), std::invalid_argument);
  EXPECT_THROW(browser().figure_to_png(bar_figure(), {0, 10, 1}), std::invalid_argument);
  EXPECT_THROW(browser().figure_to_png(bar_figure(), {10, 10, 1e9}), std::invalid_argument);
  EXPECT_THROW(browser().figure_to_png(bar_figure(), {4000, 10, 3}), std::invalid_argument);
  EXPECT_THROW(browser().figure_to_png(bar_figure(), {10, 10, std::nan("")}), std::invalid_argument);
  PdfOptions bad;
  bad.margin_top = 600;
  EXPECT_THROW(browser().html_to_pdf("<p>x</p>", bad), std::invalid_argument);
  // Odd but valid figures still draw: no data, a NaN value, a string where a list belongs.
  EXPECT_EQ(PngPixels(browser().figure_to_png(Json::object(), {50, 40, 1})).height, 40);
  Json nan_fig = bar_figure();
  nan_fig["data"][0]["y"][0] = std::nan("");
  EXPECT_EQ(PngPixels(browser().figure_to_png(nan_fig, {50, 40, 1})).width, 50);
  EXPECT_EQ(PngPixels(browser().figure_to_png(Json{{"data", "x"}, {"layout", 1}}, {50, 40, 1})).width, 50);
  // Script-looking text in a figure stays data.
  Json text_fig = bar_figure();
  text_fig["layout"]["title"] = "</script><script>throw 1</script>\u2028";
  EXPECT_EQ(PngPixels(browser().figure_to_png(text_fig, {50, 40, 1})).width, 50);
}

TEST(Browser, WithoutChromiumJobsFailClearly) {
  BrowserOptions o = options();
  o.executable = "/nonexistent/chromium";
  Browser missing(o);
  try {
    missing.figure_to_png(bar_figure());
    FAIL();
  } catch (const BrowserUnavailable& e) {
    EXPECT_NE(std::string(e.what()).find("Chromium is not available"), std::string::npos) << e.what();
  }
  EXPECT_THROW(missing.html_to_pdf("<p>x</p>"), BrowserUnavailable);
  BrowserOptions no_plotly = options();
  no_plotly.vendor_dir = "/nonexistent";
  EXPECT_THROW(Browser(no_plotly).figure_to_png(bar_figure()), BrowserUnavailable);
  o.executable = "/bin/false";
  Browser exits(o);
  EXPECT_THROW(exits.html_to_pdf("<p>x</p>"), BrowserUnavailable);
}

}  // namespace
}  // namespace vx::browser
