/*
 * Reads the operations log back as JSON for display, and lists the configured jobs beside it. A
 * paged read turns its filters or time window into SQL conditions with bound values, opens a
 * connection for the call and leaves counting, clamping and page arithmetic to _paginate_query.
 * The short list reads take the rows of a first page, while the slowest paths, the snapshots and
 * the overview run their own statements. Time windows are cut off by comparing time stamps as
 * text. Loosely typed arguments are converted here, and failures reach the caller.
 */
#include "app/telemetry/telemetry_queries.h"

#include "app/foundation/config_store.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/type_name.h"
#include "platform/py/whole_number.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vx::telemetry {

namespace sqlite = sql::sqlite;

namespace {

// Rows become JSON objects keyed by these column names, so a change to a list changes what callers
// receive.
constexpr const char* kRequestColumns =
    "created_at, method, path, endpoint, user_code, role, ip_address, status_code, duration_ms";
constexpr const char* kSessionColumns = "user_code, role, ip_address, last_path, last_seen_at, last_duration_ms";
constexpr const char* kJobColumns =
    "created_at, job_type, job_id, job_name, status, started_at, finished_at, duration_ms, message";
constexpr const char* kErrorColumns = "created_at, source_type, source_name, user_id, path, error_message";
constexpr const char* kSnapshotColumns =
    "created_at, cpu_percent, memory_percent, disk_percent, process_count, app_cpu_percent, app_memory_mb";

// Null, false, a zero number and the empty text count as not given.
bool absent(const Json& v) { return !py::truthy(v); }

// int(v) held to [lo, hi]: a whole number past 64 bits is clamped by its sign as a smaller one is.
std::int64_t clamped_int(const Json& v, std::int64_t lo, std::int64_t hi) {
  try {
    // With the range 1 to 250, 300 gives 250 and -4 gives 1.
    return std::clamp(py::int_of(v), lo, hi);
  } catch (const py::OverflowError&) {
    // The conversion left no number to look at, so the sign is read from the value itself: 1e30
    // gives hi, and the text "-99999999999999999999" gives lo. The text is stripped first so that
    // leading blanks do not hide the minus.
    const bool negative = v.is_string() ? py::strip(v.get<std::string>()).starts_with('-')
                                        : v.is_number_float() && v.get<double>() < 0;
    return negative ? lo : hi;
  }
}

// A number, or the text of a decimal number.
double float_of(const Json& v) {
  if (v.is_number()) return v.get<double>();
  // JSON does not count a boolean as a number, so it needs its own case. Null, arrays and objects
  // end in the TypeError.
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) return py::parse_float(v.get_ref<const std::string&>());
  throw py::TypeError(std::string("float() argument must be a string or a real number, not '") + py::type_name(v) + "'");
}

