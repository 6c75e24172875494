// The process side of bench/dashboard_scale.sh: what a dashboard page and one chart's data cost
// on an installation with thousands of charts and dashboards, beside the same on one with a
// handful, both served by the built server at once.
//
//   --store BASE            the dataset table (100,000 orders of 50 regions) and ten subjects
//                           whose datasets read it
//   --stores BASE CHARTS USER_CHARTS DASHBOARDS
//                           the chart, user chart and dashboard stores: CHARTS system charts
//                           (the first 24, a chart list's page, of subject 1, the rest spread
//                           over the ten subjects), USER_CHARTS charts of 150 users (every
//                           150th of the signed-in user "bench"), DASHBOARDS dashboards (most of
//                           them owned by 200 users, every 20th shared, those spread over the
//                           subjects alike), and the shared default
//                           dashboard "bench" of four charts of subject 1; records of the size
//                           a working installation keeps
//   --measure ROUNDS PORT COOKIE ADMIN_COOKIE PID PORT COOKIE ADMIN_COOKIE PID
//                           against the two running servers (the small base first), in ROUNDS
//                           interleaved rounds: the dashboard page, one chart's data, the chart
//                           list (/charts), one chart's page (/chart/<id>) and the dashboard
//                           list, as the plain user; the administrators' chart list
//                           (/manage_charts), the designer's page of dashboards, a page of the
//                           chart catalogue it picks from and the task page, as the
//                           administrator; one request at a time on a keep-alive connection; then five
//                           bursts of 16 requests of each at once; the medians per base and
//                           their ratios, and each server's peak resident memory (VmHWM) after
//                           the bursts and its growth over its size when measuring began
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/web/httplib_transport.h"
#include "support/chart_builds.h"
#include "support/median.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "support/proc_status.h"

#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

constexpr int kSubjects = 10;
constexpr int kCardsPerPage = 24;  // the cards a chart list sends at once
constexpr const char* kTable = "etl_1_scale";
const char* const kFamilies[] = {"bar", "line", "pie", "area", "treemap"};

int store_of(const std::string& base) {
  fs::create_directories(fs::path(base) / "config");
  store::set_store_base_dir(base);
  {
    auto conn = store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " AS SELECT 'Bölge ' || CAST(range % 50 AS VARCHAR) AS region, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount FROM range(100000)");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  bench::put_subject_configs(base, kTable, 100000);
  Json subjects = Json::array();
  for (int s = 1; s <= kSubjects; ++s)
    subjects.push_back({{"id", s}, {"name", "Konu " + std::to_string(s)}, {"enabled", true},
                        {"etl", Json::array({{{"id", "ds" + std::to_string(s)}, {"name", "Siparişler " + std::to_string(s)},
                                              {"duckdb_table", kTable}, {"row_count", 100000}}})}});
  bench::put_config(base, "subjects.json", Json{{"subjects", subjects}});
  return 0;
}

// A chart record as the chart wizard saves one, about a kilobyte of JSON.
Json chart_record(int id, int subject) {
  const char* family = kFamilies[id % 5];
  const std::string n = std::to_string(id);
  return {{"id", id},
          {"title", "Grafik " + n + " — bölge cirosu"},
          {"description", "Bölgelere göre toplam ciro, aylık kırılım ve hedef karşılaştırması (" + n + ")"},
          {"subject_id", subject},
          {"etl_id", "ds" + std::to_string(subject)},
          {"chart_type", family},
          {"enabled", true},
          {"order", id},
          {"x_column", "region"},
          {"y_column", "amount"},
          {"metric_spec", {{"chart_family", family}, {"x_dimension", "region"},
                           {"measures", Json::array({{{"column", "amount"}, {"aggregation", "sum"}}})}}},
          {"style", {{"colors", Json::array({"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728"})}, {"show_legend", true},
                     {"height", 420}, {"title_font_size", 16}, {"number_format", "0,0.00"}}},
          {"created_at", "2025-11-02T10:20:30.123456"},
          {"updated_at", "2025-11-03T11:22:33.654321"}};
}

