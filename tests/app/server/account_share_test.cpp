// The built server with its default settings against one ordinary account that sends sixteen
// requests of one family at once over a three-million-row dataset (pages, chart answers and
// previews, dataset previews, widgets, a playground question answered with SQL by a scripted
// model, an analysis report), through real sockets: the
// server's resident memory stays within a gigabyte of its idle size, it keeps running, every
// answer is a bounded 200, 413, 503 or 504, and the sign-in page keeps answering quickly.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "support/fake_model_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace vx::server::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// k 0..2,999,999, h the 32 hexadecimal characters of md5(k) (every row its own category), v real.
void big_dataset(const fs::path& base) {
  store::set_store_base_dir(base.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_big AS SELECT CAST(range AS INTEGER) AS k, md5(CAST(range AS VARCHAR)) AS h, "
                  "CAST(range % 9973 AS DOUBLE) / 7 AS v FROM range(3000000)");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  put_file(base / "config" / "subjects.json",
                         R"({"subjects": [{"id": 1, "name": "Satis", "enabled": true,
                              "etl": [{"id": "big", "name": "Hareketler", "duckdb_table": "etl_1_big", "row_count": 3000000}]}]})");
  put_file(base / "config" / "charts_config.json", R"({"charts": [
      {"id": 1, "title": "Toplam", "subject_id": 1, "etl_id": "big", "chart_type": "bar", "enabled": true, "order": 1,
       "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}},
      {"id": 2, "title": "Seyir", "subject_id": 1, "etl_id": "big", "chart_type": "line", "enabled": true, "order": 2,
       "metric_spec": {"chart_family": "line", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}}]})");
}

struct Family {
  const char* name;
  const char* method;
  std::string path;
  std::string body;  // JSON for a POST
  // JSON posts of the account before the family (on each fresh server): path and body.
  std::vector<std::pair<std::string, std::string>> setup = {};
};

