// The read side of the operations log: pages and short lists of requests, active users, job
// runs and errors, the slowest paths, the latest snapshots, a summary of the last minutes and
// the configured jobs. Each operation opens its own connection by the store's recipe and closes
// it on every way out; every failure (a database error, a value that does not convert) reaches
// the caller. Filter values are always bound as parameters, never written into the statements.
#pragma once

#include "app/telemetry/telemetry_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::telemetry {

// One page of rows (each an object keyed by the statement's column names, in its order).
struct TelemetryPage {
  Json rows = Json::array();
  std::int64_t page = 1;
  std::int64_t per_page = 50;
  std::int64_t total = 0;
  std::int64_t total_pages = 1;
  bool has_prev = false;
  bool has_next = false;
  std::int64_t prev_page = 0;
  std::int64_t next_page = 2;

  Json to_json() const;
};

// Pages `base_query` (ordered, without LIMIT) with `count_query` for the total. `page` and
// `per_page` are normalised: absent (null, false, 0, "") gives 1 and 50; then int() of the
// value, page at least 1, per_page within 1..250. A page past the end holds no rows.
TelemetryPage _paginate_query(sql::sqlite::Database& conn, const std::string& base_query,
                              const std::string& count_query, const std::vector<Json>& params = {},
                              const Json& page = 1, const Json& per_page = 50);

// Filters: path and user_code (contains, ASCII case ignored), status_code (an integer or its
// text), min_duration_ms (a number or its text; a request without a duration counts as 0).
TelemetryPage fetch_recent_requests_page(const TelemetryStore& store, const Json& page = 1, const Json& per_page = 50,
                                         const Json& filters = nullptr);
TelemetryPage fetch_active_users_page(const TelemetryStore& store, const Json& active_minutes = 5, const Json& page = 1,
                                      const Json& per_page = 50);
// Filters: job_name (contains), status and job_type (exact).
TelemetryPage fetch_recent_jobs_page(const TelemetryStore& store, const Json& page = 1, const Json& per_page = 50,
                                     const Json& filters = nullptr);
TelemetryPage fetch_recent_errors_page(const TelemetryStore& store, const Json& page = 1, const Json& per_page = 50);

// The first page of each listing, rows only.
Json fetch_recent_requests(const TelemetryStore& store, const Json& limit = 200);
Json fetch_active_users(const TelemetryStore& store, const Json& active_minutes = 5);
Json fetch_recent_jobs(const TelemetryStore& store, const Json& limit = 100);
Json fetch_recent_errors(const TelemetryStore& store, const Json& limit = 100);

// path, hit_count, avg_ms and max_ms (one decimal) over all requests, slowest first; a negative
// limit lists every path.
Json fetch_slowest_paths(const TelemetryStore& store, const Json& limit = 10);
// The newest `limit` snapshots, oldest first.
Json fetch_recent_snapshots(const TelemetryStore& store, const Json& limit = 60);
// active_users, requests_last_5m, avg_request_ms, max_request_ms, errors_last_hour, latest_snapshot.
Json fetch_overview(const TelemetryStore& store, const Json& active_minutes = 5);

// The scheduled tasks of scheduled_tasks.json (each as job type "etl") and the alarm check.
Json load_configured_jobs();

}  // namespace vx::telemetry
