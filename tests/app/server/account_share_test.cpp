// The built server with its default settings, through real sockets, over a three-million-row
// dataset whose text column gives every row its own category: sixteen requests of one family at
// once from one ordinary account, then two from each of sixteen accounts at once, and sixteen
// requests that are refused. The server's growth is measured from its own start, without warm-up:
// its peak resident size (VmHWM, and the peak sampled every 20 ms) over its size when it began
// to listen. One account stays within a gigabyte, sixteen accounts within the request memory
// budget, refusals within a hundred megabytes; the server keeps running, every answer is a bounded
// 200, 413, 503 or 504 (a refusal its own status), and the sign-in page keeps answering (its slowest
// answer is printed; how fast it is belongs to the benchmarks, not to a pass or fail here).
#include "server_child.h"
#include "server_test_support.h"

#include "app/foundation/memory_budget.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "support/fake_model_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace vx::server::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A /proc/<pid>/status figure in KiB ("VmRSS:", "VmHWM:").
std::uint64_t status_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  return 0;
}

constexpr int kAccounts = 16;
constexpr std::uint64_t kAccountBoundMib = 1024;
constexpr std::uint64_t kBudgetMib = 4096;
constexpr std::uint64_t kRefusalBoundMib = 100;
// No answer is larger than one request's share of the default budget can hold.
constexpr std::size_t kBoundedAnswer = 600u << 20;

std::string account(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "ayse%02d", i);
  return name;
}

