// The hostile inputs every route of the URL map is walked with, in process and over a socket:
// concrete paths for a rule, request bodies of the wrong JSON type or not JSON at all, the number
// fields of the forms set to text that is not a whole number, and query strings of the same.
#pragma once

#include "platform/json/json.h"
#include "platform/os/files.h"
#include "platform/web/router.h"
#include "support/fixture_files.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx::server::testing {

// The stores of a small installation in `config_dir` (emptied first): two subjects, a chart
// each, a personal chart of "ayse" (id 7, subject 2 only), a dashboard.
inline void write_small_installation(const std::filesystem::path& config_dir) {
  // The operations log is written into the same folder by its own thread: a removal that meets
  // its journal appearing stops half-way and leaves files of the last attempt behind, so it is
  // tried again until the folder is gone.
  for (int attempt = 0;; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(config_dir, ec);
    if (!ec && !std::filesystem::exists(config_dir, ec)) break;
    if (attempt == 100) throw std::runtime_error("cannot empty " + config_dir.string() + ": " + ec.message());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::filesystem::create_directories(config_dir);
  auto put = [&](const char* name, const std::string& text) { test_support::put_file(config_dir / name, text); };
  put("users.json", R"({"admin": {"id": 1, "role": "admin"}, "ayse": {"id": 7, "role": "user", "allowed_subjects": ["2"]}})");
  put("company_profile.json", R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  put("subjects.json", R"({"subjects": [{"id": 2, "name": "Satış", "order": 1, "enabled": true, "etl": [{"id": "e1", "name": "S", "duckdb_table": "etl_2_s"}]},
                                         {"id": 3, "name": "Finans", "order": 2, "enabled": true}]})");
  put("charts_config.json", R"({"charts": [{"id": 1, "title": "Bölge", "etl_id": "e1", "subject_id": 2, "chart_type": "bar", "order": 1,
                                             "metric_spec": {"chart_family": "bar", "x_dimension": "region", "measures": [{"column": "sales", "aggregation": "sum"}]}},
                                            {"id": 2, "title": "Gider", "subject_id": 3, "chart_type": "bar", "order": 2}]})");
  put("user_charts.json", R"({"user_charts": [{"id": 1, "user_id": 7, "title": "Benim", "subject_id": 2, "chart_type": "bar"}]})");
  put("dashboards.json", R"([{"id": "d1", "name": "Pano", "subject_id": 2, "layout": []}])");
  // Empty lists in their written form, so that an action on nothing leaves the bytes as they are.
  put("notifications.json", json::dumps_config(json::Json{{"notifications", json::Json::array()}}));
  put("alarms.json", json::dumps_config(json::Json{{"alarms", json::Json::array()}}));
}

// Every file under `roots` by content, less what records requests rather than data: the
// operations log and the lock files beside the stores.
inline std::map<std::string, std::string> data_files_under(const std::vector<std::filesystem::path>& roots) {
  std::map<std::string, std::string> out;
  for (const std::filesystem::path& root : roots) {
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
      if (!entry.is_regular_file()) continue;
      if (entry.path().filename().string().rfind("ops_telemetry", 0) == 0) continue;
      if (entry.path().extension() == ".lock") continue;
      out[entry.path().string()] = os::read_file(entry.path());
    }
  }
  return out;
}

// A concrete path for a rule, one "/" before each segment: its variables filled with `number`
// (whole-number segments) and values that name nothing.
inline std::string path_of(const web::Rule& rule, const std::string& number = "1") {
  std::string path;
  for (const web::RuleSegment& s : rule.segments) {
    path += "/";
    switch (s.kind) {
      case web::SegmentKind::Static: path += s.text; break;
      case web::SegmentKind::Int: path += number; break;
      case web::SegmentKind::String: path += "x1"; break;
      case web::SegmentKind::Path: path += "a/b"; break;
    }
  }
  if (path.empty() || rule.trailing_slash) path += "/";
  return path;
}

// JSON bodies: of the wrong type, a number out of range, empty, members of the wrong type, cut.
inline const std::vector<std::string>& hostile_json_bodies() {
  static const std::vector<std::string> bodies = {"[1]", "\"x\"", "null", "1e999999", "{}", "{\"id\": [1], \"name\": {}}",
                                                  "{nope", "{"};
  return bodies;
}

// Whether no route may act on `body` (so that no file may change): every hostile JSON body but
// the empty object and the object with members of the wrong type, which are well-formed requests
// to some routes (a dashboard with its defaults); for those only the status is checked.
inline bool refused_json_body(const std::string& body) { return body != "{}" && body.find("\"id\"") == std::string::npos; }

// A form body where JSON is expected: ids that are not whole numbers. To a form action it is a
// well-formed form, so only its status is checked.
inline const std::string& hostile_form_body() {
  static const std::string body = "id=abc&chart_id=abc&subject_id=abc&etl_id=%7B&name=x&title=x&order=1e99";
  return body;
}

// The form fields each endpoint reads as numbers, and texts that are not whole numbers.
inline const std::map<std::string, std::vector<std::string>>& number_fields() {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"add_subject", {"order"}},
      {"update_subject", {"order", "subject_id"}},
      {"add_chart", {"order", "subject_id"}},
      {"update_chart", {"chart_id", "order", "subject_id"}},
      {"save_user_chart", {"subject_id"}},
      {"update_user_chart", {"chart_id", "subject_id"}},
  };
  return fields;
}
inline const std::vector<std::string>& non_integers() {
  static const std::vector<std::string> texts = {"abc", "1e99", "1.5", "9999999999999999999999"};
  return texts;
}
// The form the number fields are set in.
inline std::vector<std::pair<std::string, std::string>> number_form_base() {
  return {{"name", "Yeni"}, {"title", "Yeni"}, {"subject_id", "2"}, {"chart_id", "1"},
          {"order", "1"},   {"chart_type", "bar"}, {"etl_id", "e1"}};
}

// Query strings (already encoded) naming the parameters the routes read, each set to one
// hostile value.
inline std::vector<std::string> hostile_queries() {
  static const char* const names[] = {"id",      "chart_id", "subject_id", "etl_id",    "dashboard_id", "user_id",
                                      "limit",   "offset",   "page",       "per_page",  "max_length",   "chart_ids",
                                      "q",       "filters",  "period",     "format",    "type",         "name",
                                      "path",    "file",     "table",      "subject",   "edit_chart_id", "task_id",
                                      "lang",    "include_templates", "column", "year", "month", "source"};
  static const char* const values[] = {"%5B1%5D", "%22x%22", "null", "1e999999", "%7B", "abc", "-1"};
  std::vector<std::string> out;
  for (const char* value : values) {
    std::string q;
    for (const char* name : names) q += std::string(q.empty() ? "?" : "&") + name + "=" + value;
    out.push_back(q);
  }
  return out;
}

}  // namespace vx::server::testing
