// The data studio's route group against the server's own application: its fifteen rules and
// their guards, preview sessions and step previews on a real SQLite source, hostile bodies,
// deletion with the usage report, exports, the AI policy and the semantic model.
#include "datastudio/export_dataset.h"
#include "datastudio/session_file.h"
#include "data/etl/statistics_store.h"
#include "ds_test_support.h"

#include <future>

namespace vx::datastudio::testing {
namespace {

// raw() sends a body exactly as given but labelled as JSON, so malformed text reaches the route's
// own parsing. Well-formed bodies go through json_body instead.
class Routes : public DataStudioTest {
 protected:
  static web::TestRequestOptions raw(const std::string& body) {
    web::TestRequestOptions o;
    o.body = body;
    o.content_type = "application/json";
    return o;
  }
  // An SQLite source with 250 orders, a subject holding its query "q1", and the query opened.
  static std::string orders_source() {
    // The gaps are placed by position: amount is NULL in every 50th row and note in every 10th.
    // Row 50 is therefore index 49 in the preview and row 10 is index 9, the places checked below.
    return sqlite_source("orders.db",
                         "CREATE TABLE orders (id INTEGER PRIMARY KEY, amount REAL, note TEXT);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                         "INSERT INTO orders SELECT i, CASE WHEN i % 50 = 0 THEN NULL ELSE i * 2.0 END, "
                         "CASE WHEN i % 10 = 0 THEN NULL ELSE 'n' || i END FROM n;");
  }
};

// Every admin route is called by four kinds of visitor who must be turned away, then a few routes
// by those who may use them.
TEST_F(Routes, FifteenRulesAndTheirGuardsBeforeAnyBody) {
  std::vector<std::string> endpoints;
  for (const auto& rule : app().router().rules())
    if (rule->endpoint.rfind("datastudio.", 0) == 0) endpoints.push_back(rule->endpoint);
  // The comparison covers order as well as names, so adding, removing or moving a route in this
  // group means changing this list.
  EXPECT_EQ(endpoints,
            (std::vector<std::string>{
                "datastudio.get_enrichment_suggestions", "datastudio.list_plugins_api", "datastudio.save_dataset",
                "datastudio.index", "datastudio.load_source", "datastudio.apply_steps", "datastudio.load_etl_dataset",
                "datastudio.get_etl_semantic_model", "datastudio.save_etl_semantic_model", "datastudio.refresh_etl_dataset",
                "datastudio.get_etl_ai_policy", "datastudio.save_etl_ai_policy", "datastudio.update_etl_dataset",
                "datastudio.delete_etl_dataset", "datastudio.export_dataset"}));
  // The folder exists although no session has been opened in this test yet.
  EXPECT_TRUE(fs::is_directory(temp_folder()));

  // e1 and q1 really exist, so the refusals below can't be mistaken for a failed lookup. The
  // file's text is kept to show at the end that no refused call changed it.
  write_subjects(Json::parse(R"([{"id": 1, "etl": [{"id": "e1", "duckdb_table": "t"}], "queries": [{"id": "q1"}]}])"));
  const std::string before = subjects_text();
  const std::pair<const char*, const char*> admin_routes[] = {
      {"POST", "/datastudio/save_dataset"},           {"POST", "/datastudio/load_source/q1"},
      {"POST", "/datastudio/apply_steps"},            {"POST", "/datastudio/load_etl_dataset/e1"},
      {"GET", "/datastudio/etl_semantic_model/e1"},   {"POST", "/datastudio/etl_semantic_model/e1"},
      {"POST", "/datastudio/refresh_etl_dataset/e1"}, {"GET", "/datastudio/etl_ai_policy/e1"},
      {"POST", "/datastudio/etl_ai_policy/e1"},       {"POST", "/datastudio/update_etl_dataset/e1"},
      {"POST", "/datastudio/delete_etl_dataset/e1"},  {"POST", "/datastudio/export_dataset/e1"}};
  // These are factories rather than clients, so each visitor gets a session of its own. Role names
  // are case-sensitive, which makes Admin an ordinary user, and a session with the admin role but
  // no user id counts as not signed in.
  const std::pair<const char*, std::function<web::TestClient()>> visitors[] = {
      {"nobody", [] { return web::TestClient(app()); }},
      {"a user", [] { return client("user"); }},
      {"role Admin", [] { return client("Admin"); }},
      {"a role without a user id", [] {
         web::TestClient c(app());
         c.session_transaction([](web::Session& s) { s["role"] = "admin"; });
         return c;
       }}};
  for (const auto& [who, make] : visitors) {
    SCOPED_TRACE(who);
    web::TestClient c = make();
    // The page sends the visitor to the dashboard with a flash message, while the JSON routes
    // answer 401.
    auto page = c.get("/datastudio/");
    EXPECT_EQ(page.status(), 302);
    EXPECT_EQ(page.location(), "/dashboard");
    EXPECT_EQ(c.session()["_flashes"], (Json::array({Json::array({"danger", "Bu sayfaya erişim izniniz yok!"})})));
    // The body isn't JSON at all. Getting 401 and not 400 shows that the guard runs before the
    // body is parsed.
    for (const auto& [method, path] : admin_routes) {
      auto res = c.open(method, path, raw("not json"));
      EXPECT_EQ(res.status(), 401) << path;
      // who is a C string, so one side is made a std::string to compare the text instead of the
      // pointers. The flag picks between the two messages: signed in without the right, or not
      // signed in.
      const bool signed_in = who == std::string("a user") || who == std::string("role Admin");
      EXPECT_EQ(plain(res.json()), plain(Json{{"error", signed_in ? "Bu işlemi yalnızca bir yönetici yapabilir." : "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."}})) << path;
    }
  }
  // The two signed-in routes: visitors refused, any signed-in user served.
  web::TestClient nobody(app());
  // The list body would be refused with 400 once parsed, so 401 again shows the guard coming
  // first.
  EXPECT_EQ(nobody.get("/datastudio/api/plugins").status(), 401);
  EXPECT_EQ(nobody.post("/datastudio/api/enrichment_suggestions", raw("[1]")).status(), 401);
  auto listed = client("user").get("/datastudio/api/plugins");
  EXPECT_EQ(listed.status(), 200);
  EXPECT_TRUE(listed.json().is_array());
  EXPECT_EQ(subjects_text(), before);
  // The counterpart to the refusals: an admin gets through on the same path. PUT matches the path
  // but not its methods, hence 405 and not 404.
  EXPECT_EQ(client().get("/datastudio/etl_ai_policy/e1").status(), 200);
  EXPECT_EQ(client().open("PUT", "/datastudio/etl_ai_policy/e1").status(), 405);
}

TEST_F(Routes, ThePageListsSubjectsWithQueriesOrDatasets) {
  // Subject 1 has neither queries nor datasets and must not appear. Subject 2 shows that a dataset
  // alone is enough, and its name carries markup to check the escaping.
  write_subjects(Json::parse(R"([{"id": 1, "name": "Boş", "queries": []},
      {"id": 2, "name": "Yalnız veri", "etl": [{"id": "e9", "name": "Veri <x>", "row_count": 12}]},
      {"id": 3, "name": "Sorgulu", "queries": [{"id": "q3", "name": "Sorgu üç"}]}])"));
  auto page = client().get("/datastudio/");
  ASSERT_EQ(page.status(), 200);
  const std::string html = page.body();
  EXPECT_EQ(html.find("Boş"), std::string::npos);
  EXPECT_NE(html.find("data-vx-open-dataset=\"e9\""), std::string::npos);
  EXPECT_NE(html.find("Veri &lt;x&gt;"), std::string::npos);
  EXPECT_NE(html.find("data-vx-open-source=\"q3\""), std::string::npos);
  // With no subjects the page must still render, with its notice in place of the list.
  write_subjects(Json::array());
  auto empty = client().get("/datastudio/");
  EXPECT_EQ(empty.status(), 200);
  EXPECT_NE(empty.body().find(t("datastudio.no_sources")), std::string::npos);
}

// One client is kept for the whole test because the preview session and the language setting are
// both carried from step to step.
TEST_F(Routes, ASourceSessionAndItsStepPreviews) {
  const std::string source = orders_source();
  // The id q1 occurs under both subjects, with different columns in the result, so the column
  // check reveals which one was run. The other queries serve the empty result, the refused write
  // and the missing connection near the end.
  write_subjects(Json::array({Json{{"id", 1}, {"queries", Json::array({query("q1", source, "SELECT * FROM orders"),
                                                                       query("empty", source, "SELECT * FROM orders WHERE id < 0"),
                                                                       query("write", source, "DELETE FROM orders"),
                                                                       Json{{"id", "nosql"}, {"sql", ""}}})}},
                              Json{{"id", 2}, {"queries", Json::array({query("q1", source, "SELECT 1 AS other")})}}}));
  auto c = client();
  auto opened = c.post("/datastudio/load_source/q1");
  ASSERT_EQ(opened.status(), 200) << opened.body();
  Json body = opened.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["columns"], Json::array({"id", "amount", "note"})) << "the earlier subject's query runs";
  EXPECT_EQ(body["total_rows"], 250);
  // The preview stops at 100 rows while total_rows reports the full 250.
  ASSERT_EQ(body["data"].size(), 100u);
  EXPECT_EQ(body["data"][49]["amount"], 0) << "a missing number shows 0";
  EXPECT_EQ(body["data"][9]["note"], "") << "a missing text shows empty";
  const std::string session = body["ds_session_id"];
  ASSERT_TRUE(is_session_id(session));
  // The display replaces missing values, but the session file must not: later steps compute on
  // this frame, and a 0 in place of a null would change sums and filters.
  const frame::Frame kept = read_session_frame(temp_folder() / (session + ".pkl"));
  EXPECT_EQ(kept.num_rows(), 250u);
  EXPECT_TRUE(kept.column("amount").is_null(49)) << "the session keeps missing values";

