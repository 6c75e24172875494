// Hostile input on every POST and PUT route of the whole application: bodies of the wrong JSON
// type, the empty object, and every number field of a form set to text that is not a number.
// No answer is a 500, and no configuration or data file changes.
#include "server_test_support.h"
#include "support/fixture_files.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"

#include "app/foundation/directories.h"
#include "platform/os/files.h"
#include "platform/web/app.h"
#include "platform/web/router.h"
#include "platform/web/test_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx::server::testing {
namespace {

fs::path config_dir() { return foundation::directories().CONFIG_DIR; }

void put_json(const std::string& name, const char* text) { test_support::put_file(config_dir() / name, text); }

// The stores of a small installation: two subjects, a chart each, a personal chart, a
// dashboard, a saved connection and query.
void write_installation() {
  std::error_code ec;
  fs::remove_all(config_dir(), ec);
  fs::create_directories(config_dir());
  put_json("users.json", R"({"admin": {"id": 1, "role": "admin"}, "ayse": {"id": 7, "role": "user", "allowed_subjects": ["2"]}})");
  put_json("company_profile.json", R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  put_json("subjects.json", R"({"subjects": [{"id": 2, "name": "Satış", "order": 1, "enabled": true, "etl": [{"id": "e1", "name": "S", "duckdb_table": "etl_2_s"}]},
                                             {"id": 3, "name": "Finans", "order": 2, "enabled": true}]})");
  put_json("charts_config.json", R"({"charts": [{"id": 1, "title": "Bölge", "etl_id": "e1", "subject_id": 2, "chart_type": "bar", "order": 1},
                                                {"id": 2, "title": "Gider", "subject_id": 3, "chart_type": "bar", "order": 2}]})");
  put_json("user_charts.json", R"({"user_charts": [{"id": 1, "user_id": 7, "title": "Benim", "subject_id": 2, "chart_type": "bar"}]})");
  put_json("dashboards.json", R"([{"id": "d1", "name": "Pano", "subject_id": 2, "layout": []}])");
}

// Every file under the configuration folder and the data folder, by content.
std::map<std::string, std::string> files_now() {
  std::map<std::string, std::string> out;
  for (const fs::path& root : {fs::path(config_dir()), fs::path(foundation::directories().BASE_DIR) / "DataSet"}) {
    std::error_code ec;
    if (!fs::exists(root, ec)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      // The operations log and the sign-in throttle record requests, not data.
      if (name.rfind("ops_telemetry", 0) == 0) continue;
      out[entry.path().string()] = os::read_file(entry.path());
    }
  }
  return out;
}

// A concrete path for a rule: its variables filled with values that name nothing.
std::string path_of(const web::Rule& rule) {
  std::string path;
  for (const web::RuleSegment& s : rule.segments) {
    switch (s.kind) {
      case web::SegmentKind::Static: path += s.text; break;
      case web::SegmentKind::Int: path += "1"; break;
      case web::SegmentKind::String: path += "x1"; break;
      case web::SegmentKind::Path: path += "a/b"; break;
    }
  }
  return path;
}

