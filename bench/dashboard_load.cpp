// The process side of bench/dashboard_load.sh: a dashboard of twelve charts over one dataset of
// the store, opened as a browser opens it, from the page request until every chart's data has
// answered; beside the very statements the server's chart builds send, asked of DuckDB directly.
//
//   --prepare BASE ROWS     the dataset table (50 regions, 8 categories, two years of order
//                           dates kept as text, as a file upload keeps them, an amount and a
//                           quantity) of ROWS rows, its subject, the twelve charts and the
//                           dashboard "bench" showing them; the statements each chart's build
//                           sends, captured from the build itself, in BASE/statements.txt; a copy
//                           of the store file in BASE/bare.duckdb
//   --http PORT COOKIE ROUNDS
//                           against the running server: GET /dashboard/bench, then the twelve
//                           GET /api/get_chart_data/system_<id> the page asks, one after another
//                           on one keep-alive connection, then over 4 (the page's own default)
//                           and 6 (a browser's per-host limit) keep-alive connections at once
//   --bare BASE ROUNDS      the captured statements on store connections, one after another
//                           and from 4 and 6 threads at once
//   --interleaved PORT COOKIE COOKIE2 BASE ROUNDS
//                           rounds of the page and its twelve charts asked 4 at a time against
//                           the running server, each followed by the captured statements on
//                           BASE/bare.duckdb through DuckDB's C API (the store's threads,
//                           memory limit and connection settings) from as many threads as the
//                           server runs data requests of one signed-in user at once (2; the
//                           page's other requests wait for a slot); then the page and its twelve
//                           charts asked 4 at a time by two signed-in users (COOKIE and COOKIE2,
//                           2 connections each, as when two people open the dashboard at once:
//                           4 requests the server may run at once), followed by the statements
//                           from 4 threads; each round once on the machine as it is and once
//                           under a load this process makes (half the cores spinning); the
//                           ratios per round and their medians
//
// Each way runs ROUNDS rounds after two warm-up rounds and prints the median, the 90th
// percentile and the best round, in milliseconds.
#include "app/foundation/directories.h"
#include "app/users/heavy_requests.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "data/store/store_settings.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"
#include "platform/web/httplib_transport.h"
#include "support/bare_duckdb.h"
#include "support/chart_builds.h"
#include "support/cpu_load.h"
#include "support/median.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTable = "etl_1_dashbench";
constexpr int kCharts = 12;

struct BenchChart {
  const char* title;
  const char* spec;
};

// Every family the chart builder draws, over the dimensions and aggregations a sales
// dashboard has.
const BenchChart kChartList[kCharts] = {
    {"Ciro / bölge", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})"},
    {"Aylık ciro", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time", "time_grain": "month", "measures": [{"column": "amount", "aggregation": "sum"}]})"},
    {"Aylık adet", R"({"chart_family": "area", "x_dimension": "order_date", "x_role": "time", "time_grain": "month", "measures": [{"column": "quantity", "aggregation": "sum"}]})"},
    {"Kategori payı", R"({"chart_family": "pie", "x_dimension": "category", "measures": [{"column": "amount", "aggregation": "sum"}]})"},
    {"Bölge ağacı", R"({"chart_family": "treemap", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]})"},
    {"Kategori halkası", R"({"chart_family": "sunburst", "x_dimension": "category", "measures": [{"column": "quantity", "aggregation": "sum"}]})"},
    {"Kategori şelalesi", R"({"chart_family": "waterfall", "x_dimension": "category", "measures": [{"column": "amount", "aggregation": "sum"}]})"},
    {"Toplam ciro", R"({"chart_family": "gauge", "measures": [{"column": "amount", "aggregation": "sum"}]})"},
    {"Sipariş sayısı / bölge", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "count"}]})"},
    {"Ortalama sepet / kategori", R"({"chart_family": "bar", "x_dimension": "category", "measures": [{"column": "amount", "aggregation": "avg"}]})"},
    {"Aylık ortalama adet", R"({"chart_family": "line", "x_dimension": "order_date", "x_role": "time", "time_grain": "month", "measures": [{"column": "quantity", "aggregation": "avg"}]})"},
    {"En büyük sipariş / bölge", R"({"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "max"}]})"},
};