// k 0..2,999,999, h the 32 hexadecimal characters of md5(k) (every row its own category), v real;
// subject 2, which the accounts may not see, holds the same table. Beside it a dataset of the
// first 1,000 of those rows, and chart 4 drawing it.
void big_dataset(const fs::path& base) {
  store::set_store_base_dir(base.string());
  {
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_1_big AS SELECT CAST(range AS INTEGER) AS k, md5(CAST(range AS VARCHAR)) AS h, "
                  "CAST(range % 9973 AS DOUBLE) / 7 AS v FROM range(3000000)");
    conn->execute("CREATE TABLE etl_1_small AS SELECT * FROM etl_1_big WHERE k < 1000");
    store::_safe_close_connection(conn);
  }
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  put_file(base / "config" / "subjects.json",
           R"({"subjects": [{"id": 1, "name": "Satis", "enabled": true,
                 "etl": [{"id": "big", "name": "Hareketler", "duckdb_table": "etl_1_big", "row_count": 3000000},
                         {"id": "small", "name": "Ozet", "duckdb_table": "etl_1_small", "row_count": 1000}]},
               {"id": 2, "name": "Gizli", "enabled": true,
                 "etl": [{"id": "hidden", "name": "Gizli", "duckdb_table": "etl_1_big", "row_count": 3000000}]}]})");
  put_file(base / "config" / "charts_config.json", R"({"charts": [
      {"id": 1, "title": "Toplam", "subject_id": 1, "etl_id": "big", "chart_type": "bar", "enabled": true, "order": 1,
       "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}},
      {"id": 2, "title": "Seyir", "subject_id": 1, "etl_id": "big", "chart_type": "line", "enabled": true, "order": 2,
       "metric_spec": {"chart_family": "line", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}},
      {"id": 3, "title": "Gizli", "subject_id": 2, "etl_id": "hidden", "chart_type": "bar", "enabled": true, "order": 3,
       "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}},
      {"id": 4, "title": "Ozet", "subject_id": 1, "etl_id": "small", "chart_type": "bar", "enabled": true, "order": 4,
       "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}}]})");
}

struct Family {
  const char* name;
  const char* method;
  std::string path;
  std::string body;  // JSON for a POST
  // JSON posts of each account before the family (on each fresh server): path and body.
  std::vector<std::pair<std::string, std::string>> setup = {};
  int refused_status = 0;  // a refusal: the status every answer has
};

struct Sent {
  std::string cookie;
  const Family* family;
};

// One burst: every request sent at once, the server's size sampled and the sign-in page timed
// while they run.
struct BurstFigures {
  std::vector<Reply> answers;
  std::uint64_t sampled_peak_kib = 0, hwm_kib = 0;
  double slowest_login_ms = 0, seconds = 0;
};

BurstFigures burst(int port, pid_t pid, const std::vector<Sent>& requests) {
  BurstFigures out;
  std::atomic<bool> done = false;
  std::atomic<std::uint64_t> peak{0};
  std::thread sampler([&] {
    while (!done) {
      const std::uint64_t now = status_kib(pid, "VmRSS:");
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::thread probe([&] {
    while (!done) {
      const auto t0 = Clock::now();
      const Reply r = exchange(port, "GET", "/login", "");
      out.slowest_login_ms = std::max(out.slowest_login_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      EXPECT_EQ(r.status, 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const auto t0 = Clock::now();
  out.answers.resize(requests.size());
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < requests.size(); ++i)
    senders.emplace_back([&, i] {
      const Family& f = *requests[i].family;
      out.answers[i] = f.body.empty() ? exchange(port, f.method, f.path, requests[i].cookie)
                                      : exchange(port, f.method, f.path, requests[i].cookie, "application/json", f.body);
    });
  for (auto& t : senders) t.join();
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  done = true;
  sampler.join();
  probe.join();
  out.sampled_peak_kib = peak;
  out.hwm_kib = status_kib(pid, "VmHWM:");
  return out;
}

// Checks the answers of a burst and prints its figures; the growth in MiB over `start_kib`.
std::uint64_t judge(const char* family, const char* who, std::uint64_t start_kib, const BurstFigures& b, int refused_status) {
  std::map<int, int> statuses;
  std::size_t largest = 0;
  for (const Reply& r : b.answers) {
    ++statuses[r.status];
    largest = std::max(largest, r.body.size());
    if (refused_status) {
      EXPECT_EQ(r.status, refused_status) << r.body.substr(0, 300);
    } else {
      EXPECT_TRUE(r.status == 200 || r.status == 413 || r.status == 503 || r.status == 504)
          << r.status << " " << r.body.substr(0, 300);
    }
    EXPECT_LT(r.body.size(), kBoundedAnswer);
    if (r.status == 413) {
      EXPECT_NE(r.body.find("MB"), std::string::npos) << r.body.substr(0, 300);
    }
    // The engine's own words never reach the reader.
    EXPECT_EQ(r.body.find("Out of Memory"), std::string::npos) << r.body.substr(0, 300);
  }
  const std::uint64_t peak = std::max(b.hwm_kib, b.sampled_peak_kib);
  const std::uint64_t grown_mib = peak > start_kib ? (peak - start_kib) / 1024 : 0;
  std::printf("%-22s %-12s start %4llu MiB, VmHWM %5llu MiB, sampled peak %5llu MiB (+%4llu); 200: %2d, 4xx: %2d, "
              "413: %2d, 503: %2d, 504: %2d; largest answer %zu bytes; slowest /login %.1f ms; %.1f s\n",
              family, who, static_cast<unsigned long long>(start_kib / 1024), static_cast<unsigned long long>(b.hwm_kib / 1024),
              static_cast<unsigned long long>(b.sampled_peak_kib / 1024), static_cast<unsigned long long>(grown_mib),
              statuses[200], statuses[400] + statuses[403] + statuses[404], statuses[413], statuses[503], statuses[504],
              largest, b.slowest_login_ms, b.seconds);
  std::fflush(stdout);
  return grown_mib;
}

class AccountShare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    put_file(base_->path / "config" / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    big_dataset(base_->path);
    // The model answers every question with SQL that reads every row.
    model_ = new test_support::FakeModelServer;
    model_->set_default(test_support::FakeModelReply::text({R"({"sql": "SELECT k, h, v FROM etl_1_big", "answer": "Tablo"})"}));
    put_file(base_->path / "config" / "ai_settings.json",
             json::Json{{"default_provider", "ollama"},
                        {"local_providers", {{"ollama", {{"host", "127.0.0.1"}, {"port", std::to_string(model_->port())},
                                                         {"model", "m1"}, {"enabled", true}}}}}}
                 .dump());
  }
  static void TearDownTestSuite() {
    delete model_;
    delete base_;
  }

  // A fresh server with the production settings; the accounts exist from the first one on, each
  // with the system chart 1 among its favourites.
  struct Server {
    std::unique_ptr<Child> child;
    int port = 0;
    std::uint64_t start_kib = 0;
    std::vector<std::string> cookies;  // one per account
  };
  Server start(std::vector<std::string> env = {}) {
    Server s;
    for (const char* setting : {"VEXORANT_ENV=production", "VEXORANT_INITIAL_ADMIN_PASSWORD=admin-pass-1", "PORT=0"})
      env.push_back(setting);
    env.push_back("VEXORANT_BASE_DIR=" + base_->path.string());
    s.child = std::make_unique<Child>(base_->path, std::vector<std::string>{}, env);
    s.port = s.child->wait_for_port();
    s.start_kib = status_kib(s.child->pid(), "VmRSS:");
    if (s.port == 0) return s;
    if (!accounts_added_) {
      const std::string admin = sign_in(s.port, "admin", "admin-pass-1");
      for (int i = 1; i <= kAccounts; ++i) {
        const Reply added = exchange(s.port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                     form_text({{"customer_code", account(i)}, {"customer_display_name", account(i)},
                                                {"password", "ayse-pass-1"}, {"role", "user"}, {"allowed_subjects", "1"}}));
        EXPECT_LT(added.status, 400) << added.body.substr(0, 300);
      }
    }
    for (int i = 1; i <= kAccounts; ++i) {
      s.cookies.push_back(sign_in(s.port, account(i), "ayse-pass-1"));
      EXPECT_FALSE(s.cookies.back().empty());
      if (!accounts_added_) {
        EXPECT_EQ(exchange(s.port, "POST", "/api/toggle_favorite", s.cookies.back(), "application/json", R"({"chart_id": "system_1"})").status, 200);
      }
    }
    accounts_added_ = true;
    return s;
  }

  // The family's set-up posts for account `i` of `s`; the session cookie carries what they chose.
  static void set_up(Server& s, const Family& family, std::size_t i) {
    for (const auto& [path, body] : family.setup) {
      const Reply r = exchange(s.port, "POST", path, s.cookies[i], "application/json", body);
      ASSERT_EQ(r.status, 200) << path << " " << r.body.substr(0, 300);
      if (const std::size_t at = r.head.find("session="); at != std::string::npos)
        s.cookies[i] = r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
    }
  }

  static TempDir* base_;
  static test_support::FakeModelServer* model_;
  static bool accounts_added_;
};

TempDir* AccountShare::base_ = nullptr;
test_support::FakeModelServer* AccountShare::model_ = nullptr;
bool AccountShare::accounts_added_ = false;

TEST_F(AccountShare, OneAccountAndSixteenAccountsStayWithinTheirShares) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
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
      {"favourites", "GET", "/favorites", ""},
      {"chart data", "GET", "/api/get_chart_data/system_2", ""},
      {"chart preview", "POST", "/api/preview_chart", preview},
      {"AI dataset preview", "POST", "/api/ai_dataset_preview", R"({"subject_id": 1, "etl_id": "big"})"},
      {"batch suggestions", "POST", "/api/batch_generate", R"({"subject_id": 1, "etl_id": "big"})"},
      {"data preview", "GET", "/api/get_data_preview?subject_id=1&period=big", ""},
      {"pivot", "GET", "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM", ""},
      {"filter values", "GET", "/api/get_filter_values?etl_id=big&column=h", ""},
      {"statistic", "GET", "/api/get_stat_data?etl_id=big&operation=count_distinct&column=h", ""},
      {"grid", "GET", "/api/get_grid_data?etl_id=big&limit=0", ""},
      {"playground SQL", "POST", "/playground/api/chat_text", R"({"message": "Hepsi"})",
       {{"/playground/api/session", "{}"}, {"/playground/api/select_etl", R"({"etl_id": "big"})"}}},
      {"analysis report PDF", "POST", "/export_pdf_slideshow", slideshow},
  };

  std::uint64_t one_account_mib = 0, accounts_mib = 0;
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    // A fresh server for each family, measured from its own start; the sixteen accounts follow
    // the one account on the same server, so that their figure holds both.
    Server s = start();
    ASSERT_NE(s.port, 0) << s.child->console();
    for (std::size_t i = 0; i < s.cookies.size(); ++i) set_up(s, family, i);

    std::vector<Sent> one(16, Sent{s.cookies[0], &family});
    const BurstFigures alone = burst(s.port, s.child->pid(), one);
    ASSERT_TRUE(s.child->running()) << "the server ended: " << s.child->console().substr(0, 2000);
    const std::uint64_t grown = judge(family.name, "one account", s.start_kib, alone, 0);
    EXPECT_LT(grown, kAccountBoundMib) << "one account grew the server past a gigabyte";
    one_account_mib = std::max(one_account_mib, grown);

    std::vector<Sent> many;
    for (const std::string& cookie : s.cookies)
      for (int k = 0; k < 2; ++k) many.push_back({cookie, &family});
    const BurstFigures together = burst(s.port, s.child->pid(), many);
    ASSERT_TRUE(s.child->running()) << "the server ended: " << s.child->console().substr(0, 2000);
    const std::uint64_t grown_all = judge(family.name, "16 accounts", s.start_kib, together, 0);
    EXPECT_LT(grown_all, kBudgetMib) << "sixteen accounts grew the server past the request memory budget";
    accounts_mib = std::max(accounts_mib, grown_all);
  }
  RecordProperty("largest_one_account_growth_mib", static_cast<int>(one_account_mib));
  RecordProperty("largest_sixteen_accounts_growth_mib", static_cast<int>(accounts_mib));
}

TEST_F(AccountShare, RefusedRequestsHoldNoMoreThanTheirParsing) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  const std::vector<Family> refusals = {
      {"batch, no approval", "POST", "/api/batch_generate", R"({"subject_id": 1, "etl_id": "big", "require_dataset_approval": true})", {}, 400},
      {"chat, no approval", "POST", "/api/chat_stream", R"({"subject_id": 1, "etl_id": "big", "message": "Toplam", "require_dataset_approval": true})", {}, 400},
      {"batch, unseen dataset", "POST", "/api/batch_generate", R"({"etl_id": "hidden", "dataset_approved": true})", {}, 404},
      {"chat, unseen dataset", "POST", "/api/chat_stream", R"({"etl_id": "hidden", "message": "Toplam"})", {}, 404},
      {"statistic, unseen", "GET", "/api/get_stat_data?etl_id=hidden&operation=count_distinct&column=h", "", {}, 404},
      {"filter values, unseen", "GET", "/api/get_filter_values?etl_id=hidden&column=h", "", {}, 404},
      {"pivot, unseen", "GET", "/api/get_pivot_data?etl_id=hidden&rows=[%22h%22]&value=v&agg=SUM", "", {}, 404},
      {"grid, unseen", "GET", "/api/get_grid_data?etl_id=hidden&limit=0", "", {}, 404},
      {"AI preview, unseen", "POST", "/api/ai_dataset_preview", R"({"subject_id": 2, "etl_id": "hidden"})", {}, 404},
      {"filter values, no column", "GET", "/api/get_filter_values?etl_id=big", "", {}, 400},
  };
  // One server for every refusal: each family's figure holds the ones before it.
  Server s = start();
  ASSERT_NE(s.port, 0) << s.child->console();
  std::printf("%-22s %-12s start %4llu MiB, VmHWM %5llu MiB after the sign-ins\n", "(set-up)", "",
              static_cast<unsigned long long>(s.start_kib / 1024),
              static_cast<unsigned long long>(status_kib(s.child->pid(), "VmHWM:") / 1024));
  std::uint64_t largest = 0;
  for (const Family& family : refusals) {
    SCOPED_TRACE(family.name);
    std::vector<Sent> sixteen(16, Sent{s.cookies[0], &family});
    const BurstFigures b = burst(s.port, s.child->pid(), sixteen);
    ASSERT_TRUE(s.child->running()) << s.child->console().substr(0, 2000);
    const std::uint64_t grown = judge(family.name, "refused", s.start_kib, b, family.refused_status);
    EXPECT_LT(grown, kRefusalBoundMib) << "refused requests held more than their parsing";
    largest = std::max(largest, grown);
  }
  RecordProperty("largest_refusal_growth_mib", static_cast<int>(largest));
}

// A statement that needs more than the store's memory limit, alone, ends with the 413 that names
// the limit, in the reader's language; the engine's own words and advice stay in the log. Two
// such statements at once run again beside each other only a few times: each still ends with
// the same 413.
TEST_F(AccountShare, AStatementPastTheStoresMemoryAnswersTheBoundItReached) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  Server s = start({"VEXORANT_STORE_MEMORY_MB=32"});
  ASSERT_NE(s.port, 0) << s.child->console();
  const std::vector<std::string> paths = {"/api/get_stat_data?etl_id=big&operation=count_distinct&column=h",
                                          "/api/get_filter_values?etl_id=big&column=h"};
  const auto check = [](const Reply& r) {
    EXPECT_EQ(r.status, 413) << r.body.substr(0, 300);
    EXPECT_EQ(r.json()["error"], "Sorgu bellek sınırına ulaştı (sınır 32 MB); bir filtreyle daraltın.") << r.body.substr(0, 300);
    EXPECT_EQ(r.body.find("Out of Memory"), std::string::npos);
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    check(exchange(s.port, "GET", path, s.cookies[0]));
  }
  std::vector<Reply> together(paths.size());
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < paths.size(); ++i)
    senders.emplace_back([&, i] { together[i] = exchange(s.port, "GET", paths[i], s.cookies[i]); });
  for (auto& t : senders) t.join();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE("together: " + paths[i]);
    check(together[i]);
  }
}

// Writes 5 to /proc/<pid>/clear_refs: the process's peak resident size (VmHWM) starts again from
// its size now, so that the next VmHWM is the peak of what follows.
void reset_peak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
}

