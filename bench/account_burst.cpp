// The process side of bench/account_burst.sh: heavy requests over a three-million-row dataset
// whose text column gives every row its own category, against the built server with its default
// settings.
//
//   --store BASE       the dataset (`k`, `h` the md5 text of `k`, `v`), subject 1 reading it and
//                      the system charts 1 (bar of `h`) and 2 (line of `h`); a dataset of 1,000
//                      rows of the same columns beside it and the system chart 3 (bar of its `h`)
//   --run PORT PID COOKIE...
//                      for each family in turn: one account's sixteen requests at once, then two
//                      from each account at once; per burst the status counts, the slowest
//                      answer, and the server's growth over its size just before (VmHWM after
//                      clear_refs) and its size 30 s after the last burst
//   --beside PORT SHORT_COOKIE COOKIE...
//                      a short read (chart 3's data) alone, then again and again while every
//                      account sends four long reads over the large dataset at once (count
//                      distinct, filter values, pivot and chart data of `h`): the same four for
//                      every account, then four of each account's own (a filter that keeps every
//                      row, its value the account's); per round the long answers by code and the
//                      short read's times beside them, and their ratio to its time alone
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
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
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vx::bench::median;
using namespace vx;
using json::Json;
using Clock = std::chrono::steady_clock;

int store_of(const std::string& base) {
  fs::create_directories(fs::path(base) / "config");
  store::set_store_base_dir(base);
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE OR REPLACE TABLE etl_1_big AS SELECT CAST(range AS INTEGER) AS k, md5(CAST(range AS VARCHAR)) AS h, "
                  "CAST(range % 9973 AS DOUBLE) / 7 AS v FROM range(3000000)");
    conn->execute("CREATE OR REPLACE TABLE etl_1_small AS SELECT CAST(range AS INTEGER) AS k, md5(CAST(range AS VARCHAR)) AS h, "
                  "CAST(range % 9973 AS DOUBLE) / 7 AS v FROM range(1000)");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  bench::put_subject_configs(base, "etl_1_big", 3000000);
  bench::put_config(base, "subjects.json",
                    Json::parse(R"({"subjects": [{"id": 1, "name": "Satis", "enabled": true,
                        "etl": [{"id": "big", "name": "Hareketler", "duckdb_table": "etl_1_big", "row_count": 3000000},
                                {"id": "small", "name": "Özet", "duckdb_table": "etl_1_small", "row_count": 1000}]}]})"));
  bench::put_config(base, "charts_config.json", Json::parse(R"({"charts": [
      {"id": 1, "title": "Toplam", "subject_id": 1, "etl_id": "big", "chart_type": "bar", "enabled": true, "order": 1,
       "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}},
      {"id": 2, "title": "Seyir", "subject_id": 1, "etl_id": "big", "chart_type": "line", "enabled": true, "order": 2,
       "metric_spec": {"chart_family": "line", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}},
      {"id": 3, "title": "Özet", "subject_id": 1, "etl_id": "small", "chart_type": "bar", "enabled": true, "order": 3,
       "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}}]})"));
  return 0;
}

using vx::bench::status_mib;

struct Family {
  const char* name;
  const char* method;
  const char* path;
  const char* body;
  // Posts each account sends once before its first request of the family.
  std::vector<std::pair<const char*, const char*>> setup = {};
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"favourites", "GET", "/favorites", ""},
      {"statistic", "GET", "/api/get_stat_data?etl_id=big&operation=count_distinct&column=h", ""},
      {"filter values", "GET", "/api/get_filter_values?etl_id=big&column=h", ""},
      {"chart page", "GET", "/chart/1", ""},
      {"chart data", "GET", "/api/get_chart_data/system_2", ""},
      {"pivot", "GET", "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM", ""},
      {"grid", "GET", "/api/get_grid_data?etl_id=big&limit=0", ""},
      {"raw-data JSON", "GET", "/api/get_raw_data_json?subject=Satis&etl_id=big", ""},
      {"data preview", "GET", "/api/get_data_preview?subject_id=1&period=big", ""},
      {"playground SQL", "POST", "/playground/api/chat_text", R"({"message": "Hepsi"})",
       {{"/playground/api/session", "{}"}, {"/playground/api/select_etl", R"({"etl_id": "big"})"}}},
  };
  return all;
}

struct Answer {
  int status = 0;
  double seconds = 0;
  std::string body;
};

Answer ask(int port, const Family& f, const std::string& cookie) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(900, 0);
  const httplib::Headers headers{{"Cookie", "session=" + cookie}};
  const auto t0 = Clock::now();
  const httplib::Result r = std::string(f.method) == "GET" ? client.Get(f.path, headers)
                                                           : client.Post(f.path, headers, f.body, "application/json");
  return {r ? r->status : 0, std::chrono::duration<double>(Clock::now() - t0).count(), r ? r->body : std::string()};
}