// A filter text: nullopt when not given or blank; a value that is not a text fails.
std::optional<std::string> filter_text(const Json& filters, const char* key) {
  // Needs an object; the callers put an empty one in place of any other filters value.
  auto it = filters.find(key);
  if (it == filters.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw py::TypeError(std::string("'") + py::type_name(*it) + "' object has no attribute 'strip'");
  std::string text = py::strip(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

Json column_json(const sqlite::Statement& st, int c) {
  switch (st.column_type(c)) {
    case sqlite::ColumnType::Null: return nullptr;
    case sqlite::ColumnType::Integer: return st.column_int64(c);
    case sqlite::ColumnType::Float: return st.column_double(c);
    // Column types other than the three above are read as text.
    default: return std::string(st.column_text(c));
  }
}

Json row_json(const sqlite::Statement& st) {
  Json row = Json::object();
  // Keyed by column name, so two result columns of the same name would leave only the later value.
  for (int c = 0; c < st.column_count(); ++c) row[std::string(st.column_name(c))] = column_json(st, c);
  return row;
}

void bind_all(sqlite::Statement& st, const std::vector<Json>& params) {
  // SQLite numbers its parameters from 1. Values are bound by position, so their order must follow
  // the question marks in the statement.
  int i = 1;
  for (const Json& p : params) {
    if (p.is_null()) st.bind_null(i);
    else if (p.is_boolean()) st.bind_int64(i, p.get<bool>() ? 1 : 0);
    else if (p.is_number_integer()) st.bind_int64(i, p.get<std::int64_t>());
    else if (p.is_number()) st.bind_double(i, p.get<double>());
    else st.bind_text(i, p.get_ref<const std::string&>());
    ++i;
  }
}

// Gives an empty array, never null, when nothing matches.
Json all_rows(sqlite::Database& db, const std::string& sql, const std::vector<Json>& params) {
  sqlite::Statement st = db.prepare(sql);
  bind_all(st, params);
  Json rows = Json::array();
  while (st.step()) rows.push_back(row_json(st));
  return rows;
}

std::int64_t count_of(sqlite::Database& db, const std::string& sql, const std::vector<Json>& params) {
  sqlite::Statement st = db.prepare(sql);
  bind_all(st, params);
  if (!st.step()) return 0;
  return st.column_int64(0);
}

// Two conditions "path LIKE ?" and "status = ?" give "WHERE path LIKE ? AND status = ?". The
// conditions are fixed texts with placeholders; the values travel separately, in the same order.
// No conditions give no clause, so the statement then covers the whole table.
std::string where_clause(const std::vector<std::string>& conditions) {
  if (conditions.empty()) return "";
  std::string out = "WHERE ";
  for (std::size_t i = 0; i < conditions.size(); ++i) out += (i ? " AND " : "") + conditions[i];
  return out;
}

// The time stamp `minutes` before the store's now; `minutes` must be a number.
std::string cut_off(const TelemetryStore& store, TimePoint now, const Json& minutes) {
  if (!minutes.is_number() && !minutes.is_boolean())
    throw py::TypeError(std::string("unsupported type for timedelta minutes component: ") + py::type_name(minutes));
  // Fractions count: 1.5 minutes cuts off 90 seconds before now.
  const double m = minutes.is_boolean() ? (minutes.get<bool>() ? 1.0 : 0.0) : minutes.get<double>();
  (void)store;
  // The result is compared as text with the stored time stamps, so both must keep one layout in
  // which text order is time order.
  return format_utc_iso(now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double, std::ratio<60>>(m)));
}

}  // namespace

Json TelemetryPage::to_json() const {
  return {{"rows", rows},         {"page", page},         {"per_page", per_page},
          {"total", total},       {"total_pages", total_pages}, {"has_prev", has_prev},
          {"has_next", has_next}, {"prev_page", prev_page}, {"next_page", next_page}};
}

// Both queries must take the same params, and base_query must end where " LIMIT ? OFFSET ?" can
// follow. A caller keeps the total in step with the rows by giving both the same conditions.
TelemetryPage _paginate_query(sqlite::Database& conn, const std::string& base_query, const std::string& count_query,
                              const std::vector<Json>& params, const Json& page, const Json& per_page) {
  TelemetryPage out;
  // Settled before the page, whose upper bound is divided by it. Zero counts as not given and
  // yields 50, while -3 is clamped to 1.
  out.per_page = absent(per_page) ? 50 : clamped_int(per_page, 1, 250);
  // No page past the one whose offset still fits: such a page is empty like any page past the end.
  out.page = absent(page) ? 1 : clamped_int(page, 1, std::numeric_limits<std::int64_t>::max() / out.per_page);
  // Page 3 at 50 rows a page starts at offset 100.
  const std::int64_t offset = (out.page - 1) * out.per_page;
  out.total = count_of(conn, count_query, params);
  // A copy, as the count query has no placeholders for the limit and offset. These two go last, in
  // the order in which they stand in the statement.
  std::vector<Json> page_params = params;
  page_params.emplace_back(out.per_page);
  page_params.emplace_back(offset);
  out.rows = all_rows(conn, base_query + " LIMIT ? OFFSET ?", page_params);
  // Rounds up: 101 rows at 50 a page give 150 / 50 = 3 pages. An empty result still has one page.
  out.total_pages = std::max<std::int64_t>(1, (out.total + out.per_page - 1) / out.per_page);
  out.has_prev = out.page > 1;
  // On a page past the end this is false while has_prev is true, and the rows are empty.
  out.has_next = out.page < out.total_pages;
  // Set whatever the flags say: on page 1 this is 0, so has_prev and has_next decide whether a
  // neighbour exists.
  out.prev_page = out.page - 1;
  out.next_page = out.page + 1;
  return out;
}

TelemetryPage fetch_recent_requests_page(const TelemetryStore& store, const Json& page, const Json& per_page,
                                         const Json& filters) {
  // Anything but an object, null included, means no filters.
  const Json f = filters.is_object() ? filters : Json::object();
  std::vector<std::string> conditions;
  std::vector<Json> params;
  // Each condition and its value are added together, which keeps placeholders and params in the
  // same order. Path and user code match anywhere in the column.
  if (auto path = filter_text(f, "path")) {
    conditions.emplace_back("path LIKE ?");
    params.emplace_back("%" + *path + "%");
  }
  if (auto user = filter_text(f, "user_code")) {
    conditions.emplace_back("user_code LIKE ?");
    params.emplace_back("%" + *user + "%");
  }
  // Only a missing key, null or the empty text means no filter here, so a 0 is still applied,
  // unlike with absent().
  if (auto it = f.find("status_code"); it != f.end() && !it->is_null() && *it != Json("")) {
    conditions.emplace_back("status_code = ?");
    params.emplace_back(py::int_of(*it));
  }
  if (auto it = f.find("min_duration_ms"); it != f.end() && !it->is_null() && *it != Json("")) {
    // A row without a duration counts as 0, so a minimum of 0 keeps it and a higher one leaves it
    // out.
    conditions.emplace_back("COALESCE(duration_ms, 0) >= ?");
    params.emplace_back(float_of(*it));
  }
  const std::string where = where_clause(conditions);
  // Opened after the filters are converted, so a filter of the wrong type fails before there is a
  // connection.
  sqlite::Database db = store._connect();
  return _paginate_query(db,
                         std::string("SELECT ") + kRequestColumns + " FROM request_logs " + where +
                             " ORDER BY created_at DESC",
                         "SELECT COUNT(*) FROM request_logs " + where, params, page, per_page);
}

TelemetryPage fetch_active_users_page(const TelemetryStore& store, const Json& active_minutes, const Json& page,
                                      const Json& per_page) {
  // Worked out once, so the rows and their count use the same window; a session seen exactly at
  // the cut is included.
  const std::string cut = cut_off(store, store.now(), active_minutes);
  sqlite::Database db = store._connect();
  return _paginate_query(db,
                         std::string("SELECT ") + kSessionColumns +
                             " FROM active_sessions WHERE last_seen_at >= ? ORDER BY last_seen_at DESC",
                         "SELECT COUNT(*) FROM active_sessions WHERE last_seen_at >= ?", {cut}, page, per_page);
}

TelemetryPage fetch_recent_jobs_page(const TelemetryStore& store, const Json& page, const Json& per_page,
                                     const Json& filters) {
  const Json f = filters.is_object() ? filters : Json::object();
  std::vector<std::string> conditions;
  std::vector<Json> params;
  if (auto name = filter_text(f, "job_name")) {
    conditions.emplace_back("job_name LIKE ?");
    params.emplace_back("%" + *name + "%");
  }
  // Status and type must match exactly, while the job name above matches on any part.
  if (auto status = filter_text(f, "status")) {
    conditions.emplace_back("status = ?");
    params.emplace_back(*status);
  }
  if (auto type = filter_text(f, "job_type")) {
    conditions.emplace_back("job_type = ?");
    params.emplace_back(*type);
  }
  const std::string where = where_clause(conditions);
  sqlite::Database db = store._connect();
  return _paginate_query(db,
                         std::string("SELECT ") + kJobColumns + " FROM job_runs " + where + " ORDER BY created_at DESC",
                         "SELECT COUNT(*) FROM job_runs " + where, params, page, per_page);
}

TelemetryPage fetch_recent_errors_page(const TelemetryStore& store, const Json& page, const Json& per_page) {
  sqlite::Database db = store._connect();
  return _paginate_query(db, std::string("SELECT ") + kErrorColumns + " FROM error_logs ORDER BY created_at DESC",
                         "SELECT COUNT(*) FROM error_logs", {}, page, per_page);
}

// The limit acts as the page size of page 1, so null or 0 gives 50 rows and more than 250 is held
// to 250.
Json fetch_recent_requests(const TelemetryStore& store, const Json& limit) {
  return fetch_recent_requests_page(store, 1, limit).rows;
}
Json fetch_active_users(const TelemetryStore& store, const Json& active_minutes) {
  // The newest 100 sessions at most.
  return fetch_active_users_page(store, active_minutes, 1, 100).rows;
}
Json fetch_recent_jobs(const TelemetryStore& store, const Json& limit) {
  return fetch_recent_jobs_page(store, 1, limit).rows;
}
Json fetch_recent_errors(const TelemetryStore& store, const Json& limit) {
  return fetch_recent_errors_page(store, 1, limit).rows;
}

Json fetch_slowest_paths(const TelemetryStore& store, const Json& limit) {
  // Goes into the statement as converted, without the default and the range of the paged reads.
  const std::int64_t n = py::int_of(limit);
  sqlite::Database db = store._connect();
  // The sort uses the rounded averages: 12.31 and 12.34 both count as 12.3, and the higher maximum
  // then goes first.
  return all_rows(db,
                  "SELECT path, COUNT(*) AS hit_count, ROUND(AVG(duration_ms), 1) AS avg_ms, "
                  "ROUND(MAX(duration_ms), 1) AS max_ms FROM request_logs GROUP BY path HAVING COUNT(*) > 0 "
                  "ORDER BY avg_ms DESC, max_ms DESC LIMIT ?",
                  {n});
}

Json fetch_recent_snapshots(const TelemetryStore& store, const Json& limit) {
  const std::int64_t n = py::int_of(limit);
  sqlite::Database db = store._connect();
  Json rows = all_rows(db, std::string("SELECT ") + kSnapshotColumns +
                               " FROM system_snapshots ORDER BY created_at DESC LIMIT ?",
                       {n});
  // The statement has to sort newest first for the limit to keep the latest rows; turning them
  // round gives the caller oldest first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

Json fetch_overview(const TelemetryStore& store, const Json& active_minutes) {
  // One reading of the clock serves the three windows, so they all end at the same moment.
  const TimePoint now = store.now();
  const std::string active_cut = cut_off(store, now, active_minutes);
  const std::string request_cut = cut_off(store, now, 5);
  const std::string error_cut = cut_off(store, now, 60);
  sqlite::Database db = store._connect();
  Json out = Json::object();
  out["active_users"] = count_of(db, "SELECT COUNT(*) FROM active_sessions WHERE last_seen_at >= ?", {active_cut});
  // An aggregate without GROUP BY gives exactly one row even when nothing matches, so at(0) holds,
  // and COALESCE turns the null average and maximum into 0.
  const Json req = all_rows(db,
                            "SELECT COUNT(*) AS cnt, COALESCE(AVG(duration_ms), 0) AS avg_ms, "
                            "COALESCE(MAX(duration_ms), 0) AS max_ms FROM request_logs WHERE created_at >= ?",
                            {request_cut})
                       .at(0);
  out["requests_last_5m"] = req["cnt"];
  // COALESCE may yield a whole 0 here, which get<double> converts as well.
  out["avg_request_ms"] = py::round_half_even(req["avg_ms"].get<double>(), 1);
  out["max_request_ms"] = py::round_half_even(req["max_ms"].get<double>(), 1);
  out["errors_last_hour"] = count_of(db, "SELECT COUNT(*) FROM error_logs WHERE created_at >= ?", {error_cut});
  const Json latest = all_rows(db, "SELECT * FROM system_snapshots ORDER BY created_at DESC LIMIT 1", {});
  // Null when no snapshot has been stored; otherwise the row has the table's full set of columns,
  // not just the listed ones.
  out["latest_snapshot"] = latest.empty() ? Json(nullptr) : latest[0];
  return out;
}

Json load_configured_jobs() {
  // The second argument stands for a configuration without tasks, which leaves just the alarm
  // entry added at the end.
  const Json data = foundation::load_config_json("scheduled_tasks.json", Json{{"tasks", Json::array()}});
  if (!data.is_object()) throw py::TypeError(std::string("'") + py::type_name(data) + "' object has no attribute 'get'");
  Json out = Json::array();
  const Json tasks = data.value("tasks", Json::array());
  for (const Json& task : tasks) {
    // One entry that is not an object fails the whole call instead of being skipped.
    if (!task.is_object()) throw py::TypeError(std::string("'") + py::type_name(task) + "' object has no attribute 'get'");
    const Json id = task.value("id", Json(nullptr));
    const Json name = task.value("name", Json(nullptr));
    const Json schedule = task.value("schedule_type", Json(nullptr));
    const Json time = task.value("time", Json(nullptr));
    Json job = Json::object();
    job["job_type"] = "etl";
    // The id becomes text, so 7 gives "7"; null, 0 and "" give the empty text.
    job["job_id"] = absent(id) ? std::string() : py::str(id);
    // Falls back from name to id to a fixed text. The id keeps its own type here: a task with id 7
    // and no name has job_id "7" and job_name 7.
    job["job_name"] = !absent(name) ? name : !absent(id) ? id : Json("Unnamed task");
    // A task without this key is listed as not enabled.
    job["enabled"] = py::truthy(task.value("enabled", Json(nullptr)));
    job["schedule_type"] = absent(schedule) ? Json("") : schedule;
    // The key is checked first because reading a missing one from a const object is undefined. A
    // value that is present is passed on as it is, even 0 or null.
    job["interval_minutes"] = task.contains("interval_minutes") ? task["interval_minutes"] : Json(nullptr);
    job["time"] = absent(time) ? Json("") : time;
    out.push_back(std::move(job));
  }
  // This entry is written out here, not read from the configuration, and comes last, so the list
  // is never empty.
  out.push_back({{"job_type", "alarm"},
                 {"job_id", "system_alarm_check"},
                 {"job_name", "System Alarm Check"},
                 {"enabled", true},
                 {"schedule_type", "interval"},
                 {"interval_minutes", 15},
                 {"time", ""}});
  return out;
}

}  // namespace vx::telemetry
