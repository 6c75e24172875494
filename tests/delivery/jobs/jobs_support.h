// Test support for the scheduled jobs: the delivery tests' installation (the server's own
// application, users, subjects, a store per test, the SMTP sink), an operations log of its own
// per test, a scheduler on a manual clock made the process's one, and SQLite sources.
#pragma once

#include "app/foundation/languages.h"
#include "app/telemetry/telemetry.h"
#include "app/telemetry/telemetry_queries.h"
#include "app/telemetry/telemetry_test_support.h"
#include "data/sources/connection_registry.h"
#include "delivery/delivery_support.h"
#include "delivery/jobs/jobs.h"
#include "delivery/jobs/task_store.h"
#include "platform/scheduler/thread_scheduler.h"
#include "platform/sql/sqlite_database.h"

#include <gmock/gmock.h>

#include <ctime>

namespace vx::delivery::jobs::testing {

using namespace vx::delivery::testing;
using vx::telemetry::testing::LogCapture;
using scheduler::ManualClock;
using scheduler::ThreadScheduler;
using scheduler::TimePoint;

// Today's local `hour`:`minute` (the tests' clock starts from real dates, so daily triggers
// see the machine's own time zone rules).
inline TimePoint local_today(int hour, int minute) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

inline std::string local_hm(TimePoint t) {
  const std::time_t c = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&c, &tm);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

class JobsTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    telemetry_ = std::make_shared<telemetry::TelemetryStore>(telemetry::testing::dirs_in(telemetry_dir_.path), nullptr);
    telemetry_->init_telemetry_db();
    telemetry::set_telemetry_store(telemetry_);
    clock_ = std::make_shared<ManualClock>(local_today(6, 0));
    scheduler_ = std::make_unique<ThreadScheduler>(scheduler::Executors{{"default", 20}, {"large_etl", 5}}, clock_);
    set_job_scheduler(scheduler_.get());
    std::error_code ec;
    fs::remove_all(uploads(), ec);
    fs::create_directories(uploads());
  }
  void TearDown() override {
    scheduler_->shutdown();
    set_job_scheduler(nullptr);
    telemetry::set_telemetry_store(nullptr);
    DeliveryTest::TearDown();
  }

  static fs::path uploads() { return env()->base() / "DataSet" / "uploads"; }

  // An SQLite file under the uploads holding `script`, saved as an "sqlite" source.
  static std::string sqlite_source(const std::string& file_name, const std::string& script) {
    const fs::path path = uploads() / file_name;
    {
      sql::sqlite::Database db(path);
      db.exec(script);
    }
    const auto r = sources::save_connection("sqlite", std::nullopt, Json{{"name", file_name}, {"database", path.string()}});
    EXPECT_TRUE(r.success) << r.message;
    return r.connection_id;
  }

  // Moves the manual clock on and waits for every run that became due.
  void advance(std::chrono::system_clock::duration by) {
    clock_->advance(by);
    scheduler_->wait_until_idle();
    telemetry::flush_telemetry();
  }

  // The job runs of `job_name`, oldest first, as the operations log's page query reads them.
  std::vector<Json> runs_of(const std::string& job_name) {
    telemetry::flush_telemetry();
    const telemetry::TelemetryPage page = telemetry::fetch_recent_jobs_page(*telemetry_, 1, 250, {{"job_name", job_name}});
    std::vector<Json> rows(page.rows.rbegin(), page.rows.rend());
    std::vector<Json> out;
    for (const Json& r : rows)
      if (r["job_name"] == job_name) out.push_back(r);
    return out;
  }
  std::vector<std::string> statuses_of(const std::string& job_name) {
    std::vector<std::string> out;
    for (const Json& r : runs_of(job_name)) out.push_back(r["status"]);
    return out;
  }
  Json errors() {
    telemetry::flush_telemetry();
    return telemetry::fetch_recent_errors(*telemetry_);
  }

  static Json tasks() { return tasks_of(load_scheduled_tasks()); }

  // The printed lines, without the translator's debugging lines.
  std::vector<std::string> printed_lines() {
    std::vector<std::string> out;
    for (std::string& l : env()->take_lines())
      if (l.rfind("DEBUG: ", 0) != 0) out.push_back(std::move(l));
    return out;
  }

  test_support::TempDir telemetry_dir_{"vx-jobs-telemetry"};
  std::shared_ptr<telemetry::TelemetryStore> telemetry_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<ThreadScheduler> scheduler_;
};

}  // namespace vx::delivery::jobs::testing
