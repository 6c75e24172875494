// The process side of bench/store_soak.sh: eight accounts reading and writing against one
// running server for a long time while its stores grow, and the server's resident memory over
// that time.
//
//   --run SECONDS PORT PID STORED_CHARTS COOKIE...
//       one thread per session cookie, each in turn: the chart list (first and second page), a
//       chart's page, its data, the user's own charts and one of them, the favourites, the
//       dashboard page and one of the user's own dashboards, the dashboard list; and now and
//       then a write (about one a second from eight accounts): a new personal chart, a new
//       dashboard of four charts, a favourite toggled. Every 10 s one line with the server's VmRSS, the requests answered and the
//       charts and dashboards saved so far; at the end the growth of VmRSS over the run's last
//       10 minutes (its last third when it runs shorter than 30 minutes), between the medians of
//       that window's first and last minute.
#include "platform/json/json.h"
#include "platform/web/httplib_transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "support/median.h"
#include "support/proc_status.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vx::json::Json;
using Clock = std::chrono::steady_clock;

using vx::bench::status_mib;

struct Counts {
  std::atomic<long> answered{0};
  std::atomic<long> failed{0};
  std::atomic<long> busy{0};
  std::atomic<long> charts_saved{0};
  std::atomic<long> dashboards_saved{0};
};

// The system charts of subject 1, the one every account may see (bench/dashboard_scale.cpp's
// stores: 1 to 24, then every tenth).
int subject_one_chart(std::mt19937& random, int stored) {
  std::uniform_int_distribution<int> pick(0, std::max(1, stored / 10) + 23);
  const int n = pick(random);
  return n < 24 ? n + 1 : std::min(stored, (n - 23) * 10);
}

