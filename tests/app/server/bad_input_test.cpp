// Hostile input on every POST and PUT route of the composed application: bodies of the wrong
// JSON type, the empty object, a form where JSON is expected, and every number field of a form
// set to text that is not a number. No answer is a 500, and no refused attempt changes a
// configuration file.
#include "hostile_inputs.h"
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

void write_installation() { write_small_installation(config_dir()); }

// Every file under the configuration folder, by content (the store file that a first read
// opens in the data folder is no change of data).
std::map<std::string, std::string> files_now() { return data_files_under({config_dir()}); }

// `refused`: an attempt that no route may act on, so that no file may change.
struct Attempt {
  std::string what;
  web::TestRequestOptions options;
  bool refused = true;
};

std::vector<Attempt> attempts_for(const std::string& endpoint) {
  std::vector<Attempt> out;
  for (const std::string& body : hostile_json_bodies()) {
    web::TestRequestOptions o;
    o.body = body;
    o.content_type = "application/json";
    out.push_back({"JSON " + body, std::move(o), refused_json_body(body)});
  }
  {
    web::TestRequestOptions o;
    o.body = hostile_form_body();
    o.content_type = "application/x-www-form-urlencoded";
    out.push_back({"form body", std::move(o), false});
  }
  auto it = number_fields().find(endpoint);
  if (it != number_fields().end()) {
    for (const std::string& field : it->second) {
      for (const std::string& bad : non_integers()) {
        web::TestRequestOptions o;
        o.form = web::MultiDict{};
        for (const auto& [k, v] : number_form_base()) o.form->add(k, v);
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
          if (after == before) continue;
          if (attempt.refused) {
            for (const auto& [file, content] : after) {
              auto b = before.find(file);
              EXPECT_TRUE(b != before.end() && b->second == content) << file << " changed: " << content.substr(0, 300);
            }
            EXPECT_EQ(after.size(), before.size());
          }
          write_installation();  // the next attempt starts from the same files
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