int prepare(const std::string& base, long rows) {
  fs::create_directories(fs::path(base) / "config");
  store::set_store_base_dir(base);
  {
    auto conn = store::get_connection(false);
    conn->execute(std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " AS SELECT 'Bölge ' || CAST(range % 50 AS VARCHAR) AS region, "
                  "'Kategori ' || CAST(range % 8 AS VARCHAR) AS category, "
                  "strftime(DATE '2025-01-01' + CAST(range % 730 AS INTEGER), '%Y-%m-%d') AS order_date, "
                  "CAST((range % 997) * 0.25 AS DOUBLE) AS amount, CAST(1 + range % 9 AS BIGINT) AS quantity "
                  "FROM range(" + std::to_string(rows) + ")");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();

  bench::put_subject_configs(base, kTable, rows);
  Json charts = Json::array();
  Json layout = Json::array();
  for (int i = 0; i < kCharts; ++i) {
    const Json spec = Json::parse(kChartList[i].spec);
    Json chart{{"id", i + 1}, {"title", kChartList[i].title}, {"subject_id", 1}, {"etl_id", "bench-sales"},
               {"chart_type", spec["chart_family"]}, {"enabled", true}, {"metric_spec", spec}};
    if (spec.contains("x_dimension")) chart["x_column"] = spec["x_dimension"];
    charts.push_back(std::move(chart));
    layout.push_back({{"id", "w" + std::to_string(i + 1)}, {"x", (i % 3) * 4}, {"y", (i / 3) * 4}, {"w", 4}, {"h", 4},
                      {"data-widget-type", "Chart"}, {"data-chart-id", "system_" + std::to_string(i + 1)},
                      {"data-etl-id", "bench-sales"}});
  }
  bench::put_config(base, "charts_config.json", Json{{"charts", charts}});
  bench::put_config(base, "dashboards.json",
             Json::array({{{"id", "bench"}, {"name", "Satış Panosu"}, {"subject_id", 1}, {"is_default", true},
                           {"layout", layout}, {"interaction_matrix", Json::object()}}}));
  // The statements of each chart's build, as the build sends them.
  std::ofstream out(fs::path(base) / "statements.txt");
  for (int i = 0; i < kCharts; ++i)
    for (const std::string& st : bench::chart_build_statements(charts[static_cast<std::size_t>(i)], kTable))
      out << i << "\t" << st << "\n";
  out.close();
  store::close_thread_connection();
  store::release_store_database();
  fs::copy_file(fs::path(base) / "DataSet" / "datastudio.duckdb", fs::path(base) / "bare.duckdb",
                fs::copy_options::overwrite_existing);
  std::cout << "prepared " << rows << " rows in " << kTable << ", " << kCharts << " charts, dashboard bench" << std::endl;
  return 0;
}

// The captured statements of each chart.
std::vector<std::vector<std::string>> chart_statements(const std::string& base) {
  std::vector<std::vector<std::string>> out(kCharts);
  std::ifstream in(fs::path(base) / "statements.txt");
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const int i = std::atoi(line.substr(0, tab).c_str());
    if (i >= 0 && i < kCharts) out[static_cast<std::size_t>(i)].push_back(line.substr(tab + 1));
  }
  for (const auto& list : out)
    if (list.empty()) throw std::runtime_error("a chart has no statements in " + base + "/statements.txt");
  return out;
}

struct Stats {
  double median = 0, p90 = 0, best = 0;
};

Stats stats_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {vx::bench::median(v), v[std::min(v.size() - 1, v.size() * 9 / 10)], v.front()};
}

double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

