// The query builder's route group: its rules, the refusals of everyone but an administrator, the
// page, the saved query endpoints (list, load, delete with its in-use refusal), the schema
// browser and runs against a real SQLite source.
#include "data/query_builder/source_query.h"
#include "qb_test_support.h"

namespace vx::query_builder::admin::testing {
namespace {

// Objects of nlohmann::json are sorted by key, so after this round trip two values compare equal
// whatever order their members were written in.
nlohmann::json plain(const Json& value) { return nlohmann::json::parse(value.dump()); }

class Routes : public QueryBuilderTest {};

// Checks the group's route table first, then sends four kinds of visitor through each route and
// compares the subjects file at the end to show that none of them changed anything.
TEST_F(Routes, EightRulesInOrderAndEveryoneButAnAdministratorRefused) {
  std::vector<std::string> endpoints;
  // Searching with rfind from position 0 matches a prefix only. Rules of other groups are skipped,
  // while the router's own order is kept for the comparison below.
  for (const auto& rule : app().router().rules())
    if (rule->endpoint.rfind("query_builder.", 0) == 0) endpoints.push_back(rule->endpoint);
  EXPECT_EQ(endpoints, (std::vector<std::string>{"query_builder.index", "query_builder.validate_update",
                                                 "query_builder.save_query", "query_builder.list_queries",
                                                 "query_builder.load_query", "query_builder.delete_query",
                                                 "query_builder.get_schema", "query_builder.execute"}));
  EXPECT_EQ(app().url_for("query_builder.index"), "/query_builder/");

  // The query q1 really exists, so the load and delete paths below name a valid target. A 401 then
  // comes from the guard and not from a missing record, and a delete that slipped through would
  // change the file.
  write_subjects(Json::parse(R"([{"id": 1, "name": "S", "queries": [{"id": "q1", "name": "Q", "sql": "SELECT 1"}]}])"));
  const std::string before = subjects_text();
  // Each visitor holds a function that makes its client, so each starts with a fresh session.
  // "role Admin" shows that the role is compared with its exact case, and the last visitor that a
  // role in the session is not enough without a user id.
  struct Visitor {
    const char* who;
    std::function<web::TestClient()> make;
  } visitors[] = {
      {"nobody", [] { return web::TestClient(app()); }},
      {"a user", [] { return client("user"); }},
      {"role Admin", [] { return client("Admin"); }},
      {"a role without a user id",
       [] {
         web::TestClient c(app());
         c.session_transaction([](web::Session& s) { s["role"] = "admin"; });
         return c;
       }},
  };
  const std::pair<const char*, const char*> json_routes[] = {
      {"POST", "/query_builder/validate_update"}, {"POST", "/query_builder/save_query"},
      {"GET", "/query_builder/list_queries"},     {"GET", "/query_builder/load_query/q1"},
      {"POST", "/query_builder/delete_query/q1"}, {"GET", "/query_builder/get_schema/c1"},
      {"POST", "/query_builder/execute"},
  };
  for (const Visitor& v : visitors) {
    SCOPED_TRACE(v.who);
    web::TestClient c = v.make();
    auto page = c.get("/query_builder/");
    // The page answers a browser, so a refusal is a redirect with a flashed message. The JSON
    // routes below answer 401 with an error member instead.
    EXPECT_EQ(page.status(), 302);
    EXPECT_EQ(page.location(), "/dashboard");
    EXPECT_EQ(c.session()["_flashes"], (Json::array({Json::array({"danger", "Bu sayfaya erişim izniniz yok!"})})));
    for (const auto& [method, path] : json_routes) {
      SCOPED_TRACE(path);
      web::TestRequestOptions o;
      // The body is neither JSON nor declared as such. Getting 401 here, even on the routes that
      // read a body, shows that the guard answers before the body matters.
      o.body = "not json";
      o.content_type = "text/plain";
      auto res = c.open(method, path, o);
      EXPECT_EQ(res.status(), 401);
      // The comparison goes through std::string because comparing two const char* would compare
      // addresses. The two visitors with a user id are told that only an administrator may do
      // this, the other two that they are not signed in.
      const bool signed_in = v.who == std::string("a user") || v.who == std::string("role Admin");
      EXPECT_EQ(plain(res.json()), plain(Json{{"error", signed_in ? "Bu işlemi yalnızca bir yönetici yapabilir." : "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."}}));
    }
  }
  EXPECT_EQ(subjects_text(), before) << "a refused request writes nothing";
  // The column check before a change refuses a request without its three values.
  auto check = client().post("/query_builder/validate_update", json_body(Json::object()));
  EXPECT_EQ(check.status(), 400);
  EXPECT_EQ(plain(check.json()), plain(Json{{"error", "Eksik parametre"}}));
}

TEST_F(Routes, ThePageListsEveryConnectionAndSubject) {
  // The password is a distinctive word so that it can be searched for in the whole page further
  // down.
  save("postgresql", Json{{"name", "Ana"}, {"server", "db1"}, {"password", "gizli-parola"}});
  // The explicit empty name passes save() unchanged, which gives the page a connection it has to
  // label itself.
  save("postgresql", Json{{"name", ""}, {"server", "db2"}});
  save("sqlite", Json{{"name", "Dosya"}, {"database", "/x.db"}});
  write_subjects(Json::parse(R"([{"id": 1, "name": "Satış <b>"}])"));
  auto res = client().get("/query_builder/");
  ASSERT_EQ(res.status(), 200);
  const std::string& html = res.body();
  EXPECT_NE(html.find("Sorgu Oluşturucu"), std::string::npos);
  EXPECT_EQ(html.find("gizli-parola"), std::string::npos) << "no password reaches the page";
  // The connections in registry order, a nameless one by its provider and server.
  const auto start = html.find("id=\"qb-connections\">") + 20;
  // The offset 20 added above is the length of the marker id="qb-connections"> so the text starts
  // right behind it and runs to the next closing script tag. If the marker changes length, the
  // offset must change with it.
  const Json connections = Json::parse(html.substr(start, html.find("</script>", start) - start));
  ASSERT_EQ(connections.size(), 3u);
  // The exact member list matters: a connection record also holds the server and the password, and
  // none of that belongs in the page's data.
  EXPECT_EQ(keys_of(connections[0]), (std::vector<std::string>{"id", "name", "provider"}));
  EXPECT_EQ(connections[0]["name"], "Ana");
  // The label is the provider in upper case, " - " and the server, built because the stored name
  // is empty.
  EXPECT_EQ(connections[1]["name"], "POSTGRESQL - db2");
  EXPECT_EQ(connections[2]["provider"], "sqlite");
  // Subject names are escaped where they are shown.
  EXPECT_NE(html.find("Satış &lt;b&gt;"), std::string::npos);
  // Looking for the raw markup in the whole page also covers places other than the one where the
  // escaped name was found.
  EXPECT_EQ(html.find("Satış <b>"), std::string::npos);
}

TEST_F(Routes, SavedQueriesAreListedLoadedAndDeletedUnlessADatasetUsesThem) {
  // The ids are chosen to collide. q1 stands twice in subject A and once in B, q2 feeds two
  // datasets of A, and the dataset in B names "q3x", which only begins like q3. One subject id is
  // a number and the other a string.
  write_subjects(Json::parse(R"([
    {"id": 1, "name": "A", "cards": [1], "queries": [{"id": "q1", "name": "first"}, {"id": "q2", "name": "used"}, {"id": "q1", "name": "dup"}],
     "etl": [{"id": "e1", "name": "Ciro", "source_query_id": "q2"}, {"id": "e2", "name": "Stok", "source_query_id": "q2"}]},
    {"id": "2", "name": "B", "queries": [{"id": "q1", "name": "other"}, {"id": "q3", "name": "third"}],
     "etl": [{"id": "e3", "name": "X", "source_query_id": "q3x"}]}])"));
  web::TestClient admin = client();

  auto list = admin.get("/query_builder/list_queries");
  EXPECT_EQ(list.json()["subjects"][0]["cards"], Json::array({1}));  // every subject field

  auto loaded = admin.get("/query_builder/load_query/q1");
  // Three entries carry the id q1 and the first in file order is returned: "first", not "dup" or
  // "other". The subject id comes back in its stored type, here the number 1 and on the next line
  // the string "2".
  EXPECT_EQ(plain(loaded.json()), plain(Json{{"success", true}, {"query", {{"id", "q1"}, {"name", "first"}}}, {"subject_id", 1}}));
  EXPECT_EQ(admin.get("/query_builder/load_query/q3").json()["subject_id"], "2");
  auto missing = admin.get("/query_builder/load_query/nope");
  EXPECT_EQ(missing.status(), 404);
  EXPECT_EQ(missing.json()["error"], "Kayıt bulunamadı");

  // In use by two datasets of its own subject: refused with their names, nothing written.
  const std::string before = subjects_text();
  auto refused = admin.post("/query_builder/delete_query/q2");
  EXPECT_EQ(refused.status(), 400);
  // The dataset names follow the translated text in the order of the subject's etl list, joined by
  // a comma and a space.
  EXPECT_EQ(refused.json()["error"], t("query_builder.query_in_use_error") + " Ciro, Stok");
  EXPECT_EQ(admin.post("/query_builder/delete_query/nope").status(), 404);
  // Covers both the refused delete and the one of an unknown id: neither rewrites the file.
  EXPECT_EQ(subjects_text(), before);

  // Every entry of the first subject holding the id goes; the other subject keeps its own.
  auto deleted = admin.post("/query_builder/delete_query/q1");
  EXPECT_EQ(plain(deleted.json()), plain(Json{{"success", true}, {"message", t("query_builder.query_deleted_success")}}));
  // Read again from the store, so the checks below see what was written and not what the endpoint
  // answered.
  const Json subjects = subjects::load_subjects();
  // Both q1 entries of subject A are gone, including "dup", and only q2 is left.
  EXPECT_EQ(plain(subjects[0]["queries"]), plain(Json::parse(R"([{"id": "q2", "name": "used"}])")));
  EXPECT_EQ(subjects[1]["queries"].size(), 2u);
  // A query used only by a dataset of another subject may go.
  EXPECT_EQ(admin.post("/query_builder/delete_query/q3").status(), 200);
}

TEST_F(Routes, RunsAndSchemasPassTheQueryServicesAnswerOn) {
  std::string script = "CREATE TABLE orders (id INTEGER PRIMARY KEY, amount REAL, note TEXT);";
  // Makes 1500 rows, more than the cap of 1000, so that a capped run can be told from a complete
  // one. The CASE has no ELSE, so odd ids get a NULL note: row 1 is (1, 1.5, NULL), expected below
  // with an empty text.
  script += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
            "INSERT INTO orders SELECT i, i * 1.5, CASE WHEN i % 2 = 0 THEN 'even' END FROM n;";
  const std::string source = sqlite_source("shop.db", script);
  web::TestClient admin = client();
  auto run = [&](Json body) { return admin.post("/query_builder/execute", json_body(std::move(body))); };

  // Four ways to lack a parameter: both absent, no query, an empty query and a null connection.
  // They share one answer, so absent, empty and null count alike.
  for (const Json& body : {Json::object(), Json{{"connection_id", source}}, Json{{"connection_id", source}, {"sql_query", ""}},
                           Json{{"connection_id", nullptr}, {"sql_query", "SELECT 1"}}}) {
    auto res = run(body);
    EXPECT_EQ(res.status(), 400) << body.dump();
    EXPECT_EQ(res.json()["error"], "Eksik parametre");
  }
  // Three spaces are not empty, so this text passes the parameter check and is turned down by the
  // next one, which accepts only a SELECT.
  EXPECT_EQ(run({{"connection_id", source}, {"sql_query", "   "}}).json()["error"], kSelectOnlyMessage);
  EXPECT_EQ(run({{"connection_id", source}, {"sql_query", "DELETE FROM orders"}}).json()["error"], kSelectOnlyMessage);
  // The same DELETE gets a different message here, which fixes the order of the checks: the
  // connection is looked up before the text is judged.
  EXPECT_EQ(run({{"connection_id", "nope"}, {"sql_query", "DELETE FROM orders"}}).json()["error"], kConnectionNotFoundMessage);
  // The source's own message is passed on. Only the name of the unknown column is looked for, so
  // the rest of the wording may differ.
  EXPECT_NE(run({{"connection_id", source}, {"sql_query", "SELECT nothing FROM orders"}}).json()["error"].get<std::string>().find("nothing"),
            std::string::npos);

  // At most 1,000 rows unless the text says otherwise; missing texts are shown empty.
  auto capped = run({{"connection_id", source}, {"sql_query", "SELECT * FROM orders ORDER BY id;"}});
  // The text ends in a semicolon, so this status also shows that a trailing one does not break the
  // capped run.
  ASSERT_EQ(capped.status(), 200);
  Json r = capped.json();
  EXPECT_EQ(r["row_count"], 1000);
  EXPECT_EQ(r["data"].size(), 1000u);
  // The flag stays false although the table holds 1500 rows: the default cap is not reported here.
  // It turns true below, where the text asks for 1200 rows and only 1000 are read.
  EXPECT_EQ(r["is_limited"], false);
  EXPECT_EQ(r["columns"], Json::array({"id", "amount", "note"}));
  EXPECT_EQ(plain(r["data"][0]), plain(Json{{"id", 1}, {"amount", 1.5}, {"note", ""}}));
  // A LIMIT of the text's own keeps the text as written; the run still reads no more than the cap.
  r = run({{"connection_id", source}, {"sql_query", "SELECT id FROM orders LIMIT 1200"}}).json();
  EXPECT_EQ(r["row_count"], 1000);
  EXPECT_EQ(r["is_limited"], true);

  auto schema = admin.get("/query_builder/get_schema/" + source).json();
  EXPECT_EQ(schema["provider"], "sqlite");
  // Columns are listed under their table's name in table order, so the first one is the primary
  // key.
  EXPECT_EQ(plain(schema["schema"]["orders"][0]), plain(Json{{"name", "id"}, {"type", "INTEGER"}, {"pk", true}}));
  auto unknown = admin.get("/query_builder/get_schema/nope");
  // Unlike load_query, which answers 404, an unknown connection gives status 200 here. A caller
  // has to look for the error member and cannot go by the status.
  EXPECT_EQ(unknown.status(), 200);
  EXPECT_EQ(unknown.json()["error"], kConnectionNotFoundMessage);
}

}  // namespace
}  // namespace vx::query_builder::admin::testing