  // Where the script fails to parse, the expected columns and total are null because the error
  // answer has no such fields.
  struct Case {
    const char* name;
    Json steps;
    int status;
    Json columns;
    Json total;
  } cases[] = {
      {"no steps", Json::array(), 200, Json::array({"id", "amount", "note"}), 250},
      {"calc and filter",
       Json::parse(R"([{"type": "calc", "params": {"col_name": "double", "formula": "amount * 2"}},
                       {"type": "filter", "params": {"col": "id", "op": ">", "val": "200"}}])"),
       200, Json::array({"id", "amount", "note", "double"}), 50},
      {"a filter removing every row", Json::parse(R"([{"type": "filter", "params": {"col": "id", "op": "<", "val": "0"}}])"),
       200, Json::array({"id", "amount", "note"}), 0},
      {"a script naming columns in Turkish",
       Json::array({{{"type", "dsl"}, {"params", {{"code", "column şehir = 'İstanbul'\nfilter şehir = 'İstanbul' and id > 240"}}}}}),
       200, Json::array({"id", "amount", "note", "şehir"}), 10},
      {"a script that does not parse", Json::array({{{"type", "dsl"}, {"params", {{"code", "filter id > 1\nfilter amount >"}}}}}),
       400, Json(), Json()},
  };
  // Each request starts from the stored session frame, so steps don't pile up: the column double
  // from the second case is absent in the third. The counts follow from ids 1 to 250: above 200
  // leaves 50, above 240 leaves 10.
  for (const Case& cs : cases) {
    auto res = c.post("/datastudio/apply_steps", json_body({{"ds_session_id", session}, {"steps", cs.steps}}));
    ASSERT_EQ(res.status(), cs.status) << cs.name << res.body();
    EXPECT_EQ(res.json()["columns"], cs.columns) << cs.name;
    EXPECT_EQ(res.json()["total_rows"], cs.total) << cs.name;
  }
  // The column is named but doesn't exist, so this fails in the data and not in the check for
  // blank fields. The test fixes the message's prefix and leaves the rest open.
  auto bad_step = c.post("/datastudio/apply_steps",
                         json_body({{"ds_session_id", session},
                                    {"steps", Json::parse(R"([{"type": "sort", "params": {"col": "missing"}}])")}}));
  EXPECT_EQ(bad_step.status(), 400) << "a step that fails on the data is the request's fault";
  EXPECT_EQ(bad_step.json()["error"].get<std::string>().rfind("İşlem hatası (sort): ", 0), 0u) << bad_step.body();
  // A step of the editor left with a field blank (the page's new calculated column) is told by
  // what it lacks, in the reader's language, before any data is read.
  struct Blank {
    const char* steps;
    const char* tr;
    const char* en;
  };
  // A formula of spaces counts as blank, and a step without params is treated like one with empty
  // params. In the last entry the sort is complete, so the message must name the drop step.
  const Blank blanks[] = {
      {R"([{"type": "calc", "params": {}}])", "İşlem hatası (calc): \"Yeni kolon\" alanını doldurun",
       "Step failed (calc): fill in the \"New column\" field"},
      {R"([{"type": "calc", "params": {"col_name": "x", "formula": "  "}}])", "İşlem hatası (calc): \"Formül\" alanını doldurun",
       "Step failed (calc): fill in the \"Formula\" field"},
      {R"([{"type": "sort", "params": {"col": "amount"}}, {"type": "drop"}])", "İşlem hatası (drop): \"Kolon\" alanını doldurun",
       "Step failed (drop): fill in the \"Column\" field"},
  };
  // The language is read from the session on each request, so switching it there changes the
  // messages without a new client or preview.
  for (const char* lang : {"tr", "en"}) {
    c.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    for (const Blank& b : blanks) {
      auto res = c.post("/datastudio/apply_steps", json_body({{"ds_session_id", session}, {"steps", Json::parse(b.steps)}}));
      EXPECT_EQ(res.status(), 400) << b.steps;
      EXPECT_EQ(res.json()["error"], std::string_view(lang) == "tr" ? b.tr : b.en) << lang << " " << b.steps;
    }
  }
  // Back to Turkish, as the assertions further down compare Turkish texts.
  c.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // The parse failure says where and why, in the reader's language: the lexer's, the
  // expression parser's and the statement parser's causes, with and without a line of their own.
  struct Unparsed {
    const char* code;
    const char* tr;
    const char* en;
  };
  // A line number is placed before the cause unless the cause already carries its own, as the
  // metric and unknown-statement entries do; otherwise it would appear twice. The braces in the
  // last script must come back as typed and not be filled in as a placeholder of the message.
  const Unparsed unparsed[] = {
      {"keep id\nfilter ü €", "İşlem hatası (dsl): Betik ayrıştırma hatası: satır 2: Beklenmeyen karakter: €",
       "Step failed (dsl): DSL parse error: line 2: Unexpected character: €"},
      {"filter id > 1\nfilter amount ==", "İşlem hatası (dsl): Betik ayrıştırma hatası: satır 2: Beklenmeyen öğe, şunun yakınında: =",
       "Step failed (dsl): DSL parse error: line 2: Unexpected token near: ="},
      {"filter id in (1, 2", "İşlem hatası (dsl): Betik ayrıştırma hatası: satır 1: Liste değeri bekleniyordu",
       "Step failed (dsl): DSL parse error: line 1: Expected list literal"},
      {"metric total = sum(amount)", "İşlem hatası (dsl): Betik ayrıştırma hatası: metric yalnızca group by içinde kullanılabilir (satır 1)",
       "Step failed (dsl): DSL parse error: metric can only be used inside group by (line 1)"},
      {"keep id\nfrobnicate {cause}", "İşlem hatası (dsl): Betik ayrıştırma hatası: Satır 2: bilinmeyen ifade: frobnicate {cause}",
       "Step failed (dsl): DSL parse error: Unknown statement on line 2: frobnicate {cause}"},
  };
  for (const char* lang : {"tr", "en"}) {
    c.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    for (const Unparsed& u : unparsed) {
      auto res = c.post("/datastudio/apply_steps",
                        json_body({{"ds_session_id", session},
                                   {"steps", Json::array({{{"type", "dsl"}, {"params", {{"code", u.code}}}}})}}));
      EXPECT_EQ(res.status(), 400) << u.code;
      EXPECT_EQ(res.json()["error"], std::string_view(lang) == "tr" ? u.tr : u.en) << lang << " " << u.code;
    }
    // A script that parses but fails on the data: the server's answer, its prefix in the
    // reader's language around the failure's own text.
    auto failed = c.post("/datastudio/apply_steps",
                         json_body({{"ds_session_id", session},
                                    {"steps", Json::array({{{"type", "dsl"}, {"params", {{"code", "filter nope > 1"}}}}})}}));
    // The script parses, so the failure comes from the missing column. Just the prefix is
    // translated; the text after it is the same in both languages.
    EXPECT_EQ(failed.status(), 400);
    EXPECT_EQ(failed.json()["error"], std::string(std::string_view(lang) == "tr" ? "İşlem hatası (dsl): Betik çalışma hatası: "
                                                                                 : "Step failed (dsl): DSL runtime error: ") +
                                          "Unknown column: nope");
  }
  c.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // A body without steps is accepted and works like an empty list.
  EXPECT_EQ(c.post("/datastudio/apply_steps", json_body({{"ds_session_id", session}})).status(), 200) << "the file is unchanged";