// Runs `round` ROUNDS times after two warm-up rounds; each answers its own time in ms.
Stats measure(int rounds, const std::function<void()>& round) {
  for (int i = 0; i < 2; ++i) round();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point a = Clock::now();
    round();
    times.push_back(ms_since(a));
  }
  return stats_of(times);
}

void print(const char* what, const Stats& s) {
  std::printf("%s: median %.1f ms, p90 %.1f ms, best %.1f ms\n", what, s.median, s.p90, s.best);
}

// The median time of each chart when asked alone, one line.
void print_per_chart(const std::vector<std::vector<double>>& per_chart) {
  std::string line = "one after another, median per chart:";
  for (int i = 0; i < kCharts; ++i) {
    char part[96];
    std::snprintf(part, sizeof part, " %d %s %.1f ms;", i + 1, Json::parse(kChartList[i].spec)["chart_family"].get<std::string>().c_str(),
                  stats_of(per_chart[static_cast<std::size_t>(i)]).median);
    line += part;
  }
  std::printf("%s\n", line.c_str());
}

// The twelve chart indexes, taken by `workers` at once (each on its own resource), in order.
void run_parallel(int workers, const std::function<void(int worker, int chart)>& ask) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      for (int i = next++; i < kCharts; i = next++) ask(w, i);
    });
  for (auto& t : pool) t.join();
}

int http(int port, const std::string& cookie, int rounds) {
  const httplib::Headers headers{{"Cookie", "session=" + cookie}, {"Accept", "application/json"}};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_keep_alive(true);
    clients.back()->set_read_timeout(60, 0);
  }
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> bytes{0};
  auto page = [&] {
    auto r = clients[0]->Get("/dashboard/bench", headers);
    if (!r || r->status != 200 || r->body.find("data-vx-chart-known") == std::string::npos) {
      std::cerr << "dashboard_load: the dashboard page was not answered (" << (r ? r->status : -1) << ")\n";
      failed = true;
    }
  };
  auto chart = [&](int worker, int i) {
    auto r = clients[static_cast<std::size_t>(worker)]->Get("/api/get_chart_data/system_" + std::to_string(i + 1), headers);
    if (!r || r->status != 200 || r->body.find("\"data\"") == std::string::npos) {
      std::cerr << "dashboard_load: chart " << i + 1 << " was not answered (" << (r ? r->status : -1) << "): "
                << (r ? r->body.substr(0, 200) : std::string()) << "\n";
      failed = true;
      return;
    }
    bytes += r->body.size();
  };

  std::vector<double> page_times;
  std::vector<std::vector<double>> per_chart(kCharts);
  const Stats sequential = measure(rounds, [&] {
    bytes = 0;
    Clock::time_point a = Clock::now();
    page();
    page_times.push_back(ms_since(a));
    for (int i = 0; i < kCharts; ++i) {
      a = Clock::now();
      chart(0, i);
      per_chart[static_cast<std::size_t>(i)].push_back(ms_since(a));
    }
  });
  const std::size_t answer_bytes = bytes;
  const Stats four = measure(rounds, [&] {
    page();
    run_parallel(4, chart);
  });
  const Stats six = measure(rounds, [&] {
    page();
    run_parallel(6, chart);
  });
  print("page alone (signed in, the dashboard's HTML)", stats_of(page_times));
  print("page + 12 charts, one after another", sequential);
  print("page + 12 charts, 4 at a time (the page's default)", four);
  print("page + 12 charts, 6 at a time (a browser's limit)", six);
  std::printf("the twelve answers are %zu bytes of JSON\n", answer_bytes);
  print_per_chart(per_chart);
  return failed ? 1 : 0;
}