// Sends every (family, cookie) at once; prints one line.
void burst(int port, int pid, const Family& f, const std::vector<std::string>& cookies, const char* who) {
  const std::uint64_t before = status_mib(pid, "VmRSS:");
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
  std::vector<Answer> answers(cookies.size());
  std::vector<std::thread> senders;
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < cookies.size(); ++i) senders.emplace_back([&, i] { answers[i] = ask(port, f, cookies[i]); });
  for (auto& t : senders) t.join();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  std::map<int, int> statuses;
  std::map<int, const Answer*> first_refusal;
  const Answer* slowest_answer = nullptr;
  for (const Answer& a : answers) {
    ++statuses[a.status];
    if (!slowest_answer || a.seconds > slowest_answer->seconds) slowest_answer = &a;
    if (a.status != 200 && !first_refusal.count(a.status)) first_refusal[a.status] = &a;
  }
  const double slowest = slowest_answer ? slowest_answer->seconds : 0;
  std::string counts;
  for (const auto& [status, n] : statuses) counts += " " + std::to_string(status) + ": " + std::to_string(n) + ",";
  const std::uint64_t peak = status_mib(pid, "VmHWM:");
  std::printf("%-15s %-14s %2zu at once:%s slowest %6.1f s, all %6.1f s; before %5llu MiB, peak %5llu MiB (%+5lld), after %5llu MiB\n",
              f.name, who, cookies.size(), counts.c_str(), slowest, took, static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(peak), static_cast<long long>(peak) - static_cast<long long>(before),
              static_cast<unsigned long long>(status_mib(pid, "VmRSS:")));
  // What one answer of each refusing status said, and when.
  for (const auto& [status, a] : first_refusal)
    std::printf("    %d after %.1f s: %.200s\n", status, a->seconds, a->body.c_str());
  // The end of the slowest answer: a streamed one says there how it ended.
  if (slowest_answer) {
    const std::string& b = slowest_answer->body;
    std::printf("    slowest (%d) ends: %s\n", slowest_answer->status, b.substr(b.size() > 240 ? b.size() - 240 : 0).c_str());
  }
  std::fflush(stdout);
}

// ACCOUNT_BURST_FAMILIES, a comma-separated list of family names, picks the families asked for
// (empty when every family runs).
std::string picked_families() {
  const char* only = std::getenv("ACCOUNT_BURST_FAMILIES");
  return only && *only ? std::string(",") + only + "," : std::string();
}

int run(int port, int pid, std::vector<std::string> cookies) {
  const std::uint64_t start = status_mib(pid, "VmRSS:");
  std::printf("server at the start: %llu MiB; %zu accounts\n", static_cast<unsigned long long>(start), cookies.size());
  // ACCOUNT_BURST_ONE_ACCOUNT=0 leaves out the one-account bursts.
  const char* one = std::getenv("ACCOUNT_BURST_ONE_ACCOUNT");
  const bool one_account = !one || std::string(one) != "0";
  const std::string picked = picked_families();
  for (const Family& f : families()) {
    if (!picked.empty() && picked.find(std::string(",") + f.name + ",") == std::string::npos) continue;
    for (std::string& cookie : cookies)
      for (const auto& [path, body] : f.setup) {
        httplib::Client client("127.0.0.1", port);
        auto r = client.Post(path, {{"Cookie", "session=" + cookie}}, body, "application/json");
        if (!r || r->status != 200) {
          std::fprintf(stderr, "account_burst: %s answered %d\n", path, r ? r->status : 0);
          return 1;
        }
        for (const auto& [name, value] : r->headers)
          if (name == "Set-Cookie" && value.rfind("session=", 0) == 0) cookie = value.substr(8, value.find(';') - 8);
      }
    if (one_account) burst(port, pid, f, std::vector<std::string>(16, cookies.front()), "one account");
    std::vector<std::string> two_each;
    for (const std::string& c : cookies) two_each.insert(two_each.end(), 2, c);
    burst(port, pid, f, two_each, "accounts x 2");
  }
  // A run of some families only is read for its bursts.
  if (!picked.empty()) return 0;
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::printf("server 30 s after the last burst: %llu MiB (start %llu MiB)\n",
              static_cast<unsigned long long>(status_mib(pid, "VmRSS:")), static_cast<unsigned long long>(start));
  return 0;
}

std::string load_averages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// `path` with current_filters that keep every row and make the read its account's own.
std::string own_read(const std::string& path, std::size_t account) {
  return path + (path.find('?') == std::string::npos ? "?" : "&") + "current_filters=%7B%22k%22%3A%7B%22operator%22%3A%22%21%3D%22%2C%22value%22%3A%22-" + std::to_string(account + 1) +
         "%22%7D%7D";
}