  // Ids of another form never form a path; a well-formed id without a file is gone.
  for (const Json& id : {Json(nullptr), Json(""), Json("../../config/subjects"), Json(session + "x"), Json(7),
                         Json::array({session}), Json("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0")}) {
    auto res = c.post("/datastudio/apply_steps", json_body({{"ds_session_id", id}}));
    EXPECT_EQ(res.status(), 400) << id.dump();
    EXPECT_EQ(res.json()["error"], "Oturum bulunamadı");
  }
  auto gone = c.post("/datastudio/apply_steps", json_body({{"ds_session_id", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"}}));
  EXPECT_EQ(gone.status(), 404);
  EXPECT_EQ(gone.json()["error"], "Veri zaman aşımına uğradı, lütfen kaynağı tekrar yükleyin.");
  // The last entry hides the oversized number inside an otherwise proper object, so checking the
  // outer type isn't enough to refuse it.
  for (const std::string hostile : {"[1]", "\"x\"", "null", "1e999999", "{", "{\"ds_session_id\": 1e999999}"})
    EXPECT_EQ(c.post("/datastudio/apply_steps", raw(hostile)).status(), 400) << hostile;
  // The session is valid here, which leaves the wrong type of steps as the reason for the refusal.
  EXPECT_EQ(c.post("/datastudio/apply_steps", json_body({{"ds_session_id", session}, {"steps", "x"}})).status(), 400);

  // An empty result keeps its columns; lookups and the runner's refusals.
  auto empty = c.post("/datastudio/load_source/empty").json();
  // With no rows to infer from, the column names must come from the query result itself, so the
  // editor can still offer them.
  EXPECT_EQ(empty["columns"], Json::array({"id", "amount", "note"}));
  EXPECT_EQ(empty["total_rows"], 0);
  EXPECT_EQ(empty["data"], Json::array());
  EXPECT_EQ(c.post("/datastudio/load_source/none").status(), 404);
  auto nosql = c.post("/datastudio/load_source/nosql");
  EXPECT_EQ(nosql.status(), 400);
  EXPECT_EQ(nosql.json()["error"], "Sorgu bağlantı bilgisi eksik");
  auto write = c.post("/datastudio/load_source/write");
  // The DELETE is refused by the query runner and not by the request check, so the status is 500,
  // unlike the 400 for a missing connection.
  EXPECT_EQ(write.status(), 500);
  EXPECT_EQ(write.json()["error"], "Güvenlik nedeniyle sadece SELECT sorguları çalıştırılabilir.");
}

TEST_F(Routes, ADatasetSessionOrItsNeedToBeBuilt) {
  make_table("etl_t1", frame::Frame::from_columns({{"x", frame::Column::int64({1, 2, 3})}}));
  // e1 stores a row count of 99 against three real rows, to tell which one is reported. Its drop
  // step has no column, so replaying the steps on load would fail; success means the table is read
  // as it stands.
  write_subjects(Json::parse(R"([{"id": 7, "etl": [
      {"id": "e1", "name": "Built", "duckdb_table": "etl_t1", "row_count": 99, "steps": [{"type": "drop", "params": {}}]},
      {"id": "e2", "name": "Unbuilt", "source_query_id": "q"},
      {"id": "e3", "duckdb_table": "dropped_table"}]}])"));
  auto c = client();
  Json built = c.post("/datastudio/load_etl_dataset/e1").json();
  EXPECT_EQ(built["success"], true);
  EXPECT_EQ(built["columns"], Json::array({"x"}));
  EXPECT_EQ(built["total_rows"], 99) << "the stored row count";
  // The subject's id is the number 7 in the file but is answered as a string.
  EXPECT_EQ(built["subject_id"], "7");
  EXPECT_EQ(built["etl_name"], "Built");
  EXPECT_TRUE(built["semantic_summary"].contains("profile_count"));
  // Loading the same dataset twice opens two sessions, so work in one doesn't touch the other.
  EXPECT_NE(c.post("/datastudio/load_etl_dataset/e1").json()["ds_session_id"], built["ds_session_id"]);
  // e2 has no table name and e3 names a table that doesn't exist. Both are told apart from errors:
  // the answer has needs_build and empty data, with no success field.
  for (const char* id : {"e2", "e3"}) {
    Json unbuilt = c.post(std::string("/datastudio/load_etl_dataset/") + id).json();
    EXPECT_EQ(unbuilt["needs_build"], true) << id;
    EXPECT_FALSE(unbuilt.contains("success")) << id;
    EXPECT_EQ(unbuilt["data"], Json::array());
    EXPECT_EQ(unbuilt["steps"], Json::array());
  }
  // The path decodes to a leading space before e1, which is not trimmed here. The AI policy route
  // below does trim its id.
  EXPECT_EQ(c.post("/datastudio/load_etl_dataset/%20e1").status(), 404) << "exact match";
}

TEST_F(Routes, RefreshAndStepUpdateLookups) {
  // orphan has no source_query_id, and the query behind noconn has no connection. Together with an
  // unknown id they cover the three lookups that refresh and update both go through.
  write_subjects(Json::parse(R"([{"id": 1, "queries": [{"id": "bare", "sql": "SELECT 1"}],
      "etl": [{"id": "orphan", "name": "O"}, {"id": "noconn", "source_query_id": "bare"}]}])"));
  const std::string before = subjects_text();
  auto c = client();
  const std::tuple<const char*, int, const char*> refreshes[] = {
      {"none", 404, "ETL dataset bulunamadı"}, {"orphan", 404, "Kaynak query bulunamadı"}, {"noconn", 400, "Sorgu bağlantı bilgisi eksik"}};
  // A refresh does its lookups within the request, so the failures are HTTP statuses.
  for (const auto& [id, status, error] : refreshes) {
    auto res = c.post(std::string("/datastudio/refresh_etl_dataset/") + id);
    EXPECT_EQ(res.status(), status) << id;
    EXPECT_EQ(res.json()["error"], error) << id;
  }
  // A missing or empty session id is refused before the lookup, so the orphan dataset never comes
  // into it.
  for (const Json& body : {Json::object(), Json{{"ds_session_id", ""}}}) {
    auto res = c.post("/datastudio/update_etl_dataset/orphan", json_body(body));
    EXPECT_EQ(res.status(), 400);
    EXPECT_EQ(res.json()["error"], "Oturum bulunamadı");
  }
  EXPECT_EQ(c.post("/datastudio/update_etl_dataset/orphan", json_body({{"ds_session_id", "s"}, {"steps", "x"}})).status(), 400);
  const std::tuple<const char*, std::string> updates[] = {
      {"none", t("progress_modal.etl_not_found")}, {"orphan", "Kaynak sorgu bulunamadı"}, {"noconn", "Sorgu bağlantı bilgisi eksik"}};
  // The same three problems answer 200 here, since the task starts first and then fails. Its
  // description shows the id, also for orphan, whose stored name is O.
  for (const auto& [id, error] : updates) {
    auto res = c.post(std::string("/datastudio/update_etl_dataset/") + id, json_body({{"ds_session_id", "s"}}));
    ASSERT_EQ(res.status(), 200);
    const Json task = finished(res.json()["task_id"]);
    EXPECT_EQ(task["status"], "failed") << id;
    EXPECT_EQ(task["error"], error) << id;
    EXPECT_EQ(task["description"], std::string("ETL Güncelle: ") + id);
  }
  // Neither the failed refreshes nor the failed tasks may rewrite the subjects file.
  EXPECT_EQ(subjects_text(), before);
}

// The same requests are sent in both languages. The status must not change with the language, only
// the text.
TEST_F(Routes, RefusalsInTheReadersLanguage) {
  write_subjects(Json::parse(R"([{"id": 1, "queries": [{"id": "bare", "sql": "SELECT 1"}],
      "etl": [{"id": "orphan", "name": "O"}, {"id": "noconn", "source_query_id": "bare"}]}])"));
  auto c = client();
  struct Case {
    const char* path;
    Json body;
    int status;
    const char* tr;
    const char* en;
  } cases[] = {
      {"/datastudio/refresh_etl_dataset/none", Json::object(), 404, "ETL dataset bulunamadı", "ETL dataset not found"},
      {"/datastudio/refresh_etl_dataset/orphan", Json::object(), 404, "Kaynak query bulunamadı", "Source query not found"},
      {"/datastudio/load_source/none", Json::object(), 404, "Sorgu bulunamadı", "Query not found"},
      {"/datastudio/apply_steps", Json::object(), 400, "Oturum bulunamadı", "Session not found"},
      {"/datastudio/apply_steps", Json{{"ds_session_id", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"}}, 404,
       "Veri zaman aşımına uğradı, lütfen kaynağı tekrar yükleyin.", "The data has expired; please load the source again."},
      {"/datastudio/save_dataset", Json{{"name", "x"}}, 400, "İsim ve Kaynak sorgu gereklidir",
       "A name and a source query are required"},
      {"/datastudio/etl_ai_policy/none", Json::object(), 404, "ETL bulunamadı", "ETL not found"},
  };
  for (const char* lang : {"tr", "en"}) {
    // The first three cases and the last fail on a lookup, the others on the body, so both kinds
    // of refusal are seen translated.
    c.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    for (const Case& cs : cases) {
      auto res = c.post(cs.path, json_body(cs.body));
      EXPECT_EQ(res.status(), cs.status) << lang << " " << cs.path;
      EXPECT_EQ(res.json()["error"], std::string_view(lang) == "tr" ? cs.tr : cs.en) << lang << " " << cs.path;
    }
    auto started = c.post("/datastudio/update_etl_dataset/orphan", json_body({{"ds_session_id", "s"}}));
    EXPECT_EQ(started.json()["message"], std::string_view(lang) == "tr" ? "ETL güncelleme işlemi arka planda başlatıldı."
                                                                         : "The ETL update has started in the background.");
    // The task runs outside the request, yet its description is in the language of the session
    // that started it.
    EXPECT_EQ(finished(started.json()["task_id"])["description"],
              std::string_view(lang) == "tr" ? "ETL Güncelle: orphan" : "Update ETL: orphan");
  }
}

TEST_F(Routes, DeletionRefusedWhileUsedThenRecordFirstThenTheRest) {
  make_table("etl_a", frame::Frame::from_columns({{"x", frame::Column::int64({1})}}));
  // The two ids differ by a trailing space. Deleting a must leave the other record alone, so the
  // match can't trim.
  write_subjects(Json::parse(R"([{"id": 1, "etl": [{"id": "a", "duckdb_table": "etl_a"}, {"id": "a ", "duckdb_table": "etl_b"}]}])"));
  // A chart that refers to the dataset is enough to block its deletion. Markup in the title is
  // there for the two error forms below.
  test_support::write_json_file(env()->config_dir() / "charts_config.json",
                                Json::parse(R"({"charts": [{"id": 1, "etl_id": "a", "title": "Sales <1>"}]})"));
  auto c = client();
  auto refused = c.post("/datastudio/delete_etl_dataset/a");
  EXPECT_EQ(refused.status(), 400);
  // The plain message lists the title as it is, and error_html carries the same list escaped.
  // Swapping them would show entities in one place or inject markup in the other.
  EXPECT_EQ(refused.json()["error"], t("datastudio.etl_in_use_error") + "\n" + t("datastudio.etl_dep_system_charts") + ":\n- Sales <1>");
  EXPECT_NE(refused.json()["error_html"].get<std::string>().find("<li>Sales &lt;1&gt;</li>"), std::string::npos);
  EXPECT_TRUE(store::table_exists("etl_a"));
  test_support::write_json_file(env()->config_dir() / "charts_config.json", Json::parse(R"({"charts": []})"));

  // A save that fails drops nothing.
  const std::string good = subjects_text();
  // The subjects file now holds an object where a list is expected, and the save fails. The table
  // still being there afterwards shows that the record is saved before the table is dropped.
  test_support::write_file(subjects_path(), R"({"subjects": {"1": {"etl": [{"id": "a", "duckdb_table": "etl_a"}]}}})");
  auto failed = c.post("/datastudio/delete_etl_dataset/a");
  EXPECT_EQ(failed.status(), 500);
  EXPECT_EQ(failed.json()["error"], t("common.save_failed"));
  EXPECT_TRUE(store::table_exists("etl_a"));
  // The readable file is put back so the deletion below starts from the original two records.
  test_support::write_file(subjects_path(), good);

  auto deleted = c.post("/datastudio/delete_etl_dataset/a");
  ASSERT_EQ(deleted.status(), 200) << deleted.body();
  EXPECT_EQ(deleted.json()["message"], t("datastudio.etl_deleted_success"));
  EXPECT_FALSE(store::table_exists("etl_a"));
  EXPECT_EQ(subject(0)["etl"], Json::parse(R"([{"id": "a ", "duckdb_table": "etl_b"}])"));
  // The first deletion removed the record, so a second finds nothing, and the record with the
  // trailing space isn't taken in its place.
  EXPECT_EQ(c.post("/datastudio/delete_etl_dataset/a").status(), 404);
  EXPECT_EQ(c.post("/datastudio/delete_etl_dataset/a").json()["error"], "ETL bulunamadı");
}

TEST_F(Routes, ExportsAsCsvOrWorkbookAndTheFileIsGoneAfterwards) {
  // The second table is made with head(0): it has a column but no rows, so its exports should
  // consist of the header alone.
  make_table("etl_e", frame::Frame::from_columns({{"x", frame::Column::int64({1, 2})}, {"y", frame::Column::strings({"a", "b"})}}));
  make_table("etl_empty", frame::Frame::from_columns({{"x", frame::Column::int64({1})}}).head(0));
  write_subjects(Json::parse(R"([{"id": 1, "etl": [{"id": "e", "name": "Satış Raporu 2024/Q1! ", "duckdb_table": "etl_e"},
                                                   {"id": "z", "name": "Empty", "duckdb_table": "etl_empty"}]}])"));
  auto c = client();
  // Two exports of one name in the same second both arrive whole.
  auto first = std::async(std::launch::async, [&] { return client().post("/datastudio/export_dataset/e", json_body(Json::object())); });
  auto second = c.post("/datastudio/export_dataset/e", json_body({{"format", "csv"}}));
  auto other = first.get();
  // If the two exports shared one path, one could truncate the other's file or delete it before it
  // was sent. Comparing both full bodies would catch that.
  for (auto* res : {&second, &other}) {
    ASSERT_EQ(res->status(), 200);
    EXPECT_EQ(res->body(), "x,y\n1,a\n2,b\n");
    EXPECT_EQ(res->content_type().rfind("text/csv", 0), 0u);
    const std::string disposition = res->header("Content-Disposition");
    EXPECT_NE(disposition.find("attachment"), std::string::npos);
    // In the name the Turkish letters become ASCII, the slash and exclamation mark go, and an
    // underscore joins what follows.
    EXPECT_NE(disposition.find("Satis Raporu 2024Q1_"), std::string::npos) << disposition;
    EXPECT_EQ(disposition.find("filename*"), std::string::npos) << "an ASCII name needs no second form";
    EXPECT_EQ(disposition.find('\n'), std::string::npos);
  }
  // SetUp removes this folder before each test, so a file found here would come from one of these
  // two exports.
  EXPECT_TRUE(fs::is_empty(exports_folder())) << "deleted after the response";

