// Server-side rendering in a managed headless Chromium: Plotly figure JSON to PNG, HTML to PDF.
//
// A Browser keeps a small pool of long-lived Chromium children (`BrowserOptions::children`), each
// driven over `--remote-debugging-pipe` (fds 3 and 4, NUL-delimited DevTools JSON messages). A
// child is started on its first job, started again when it has died (a job that finds the pipe
// closed is retried once on a fresh child), and killed when a job runs past its time limit. Each
// child runs one job at a time.
//
// Jobs wait for a free child in a fair queue: every job belongs to the owner key of the thread
// that submits it (JobOwner), and a free child goes to the waiting job of the owner with the
// fewest jobs running, the earliest of those first. So one owner's many jobs never keep another
// owner waiting behind more than one running job. A job that finds no child within its time limit
// fails with BrowserBusy.
//
// The child has no network: every request of its pages is intercepted (Fetch domain) and only
// the pages' own in-memory resources are answered (the page, plotly.js, the world map shapes, the
// report fonts); everything else is failed. As a second wall the child's proxy points at a closed
// local port and its host resolver resolves nothing. Figures lose every `layout.images` entry
// whose source is not a `data:` URI before they are drawn.
//
// Without Chromium every job throws BrowserUnavailable with a clear message; nothing else in the
// process depends on it.
#pragma once

#include "platform/json/json.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

// A job failed: Chromium refused a command, a page script failed, the time limit ran out.
class BrowserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Chromium cannot be started (not installed, exits at once, never answers on its pipe).
class BrowserUnavailable : public BrowserError {
 public:
  using BrowserError::BrowserError;
};

// No child became free for a job within its time limit.
class BrowserBusy : public BrowserError {
 public:
  using BrowserError::BrowserError;
};

struct BrowserOptions {
  // The Chromium program; empty: $VEXORANT_CHROMIUM, else /usr/bin/chromium.
  std::string executable;
  // Folder holding plotly/plotly.min.js and topojson/world_*.json (resources/static/vendor).
  std::filesystem::path vendor_dir;
  // Folder of the TrueType fonts a document may load as /fonts/<name>.ttf.
  std::filesystem::path fonts_dir = "/usr/share/fonts/truetype/dejavu";
  // Time limit of one job (figure or document), start-up of the child included.
  std::chrono::milliseconds job_timeout{60'000};
  // How many Chromium children serve jobs side by side (at least 1).
  int children = 1;
};

// The owner key of the jobs the current thread submits while this object lives ("" outside any):
// jobs of different owners are served in turn. Scopes nest; the innermost one holds.
class JobOwner {
 public:
  explicit JobOwner(std::string key);
  ~JobOwner();
  JobOwner(const JobOwner&) = delete;
  JobOwner& operator=(const JobOwner&) = delete;

  // The key of the current thread's innermost scope.
  static const std::string& current();

 private:
  std::string previous_;
};

struct PngOptions {
  int width = 700;   // CSS pixels
  int height = 500;  // CSS pixels
  double scale = 1;  // the PNG is width*scale x height*scale pixels
  // A plotly.js locale format ({"months": [...], "shortMonths": [...], ...}) for the figure's
  // date axes; null draws in plotly.js's own English.
  json::Json locale_format;
};

// Lengths in points (1/72 inch). Header and footer templates are Chromium's print templates:
// HTML drawn in the top and bottom margins of every page, where elements of the classes
// pageNumber, totalPages, date, title and url receive those values. They cannot load resources
// (images must be data: URIs) and use the fonts installed on the machine.
// `pdf` with each page box that Chromium rounded from `width` × `height` points (it keeps page
// sizes to a grid of about a point) set to that size exactly, in the same number of bytes, so
// that no offset of the file moves; the page's top edge loses what it was grown by.
std::string with_exact_page_size(std::string pdf, double width, double height);

struct PdfOptions {
  double page_width = 841.89;
  double page_height = 595.28;
  double margin_top = 36;
  double margin_right = 36;
  double margin_bottom = 36;
  double margin_left = 36;
  std::string header_template;  // empty with an empty footer: no header and footer drawn
  std::string footer_template;
  bool print_background = true;
};

// What the last jobs cost and met; for tests and benchmarks.
struct BrowserStats {
  int starts = 0;                     // children started so far
  double last_start_seconds = 0;      // start-up time of a child's latest start, until it answered (the longest)
  std::uint64_t blocked_requests = 0;  // requests of pages refused so far
  std::uint64_t jobs = 0;              // jobs given a child so far
  std::uint64_t waited_jobs = 0;       // of those, jobs that found every child busy
};

class Browser {
 public:
  explicit Browser(BrowserOptions options);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Draws `figure` ({"data": [...], "layout": {...}}, plotly.js form) with the vendored plotly.js
  // and returns the PNG bytes. Throws BrowserError; std::invalid_argument for a figure that is
  // not an object or a picture beyond 8000 pixels a side.
  std::string figure_to_png(const json::Json& figure, const PngOptions& options = {});

  // Prints the HTML document `html` and returns the PDF bytes. The document is served from
  // memory as https://render.invalid/document.html; it may load /fonts/<file>.ttf from
  // `fonts_dir` and data: URIs, nothing else.
  std::string html_to_pdf(std::string_view html, const PdfOptions& options = {});

  // Runs `expression` (awaited when it yields a promise) in a page holding only plotly.js and
  // returns its value: the baseline of the benchmarks, and a probe for tests.
  json::Json evaluate_in_bare_page(std::string_view expression);

  // Starts every child now that is not running (first use otherwise starts them).
  void start();
  // Ends the children, each once its running job is over (the next job starts a new one).
  void stop();
  // Process id of the first child, or -1 when it is not running.
  pid_t child_pid() const;
  // Process ids of the children, -1 for one that is not running.
  std::vector<pid_t> child_pids() const;
  // Summed over the children.
  BrowserStats stats() const;

  struct State;  // one child, its pipe and its pages (browser.cpp)
  struct Queue;  // the fair queue of jobs waiting for a child (browser.cpp)

 private:
  std::vector<std::unique_ptr<State>> children_;
  std::unique_ptr<Queue> queue_;
  BrowserOptions options_;
};

// The process-wide browser of the server, made on first use with `options`; later calls return
// the same object and ignore their argument.
Browser& shared_browser(const BrowserOptions& options);

// The name pattern of a child's profile folder in the temporary folder (for mkdtemp):
// "vx-chromium-<this process's id>-XXXXXX".
std::string profile_folder_pattern();

// Removes the profile folders that runs which have ended left in the temporary folder (a killed
// server never removes its own): those of processes no longer running, and older ones named
// without their process that no running program uses. Call it before this process starts a
// child. The removed folders.
std::vector<std::filesystem::path> remove_profiles_of_ended_runs();

// A copy of `figure` without the layout images (in the layout and in its template) whose
// `source` is not a text beginning with "data:".
json::Json without_remote_images(const json::Json& figure);

}  // namespace vx::browser