// Four distinct bar previews by the text column from one account at once, at the default store
// limit: two run in the account's slots while two wait, and a statement short of memory beside the
// other waits for it to end and runs again. Each answers 200 alone, so each answers 200 together,
// three times in a row.
TEST_F(AccountShare, FourDistinctPreviewsOfOneAccountAtOnceAreEachAnswered) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  Server s = start();
  ASSERT_NE(s.port, 0) << s.child->console();
  std::vector<Family> families;
  for (const char* aggregation : {"sum", "avg", "min", "max"})
    families.push_back({aggregation, "POST", "/api/preview_chart",
                        std::string(R"({"subject_id": 1, "period": "big", "metric_spec": {"chart_family": "bar", "x_dimension": "h", )") +
                            R"("measures": [{"column": "v", "aggregation": ")" + aggregation + R"("}]}})"});
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    reset_peak(s.child->pid());
    std::vector<Sent> four;
    for (const Family& f : families) four.push_back({s.cookies[0], &f});
    const BurstFigures b = burst(s.port, s.child->pid(), four);
    ASSERT_TRUE(s.child->running()) << s.child->console().substr(0, 2000);
    judge("4 distinct previews", ("run " + std::to_string(run)).c_str(), s.start_kib, b, 0);
    for (std::size_t i = 0; i < b.answers.size(); ++i)
      EXPECT_EQ(b.answers[i].status, 200) << families[i].name << ": " << b.answers[i].body.substr(0, 300);
  }
}