int beside(int port, const std::string& short_cookie, const std::vector<std::string>& cookies) {
  const Family short_read{"short read", "GET", "/api/get_chart_data/system_3", ""};
  std::vector<double> alone;
  for (int i = 0; i < 5; ++i) {
    const Answer a = ask(port, short_read, short_cookie);
    if (a.status != 200) {
      std::fprintf(stderr, "account_burst: the short read answered %d alone: %.200s\n", a.status, a.body.c_str());
      return 1;
    }
    alone.push_back(a.seconds);
  }
  const double alone_s = median(alone);
  std::printf("short read alone: median %.3f s of %zu (load %s)\n", alone_s, alone.size(), load_averages().c_str());
  const std::vector<std::string> long_paths = {"/api/get_stat_data?etl_id=big&operation=count_distinct&column=h",
                                               "/api/get_filter_values?etl_id=big&column=h",
                                               "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM",
                                               "/api/get_chart_data/system_2"};
  for (const bool own : {false, true}) {
    std::vector<std::string> paths;
    std::vector<const std::string*> who;
    for (std::size_t a = 0; a < cookies.size(); ++a)
      for (const std::string& p : long_paths) {
        paths.push_back(own ? own_read(p, a) : p);
        who.push_back(&cookies[a]);
      }
    std::vector<Family> families;
    families.reserve(paths.size());
    for (const std::string& p : paths) families.push_back({"long read", "GET", p.c_str(), ""});
    std::vector<Answer> answers(paths.size());
    std::atomic<std::size_t> left{paths.size()};
    const std::string before = load_averages();
    const auto t0 = Clock::now();
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < paths.size(); ++i)
      senders.emplace_back([&, i] {
        answers[i] = ask(port, families[i], *who[i]);
        --left;
      });
    // The long reads are under way and wait in the queue; the short read goes again and again
    // while they last.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> times;
    std::map<int, int> short_codes;
    while (left > 0) {
      const Answer a = ask(port, short_read, short_cookie);
      ++short_codes[a.status];
      if (left > 0) times.push_back(a.seconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto& t : senders) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    std::map<int, int> codes;
    double slowest = 0;
    for (const Answer& a : answers) {
      ++codes[a.status];
      slowest = std::max(slowest, a.seconds);
    }
    std::string long_counts, short_counts;
    for (const auto& [code, n] : codes) long_counts += " " + std::to_string(code) + ": " + std::to_string(n) + ",";
    for (const auto& [code, n] : short_codes) short_counts += " " + std::to_string(code) + ": " + std::to_string(n) + ",";
    const double med = median(times);
    const double worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    std::printf("%s: %zu accounts x 4 long reads:%s slowest %.1f s, all %.1f s; short read beside them %zu times:%s "
                "median %.3f s (%.2fx alone), slowest %.3f s (%.2fx alone); load before %s, after %s\n",
                own ? "each account's own reads" : "the same reads for every account", cookies.size(), long_counts.c_str(),
                slowest, took, times.size(), short_counts.c_str(), med, alone_s > 0 ? med / alone_s : 0.0, worst,
                alone_s > 0 ? worst / alone_s : 0.0, before.c_str(), load_averages().c_str());
    // The long reads' refusals by what they said (a wait for a slot that ran out, a statement
    // past its time, memory), with the earliest and latest answer of each.
    std::map<std::string, std::tuple<int, double, double>> refusals;
    for (const Answer& a : answers) {
      if (a.status == 200) continue;
      std::string said;
      try {
        const Json body = Json::parse(a.body);
        if (body.is_object() && body.contains("message") && body["message"].is_string()) said = body["message"].get<std::string>();
      } catch (const std::exception&) {
      }
      if (said.empty()) said = a.body.substr(0, 120);
      auto [it, fresh] = refusals.try_emplace(std::to_string(a.status) + " " + said, 0, a.seconds, a.seconds);
      auto& [n, first, last] = it->second;
      ++n;
      first = std::min(first, a.seconds);
      last = std::max(last, a.seconds);
    }
    for (const auto& [said, figures] : refusals)
      std::printf("    %d x %s (after %.1f to %.1f s)\n", std::get<0>(figures), said.c_str(), std::get<1>(figures), std::get<2>(figures));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "--store") return store_of(args[1]);
    if (args.size() >= 4 && args[0] == "--beside")
      return beside(std::stoi(args[1]), args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    if (args.size() >= 4 && args[0] == "--run")
      return run(std::stoi(args[1]), std::stoi(args[2]), std::vector<std::string>(args.begin() + 3, args.end()));
  } catch (const std::exception& e) {
    std::cerr << "account_burst: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench_account_burst --store BASE | --run PORT PID COOKIE... | --beside PORT SHORT_COOKIE COOKIE...\n";
  return 2;
}