int stores_of(const std::string& base, int charts, int user_charts, int dashboards) {
  const Json users = Json::parse(os::read_file(fs::path(base) / "config" / "users.json"));
  const Json bench_id = users.at("bench").at("id");
  Json system = Json::array();
  // The first page's worth of charts are of the signed-in user's subject, the rest spread over
  // the subjects: both bases' chart lists show a full page of cards (the small one all its 20).
  for (int i = 1; i <= charts; ++i) system.push_back(chart_record(i, i <= kCardsPerPage ? 1 : 1 + i % kSubjects));
  bench::put_config(base, "charts_config.json", Json{{"charts", system}});
  Json personal = Json::array();
  for (int j = 0; j < user_charts; ++j) {
    Json chart = chart_record(100000 + j, 1 + j % kSubjects);
    chart["user_id"] = j % 150 == 0 ? bench_id : Json(100 + j % 150);
    personal.push_back(std::move(chart));
  }
  bench::put_config(base, "user_charts.json", Json{{"user_charts", personal}});
  Json boards = Json::array();
  auto widget = [](int w, int chart) {
    return Json{{"id", "w" + std::to_string(w)}, {"x", (w % 2) * 6}, {"y", (w / 2) * 4}, {"w", 6}, {"h", 4},
                {"data-widget-type", "Chart"}, {"data-chart-id", "system_" + std::to_string(chart)}};
  };
  for (int d = 0; d < dashboards; ++d) {
    Json layout = Json::array();
    for (int w = 0; w < 4; ++w) layout.push_back(widget(w, 1 + (d * 4 + w) % charts));
    // Every 20th is shared, those spread over the subjects alike.
    Json record{{"id", std::to_string(d + 1)}, {"name", "Pano " + std::to_string(d + 1)},
                {"subject_id", 1 + (d / 20) % kSubjects}, {"layout", layout}, {"interaction_matrix", Json::object()}};
    if (d % 20 != 0) record["owner_user_id"] = std::to_string(100 + d % 200);
    boards.push_back(std::move(record));
  }
  // Charts 5, 10, 15 and 20 are of subject 1, the one the signed-in user may see, in both bases.
  Json layout = Json::array();
  for (int w = 0; w < 4; ++w) layout.push_back(widget(w, (w + 1) * 5));
  boards.push_back({{"id", "bench"}, {"name", "Ölçüm panosu"}, {"subject_id", 1}, {"is_default", true},
                    {"layout", layout}, {"interaction_matrix", Json::object()}});
  bench::put_config(base, "dashboards.json", boards);
  std::cout << "stores of " << base << ": " << charts << " system charts, " << user_charts << " user charts, "
            << dashboards + 1 << " dashboards (" << fs::file_size(fs::path(base) / "config" / "charts_config.json") / 1024
            << " + " << fs::file_size(fs::path(base) / "config" / "user_charts.json") / 1024 << " + "
            << fs::file_size(fs::path(base) / "config" / "dashboards.json") / 1024 << " KiB)" << std::endl;
  return 0;
}

struct Server {
  int port;
  std::string cookie;        // the plain user's session
  std::string admin_cookie;  // the administrator's
  int pid;
};

using vx::bench::status_mib;

double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

using vx::bench::median;

struct Family {
  const char* name;
  const char* path;
  const char* must_hold;  // a part of a good answer
  bool admin = false;     // asked as the administrator
  bool whole = false;     // answers the whole store: not held to the small base's cost
  // The times the small base's cost it is held to: a page of fifty against the small base's
  // whole list of twenty shows two and a half times as much.
  double bound = 1.5;
};
const Family kFamiliesAsked[] = {
    {"dashboard page", "/dashboard/bench", "data-vx-chart-known"},
    {"chart data", "/api/get_chart_data/system_10", "\"data\""},
    {"chart list", "/charts", "data-vx-figure"},
    {"chart page", "/chart/10", "id=\"chart-json\""},
    {"dashboard list", "/api/dashboards", "\"bench\"", false, true},
    {"chart admin", "/manage_charts", "id=\"mc-rows\"", true, false, 2.5},
    {"designer list", "/api/dashboards?include_templates=1&page=1", "\"widget_count\"", true, false, 2.5},
    {"chart menu", "/api/chart_menu?page=1", "\"place\"", true, false, 2.5},
    {"task page", "/manage_tasks", "id=\"task-form\"", true},
};

bool ask(httplib::Client& client, const Server& server, const Family& family, std::size_t* bytes = nullptr) {
  const httplib::Headers headers{{"Cookie", "session=" + (family.admin ? server.admin_cookie : server.cookie)}};
  auto r = client.Get(family.path, headers);
  if (!r || r->status != 200 || r->body.find(family.must_hold) == std::string::npos) {
    std::cerr << "dashboard_scale: " << family.name << " on port " << server.port << " was not answered ("
              << (r ? r->status : -1) << ")\n";
    return false;
  }
  if (bytes) *bytes = r->body.size();
  return true;
}

std::unique_ptr<httplib::Client> client_of(const Server& server) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", server.port);
  c->set_keep_alive(true);
  c->set_read_timeout(60, 0);
  return c;
}