// WORKERS threads that stay up between rounds, as a server's request threads do; each keeps its
// own store connection, the cheapest way to ask DuckDB, which makes this the fair baseline.
class Pool {
 public:
  Pool(int workers, std::function<void(int)> ask) : ask_(std::move(ask)) {
    for (int w = 0; w < workers; ++w)
      threads_.emplace_back([this] {
        int seen = 0;
        for (;;) {
          {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) break;
            seen = round_;
          }
          for (int i = next_++; i < kCharts; i = next_++) ask_(i);
          std::lock_guard lock(mutex_);
          if (++done_ == static_cast<int>(threads_.size())) finished_.notify_all();
        }
        store::close_thread_connection();
      });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void round() {
    std::unique_lock lock(mutex_);
    next_ = 0;
    done_ = 0;
    ++round_;
    wake_.notify_all();
    finished_.wait(lock, [&] { return done_ == static_cast<int>(threads_.size()); });
  }

 private:
  std::function<void(int)> ask_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::atomic<int> next_{0};
  int round_ = 0, done_ = 0;
  bool stop_ = false;
};

int bare(const std::string& base, int rounds) {
  store::set_store_base_dir(base);
  const std::vector<std::vector<std::string>> statements = chart_statements(base);
  std::atomic<bool> failed{false};
  auto ask = [&](int i) {
    for (const std::string& st : statements[static_cast<std::size_t>(i)]) {
      try {
        auto conn = store::get_connection();
        auto result = conn->query(st, {});
        auto buffers = result.fetch_all();
        if (buffers.empty() || buffers[0].valid.empty()) failed = true;
      } catch (const std::exception& e) {
        std::cerr << "dashboard_load: " << st << ": " << e.what() << "\n";
        failed = true;
      }
    }
  };
  std::vector<std::vector<double>> per_chart(kCharts);
  const Stats sequential = [&] {
    Pool one(1, [&](int i) {
      const Clock::time_point a = Clock::now();
      ask(i);
      per_chart[static_cast<std::size_t>(i)].push_back(ms_since(a));
    });
    return measure(rounds, [&] { one.round(); });
  }();
  const Stats four = [&] {
    Pool pool(4, ask);
    return measure(rounds, [&] { pool.round(); });
  }();
  const Stats six = [&] {
    Pool pool(6, ask);
    return measure(rounds, [&] { pool.round(); });
  }();
  print("DuckDB, 12 aggregations, one after another", sequential);
  print("DuckDB, 12 aggregations, 4 threads", four);
  print("DuckDB, 12 aggregations, 6 threads", six);
  print_per_chart(per_chart);
  store::release_store_database();
  return failed ? 1 : 0;
}

