// The route group's rules in their order, the refusal each kind of handler gives to anyone who
// is not a signed-in administrator, and the endpoints whose work is not built yet.
#include "admin_test_support.h"

#include <gmock/gmock.h>

namespace vx::sources::admin::testing {
namespace {

// One row per endpoint. The table serves two checks: its order is compared with the router's
// rules, and its path and method drive a real request for each visitor. The kind selects the
// refusal expected from that handler: a page redirects with a flash message, an action answers
// success and message, and plain answers a single error key. A new endpoint needs a row here, at
// its place in the router's order.
struct Route {
  const char* path;
  const char* method;
  const char* endpoint;
  enum Kind { page, action, plain } kind;
};

const Route kRoutes[] = {
    {"/datasource/upload_db_file", "POST", "upload_db_file", Route::plain},
    {"/datasource/get_file_schema", "POST", "get_file_schema", Route::plain},
    {"/datasource/", "GET", "db_config", Route::page},
    {"/datasource/save_connection", "POST", "save_connection_route", Route::action},
    {"/datasource/auto_generate_etl", "POST", "auto_generate_etl", Route::plain},
    {"/datasource/test_connection", "POST", "test_connection_route", Route::action},
    {"/datasource/save_config", "POST", "save_config", Route::action},
    {"/datasource/get_connection_list/postgresql", "GET", "get_connection_list", Route::plain},
    {"/datasource/load_connection/postgresql/abc", "GET", "load_connection_route", Route::plain},
    {"/datasource/get_provider_form/postgresql", "GET", "get_provider_form", Route::plain},
    {"/datasource/delete_connection", "POST", "delete_connection_route", Route::action},
    {"/datasource/set_default_connection", "POST", "set_default_connection_route", Route::action},
    {"/datasource/get_subject_etls", "POST", "get_subject_etls", Route::plain},
    {"/datasource/validate_etl_update", "POST", "validate_etl_update", Route::plain},
    {"/datasource/update_etl", "POST", "update_etl", Route::plain},
};

class Guards : public AdminTest {};

TEST_F(Guards, FifteenRulesInTheirOrder) {
  std::vector<std::string> endpoints;
  // rfind with start position 0 can match only at the front, so this keeps the rules of this group
  // and passes over others. The two vectors are then compared whole: a missing, extra or swapped
  // rule fails alike.
  for (const auto& rule : app().router().rules())
    if (rule->endpoint.rfind("dataprovider.", 0) == 0) endpoints.push_back(rule->endpoint);
  std::vector<std::string> expected;
  for (const Route& r : kRoutes) expected.push_back(std::string("dataprovider.") + r.endpoint);
  EXPECT_EQ(endpoints, expected);
  EXPECT_EQ(app().url_for("dataprovider.db_config"), "/datasource/");
}

TEST_F(Guards, EveryoneButAnAdministratorIsRefusedInTheHandlersOwnWay) {
  registry_text();
  struct Visitor {
    // The label does more than trace: the plain case below compares it by text to choose the
    // expected message, so renaming a visitor here means changing that line too.
    const char* who;
    std::function<web::TestClient()> make;
  } visitors[] = {
      {"nobody", [] { return web::TestClient(app()); }},
      {"a user", [] { return client("user"); }},
      {"a role without a user id",
       [] {
         // Only the role is put in the session. With no user id this visitor counts as not signed
         // in, even though the role reads admin.
         web::TestClient c(app());
         c.session_transaction([](web::Session& s) { s["role"] = "admin"; });
         return c;
       }},
      {"role Admin", [] { return client("Admin"); }},
  };
  for (const Visitor& v : visitors) {
    for (const Route& r : kRoutes) {
      SCOPED_TRACE(std::string(v.who) + " " + r.path);
      // A fresh client for each of the 60 requests (4 visitors by 15 routes) keeps a flash message
      // left by one refusal out of the session examined for the next.
      web::TestClient c = v.make();
      auto res = c.open(r.method, r.path);
      switch (r.kind) {
        case Route::page:
          EXPECT_EQ(res.status(), 302);
          EXPECT_EQ(res.location(), "/dashboard");
          EXPECT_EQ(c.session()["_flashes"], (Json::array({Json::array({"danger", t("common.unauthorized_access")})})));
          break;
        case Route::action:
          EXPECT_EQ(res.status(), 401);
          EXPECT_EQ(plain(res.json()), plain((Json{{"success", false}, {"message", t("common.unauthorized_access")}})));
          break;
        case Route::plain: {
          const bool signed_in = v.who == std::string("a user") || v.who == std::string("role Admin");
          EXPECT_EQ(res.status(), 401);
          EXPECT_EQ(plain(res.json()), plain((Json{{"error", t(signed_in ? "common.api_admin_only" : "common.api_sign_in_required")}})));
          break;
        }
      }
    }
  }
  // The action refusal speaks the session's language.
  auto en = client("user", "en").post("/datasource/save_connection", form({{"provider", "postgresql"}}));
  EXPECT_EQ(en.json()["message"], t("common.unauthorized_access", "en"));
  EXPECT_FALSE(fs::exists(registry_path())) << "a refused request writes nothing";
}

TEST_F(Guards, DatasetUpdateEndpointsRefuseEmptyRequestsAndMethodsAreFixed) {
  web::TestClient admin = client();
  const std::pair<const char*, const char*> empty[] = {{"/datasource/get_subject_etls", "Konu ID gerekli"},
                                                       {"/datasource/validate_etl_update", "Eksik parametre"},
                                                       {"/datasource/update_etl", "Eksik parametre"}};
  for (const auto& [path, text] : empty) {
    // None of these bodies carries a usable parameter: an empty object, an array, a string and
    // null. Each must end in the same 400, not in a failure on the unexpected type.
    for (const Json& body : {Json::object(), Json::array({1}), Json("x"), Json(nullptr)}) {
      auto res = admin.post(path, json_body(body));
      EXPECT_EQ(res.status(), 400) << path << " " << body.dump();
      EXPECT_EQ(plain(res.json()), plain((Json{{"error", text}})));
    }
  }
  // The administrator's client is used here, so a 405 comes from the method and cannot be confused
  // with a refusal of the visitor.
  EXPECT_EQ(admin.get("/datasource/save_connection").status(), 405);
  EXPECT_EQ(admin.post("/datasource/").status(), 405);
}

}  // namespace
}  // namespace vx::sources::admin::testing
