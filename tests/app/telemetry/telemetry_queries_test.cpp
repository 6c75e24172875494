// The operations log's read side on a real SQLite file: paging rules, filters bound as
// parameters, time windows on the store's clock.
#include "app/telemetry/telemetry_queries.h"

#include "telemetry_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace vx::telemetry::testing {
namespace {

using namespace std::chrono_literals;

// Fills a real store with rows of known age and checks what the read functions return for them.
// The clock is set once and does not advance by itself, so an age given in seconds or minutes puts
// a row exactly inside or outside a time window. Paging and filter values are passed as JSON,
// since numbers, numeric strings, blanks and null are all accepted in places and treated
// differently. Unlike the recording facade, these functions let their errors reach the caller.
struct QueryFixture : StoreFixture {
  QueryFixture() {
    clock.set(TimePoint(std::chrono::seconds(1'767'225'600)));  // 2026-01-01T00:00:00Z
    store->init_telemetry_db();
  }
  // Counts back from the store's own clock, the one the queries use for their windows, and not
  // from the system time.
  std::string ago(std::chrono::system_clock::duration d) const { return format_utc_iso(store->now() - d); }
  void job(const std::string& status, const std::string& name = "ETL Task 1", const std::string& type = "etl",
           std::chrono::seconds age = 0s) {
    store->record_job_event({{"created_at", ago(age)}, {"job_type", type}, {"job_id", "1"}, {"job_name", name},
                             {"status", status}});
  }
  // Status and duration are JSON so that a test can record null, which the filters and averages
  // treat differently from 0.
  void request(const std::string& path, Json status, Json duration, std::chrono::seconds age = 0s,
               const std::string& user = "admin") {
    store->record_request({{"created_at", ago(age)}, {"method", "GET"}, {"path", path}, {"user_code", user},
                           {"status_code", status}, {"duration_ms", duration}});
  }
};

TEST(TelemetryQueries, PagingNormalisesPageAndPageSize) {
  QueryFixture f;
  // 101 rows make two full pages of 50 and a third with a single row; each is one second older
  // than the one before.
  for (int i = 0; i < 101; ++i) f.job("completed", "Job", "etl", std::chrono::seconds(i));

  struct Case {
    // Null, an empty string and the number 0 mean "not given" for the page size and yield 50, but
    // the string "0" is taken as a size and raised to 1. Sizes are held between 1 and 250, and
    // pages below 1 become 1. Numeric strings may have blanks around them, and fractions are cut
    // off, so 2.9 is page 2.
    Json page, per_page;
    // The largest page is the 64-bit maximum divided by the page size, so that page times size
    // still fits in 64 bits.
    std::int64_t want_page, want_per_page;
    std::size_t rows;
  };
  const Case cases[] = {
      {1, 50, 1, 50, 50},        {3, 50, 3, 50, 1},          {0, 50, 1, 50, 50},        {nullptr, 50, 1, 50, 50},
      {"", 50, 1, 50, 50},       {-4, 50, 1, 50, 50},        {1, 1000, 1, 250, 101},    {1, -5, 1, 1, 1},
      {1, nullptr, 1, 50, 50},   {1, "", 1, 50, 50},         {1, 0, 1, 50, 50},         {1, "0", 1, 1, 1},
      {"2", " 10 ", 2, 10, 10},  {2.9, 50, 2, 50, 50},
      // Whole numbers past 64 bits are clamped as smaller ones are; a page past the end is empty.
      {1, "99999999999999999999", 1, 250, 101}, {1, json::loads("18446744073709551615"), 1, 250, 101},
      {1, 1e30, 1, 250, 101},   {1, "-99999999999999999999", 1, 1, 1},
      {"-99999999999999999999", 50, 1, 50, 50},
      {"99999999999999999999", 50, std::numeric_limits<std::int64_t>::max() / 50, 50, 0},
  };
  for (const Case& c : cases) {
    const TelemetryPage p = fetch_recent_jobs_page(*f.store, c.page, c.per_page);
    SCOPED_TRACE(c.page.dump() + " / " + c.per_page.dump());
    EXPECT_EQ(p.page, c.want_page);
    EXPECT_EQ(p.per_page, c.want_per_page);
    EXPECT_EQ(p.rows.size(), c.rows);
    // The total counts the matching rows in the table and does not depend on the page asked for,
    // even one past the end.
    EXPECT_EQ(p.total, 101);
  }
  const TelemetryPage last = fetch_recent_jobs_page(*f.store, 3, 50);
  EXPECT_EQ(last.total_pages, 3);
  EXPECT_FALSE(last.has_next);
  EXPECT_TRUE(last.has_prev);
  // Past the end: no rows, and the neighbours are still numbered.
  const Json past = fetch_recent_jobs_page(*f.store, 7, 50).to_json();
  EXPECT_EQ(past["rows"], Json::array());
  // The neighbours are plain arithmetic, 7 - 1 and 7 + 1, whether or not such pages hold rows.
  // Code that draws links has to go by has_prev and has_next.
  EXPECT_EQ(past["prev_page"], 6);
  EXPECT_EQ(past["next_page"], 8);
  EXPECT_EQ(past["has_prev"], true);
  EXPECT_EQ(past["has_next"], false);
  // Blank values fall back to a default, but text that is no number, or an array, is an error.
  EXPECT_THROW(fetch_recent_jobs_page(*f.store, "abc", 50), std::exception);
  EXPECT_THROW(fetch_recent_jobs_page(*f.store, Json::array({1}), 50), std::exception);
}

TEST(TelemetryQueries, AnEmptyTableIsOnePageWithoutRows) {
  QueryFixture f;
  const Json p = fetch_recent_errors_page(*f.store).to_json();
  // An empty table still counts as one page, not zero, and the neighbours are 0 and 2 although
  // both flags are false.
  EXPECT_EQ(p, Json::parse(R"({"rows": [], "page": 1, "per_page": 50, "total": 0, "total_pages": 1,
                                "has_prev": false, "has_next": false, "prev_page": 0, "next_page": 2})"));
}

TEST(TelemetryQueries, JobRowsCarryTheirColumnsNewestFirstAndFilterExactly) {
  QueryFixture f;
  f.job("started", "ETL Task 42", "etl", 10s);
  f.job("completed", "ETL Task 42", "etl", 5s);
  f.job("started", "Dashboard Report Task 7", "report", 1s);
  const TelemetryPage all = fetch_recent_jobs_page(*f.store);
  ASSERT_EQ(all.rows.size(), 3u);
  std::vector<std::string> keys;
  // Collects the keys in the order the row holds them, so the comparison below fixes the column
  // order as well as the names; the row's id is not among them.
  for (auto it = all.rows[0].begin(); it != all.rows[0].end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("created_at", "job_type", "job_id", "job_name", "status", "started_at",
                                           "finished_at", "duration_ms", "message"));
  EXPECT_EQ(all.rows[0]["job_name"], "Dashboard Report Task 7");

  struct Case {
    // Text filters are trimmed before use, so " report " finds "report", and an unknown filter
    // name is ignored rather than refused.
    Json filters;
    std::size_t rows;
  };
  const Case cases[] = {
      {{{"job_name", "task 42"}}, 2},  // contains, case ignored
      {{{"job_name", "   "}}, 3},      // blank adds no condition
      {{{"status", "completed"}}, 1},
      {{{"status", "Completed"}}, 0},  // exact
      {{{"job_type", " report "}}, 1},
      {{{"job_name", "ETL"}, {"status", "started"}}, 1},
      {{{"job_name", "x' OR '1'='1"}}, 0},  // bound, not written into the statement
      {{{"unknown", "x"}}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch_recent_jobs_page(*f.store, 1, 50, c.filters).total, c.rows) << c.filters;
  // A text filter accepts text only; a number is refused, not converted.
  EXPECT_THROW(fetch_recent_jobs_page(*f.store, 1, 50, {{"status", 5}}), std::exception);
}

TEST(TelemetryQueries, RequestFiltersInTheirOrder) {
  QueryFixture f;
  f.request("/api/x", 200, 12.5);
  // The null duration matters below: a minimum of "0" still counts this row, while 12.5 leaves it
  // out and keeps the rows at 12.5 and 40.0, the bound being inclusive.
  f.request("/API/y", 404, nullptr);
  f.request("/axb", 200, 3.0, 0s, "ayse");
  f.request("/page", 0, 40.0);
  struct Case {
    // A status of 0 is a real filter and finds "/page", while null or an empty string adds no
    // condition. In the last case the filters combine: "/axb" drops out by user, "/API/y" and
    // "/page" by status, leaving "/api/x".
    Json filters;
    std::size_t rows;
  };
  const Case cases[] = {
      {{{"path", "api"}}, 2},
      {{{"path", "a_b"}}, 1},  // "_" is a wildcard
      {{{"path", "  "}}, 4},
      {{{"status_code", "404"}}, 1},
      {{{"status_code", 404}}, 1},
      {{{"status_code", 0}}, 1},
      {{{"status_code", nullptr}}, 4},
      {{{"status_code", ""}}, 4},
      {{{"min_duration_ms", "0"}}, 4},
      {{{"min_duration_ms", "12.5"}}, 2},
      {{{"user_code", "AYS"}}, 1},
      {{{"path", "a"}, {"user_code", "admin"}, {"status_code", 200}, {"min_duration_ms", 10}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch_recent_requests_page(*f.store, 1, 50, c.filters).total, c.rows) << c.filters;
  // A single blank is an error for the status, unlike in the path filter, where blanks count as no
  // filter.
  for (const Json& bad : {Json{{"status_code", "abc"}}, Json{{"status_code", " "}}, Json{{"min_duration_ms", "x"}}})
    EXPECT_THROW(fetch_recent_requests_page(*f.store, 1, 50, bad), std::exception) << bad;
  EXPECT_EQ(fetch_recent_requests(*f.store, 1000).size(), 4u);
  EXPECT_FALSE(fetch_recent_requests(*f.store).at(0).contains("query_string"));
}

TEST(TelemetryQueries, SlowestPathsSnapshotsAndOverview) {
  QueryFixture f;
  f.request("/slow", 200, 100.04, 6 * 60s);  // outside the five-minute window
  f.request("/slow", 200, 50.0);
  f.request("/fast", 200, 1.0);
  f.request("/none", 200, nullptr);
  const Json slow = fetch_slowest_paths(*f.store);
  ASSERT_EQ(slow.size(), 3u);
  // Both "/slow" rows count, so this ranking is not limited to five minutes. The average (100.04 +
  // 50.0) / 2 = 75.02 and the maximum 100.04 are each rounded to one decimal.
  EXPECT_EQ(slow[0], Json::parse(R"({"path": "/slow", "hit_count": 2, "avg_ms": 75.0, "max_ms": 100.0})"));
  // A path with no measured duration has no average and sorts last instead of being dropped.
  EXPECT_EQ(slow[2]["path"], "/none");
  EXPECT_EQ(fetch_slowest_paths(*f.store, 0).size(), 0u);
  // A negative limit means no limit, as in SQLite, whereas 0 returns nothing.
  EXPECT_EQ(fetch_slowest_paths(*f.store, -1).size(), 3u);

  // Ages run from 10 down to 6 seconds, so cpu_percent 4 is the newest. Asking for three gives the
  // latest three in rising time order: 2, 3, 4.
  for (int i = 0; i < 5; ++i)
    f.store->record_system_snapshot({{"created_at", f.ago(std::chrono::seconds(10 - i))}, {"cpu_percent", i}});
  const Json snaps = fetch_recent_snapshots(*f.store, 3);
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0]["cpu_percent"], 2.0);
  EXPECT_EQ(snaps[2]["cpu_percent"], 4.0);

  f.store->record_error({{"created_at", f.ago(61min)}, {"source_type", "job"}, {"error_message", "old"}});
  f.store->record_error({{"created_at", f.ago(1min)}, {"source_type", "job"}, {"error_message", "new"}});
  f.store->upsert_active_session({{"session_key", "a"}, {"last_seen_at", f.ago(1min)}, {"user_code", "admin"}});
  f.store->upsert_active_session({{"session_key", "b"}, {"last_seen_at", f.ago(10min)}, {"user_code", "can"}});
  const Json o = fetch_overview(*f.store);
  EXPECT_EQ(o["active_users"], 1);
  // The six-minute-old request falls out of the window. Of the three left, the one without a
  // duration is counted but not averaged: (50.0 + 1.0) / 2 = 25.5.
  EXPECT_EQ(o["requests_last_5m"], 3);
  EXPECT_EQ(o["avg_request_ms"], 25.5);
  EXPECT_EQ(o["max_request_ms"], 50.0);
  EXPECT_EQ(o["errors_last_hour"], 1);
  EXPECT_EQ(o["latest_snapshot"]["cpu_percent"], 4.0);
  // Widening the window to 15 minutes brings in the user seen ten minutes ago, whom the overview
  // left out.
  EXPECT_EQ(fetch_active_users(*f.store, 15).size(), 2u);
  // The window must be a number; numeric text is refused here although paging accepts it.
  EXPECT_THROW(fetch_active_users(*f.store, "5"), std::exception);
  EXPECT_EQ(fetch_recent_errors(*f.store).at(0)["error_message"], "new");
}

TEST(TelemetryQueries, EmptyOverviewAndMissingTablesFail) {
  QueryFixture f;
  // With no requests the average and maximum are 0.0 rather than null; only the snapshot is null.
  EXPECT_EQ(fetch_overview(*f.store), Json::parse(R"({"active_users": 0, "requests_last_5m": 0, "avg_request_ms": 0.0,
    "max_request_ms": 0.0, "errors_last_hour": 0, "latest_snapshot": null})"));
  // Reading does not create the tables, so a store whose schema was never set up makes the query
  // throw instead of returning an empty page.
  StoreFixture bare;  // schema never created
  EXPECT_THROW(fetch_recent_jobs_page(*bare.store), std::exception);
}

}  // namespace
}  // namespace vx::telemetry::testing