int measure(int rounds, const Server& small, const Server& big) {
  const Server* servers[] = {&small, &big};
  const std::uint64_t start_rss[] = {status_mib(small.pid, "VmRSS:"), status_mib(big.pid, "VmRSS:")};
  std::printf("at the start of measuring: small VmRSS %llu MiB (VmHWM %llu), large VmRSS %llu MiB (VmHWM %llu)\n",
              static_cast<unsigned long long>(start_rss[0]), static_cast<unsigned long long>(status_mib(small.pid, "VmHWM:")),
              static_cast<unsigned long long>(start_rss[1]), static_cast<unsigned long long>(status_mib(big.pid, "VmHWM:")));
  std::unique_ptr<httplib::Client> clients[] = {client_of(small), client_of(big)};
  bool ok = true;
  bool within = true;
  for (const Family& family : kFamiliesAsked) {
    std::vector<double> times[2];
    std::size_t bytes[2] = {0, 0};
    for (int s = 0; s < 2; ++s)
      for (int w = 0; w < 3; ++w) ok = ask(*clients[s], *servers[s], family, &bytes[s]) && ok;
    for (int r = 0; r < rounds; ++r)
      for (int s = 0; s < 2; ++s) {
        const Clock::time_point a = Clock::now();
        ok = ask(*clients[s], *servers[s], family) && ok;
        times[s].push_back(ms_since(a));
      }
    const double m0 = median(times[0]), m1 = median(times[1]);
    const double ratio = m0 > 0 ? m1 / m0 : 0;
    if (!family.whole && ratio > family.bound) within = false;
    std::printf("%-15s small %7.2f ms (%7zu bytes), large %7.2f ms (%7zu bytes): %.2fx\n", family.name, m0, bytes[0], m1,
                bytes[1], ratio);
  }
  double burst_ms[std::size(kFamiliesAsked)][2] = {};
  for (std::size_t f = 0; f < std::size(kFamiliesAsked); ++f) {
    const Family& family = kFamiliesAsked[f];
    // The median of five bursts on each base, in turns: one burst of requests that take a
    // millisecond is mostly the machine's own noise.
    std::vector<double> bursts[2];
    for (int b = 0; b < 5; ++b)
      for (int s = 0; s < 2; ++s) {
        std::vector<std::thread> burst;
        std::atomic<int> failed{0};
        const Clock::time_point a = Clock::now();
        for (int i = 0; i < 16; ++i)
          burst.emplace_back([&, s] {
            auto c = client_of(*servers[s]);
            if (!ask(*c, *servers[s], family)) ++failed;
          });
        for (auto& t : burst) t.join();
        if (failed) ok = false;
        bursts[s].push_back(ms_since(a));
      }
    for (int s = 0; s < 2; ++s) {
      burst_ms[f][s] = median(bursts[s]);
      std::printf("16 at once, %-15s %s: %6.0f ms (median of 5), VmHWM %4llu MiB, VmRSS %4llu MiB\n", family.name,
                  s ? "large" : "small", burst_ms[f][s], static_cast<unsigned long long>(status_mib(servers[s]->pid, "VmHWM:")),
                  static_cast<unsigned long long>(status_mib(servers[s]->pid, "VmRSS:")));
    }
    const double ratio = burst_ms[f][0] > 0 ? burst_ms[f][1] / burst_ms[f][0] : 0;
    if (!family.whole && ratio > family.bound) within = false;
    std::printf("16 at once, %-15s large/small: %.2fx\n", family.name, ratio);
  }
  const std::uint64_t peak = status_mib(big.pid, "VmHWM:");
  std::printf("pages, lists and chart data within their bounds (1.5x of the small base, 2.5x for a page of fifty "
              "against twenty): %s\n", within ? "yes" : "NO");
  for (int s = 0; s < 2; ++s) {
    const std::uint64_t hwm = status_mib(servers[s]->pid, "VmHWM:");
    const long long growth = static_cast<long long>(hwm) - static_cast<long long>(start_rss[s]);
    std::printf("%s base: peak %llu MiB, growth over its size at the start of measuring %lld MiB (%s 100 MiB)\n",
                s ? "large" : "small", static_cast<unsigned long long>(hwm), growth, growth < 100 ? "under" : "NOT under");
  }
  std::printf("the large base's peak %llu MiB (%s 1 GiB)\n", static_cast<unsigned long long>(peak),
              peak < 1024 ? "under" : "NOT under");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "--store") return store_of(args[1]);
    if (args.size() == 5 && args[0] == "--stores")
      return stores_of(args[1], std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]));
    if (args.size() == 10 && args[0] == "--measure")
      return measure(std::stoi(args[1]), {std::stoi(args[2]), args[3], args[4], std::stoi(args[5])},
                     {std::stoi(args[6]), args[7], args[8], std::stoi(args[9])});
  } catch (const std::exception& e) {
    std::cerr << "dashboard_scale: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench_dashboard_scale --store BASE | --stores BASE CHARTS USER_CHARTS DASHBOARDS |"
               " --measure ROUNDS PORT COOKIE ADMIN_COOKIE PID PORT COOKIE ADMIN_COOKIE PID\n";
  return 2;
}