// Sixteen accounts send two heavy requests each at once, more than the slots: those that find no
// free slot wait their turn and are answered, none refused. Every account gets both its answers.
TEST_F(AccountShare, SixteenAccountsTwiceWaitTheirTurnAndAreAnsweredNotRefused) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  const std::vector<Family> families = {
      {"filter values", "GET", "/api/get_filter_values?etl_id=big&column=h", ""},
      {"statistic", "GET", "/api/get_stat_data?etl_id=big&operation=count_distinct&column=h", ""},
      {"pivot", "GET", "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM", ""},
      {"chart data", "GET", "/api/get_chart_data/system_2", ""},
      {"favourites", "GET", "/favorites", ""},
      {"chart page", "GET", "/chart/1", ""},
  };
  // With the default time limit a request waits up to 60 s and its statements run up to 60 s
  // more; on a machine busy with other work the thirty-two may take longer than that in all, so
  // the limit here is ample: what is tested is that they wait rather than being refused.
  Server s = start({"VEXORANT_QUERY_TIMEOUT_S=600"});
  ASSERT_NE(s.port, 0) << s.child->console();
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    std::vector<Reply> answers(2 * s.cookies.size());
    std::vector<double> seconds(answers.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < answers.size(); ++i)
      senders.emplace_back([&, i] {
        const auto t0 = Clock::now();
        answers[i] = exchange(s.port, family.method, family.path, s.cookies[i / 2], {}, {}, 1200);
        seconds[i] = std::chrono::duration<double>(Clock::now() - t0).count();
      });
    for (auto& t : senders) t.join();
    ASSERT_TRUE(s.child->running()) << s.child->console().substr(0, 2000);
    std::map<int, int> statuses;
    std::map<std::size_t, int> answered_by_account;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const Reply& r = answers[i];
      ++statuses[r.status];
      EXPECT_TRUE(r.status == 200 || r.status == 413) << r.status << " " << r.body.substr(0, 300);
      EXPECT_LT(r.body.size(), kBoundedAnswer);
      if (r.status == 200 || r.status == 413) ++answered_by_account[i / 2];
    }
    for (std::size_t a = 0; a < s.cookies.size(); ++a) EXPECT_EQ(answered_by_account[a], 2) << account(static_cast<int>(a) + 1);
    std::printf("%-22s 16 accounts x 2: 200: %d, 413: %d, 503: %d, 504: %d, none: %d; slowest answer %.1f s\n", family.name,
                statuses[200], statuses[413], statuses[503], statuses[504], statuses[0],
                *std::max_element(seconds.begin(), seconds.end()));
    std::fflush(stdout);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `path` with dashboard filters that keep every row (k is never -n) and make the read one of its
// own: no two such reads share a run.
std::string own_read(const std::string& path, int n) {
  return path + (path.find('?') == std::string::npos ? "?" : "&") +
         "current_filters=%7B%22k%22%3A%7B%22operator%22%3A%22%21%3D%22%2C%22value%22%3A%22-" + std::to_string(n) + "%22%7D%7D";
}

// How many of the server's log lines hold `text`.
int lines_holding(const std::string& console, const std::string& text) {
  int n = 0;
  for (std::size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + text.size())) ++n;
  return n;
}

// The account's requests waiting for a slot now, as its pages read it (-1 when no answer came).
int waiting_of(int port, const std::string& cookie) {
  const json::Json w = exchange(port, "GET", "/api/heavy_wait", cookie).json();
  return w.is_object() && w.contains("waiting") ? w["waiting"].get<int>() : -1;
}