  auto workbook = c.post("/datastudio/export_dataset/z", json_body({{"format", "excel"}}));
  ASSERT_EQ(workbook.status(), 200) << workbook.body();
  // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(workbook.body().substr(0, 2), "PK") << "a header-only workbook";
  EXPECT_EQ(c.post("/datastudio/export_dataset/z", json_body(Json::object())).body(), "x\n");

  // The format must match exactly, including case and spacing. A null is refused although leaving
  // the field out means CSV.
  for (const Json& format : {Json("CSV"), Json("xlsx"), Json("csv "), Json(nullptr), Json(1)}) {
    auto res = c.post("/datastudio/export_dataset/e", json_body({{"format", format}}));
    EXPECT_EQ(res.status(), 400) << format.dump();
    EXPECT_EQ(res.json()["error"], "Geçersiz format");
  }
  EXPECT_EQ(c.post("/datastudio/export_dataset/E", json_body(Json::object())).status(), 404);
  EXPECT_EQ(c.post("/datastudio/export_dataset/e", raw("[1]")).status(), 400);

  // Trailing spaces are trimmed and leading ones kept. Dots, slashes, quotes and line breaks are
  // dropped, which keeps the name within the folder and the header on one line. The superscript
  // two turns into a plain 2, and a name with no ASCII form comes out empty, so callers must be
  // ready for that.
  const std::pair<const char*, const char*> names[] = {
      {"Satış Raporu 2024/Q1!", "Satis Raporu 2024Q1"}, {"  lead ", "  lead"}, {"...", ""},
      {"a/b\\c.d", "abcd"}, {"x²_y-z", "x2_y-z"}, {"日本", ""}, {"\"q\"\r\n", "q"}};
  for (const auto& [name, safe] : names) EXPECT_EQ(export_safe_name(name), safe) << name;
}