int interleaved(int port, const std::string& cookie, const std::string& cookie2, const std::string& base, int rounds) {
  const std::vector<std::vector<std::string>> statements = chart_statements(base);
  bench::BareDuckDb database((fs::path(base) / "bare.duckdb").string(), store::store_threads(),
                             store::store_memory_limit_mib());
  const httplib::Headers headers{{"Cookie", "session=" + cookie}, {"Accept", "application/json"}};
  const httplib::Headers headers2{{"Cookie", "session=" + cookie2}, {"Accept", "application/json"}};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_keep_alive(true);
    clients.back()->set_read_timeout(60, 0);
  }
  std::atomic<bool> failed{false};
  auto page_and_charts = [&] {
    auto r = clients[0]->Get("/dashboard/bench", headers);
    if (!r || r->status != 200) failed = true;
    run_parallel(4, [&](int worker, int i) {
      auto c = clients[static_cast<std::size_t>(worker)]->Get("/api/get_chart_data/system_" + std::to_string(i + 1), headers);
      if (!c || c->status != 200 || c->body.find("\"data\"") == std::string::npos) failed = true;
    });
  };
  // The same from two users: connections 0 and 1 are the first's, 2 and 3 the second's.
  auto two_users = [&] {
    auto r = clients[0]->Get("/dashboard/bench", headers);
    if (!r || r->status != 200) failed = true;
    run_parallel(4, [&](int worker, int i) {
      auto c = clients[static_cast<std::size_t>(worker)]->Get("/api/get_chart_data/system_" + std::to_string(i + 1),
                                                               worker < 2 ? headers : headers2);
      if (!c || c->status != 200 || c->body.find("\"data\"") == std::string::npos) failed = true;
    });
  };
  // Four connections kept between rounds.
  std::vector<std::unique_ptr<bench::BareDuckDb::Connection>> connections;
  for (int i = 0; i < 4; ++i) connections.push_back(std::make_unique<bench::BareDuckDb::Connection>(database));
  auto bare_round = [&](int workers) {
    run_parallel(workers, [&](int worker, int i) {
      for (const std::string& st : statements[static_cast<std::size_t>(i)])
        if (connections[static_cast<std::size_t>(worker)]->run(st) == 0) failed = true;
    });
  };
  // The server runs at most this many data requests of one signed-in user at once (the page asks
  // 4, the others wait for a slot): the bare side that does the same work runs as many at once.
  const int per_user = static_cast<int>(std::min<std::size_t>(users::HeavyLimits{}.per_user, 4));
  for (int i = 0; i < 2; ++i) page_and_charts(), bare_round(per_user), two_users(), bare_round(4);
  bench::CpuLoad load;
  std::vector<double> ratios[2], ratios_four[2];
  for (int round = 0; round < rounds; ++round) {
    for (int loaded = 0; loaded < 2; ++loaded) {
      if (loaded) load.start();
      Clock::time_point a = Clock::now();
      page_and_charts();
      const double server_ms = ms_since(a);
      a = Clock::now();
      bare_round(per_user);
      const double bare_ms = ms_since(a);
      a = Clock::now();
      two_users();
      const double two_ms = ms_since(a);
      a = Clock::now();
      bare_round(4);
      const double four_ms = ms_since(a);
      const double machine_load = bench::load_average();
      load.stop();
      ratios[loaded].push_back(server_ms / bare_ms);
      ratios_four[loaded].push_back(two_ms / four_ms);
      std::printf("round %d, %s: server (page + 12 charts, asked 4 at a time) %.1f ms, DuckDB (the same statements, %d at a "
                  "time) %.1f ms, ratio %.2f; server, two users 2 each %.1f ms, DuckDB 4 at a time %.1f ms, ratio %.2f "
                  "(load %.2f)\n",
                  round + 1, loaded ? "loaded" : "quiet", server_ms, per_user, bare_ms, server_ms / bare_ms, two_ms, four_ms,
                  two_ms / four_ms, machine_load);
    }
  }
  for (int loaded = 0; loaded < 2; ++loaded)
    std::printf("%s: median ratio %.2f over %d rounds (DuckDB %d at a time, as many as the server runs for one user); "
                "4 at a time (two users, 2 each, beside DuckDB 4 at a time) %.2f%s\n",
                (loaded ? "under load (" + std::to_string(load.workers()) + " cores spinning)" : std::string("quiet")).c_str(),
                stats_of(ratios[loaded]).median, rounds, per_user, stats_of(ratios_four[loaded]).median,
                failed ? " (FAILED answers)" : "");
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 4 && !std::strcmp(argv[1], "--prepare")) return prepare(argv[2], std::atol(argv[3]));
    if (argc >= 5 && !std::strcmp(argv[1], "--http")) return http(std::atoi(argv[2]), argv[3], std::max(1, std::atoi(argv[4])));
    if (argc >= 4 && !std::strcmp(argv[1], "--bare")) return bare(argv[2], std::max(1, std::atoi(argv[3])));
    if (argc >= 7 && !std::strcmp(argv[1], "--interleaved"))
      return interleaved(std::atoi(argv[2]), argv[3], argv[4], argv[5], std::max(1, std::atoi(argv[6])));
  } catch (const std::exception& e) {
    std::cerr << "dashboard_load: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench_dashboard_load --prepare BASE ROWS | --http PORT COOKIE ROUNDS | --bare BASE ROUNDS | "
               "--interleaved PORT COOKIE COOKIE2 BASE ROUNDS\n";
  return 2;
}