// One account sends 24 long reads of its own at once over raw sockets (two run, the account's
// bound, and 22 wait), then hangs up on all of them: the queue lets them go within moments,
// the account's next request is served, and none of the 24 runs to its end (each is logged as
// having left the queue or been stopped, and recorded as a request whose client closed it).
TEST_F(AccountShare, RequestsWhoseClientsHungUpLeaveTheQueueAndNoneOfThemRunsToItsEnd) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  Server s = start();
  ASSERT_NE(s.port, 0) << s.child->console();
  const std::string& ayse = s.cookies[0];
  // Year-months of three million texts read as dates: many seconds each, whatever the machine.
  const std::string read = "/api/get_filter_values?etl_id=big&column=h&operation=year-month";
  constexpr int kSent = 24;
  std::vector<int> sockets;
  for (int i = 1; i <= kSent; ++i) {
    sockets.push_back(send_request(s.port, "GET", own_read(read, i), ayse));
    ASSERT_GE(sockets.back(), 0);
  }
  int waiting = 0;
  for (const auto give_up = Clock::now() + std::chrono::seconds(120); Clock::now() < give_up;) {
    if ((waiting = waiting_of(s.port, ayse)) == kSent - 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(waiting, kSent - 2) << "the account's requests did not all arrive";
  for (const int fd : sockets) ::close(fd);
  const auto hung_up = Clock::now();
  for (const auto give_up = hung_up + std::chrono::seconds(30); Clock::now() < give_up;) {
    if ((waiting = waiting_of(s.port, ayse)) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double freed_s = std::chrono::duration<double>(Clock::now() - hung_up).count();
  EXPECT_EQ(waiting, 0) << "requests whose clients hung up still wait, " << freed_s << " s after";
  const auto asked = Clock::now();
  const Reply next = exchange(s.port, "GET", "/api/get_stat_data?etl_id=small", ayse);
  const double next_s = std::chrono::duration<double>(Clock::now() - asked).count();
  EXPECT_EQ(next.status, 200) << next.body.substr(0, 300);
  std::printf("24 hung-up requests: the queue read %d after %.3f s; the account's next request answered %d in %.3f s\n",
              waiting, freed_s, next.status, next_s);
  std::fflush(stdout);

  // Each of the 24 is accounted for in the log once its thread has let it go, and its timing line
  // (written after the answer) records how it ended.
  const std::string line = "[Heavy] GET /api/get_filter_values: the client went away; ";
  const std::string timing = "GET /api/get_filter_values -> ";
  std::string console;
  for (const auto give_up = Clock::now() + std::chrono::seconds(60); Clock::now() < give_up;) {
    console = s.child->console();
    if (lines_holding(console, line) >= kSent && lines_holding(console, timing) >= kSent) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int left = lines_holding(console, line + "it left the queue and did not run");
  const int stopped = lines_holding(console, line + "what it ran was stopped");
  EXPECT_EQ(left + stopped, kSent) << console.substr(console.size() > 6000 ? console.size() - 6000 : 0);
  EXPECT_GE(left, kSent - 2) << "a request that waited ran";
  EXPECT_EQ(lines_holding(console, timing + "499 in "), kSent);
  EXPECT_EQ(lines_holding(console, timing + "200 in "), 0) << "a read ran to its end for nobody";
  std::printf("of the 24: %d left the queue without running, %d were stopped while they ran\n", left, stopped);
}

// Sixteen accounts send four long reads each over the three million rows (count distinct, filter
// values, pivot and chart data of the text column, each account's own), far more than the slots;
// meanwhile another account's chart of the 1,000-row dataset is answered without waiting in the
// queue behind them (its account never has a request waiting, polled while it is out), while the
// long reads still wait. Its times alone and beside them are printed, not held to a bound here.
TEST_F(AccountShare, AShortReadIsNotHeldBehindOtherAccountsLongReads) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  Server s = start();
  ASSERT_NE(s.port, 0) << s.child->console();
  const std::string admin = sign_in(s.port, "admin", "admin-pass-1");
  ASSERT_FALSE(admin.empty());
  const std::string short_read = "/api/get_chart_data/system_4";
  const auto timed = [&](const std::string& path, const std::string& cookie) {
    const auto t0 = Clock::now();
    Reply r = exchange(s.port, "GET", path, cookie, {}, {}, 600);
    return std::pair{r, std::chrono::duration<double>(Clock::now() - t0).count()};
  };
  std::vector<double> alone, beside;
  for (int i = 0; i < 3; ++i) {
    const auto [r, seconds] = timed(short_read, admin);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    alone.push_back(seconds);
  }

  const std::vector<std::string> long_reads = {"/api/get_stat_data?etl_id=big&operation=count_distinct&column=h",
                                               "/api/get_filter_values?etl_id=big&column=h",
                                               "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM",
                                               "/api/get_chart_data/system_2"};
  std::vector<std::pair<int, std::string>> sent;  // account, path
  for (int a = 0; a < kAccounts; ++a)
    for (const std::string& path : long_reads) sent.emplace_back(a, own_read(path, a + 1));
  std::vector<int> statuses(sent.size());
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < sent.size(); ++i)
    senders.emplace_back([&, i] {
      statuses[i] = exchange(s.port, "GET", sent[i].second, s.cookies[sent[i].first], {}, {}, 900).status;
      ++answered;
    });
  struct Join {
    std::vector<std::thread>& threads;
    ~Join() {
      for (auto& t : threads) t.join();
    }
  } join{senders};
  // The long reads fill the slots and queue behind them.
  int queued = 0;
  for (const auto give_up = Clock::now() + std::chrono::seconds(120); Clock::now() < give_up;) {
    if ((queued = waiting_of(s.port, s.cookies[0])) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(queued, 0) << "the long reads never queued";

  int most_waiting = 0;
  for (int i = 0; i < 3; ++i) {
    std::atomic<bool> out{true};
    std::thread watch([&] {
      while (out) {
        most_waiting = std::max(most_waiting, waiting_of(s.port, admin));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto [r, seconds] = timed(short_read, admin);
    out = false;
    watch.join();
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
    beside.push_back(seconds);
  }
  const int long_answered = answered;
  const int long_waiting = waiting_of(s.port, s.cookies[kAccounts - 1]) + waiting_of(s.port, s.cookies[0]);
  EXPECT_EQ(most_waiting, 0) << "the short read waited in the queue behind the long reads";
  // Measured beside them: the long reads were still queued when the short ones were answered.
  EXPECT_LT(long_answered, static_cast<int>(sent.size()));
  std::printf("short read of 1,000 rows: %.3f s alone, %.3f s beside %zu long reads (%.1fx; medians of 3); "
              "%d long reads answered by then, %d of two accounts' still waiting\n",
              median(alone), median(beside), sent.size(), median(beside) / median(alone), long_answered, long_waiting);
  std::fflush(stdout);
}

// The reads each shared run answered, as the server's log tells them ("one run answered N reads").
std::vector<int> shared_runs(const std::string& console) {
  const std::string line = "[DuckDB] one run answered ";
  std::vector<int> reads;
  for (std::size_t at = console.find(line); at != std::string::npos; at = console.find(line, at + 1))
    reads.push_back(std::atoi(console.c_str() + at + line.size()));
  return reads;
}

// Sixteen accounts asking for the same heavy read at once share its runs (on a quiet machine one
// run answers all sixteen; how many arrive while it runs is up to the machine, so what is checked
// is that each read was shared, never across reads), each with the same body, and none of them
// waits for a slot while it runs: eight accounts' filter values of one column beside eight of
// another; a read that fails at the store's memory bound gives every account the same 413 and text.
TEST_F(AccountShare, TheSameReadOfSixteenAccountsAtOnceIsSharedAndAnswersEachAlike) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> paths;  // account i asks for paths[i % paths.size()]
    int status;
  };
  const std::vector<Case> cases = {
      {"one read", {}, {"/api/get_filter_values?etl_id=big&column=h"}, 200},
      {"two reads", {}, {"/api/get_filter_values?etl_id=big&column=h", "/api/get_filter_values?etl_id=big&column=k"}, 200},
      {"a failing read", {"VEXORANT_STORE_MEMORY_MB=32"}, {"/api/get_stat_data?etl_id=big&operation=count_distinct&column=h"}, 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server s = start(c.env);
    ASSERT_NE(s.port, 0) << s.child->console();
    std::vector<Reply> answers(s.cookies.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < answers.size(); ++i)
      senders.emplace_back([&, i] { answers[i] = exchange(s.port, "GET", c.paths[i % c.paths.size()], s.cookies[i], {}, {}, 600); });
    for (auto& t : senders) t.join();
    ASSERT_TRUE(s.child->running()) << s.child->console().substr(0, 2000);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status, c.status) << answers[i].body.substr(0, 300);
      EXPECT_EQ(answers[i].body, answers[i % c.paths.size()].body) << account(static_cast<int>(i) + 1);
    }
    if (c.status == 413) {
      EXPECT_EQ(answers[0].json()["error"], "Sorgu bellek sınırına ulaştı (sınır 32 MB); bir filtreyle daraltın.");
    }
    const std::vector<int> runs = shared_runs(s.child->console());
    EXPECT_GE(runs.size(), c.paths.size()) << s.child->console().substr(0, 4000);
    int shared = 0;
    for (const int reads : runs) {
      EXPECT_GE(reads, 2);
      EXPECT_LE(reads, static_cast<int>(answers.size() / c.paths.size()));
      shared += reads;
    }
    EXPECT_LE(shared, static_cast<int>(answers.size()));
    std::printf("%-16s %zu shared runs answered %d of %zu reads\n", c.name, runs.size(), shared, answers.size());
    std::fflush(stdout);
  }
}

// What an administrator's dashboard wizard run reads: the dataset's first rows and the figures
// the store measures, inside the administrator's heavy slots. Sixteen runs at once over the
// three million rows, with a provider and without one, grow the server by less than a gigabyte;
// without a provider "generate" is refused before anything is read.
TEST_F(AccountShare, SixteenWizardRunsAtOnceReadWhatTheyShow) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  const fs::path settings_file = base_->path / "config" / "ai_settings.json";
  const std::string with_provider = [&] {
    std::ifstream in(settings_file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct RestoreSettings {
    fs::path file;
    std::string text;
    ~RestoreSettings() { put_file(file, text); }
  } restore{settings_file, with_provider};
  // The model's charts for the analyst, and a layout for the architect.
  model_->set_default(test_support::FakeModelReply::text(
      {R"([{"title": "Toplam", "chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]},
           {"title": "Seyir", "chart_family": "line", "x_dimension": "k", "measures": [{"column": "v", "aggregation": "sum"}]}])"}));
  struct RestoreModel {
    test_support::FakeModelServer* model;
    ~RestoreModel() { model->set_default(test_support::FakeModelReply::text({R"({"sql": "SELECT k, h, v FROM etl_1_big", "answer": "Tablo"})"})); }
  } restore_model{model_};

  for (const bool provider : {true, false}) {
    SCOPED_TRACE(provider ? "with a provider" : "without a provider");
    put_file(settings_file, provider ? with_provider : std::string("{}"));
    Server s = start();
    ASSERT_NE(s.port, 0) << s.child->console();
    const std::string admin = sign_in(s.port, "admin", "admin-pass-1");
    ASSERT_FALSE(admin.empty());
    const std::string generate = R"({"etl_ids": ["big"], "method": "generate"})";
    const std::string existing = R"({"etl_ids": ["big"], "method": "existing"})";
    if (!provider) {
      const Reply refused = exchange(s.port, "POST", "/api/dashboard/wizard_generate", admin, "application/json", generate);
      EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 300);
    }
    reset_peak(s.child->pid());
    const std::uint64_t before_kib = status_kib(s.child->pid(), "VmRSS:");
    std::vector<std::string> task_ids(16);
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < task_ids.size(); ++i)
      senders.emplace_back([&, i] {
        const Reply r = exchange(s.port, "POST", "/api/dashboard/wizard_generate", admin, "application/json",
                                 provider ? generate : existing, 120);
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
        if (r.status == 200) task_ids[i] = r.json().value("task_id", std::string());
      });
    for (auto& t : senders) t.join();
    // Every run ends, completed or failed with its reason.
    std::map<std::string, int> outcomes;
    for (const std::string& id : task_ids) {
      if (id.empty()) continue;
      json::Json task;
      const auto give_up = Clock::now() + std::chrono::seconds(600);
      do {
        task = exchange(s.port, "GET", "/api/task_status/" + id, admin).json();
        if (task.value("status", std::string()) == "completed" || task.value("status", std::string()) == "failed") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } while (Clock::now() < give_up);
      const std::string status = task.value("status", std::string());
      EXPECT_TRUE(status == "completed" || status == "failed") << task.dump().substr(0, 300);
      const std::string error = task.value("error", json::Json()).is_string() ? task["error"].get<std::string>() : "";
      EXPECT_EQ(error.find("Out of Memory"), std::string::npos) << error;
      ++outcomes[status + (error.empty() ? "" : ": " + error.substr(0, 60))];
    }
    ASSERT_TRUE(s.child->running()) << s.child->console().substr(0, 2000);
    const std::uint64_t peak_kib = status_kib(s.child->pid(), "VmHWM:");
    const std::uint64_t grown_mib = peak_kib > before_kib ? (peak_kib - before_kib) / 1024 : 0;
    std::printf("wizard %-18s start %4llu MiB, before %4llu MiB, peak %5llu MiB (+%4llu)\n",
                provider ? "with a provider" : "without a provider", static_cast<unsigned long long>(s.start_kib / 1024),
                static_cast<unsigned long long>(before_kib / 1024), static_cast<unsigned long long>(peak_kib / 1024),
                static_cast<unsigned long long>(grown_mib));
    for (const auto& [outcome, n] : outcomes) std::printf("  %2d x %s\n", n, outcome.c_str());
    std::fflush(stdout);
    EXPECT_LT(grown_mib, kAccountBoundMib) << "sixteen wizard runs grew the server past a gigabyte";
  }
}

// One long-lived server serves one account's sixteen heavy requests of each family, back to back:
// each burst grows it by less than 600 MB over its size just before, the first from a cold start
// and each later one whatever the bursts before left, and once the requests have gone quiet the server gives back what they took,
// to within 300 MB of its size when it began.
TEST_F(AccountShare, ALongLivedServerStaysWithinEachBurstAndGivesMemoryBackBetweenThem) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  constexpr std::uint64_t kBurstBoundMib = 600, kReturnBoundMib = 300;
  const std::string preview =
      R"({"subject_id": 1, "period": "big", "metric_spec": {"chart_family": "bar", "x_dimension": "h", "measures": [{"column": "v", "aggregation": "sum"}]}})";
  const std::vector<Family> families = {
      {"favourites", "GET", "/favorites", ""},
      {"statistic", "GET", "/api/get_stat_data?etl_id=big&operation=count_distinct&column=h", ""},
      {"filter values", "GET", "/api/get_filter_values?etl_id=big&column=h", ""},
      {"chart page", "GET", "/chart/1", ""},
      {"pivot", "GET", "/api/get_pivot_data?etl_id=big&rows=[%22h%22]&value=v&agg=SUM", ""},
      {"chart data", "GET", "/api/get_chart_data/system_2", ""},
      {"chart preview", "POST", "/api/preview_chart", preview},
      {"grid", "GET", "/api/get_grid_data?etl_id=big&limit=0", ""},
      {"raw-data JSON", "GET", "/api/get_raw_data_json?subject=Satis&etl_id=big", ""},
  };
  Server s = start();
  ASSERT_NE(s.port, 0) << s.child->console();
  const pid_t pid = s.child->pid();
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    const std::uint64_t before_kib = status_kib(pid, "VmRSS:");
    reset_peak(pid);
    const BurstFigures b = burst(s.port, pid, std::vector<Sent>(16, Sent{s.cookies[0], &family}));
    ASSERT_TRUE(s.child->running()) << "the server ended: " << s.child->console().substr(0, 2000);
    const std::uint64_t grown = judge(family.name, "long-lived", before_kib, b, 0);
    // The first burst, from a cold start, as every later one from whatever the bursts before left.
    EXPECT_LT(grown, kBurstBoundMib) << "a burst grew the server past 600 MB over its size before it";
  }
  // Given back once quiet: waited for, within 30 s of the last burst.
  const auto until = Clock::now() + std::chrono::seconds(30);
  std::uint64_t now_kib = status_kib(pid, "VmRSS:");
  while (now_kib > s.start_kib + (kReturnBoundMib << 10) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    now_kib = status_kib(pid, "VmRSS:");
  }
  std::printf("after the bursts: start %llu MiB, now %llu MiB\n", static_cast<unsigned long long>(s.start_kib / 1024),
              static_cast<unsigned long long>(now_kib / 1024));
  EXPECT_LT(now_kib, s.start_kib + (kReturnBoundMib << 10)) << "the server kept what the bursts took";
}