TEST_F(Routes, AiPolicyAndSemanticModel) {
  write_subjects(Json::parse(R"([{"id": 1, "etl": [{"id": "e1", "name": "E"}]}])"));
  auto c = client();
  Json got = c.get("/datastudio/etl_ai_policy/e1").json();
  // Before the first save the policy is null and not a set of defaults, so a reader can tell the
  // two apart.
  EXPECT_EQ(got["policy"], nullptr) << "never set";
  struct Case {
    std::string body;
    // Defaults fill in for absent keys, not for null ones: enabled is true for {} but stays null
    // when sent as null. Values are kept as sent, so the text no is stored unchanged. A body of
    // null counts as an empty object.
    Json enabled, mask_identifiers, mask_columns;
  } cases[] = {
      {R"({"mask_columns": ["email"]})", true, true, Json::array({"email"})},
      {"{}", true, true, Json::array()},
      {"null", true, true, Json::array()},
      {R"({"enabled": null, "mask_identifiers": false})", nullptr, false, Json::array()},
      {R"({"enabled": "no"})", "no", true, Json::array()},
  };
  // Each save replaces the whole policy: the email entry from the first case is gone after the
  // second. The id is trimmed for the lookup, while the answer repeats it with its spaces.
  for (const Case& cs : cases) {
    auto res = c.post("/datastudio/etl_ai_policy/%20e1%20", raw(cs.body));
    ASSERT_EQ(res.status(), 200) << cs.body << res.body();
    EXPECT_EQ(res.json()["etl_id"], " e1 ");
    const Json stored = subject(0)["etl"][0]["ai_insight_policy"];
    EXPECT_EQ(stored["enabled"], cs.enabled) << cs.body;
    EXPECT_EQ(stored["mask_identifiers"], cs.mask_identifiers) << cs.body;
    EXPECT_EQ(stored["mask_columns"], cs.mask_columns) << cs.body;
    EXPECT_EQ(stored["updated_by"], 1);
  }
  // A list is refused although null is accepted, because it can't be read as a set of policy
  // fields.
  EXPECT_EQ(c.post("/datastudio/etl_ai_policy/e1", raw("[1]")).status(), 400);
  EXPECT_EQ(c.post("/datastudio/etl_ai_policy/x", raw("{}")).json()["error"], "ETL bulunamadı");

  Json model = c.get("/datastudio/etl_semantic_model/e1").json();
  // The dataset has no table, so there are no columns, but the model route still answers with its
  // full structure.
  EXPECT_EQ(model["columns"], Json::array());
  EXPECT_TRUE(model.contains("bundle") && model.contains("model") && model.contains("summary"));
  EXPECT_EQ(c.get("/datastudio/etl_semantic_model/x").json()["error"], t("datastudio.etl_not_found"));
  // A model saved beside another profile keeps it.
  auto two = c.post("/datastudio/etl_semantic_model/e1",
                    json_body({{"bundle", Json::parse(R"({"active_profile_id": "a", "profiles": [
                        {"profile_id": "a", "label": "A"}, {"profile_id": "b", "label": "B"}]})")}}));
  ASSERT_EQ(two.status(), 200) << two.body();
  // This saves a single model for profile a on top of the bundle stored just before. Overwriting
  // the bundle with it would lose profile b and bring the count down to 1.
  auto saved = c.post("/datastudio/etl_semantic_model/e1", json_body({{"model", {{"profile_id", "a"}, {"label", "A2"}}}}));
  ASSERT_EQ(saved.status(), 200) << saved.body();
  EXPECT_EQ(saved.json()["message"], t("datastudio.semantic_saved"));
  EXPECT_EQ(saved.json()["summary"]["profile_count"], 2) << saved.body();
}

}  // namespace
}  // namespace vx::datastudio::testing