// The form fields each endpoint reads as numbers.
const std::map<std::string, std::vector<std::string>>& number_fields() {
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

struct Attempt {
  std::string what;
  web::TestRequestOptions options;
};

std::vector<Attempt> attempts_for(const std::string& endpoint) {
  std::vector<Attempt> out;
  for (const char* body : {"[1]", "\"x\"", "null", "1e999999", "{}", "{\"id\": [1], \"name\": {}}", "{nope"}) {
    web::TestRequestOptions o;
    o.body = body;
    o.content_type = "application/json";
    out.push_back({std::string("JSON ") + body, std::move(o)});
  }
  auto it = number_fields().find(endpoint);
  if (it != number_fields().end()) {
    for (const std::string& field : it->second) {
      for (const char* bad : {"abc", "1e99", "1.5", "9999999999999999999999"}) {
        web::TestRequestOptions o;
        o.form = web::MultiDict{{"name", "Yeni"}, {"title", "Yeni"}, {"subject_id", "2"}, {"chart_id", "1"},
                                {"order", "1"}, {"chart_type", "bar"}, {"etl_id", "e1"}};
        o.form->set(field, bad);
        out.push_back({"form " + field + "=" + bad, std::move(o)});
      }
    }
  }
  return out;
}

TEST(BadInput, NoPostOrPutRouteAnswers500OrChangesAFile) {
  // The analysis reports the walk makes go to a folder of the test's own.
  test_support::TempDir reports("vx-bad-input-reports");
  ::setenv("VEXORANT_REPORT_DIR", reports.path.c_str(), 1);
  TestApp t = make_app();
  web::App* app = t.app.get();
  app->set_exception_logger([](const web::Request&, std::exception_ptr) {});
  std::set<std::string> walked;
  write_installation();
  const auto before = files_now();
  for (const auto& rule : app->router().rules()) {
    for (const char* method : {"POST", "PUT"}) {
      if (!rule->accepts(method)) continue;
      const std::string path = path_of(*rule);
      walked.insert(rule->endpoint);
      for (const auto& [who, id, role] : {std::tuple{"admin", 1, "admin"}, std::tuple{"ayse", 7, "user"}}) {
        for (Attempt& attempt : attempts_for(rule->endpoint)) {
          web::TestClient client(*app);
          test_support::sign_in_as(client, id, who, role);
          web::TestResponse r = client.open(method, path, attempt.options);
          SCOPED_TRACE(std::string(method) + " " + path + " as " + who + ", " + attempt.what);
          // 501: an endpoint not built yet.
          EXPECT_TRUE(r.status() < 500 || r.status() == 501) << r.status() << " " << r.body().substr(0, 300);
          const auto after = files_now();
          for (const auto& [file, content] : after) {
            auto b = before.find(file);
            EXPECT_TRUE(b != before.end() && b->second == content) << file << " changed: " << content.substr(0, 300);
          }
          EXPECT_EQ(after.size(), before.size());
          if (after != before) write_installation();  // the next attempt starts from the same files
        }
      }
    }
  }
  // The route groups are walked too, not only the main URL map.
  for (const char* endpoint : {"add_chart", "api_preview_chart", "query_builder.execute", "dataprovider.get_file_schema",
                               "dataprovider.save_connection_route"})
    EXPECT_TRUE(walked.count(endpoint)) << endpoint;
  ::unsetenv("VEXORANT_REPORT_DIR");
}

}  // namespace
}  // namespace vx::server::testing

namespace vx::server::testing {
namespace {

TEST(BadInput, RefusalsNameTheFieldInTheSessionsLanguage) {
  TestApp t = make_app();
  write_installation();
  web::TestClient client(*t.app);
  test_support::sign_in_as(client, 1, "admin", "admin");
  struct Case {
    const char* path;
    web::MultiDict form;
    const char* message;
  };
  const Case cases[] = {
      {"/add_subject", {{"name", "Yeni"}, {"order", "abc"}}, "order alanı bir tam sayı olmalıdır."},
      {"/update_subject", {{"subject_id", "2"}, {"name", "Yeni"}}, "order alanı zorunludur."},
      {"/update_subject", {{"subject_id", "abc"}, {"name", "Yeni"}, {"order", "1"}}, "subject_id alanı bir tam sayı olmalıdır."},
      {"/add_chart", {{"title", "Yeni"}, {"order", "1e99"}}, "order alanı bir tam sayı olmalıdır."},
      {"/add_chart", {{"title", "Yeni"}, {"subject_id", "iki"}}, "subject_id alanı bir tam sayı olmalıdır."},
      {"/update_chart", {{"chart_id", "x"}, {"order", "1"}}, "chart_id alanı bir tam sayı olmalıdır."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    web::TestRequestOptions o;
    o.form = c.form;
    web::TestResponse r = client.post(c.path, o);
    EXPECT_EQ(r.status(), 400);
    EXPECT_EQ(r.json()["success"], false);
    EXPECT_EQ(r.json()["message"], c.message);
  }
  web::TestRequestOptions json_body;
  json_body.json = Json{{"name", "Yeni"}};
  web::TestResponse r = client.post("/add_subject", json_body);
  EXPECT_EQ(r.status(), 400);
  EXPECT_EQ(r.json()["message"], "İstek form verisi olarak gönderilmelidir.");
}

}  // namespace
}  // namespace vx::server::testing