// What the files under `folder` take on disk.
std::uint64_t disk_use(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
  }
  return bytes;
}

// The entries of DataSet/temp that an engine spilled or a playground question left.
std::vector<std::string> spill_leftovers(const fs::path& base) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(base / "DataSet" / "temp", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("playground-") || name.starts_with("duckdb_temp_")) out.push_back(name);
  }
  return out;
}

// Whether a process runs whose command line names `text`.
bool process_naming(const std::string& text) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A question that spills without end stops at its engine's spill room, in the reader's words,
// with DataSet/temp within that room; one user's quick question does not wait for another's
// long one; and a restart after a kill in the middle of a question leaves nothing spilled.
TEST_F(AccountShare, PlaygroundQuestionsStayWithinTheirBoundsAndNeverWaitForAnotherUsers) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  const Family playground{"playground SQL", "POST", "/playground/api/chat_text", R"({"message": "Soru"})",
                          {{"/playground/api/session", "{}"}, {"/playground/api/select_etl", R"({"etl_id": "big"})"}}};
  const auto reply = [](const std::string& sql) {
    return test_support::FakeModelReply::text({json::Json{{"sql", sql}, {"answer", "Yok"}}.dump()});
  };
  const std::string quick_sql = "SELECT count(*) AS n FROM etl_1_big WHERE k < 1000";
  model_->set_default(reply(quick_sql));
  struct Restore {
    test_support::FakeModelServer* model;
    ~Restore() { model->set_default(test_support::FakeModelReply::text({R"({"sql": "SELECT k, h, v FROM etl_1_big", "answer": "Tablo"})"})); }
  } restore{model_};

  // The long question must outlast the quick ones however slow the machine: its time limit is far
  // beyond what they take, and the server is stopped in its middle.
  Server s = start({"VEXORANT_QUERY_TIMEOUT_S=600"});
  ASSERT_NE(s.port, 0) << s.child->console();
  for (std::size_t i = 0; i < 2; ++i) set_up(s, playground, i);
  const std::string& ayse = s.cookies[0];
  const std::string& fatma = s.cookies[1];
  const auto ask = [&](const std::string& cookie) {
    const auto t0 = Clock::now();
    Reply r = exchange(s.port, "POST", playground.path, cookie, "application/json", playground.body);
    return std::pair{r, std::chrono::duration<double>(Clock::now() - t0).count()};
  };
  // The first question copies the table; the copy is kept for those that follow.
  const auto [first, first_s] = ask(fatma);
  ASSERT_EQ(first.status, 200);
  ASSERT_NE(first.body.find("| n |\n| --- |\n| 1.000 |"), std::string::npos) << first.body.substr(0, 500);
  const fs::path temp = base_->path / "DataSet" / "temp";
  const std::uint64_t copy_bytes = disk_use(temp);

  // The disk-filling question: a window over three thousand million rows of texts.
  model_->push(reply("SELECT a.h || b.h AS x, row_number() OVER (ORDER BY a.h || b.h) AS r "
                     "FROM etl_1_big a, (SELECT h FROM etl_1_big LIMIT 1000) b"));
  std::atomic<bool> asking = true;
  std::atomic<std::uint64_t> largest{0};
  std::thread sampler([&] {
    while (asking) {
      largest = std::max<std::uint64_t>(largest, disk_use(temp));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto [filled, filled_s] = ask(ayse);
  asking = false;
  sampler.join();
  const std::uint64_t spill_mib = foundation::question_spill_limit_mib();
  EXPECT_EQ(filled.status, 200);
  // The answer's last chunk is the bound, in the reader's language.
  EXPECT_NE(filled.body.find("\r\nSorgu geçici disk alanı sınırına ulaştı (sınır " + std::to_string(spill_mib) +
                             " MB); bir filtreyle daraltın.\r\n0\r\n"),
            std::string::npos)
      << filled.body.substr(0, 500);
  EXPECT_EQ(filled.body.find("Out of Memory"), std::string::npos);
  // The room the question may spill to, beside the copy, and what the engine writes between two
  // looks at it.
  EXPECT_LT(largest.load(), copy_bytes + ((spill_mib + 128) << 20));
  // The question's folder goes with it.
  const auto folder_gone_by = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < folder_gone_by && spill_leftovers(base_->path).size() > 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(spill_leftovers(base_->path).size(), 1u) << "only the copy stays";
  std::printf("disk-filling question: DataSet/temp %llu MiB at most (the copy %llu MiB, the spill bound %llu MiB), "
              "answered in %.1f s\n",
              static_cast<unsigned long long>(largest.load() >> 20), static_cast<unsigned long long>(copy_bytes >> 20),
              static_cast<unsigned long long>(spill_mib), filled_s);

  // A quick question alone, and while another user's long one runs on the same table.
  std::vector<double> alone, beside;
  for (int i = 0; i < 3; ++i) alone.push_back(ask(fatma).second);
  model_->push(reply("SELECT count(*) AS n FROM range(100000000000)"));
  auto long_one = std::async(std::launch::async, [&] { return ask(ayse); });
  // Under way: its engine has its folder.
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < give_up && std::ranges::none_of(spill_leftovers(base_->path), [](const std::string& n) {
           return n.starts_with("playground-question-");
         }))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 3; ++i) {
    const auto [quick, seconds] = ask(fatma);
    EXPECT_EQ(quick.status, 200);
    EXPECT_NE(quick.body.find("| 1.000 |"), std::string::npos) << quick.body.substr(0, 300);
    beside.push_back(seconds);
    // Answered while the long question still runs.
    EXPECT_EQ(long_one.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  std::printf("quick question: %.2f s alone, %.2f s beside another user's long question (medians of 3)\n", median(alone),
              median(beside));

  // Killed in the middle of the long question, with a spilled block of the store's left too.
  put_file(temp / "duckdb_temp_storage_DEFAULT-0.tmp", std::string(4096, 'x'));
  s.child->signal(SIGKILL);
  s.child->wait();
  long_one.get();
  EXPECT_FALSE(spill_leftovers(base_->path).empty());
  // The long question's engine ends with the server.
  const std::string engines = (temp / "playground-question-").string();
  const auto ended_by = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < ended_by && process_naming(engines)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(process_naming(engines)) << "an engine outlived its server";
  Server again = start();
  ASSERT_NE(again.port, 0) << again.child->console();
  EXPECT_EQ(spill_leftovers(base_->path), std::vector<std::string>{}) << again.child->console().substr(0, 2000);
}

}  // namespace
}  // namespace vx::server::testing