TEST(AccountShare, SixteenRequestsOfEveryFamilyFromOneAccountStayWithinTheServersShare) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  TempDir base;
  put_file(base.path / "config" / "company_profile.json",
                         R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  big_dataset(base.path);
  // The playground's model answers every question with SQL that reads every row.
  test_support::FakeModelServer model;
  model.set_default(test_support::FakeModelReply::text({R"({"sql": "SELECT k, h, v FROM etl_1_big", "answer": "Tablo"})"}));
  put_file(base.path / "config" / "ai_settings.json",
           json::Json{{"default_provider", "ollama"},
                      {"local_providers", {{"ollama", {{"host", "127.0.0.1"}, {"port", std::to_string(model.port())},
                                                       {"model", "m1"}, {"enabled", true}}}}}}
               .dump());
  const std::string preview =
      R"({"subject_id": 1, "period": "big", "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}})";
  // An analysis report of one group with a figure of 2,000 bars.
  json::Json bars = json::Json::array();
  for (int i = 0; i < 2000; ++i) bars.push_back(i % 97);
  const json::Json figure = {{"data", json::Json::array({{{"type", "bar"}, {"y", bars}}})}, {"layout", json::Json::object()}};
  const std::string slideshow =
      json::Json{{"display_name", "Rapor"},
                 {"grouped_data", json::Json::array({{{"name", "Grup"}, {"charts", json::Json::array({{{"id", 1}, {"title", "Dağılım"}, {"json", figure.dump()}}})}}})}}
          .dump();
  const std::vector<Family> families = {
      {"raw-data page", "GET", "/raw_data?subject=Satis&etl_id=big", ""},
      {"raw-data JSON", "GET", "/api/get_raw_data_json?subject=Satis&etl_id=big", ""},
      {"chart page", "GET", "/chart/1", ""},
      {"chart list", "GET", "/charts?subject_id=1", ""},
      {"chart data", "GET", "/api/get_chart_data/system_2", ""},
      {"chart preview", "POST", "/api/preview_chart", preview},
      {"AI dataset preview", "POST", "/api/ai_dataset_preview", R"({"subject_id": 1, "etl_id": "big"})"},
      {"data preview", "GET", "/api/get_data_preview?subject_id=1&period=big", ""},
      {"pivot", "GET", "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM", ""},
      {"filter values", "GET", "/api/get_filter_values?etl_id=big&column=h", ""},
      {"statistic", "GET", "/api/get_stat_data?etl_id=big&operation=count_distinct&column=h", ""},
      {"grid", "GET", "/api/get_grid_data?etl_id=big&limit=0", ""},
      {"playground SQL", "POST", "/playground/api/chat_text", R"({"message": "Hepsi"})",
       {{"/playground/api/session", "{}"}, {"/playground/api/select_etl", R"({"etl_id": "big"})"}}},
      {"analysis report PDF", "POST", "/export_pdf_slideshow", slideshow},
  };
  // No answer is larger than one request's share of the default budget can hold.
  constexpr std::size_t kBoundedAnswer = 600u << 20;

  std::uint64_t peak_growth_mib = 0;
  bool user_added = false;
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    // A fresh server for each family, so that what one family left behind in the allocator's
    // keeping is not counted against the next.
    Child child(base.path, {},
                {"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                 "VEXORANT_INITIAL_ADMIN_PASSWORD=admin-pass-1", "PORT=0"});
    const int port = child.wait_for_port();
    ASSERT_NE(port, 0) << child.console();
    const std::string admin = sign_in(port, "admin", "admin-pass-1");
    ASSERT_FALSE(admin.empty()) << child.console();
    if (!user_added) {
      const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                   form_text({{"customer_code", "ayse"}, {"customer_display_name", "Ayse"},
                                              {"password", "ayse-pass-1"}, {"role", "user"}, {"allowed_subjects", "1"}}));
      ASSERT_LT(added.status, 400) << added.body;
      user_added = true;
    }
    std::string user = sign_in(port, "ayse", "ayse-pass-1");
    ASSERT_FALSE(user.empty());
    for (const auto& [path, body] : family.setup) {
      const Reply r = exchange(port, "POST", path, user, "application/json", body);
      ASSERT_EQ(r.status, 200) << path << " " << r.body.substr(0, 300);
      // The session cookie carries what the setup chose.
      if (const std::size_t at = r.head.find("session="); at != std::string::npos)
        user = r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
    }
    // Warm: the pages and the store opened once, so that the idle size is the working server's.
    exchange(port, "GET", "/login", "");
    exchange(port, "GET", "/api/get_stat_data?etl_id=big", user);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t idle_kib = rss_kib(child.pid());
    std::atomic<bool> done = false;
    std::atomic<std::uint64_t> family_peak{0};
    double slowest_login_ms = 0;
    std::thread sampler([&] {
      while (!done) {
        const std::uint64_t now = rss_kib(child.pid());
        if (now > family_peak) family_peak = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::thread probe([&] {
      while (!done) {
        const auto t0 = Clock::now();
        const Reply r = exchange(port, "GET", "/login", "");
        slowest_login_ms = std::max(slowest_login_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        EXPECT_EQ(r.status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const auto t0 = Clock::now();
    std::vector<Reply> answers(16);
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < answers.size(); ++i)
      senders.emplace_back([&, i] {
        answers[i] = family.body.empty() ? exchange(port, family.method, family.path, user)
                                         : exchange(port, family.method, family.path, user, "application/json", family.body);
      });
    for (auto& t : senders) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    sampler.join();
    probe.join();
    ASSERT_TRUE(child.running()) << "the server ended: " << child.console().substr(0, 2000);

    std::map<int, int> statuses;
    std::size_t largest = 0;
    for (const Reply& r : answers) {
      ++statuses[r.status];
      largest = std::max(largest, r.body.size());
      EXPECT_TRUE(r.status == 200 || r.status == 413 || r.status == 503 || r.status == 504)
          << r.status << " " << r.body.substr(0, 300);
      EXPECT_LT(r.body.size(), kBoundedAnswer);
      if (r.status == 413) EXPECT_NE(r.body.find("MB"), std::string::npos) << r.body.substr(0, 300);
    }
    const std::uint64_t grown_mib = family_peak > idle_kib ? (family_peak - idle_kib) / 1024 : 0;
    peak_growth_mib = std::max(peak_growth_mib, grown_mib);
    EXPECT_LT(grown_mib, 1024u) << "the server grew past a gigabyte over its idle size";
    EXPECT_LT(slowest_login_ms, 200.0) << "the sign-in page waited";
    std::printf("%-20s idle %4llu MiB, peak RSS %5llu MiB (+%4llu); 200: %2d, 413: %2d, 503: %2d, 504: %2d; largest answer "
                "%zu bytes; slowest /login %.1f ms; %.1f s\n",
                family.name, static_cast<unsigned long long>(idle_kib / 1024), static_cast<unsigned long long>(family_peak / 1024), static_cast<unsigned long long>(grown_mib),
                statuses[200], statuses[413], statuses[503], statuses[504], largest, slowest_login_ms, seconds);
    std::fflush(stdout);
  }
  RecordProperty("largest_growth_mib", static_cast<int>(peak_growth_mib));
}

}  // namespace
}  // namespace vx::server::testing