void account(int index, int port, const std::string& cookie, int stored_charts, Clock::time_point until,
             Counts& counts) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_read_timeout(120, 0);
  const httplib::Headers headers{{"Cookie", "session=" + cookie}};
  std::mt19937 random(1234 + index);
  std::vector<long long> own_charts;
  std::vector<std::string> own_dashboards;
  auto counted = [&](const httplib::Result& r, int wanted_low = 200, int wanted_high = 399) {
    if (!r) {
      ++counts.failed;
      return false;
    }
    if (r->status == 503) ++counts.busy;
    if (r->status < wanted_low || r->status > wanted_high) {
      ++counts.failed;
      return false;
    }
    ++counts.answered;
    return true;
  };
  auto get = [&](const std::string& path) { return counted(client.Get(path, headers)); };
  int step = 0;
  while (Clock::now() < until) {
    const int chart = subject_one_chart(random, stored_charts);
    // Every fifth round of twelve saves a chart and a dashboard (or toggles a favourite): about
    // one write a second from the eight accounts; the other rounds read two more pages.
    const bool writes = (step / 12) % 5 == 0;
    if (!writes && step % 12 >= 10) {
      get(step++ % 12 == 10 ? "/charts?page=3" : "/my_charts?page=2");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    switch (step++ % 12) {
      case 0: get("/charts"); break;
      case 1: get("/charts?page=2"); break;
      case 2: get("/chart/" + std::to_string(chart)); break;
      case 3: get("/api/get_chart_data/system_" + std::to_string(chart)); break;
      case 4: get("/my_charts"); break;
      case 5:
        if (!own_charts.empty()) get("/my_chart/" + std::to_string(own_charts[random() % own_charts.size()]));
        break;
      case 6: get("/favorites"); break;
      case 7: get("/dashboard"); break;
      case 8:
        if (!own_dashboards.empty()) get("/dashboard/" + own_dashboards[random() % own_dashboards.size()]);
        break;
      case 9: get("/api/dashboards"); break;
      case 10: {
        // A new personal chart of subject 1.
        httplib::Params form{{"title", "Soak " + std::to_string(index) + "-" + std::to_string(step)},
                             {"description", "Bölgelere göre ciro"},
                             {"subject_id", "1"},
                             {"subject_name", "Konu 1"},
                             {"etl_id", "ds1"},
                             {"chart_type", "bar"},
                             {"metric_spec", R"({"chart_family":"bar","x_dimension":"region","measures":[{"column":"amount","aggregation":"sum"}]})"}};
        auto r = client.Post("/api/save_user_chart", headers, form);
        if (counted(r)) {
          const Json answer = Json::parse(r->body, nullptr, false);
          if (answer.is_object() && answer.contains("chart_id") && answer["chart_id"].is_number_integer()) {
            own_charts.push_back(answer["chart_id"].get<long long>());
            ++counts.charts_saved;
          }
        }
        break;
      }
      case 11: {
        if ((step / 60) % 4 == 3) {  // every fourth writing round
          counted(client.Post("/api/toggle_favorite", headers, Json{{"chart_id", "system_" + std::to_string(chart)}}.dump(),
                              "application/json"));
          break;
        }
        Json layout = Json::array();
        for (int w = 0; w < 4; ++w)
          layout.push_back({{"id", "w" + std::to_string(w)}, {"x", (w % 2) * 6}, {"y", (w / 2) * 4}, {"w", 6}, {"h", 4},
                            {"data-widget-type", "Chart"},
                            {"data-chart-id", "system_" + std::to_string(subject_one_chart(random, stored_charts))}});
        Json body{{"name", "Soak panosu " + std::to_string(index) + "-" + std::to_string(step)},
                  {"subject_id", 1},
                  {"refresh_interval", 0},
                  {"layout", layout}};
        auto r = client.Post("/api/dashboards", headers, body.dump(), "application/json");
        if (counted(r)) {
          const Json answer = Json::parse(r->body, nullptr, false);
          if (answer.is_object() && answer.contains("id")) {
            own_dashboards.push_back(answer["id"].is_string() ? answer["id"].get<std::string>() : answer["id"].dump());
            ++counts.dashboards_saved;
          }
        }
        break;
      }
    }
    // A person reads a page before the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int run(int seconds, int port, int pid, const std::vector<std::string>& cookies, int stored_charts) {
  Counts counts;
  const Clock::time_point start = Clock::now();
  const Clock::time_point until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> accounts;
  for (std::size_t i = 0; i < cookies.size(); ++i)
    accounts.emplace_back(account, static_cast<int>(i), port, cookies[i], stored_charts, until, std::ref(counts));
  struct Sample {
    double at;
    std::uint64_t rss;
  };
  std::vector<Sample> samples;
  auto sample = [&] {
    const double at = std::chrono::duration<double>(Clock::now() - start).count();
    samples.push_back({at, status_mib(pid, "VmRSS:")});
    std::printf("t=%5.0f s  VmRSS %5llu MiB  answered %7ld  failed %4ld (503: %ld)  charts saved %5ld  dashboards saved %5ld\n",
                at, static_cast<unsigned long long>(samples.back().rss), counts.answered.load(), counts.failed.load(),
                counts.busy.load(), counts.charts_saved.load(), counts.dashboards_saved.load());
    std::fflush(stdout);
  };
  sample();
  // A sample due at or past the end would find the accounts stopping; it is not taken.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    if (Clock::now() >= until) break;
    sample();
  }
  // The window ends with the last sample under load; the one after the accounts stopped is shown
  // apart.
  const Sample under_load = samples.back();
  for (auto& t : accounts) t.join();
  sample();
  const Sample idle = samples.back();
  samples.pop_back();
  const double total = under_load.at;
  const double window = std::min(600.0, total / 3);
  auto from = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.at >= total - window; });
  const std::vector<Sample> kept(from, samples.end());
  std::uint64_t peak = 0;
  for (const Sample& s : kept) peak = std::max(peak, s.rss);
  // A request in flight moves one sample by some tens of MiB; the growth is read between the
  // medians of the window's first and last minute (six samples each), not two single samples.
  auto median_of = [](std::vector<Sample>::const_iterator begin, std::vector<Sample>::const_iterator end) {
    std::vector<double> values;
    for (auto it = begin; it != end; ++it) values.push_back(static_cast<double>(it->rss));
    return vx::bench::median(std::move(values));
  };
  const std::size_t minute = std::min<std::size_t>(6, kept.size());
  const double first = median_of(kept.begin(), kept.begin() + minute), last = median_of(kept.end() - minute, kept.end());
  const double growth = first > 0 ? 100.0 * (last - first) / first : 0;
  // The least-squares line through the window's samples, as a second reading of the same growth.
  double mean_t = 0, mean_r = 0;
  for (const Sample& s : kept) mean_t += s.at / kept.size(), mean_r += static_cast<double>(s.rss) / kept.size();
  double covariance = 0, variance = 0;
  for (const Sample& s : kept) covariance += (s.at - mean_t) * (s.rss - mean_r), variance += (s.at - mean_t) * (s.at - mean_t);
  const double slope = variance > 0 ? covariance / variance : 0;
  const double line_start = mean_r + slope * (kept.front().at - mean_t);
  const double trend = line_start > 0 ? 100.0 * slope * (kept.back().at - kept.front().at) / line_start : 0;
  std::printf("VmRSS over the last %.0f s: median of its first minute %.0f MiB, of its last %.0f MiB, %+.1f %% (%s 10 %%); "
              "single samples %llu -> %llu MiB (peak %llu); fitted line %+.1f %%; VmHWM %llu MiB; "
              "from the start: %llu -> %llu MiB, once the accounts stopped %llu MiB\n",
              window, first, last, growth, growth < 10 ? "under" : "NOT under",
              static_cast<unsigned long long>(kept.front().rss), static_cast<unsigned long long>(under_load.rss),
              static_cast<unsigned long long>(peak), trend, static_cast<unsigned long long>(status_mib(pid, "VmHWM:")),
              static_cast<unsigned long long>(samples.front().rss), static_cast<unsigned long long>(under_load.rss),
              static_cast<unsigned long long>(idle.rss));
  return counts.answered > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 6 && args[0] == "--run")
      return run(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]),
                 std::vector<std::string>(args.begin() + 5, args.end()), std::stoi(args[4]));
  } catch (const std::exception& e) {
    std::cerr << "store_soak: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench_store_soak --run SECONDS PORT PID STORED_CHARTS COOKIE...\n";
  return 2;
}
