// Hostile input on every route of the URL map, against the built server over a real socket, in
// the production environment: POST, PUT and DELETE with bodies of the wrong JSON type, bodies that
// are not JSON and a form where JSON is expected, GET with hostile query strings, as an
// administrator, as an ordinary user and signed out. No answer is a 500 and no configuration
// file changes.
#include "hostile_inputs.h"
#include "server_child.h"
#include "server_test_support.h"
#include "support/signed_in_client.h"

#include "platform/web/router.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vx::server::testing {
namespace {

constexpr const char* kSessionSecret = "hostile-walk-session-secret";

// The session cookie the server gives this user, signed with the server's secret by the same
// application code.
std::string session_cookie(const Json& id, const std::string& code, const std::string& role) {
  ServerSettings settings = test_settings();
  settings.session_secret = kSessionSecret;
  auto app = create_app(settings);
  web::TestClient client(*app);
  test_support::sign_in_as(client, id, code, role);
  return client.cookie("session").value_or("");
}

// `refused`: an attempt that no route may act on, so that no file may change.
struct Attempt {
  std::string what;
  std::string content_type;
  std::string body;
  bool refused = true;
};

std::vector<Attempt> body_attempts(const std::string& endpoint) {
  std::vector<Attempt> out;
  for (const std::string& body : hostile_json_bodies())
    out.push_back({"JSON " + body, "application/json", body, refused_json_body(body)});
  out.push_back({"form body", "application/x-www-form-urlencoded", hostile_form_body(), false});
  auto it = number_fields().find(endpoint);
  if (it != number_fields().end()) {
    for (const std::string& field : it->second) {
      for (const std::string& bad : non_integers()) {
        auto form = number_form_base();
        for (auto& [k, v] : form)
          if (k == field) v = bad;
        out.push_back({"form " + field + "=" + bad, "application/x-www-form-urlencoded", form_text(form)});
      }
    }
  }
  return out;
}

TEST(HostileInputOverSockets, NoRouteOfTheServedBinaryAnswers500OrChangesAConfigurationFile) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  TempDir base("vx-hostile-walk");
  TempDir reports("vx-hostile-walk-reports");
  const fs::path config = base.path / "config";
  write_small_installation(config);
  Child child(base.path, {},
              {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0", "VEXORANT_ENV=production",
               std::string("VEXORANT_SESSION_SECRET=") + kSessionSecret, "VEXORANT_SECRET_KEY=hostile-walk-secret-key",
               "VEXORANT_REPORT_DIR=" + reports.path.string()});
  const int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port, "/login").empty()) << child.console();

  // The routes as the composed application lays them out, the route groups included.
  TestApp t = make_app();
  const std::vector<std::pair<std::string, std::string>> who = {
      {"admin", session_cookie(1, "admin", "admin")}, {"ayse", session_cookie(7, "ayse", "user")}, {"signed out", ""}};
  for (const auto& [name, cookie] : who) ASSERT_TRUE(name == "signed out" || !cookie.empty()) << name;

  const auto before = data_files_under({config});
  std::set<std::string> walked;
  std::vector<std::string> failures;
  auto check = [&](const std::string& what, const Reply& r) {
    // 501: an endpoint not built; 503: a deliberate refusal while busy. 0: no answer at all.
    if (r.status == 0 || (r.status >= 500 && r.status != 501 && r.status != 503))
      failures.push_back(what + " -> " + std::to_string(r.status) + " " + r.body.substr(0, 200));
  };
  for (const auto& rule : t.app->router().rules()) {
    if (rule->endpoint == "static" || rule->endpoint.rfind("probe.", 0) == 0) continue;
    // Logging out ends the walk's own session; it is walked signed out only.
    const bool ends_session = rule->endpoint == "logout";
    walked.insert(rule->endpoint);
    for (const char* method : {"POST", "PUT", "DELETE", "GET"}) {
      if (!rule->accepts(method)) continue;
      // A deletion names nothing that exists, so that a refusal is what is walked.
      const std::string path = path_of(*rule, std::string(method) == "DELETE" ? "987654" : "1");
      for (const auto& [name, cookie] : who) {
        if (ends_session && !cookie.empty()) continue;
        const std::string where = std::string(method) + " " + path + " as " + name;
        std::vector<Attempt> attempts;
        if (std::string(method) == "GET") {
          for (const std::string& query : hostile_queries()) attempts.push_back({query, "", "", true});
        } else {
          attempts = body_attempts(rule->endpoint);
        }
        for (const Attempt& a : attempts) {
          const bool get = std::string(method) == "GET";
          const std::string what = where + (get ? " " : ", ") + a.what;
          check(what, exchange(port, method, get ? path + a.what : path, cookie, a.content_type, a.body, 60));
          const auto after = data_files_under({config});
          if (after == before) continue;
          if (a.refused) {
            for (const auto& [file, content] : after) {
              auto b = before.find(file);
              if (b == before.end() || b->second != content) failures.push_back(what + ": " + file + " changed");
            }
            for (const auto& [file, content] : before)
              if (!after.count(file)) failures.push_back(what + ": " + file + " removed");
          }
          write_small_installation(config);
        }
        ASSERT_TRUE(child.running()) << where << "\n" << child.console().substr(0, 4000);
      }
    }
  }
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << all;
  for (const char* endpoint : {"add_chart", "api_preview_chart", "query_builder.execute", "dataprovider.get_file_schema",
                               "wizard_generate", "validate_hierarchy_api", "save_user_chart", "update_user_chart"})
    EXPECT_TRUE(walked.count(endpoint)) << endpoint;
}

}  // namespace
}  // namespace vx::server::testing
