// The playground through the whole application: the sign-in rule and framing headers, the
// session endpoints, upload and build with the table switch, binding under the subject rights,
// and the chat and text answers with the gateway's scripted provider slot.
#include "ai/gateway/provider_call.h"
#include "ai/gateway/stream_markers.h"
#include "ai/playground/sandbox.h"
#include "ai/playground/sessions.h"
#include "app/foundation/memory_budget.h"
#include "app/users/heavy_requests.h"
#include "data/store/internal/connections.h"
#include "data/store/catalogue.h"
#include "data/store/store.h"
#include "platform/frame/frame.h"
#include "platform/os/files.h"
#include "platform/py/unicode.h"
#include "platform/text/digit_groups.h"
#include "platform/web/test_client.h"
#include "support/closed_port.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/request_options.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vx::playground {
namespace {

namespace fs = std::filesystem;
using test_support::json_body;
using vx::json::Json;

// Set during static initialisation, before the tests run. The fixture and the tests share its base
// and configuration folders, so a file one test leaves there is seen by the next.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

// Built on the first call and then shared by all tests of this file. The fixture's clients are
// members and ask for it before SetUp runs, so on the first test the application exists before
// users.json and subjects.json are written.
web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "playground-route-secret");
  return *made;
}

Json J(const char* text) { return json::loads(text); }

// The provider slot answering from a queue, recording the prompts.
struct ScriptedModel {
  // Guards the queue and the prompts inside the slot only. The tests fill replies and read prompts
  // without it, so they must do that while no request is running.
  std::mutex lock;
  // Taken from the front, one for each model call. Assigning a new list also discards replies the
  // previous question left over.
  std::deque<std::string> replies;
  std::vector<std::string> prompts;
  // Declared last, so it is made after the lock, queue and prompts its function uses and destroyed
  // before them. The function holds this, so the object must stay where it was made.
  ai::ScopedProviderCall slot{[this](const std::string& prompt, const std::optional<std::string>&, double) {
    std::lock_guard<std::mutex> guard(lock);
    prompts.push_back(prompt);
    ai::ProviderReply reply;
    reply.confidence = 85;
    // An empty queue answers like a failed call, with confidence 0. With no provider configured
    // the routes then say so, which means that a test queuing one reply too few sees the
    // no-provider message.
    if (replies.empty()) {
      reply.text = "AI Error";
      reply.confidence = 0;
    } else {
      reply.text = replies.front();
      replies.pop_front();
    }
    return reply;
  }};
};

class PlaygroundRoutes : public ::testing::Test {
 protected:
  // Runs before each test and rewrites users, datasets and tables, so no test depends on what an
  // earlier one changed in them.
  void SetUp() override {
    test_support::write_json_file(env->config_dir() / "users.json", J(R"({
      "admin": {"id": 1, "role": "admin"},
      "ayse": {"id": 7, "role": "user", "allowed_subjects": ["1"]}})"));
    // Each entry has its part: etl-a has a table and a recorded row count, etl-gone names a table
    // that is not built, etl-d has date columns, and etl-b lies in subject 2, which the ordinary
    // user may not see.
    test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 1, "name": "Satış", "etl": [{"id": "etl-a", "name": "Siparişler", "duckdb_table": "pg_route_orders", "row_count": 3},
                                         {"id": "etl-gone", "name": "Eski", "duckdb_table": "never_built"},
                                         {"id": "etl-d", "name": "Sevkiyat", "duckdb_table": "pg_route_dates"}]},
      {"id": 2, "name": "Finans", "etl": [{"id": "etl-b", "name": "Bütçe", "duckdb_table": "pg_route_budget"}]}]})"));
    // The totals in the chat test come from these rows: Ankara 1500 + 10 = 1510, İzmir 1234.5.
    frame::Frame orders = frame::Frame::from_columns({{"city", frame::Column::strings({"Ankara", "İzmir", "Ankara"})},
                                                      {"amount", frame::Column::float64({1500.0, 1234.5, 10.0})}});
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // against missing tables.
    ASSERT_TRUE(store::create_table_from_dataframe(orders, "pg_route_orders"));
    ASSERT_TRUE(store::create_table_from_dataframe(orders, "pg_route_budget"));
    {
      auto conn = store::get_connection(false);
      // Gives one DATE and one TIMESTAMP column with mixed-case names. The drill test relies on
      // OrderDate standing before ShipDate and on the exact spelling of both.
      conn->execute("CREATE OR REPLACE TABLE pg_route_dates AS SELECT * FROM (VALUES ('Ege', DATE '2024-01-05', "
                    "TIMESTAMP '2024-01-06 10:00:00', 5.0), ('Marmara', DATE '2024-02-01', TIMESTAMP '2024-02-03 09:00:00', 7.0)) "
                    "AS t(Region, OrderDate, ShipDate, amount)");
      store::_safe_close_connection(conn);
    }
    store::close_thread_connection();
    test_support::sign_in_as(ayse, 7, "ayse", "user");
  }

  // Turns a response into status and JSON. A body that is no JSON, such as a page or a marker
  // stream, becomes a JSON text, so failure messages can still print it.
  static std::pair<int, Json> answer(web::TestResponse r) {
    Json body;
    try {
      body = json::loads(r.body());
    } catch (const std::exception&) {
      body = r.body();
    }
    return {r.status(), body};
  }
  std::pair<int, Json> post(web::TestClient& c, const std::string& url, const Json& body = Json::object()) {
    return answer(c.post(url, json_body(body)));
  }
  // Reads the playground session id from the client's own web session; empty when none is open.
  std::string session_of(web::TestClient& c) { return c.session().value("pg_session_id", ""); }

  // Uploads `csv` and waits for its build; the task record.
  Json upload_and_build(web::TestClient& c, const std::string& csv, const std::string& name = "satış.csv") {
    web::TestRequestOptions o;
    o.files.push_back({"file", name, csv, "text/csv"});
    auto [status, up] = answer(c.post("/playground/api/upload", std::move(o)));
    EXPECT_EQ(status, 200) << up.dump();
    return build(c);
  }
  // Starts the build and polls its task until it is completed or failed. A failed record is
  // returned like a completed one, so the caller must check the status itself.
  Json build(web::TestClient& c) {
    auto [status, started] = post(c, "/playground/api/start_etl");
    // EXPECT, because the fatal assertions need a function that returns void.
    EXPECT_EQ(status, 200) << started.dump();
    const std::string task = started.value("task_id", "");
    // 400 looks with 20 ms between them give a build at least eight seconds. A task that has not
    // ended by then comes back as null.
    for (int i = 0; i < 400; ++i) {
      auto [s, record] = answer(c.get("/playground/api/etl_status/" + task));
      if (record.value("status", "") == "completed" || record.value("status", "") == "failed") return record;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

  // The test framework makes a new fixture for each test, so both clients start without a session.
  // SetUp signs in the first; the second stays signed out to test the refusals.
  web::TestClient ayse{app()}, nobody{app()};
};

TEST_F(PlaygroundRoutes, OpenedOnItsOwnThePageComesInTheShellWhoseMenuLeadsHere) {
  web::TestClient admin{app()};
  test_support::sign_in_as(admin, 1, "admin", "admin");
  struct Case {
    web::TestClient* client;
    bool studio;  // the data studio is an administrator's entry
  };
  // Both users get the same shell and differ in one menu entry, so the same checks run for each
  // and only the expected presence of that entry changes.
  for (const Case& c : {Case{&ayse, false}, Case{&admin, true}}) {
    web::TestResponse page = c.client->get("/playground/");
    ASSERT_EQ(page.status(), 200);
    const std::string& body = page.body();
    EXPECT_NE(body.find("id=\"vx-nav\""), std::string::npos) << "the navigation bar";
    EXPECT_NE(body.find("src=\"/playground/?embedded=1\""), std::string::npos) << "the bare page in the frame";
    EXPECT_NE(body.find("href=\"/playground/\""), std::string::npos) << "the menu's playground entry";
    // Compares presence with the expected flag, so the entry must be there for the administrator
    // and must be missing for the ordinary user.
    EXPECT_EQ(body.find("href=\"/datastudio/\"") != std::string::npos, c.studio);
    EXPECT_EQ(body.find("pg-chat"), std::string::npos) << "the chat lives in the frame only";
  }
}

TEST_F(PlaygroundRoutes, SignInRuleFramingAndSessions) {
  // Pages send a signed-out visitor to the login page, while the endpoints below answer 401 with a
  // JSON error that a script can read. Both carry the framing header, so a refusal can be shown in
  // a frame too.
  for (const char* page : {"/playground/", "/playground/app"}) {
    web::TestResponse r = nobody.get(page);
    EXPECT_EQ(r.status(), 302) << page;
    EXPECT_NE(r.location().find("/login"), std::string::npos);
    EXPECT_EQ(r.header("X-Frame-Options"), "ALLOWALL");
    EXPECT_EQ(r.header("Content-Security-Policy"), "frame-ancestors *");
  }
  for (const auto& [method, url] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/playground/api/session"}, {"DELETE", "/playground/api/session"}, {"POST", "/playground/api/upload"},
           {"POST", "/playground/api/chat_stream"}, {"GET", "/playground/api/list_etls"},
           {"GET", "/playground/api/etl_status/x"}, {"POST", "/playground/api/export_pdf"}}) {
    // Sent without a body and, for the status endpoint, with an unknown task. The answer is still
    // 401, so the sign-in rule comes before input checks and look-ups.
    web::TestResponse r = nobody.open(method, url);
    EXPECT_EQ(r.status(), 401) << url;
    EXPECT_EQ(json::loads(r.body()), J(R"({"error": "Giriş gerekli"})")) << url;
    EXPECT_EQ(r.header("X-Frame-Options"), "ALLOWALL");
  }
  // With embedded=1 the route gives the bare page that the shell loads into its frame.
  web::TestResponse page = ayse.get("/playground/?embedded=1");
  ASSERT_EQ(page.status(), 200);
  EXPECT_NE(page.body().find("pg-no-provider"), std::string::npos) << "no provider is configured here";
  EXPECT_EQ(ayse.get("/playground/app").status(), 200);

  // A null body counts as no id given and opens a new session; a list, a text or a number as body
  // is refused below.
  auto [s1, first] = post(ayse, "/playground/api/session", nullptr);
  ASSERT_EQ(s1, 200) << first.dump();
  const std::string id = first["session_id"];
  EXPECT_EQ(session_of(ayse), id);
  auto [s2, again] = post(ayse, "/playground/api/session", {{"session_id", id}});
  EXPECT_EQ(again["session_id"], id);
  // An id of the wrong form is not an error: a new id of 16 characters takes its place.
  EXPECT_EQ(post(ayse, "/playground/api/session", {{"session_id", "../../x"}}).second["session_id"].get<std::string>().size(), 16u);
  for (const Json& bad : {J("[1]"), J("\"x\""), J("1e999999")})
    EXPECT_EQ(post(ayse, "/playground/api/session", bad).first, 400) << bad.dump();
  EXPECT_EQ(answer(ayse.get("/playground/api/etl_status/nope")), std::make_pair(404, J(R"({"error": "Task bulunamadı"})")));
  // Deleting is repeatable: the second call finds no session and still reports success.
  EXPECT_EQ(answer(ayse.del("/playground/api/session")).second, J(R"({"success": true})"));
  EXPECT_EQ(answer(ayse.del("/playground/api/session")).second, J(R"({"success": true})"));
  EXPECT_EQ(session_of(ayse), "");
}

TEST_F(PlaygroundRoutes, UploadErrorsBuildAndTableSwitch) {
  EXPECT_EQ(answer(ayse.post("/playground/api/upload", test_support::form({{"other", "1"}}))).second, J(R"({"error": "Dosya bulunamadı"})"));
  // The same session serves the whole test, so each check below builds on the state the one before
  // it left.
  const std::string sid = session_of(ayse);
  EXPECT_TRUE(is_valid_session_id(sid)) << "the failed upload opened a session";
  auto upload = [&](const std::string& name, const std::string& content) {
    web::TestRequestOptions o;
    o.files.push_back({"file", name, content, "text/csv"});
    return answer(ayse.post("/playground/api/upload", std::move(o)));
  };
  EXPECT_EQ(upload("", "a\n1\n").second, J(R"({"error": "Dosya seçilmedi"})"));
  EXPECT_EQ(upload("notes.txt", "a\n1\n").second["error"],
            "Desteklenmeyen format. Excel (.xlsx, .xls) veya CSV (.csv) yükleyin.");
  // File names are reduced to plain letters, as SATIŞ.CSV becoming SATIS.CSV shows further down.
  // Here nothing is left before the extension, and the answer is that of an unsupported format.
  EXPECT_EQ(upload("中文.csv", "a\n1\n").second["error"], "Desteklenmeyen format. Excel (.xlsx, .xls) veya CSV (.csv) yükleyin.");
  EXPECT_EQ(upload("empty.csv", "a,b\n").second, J(R"({"error": "Dosya boş veya okunamadı"})"));
  EXPECT_EQ(upload("bad.xlsx", "not a workbook").first, 400);
  // None of the refused uploads may leave data behind that a build could start from.
  EXPECT_EQ(post(ayse, "/playground/api/start_etl").second, J(R"({"error": "Önce dosya yükleyin"})"));

  // A Windows-1254 file with semicolons: Turkish letters come out right.
  const std::string cp1254 = "\xDE" "ehir;Tutar\n\xDD" "zmir;10\nAnkara;1234.5\n";
  auto [status, up] = upload("SATIŞ.CSV", cp1254);
  // The lines below index into the answer, so a refused upload has to end the test here.
  ASSERT_EQ(status, 200) << up.dump();
  EXPECT_EQ(up["file_name"], "SATIS.CSV");
  // The amount column holds 10 and 1234.5; one fraction is enough to make the whole column REAL.
  EXPECT_EQ(up["schema"], J(R"([{"name": "Şehir", "type": "TEXT"}, {"name": "Tutar", "type": "REAL"}])"));
  EXPECT_EQ(up["preview"][0]["Şehir"], "İzmir");
  // The stored file has a fixed name with a lower-case extension, whatever the uploaded name was.
  EXPECT_TRUE(fs::exists(get_session_dir(sid) / "data.csv"));
  // An upload alone names no table; the key is present but null until a build completes.
  EXPECT_TRUE(load_session_metadata(sid)->at("duckdb_table").is_null());

  const Json first = build(ayse);
  ASSERT_EQ(first.value("status", ""), "completed") << first.dump();
  EXPECT_EQ(first["progress"], 100);
  EXPECT_EQ(first["message"], "Hazır! 2 satır analiz için hazır.");
  const std::string table_a = first["result"]["duckdb_table"];
  // The table name carries the first eight characters of the session id. What follows must differ
  // between builds, since the next one makes its table while this one is still in use.
  EXPECT_TRUE(table_a.starts_with("pg_" + sid.substr(0, 8) + "_"));
  EXPECT_EQ(load_session_metadata(sid)->at("duckdb_table"), table_a);
  EXPECT_TRUE(store::table_exists(table_a));

  // The select route from an English page answers in English.
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_EQ(post(ayse, "/playground/api/select_etl").second, J(R"({"error": "etl_id is required"})"));
  ayse.session_transaction([](web::Session& s) { s.set("lang", "tr"); });

  // A second build: while it runs the session names a table that exists; afterwards the new one,
  // and the first is gone.
  std::atomic<bool> running{true};
  // missing is the result under test; seen only tells, on failure, how many looks were taken.
  std::atomic<int> missing{0}, seen{0};
  // The thread uses locals by reference, so it must be joined before they go out of scope. No
  // fatal assertion may stand between here and the join: leaving the test with a running
  // std::thread would terminate the whole program.
  std::thread watcher([&] {
    while (running) {
      auto named = [&] {
        // Read from disk on every look, so the watcher sees what a request arriving at that moment
        // would see. A session without metadata counts as naming no table.
        const std::optional<Json> meta = load_session_metadata(sid);
        return meta ? meta->value("duckdb_table", Json()) : Json();
      };
      auto exists = [](const Json& t) { return t.is_string() && store::table_exists(t.get<std::string>()); };
      ++seen;
      // Between reading the name and looking for its table, the build may have named its new
      // table and dropped the one read: missing only when the session still names no table.
      if (!exists(named()) && !exists(named())) ++missing;
    }
    // The store keeps a connection per thread, so the watcher has to close its own; the call at
    // the end of the test covers only the test's thread.
    store::close_thread_connection();
  });
  // Started from an English page, the build's texts are English.
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  const Json second = build(ayse);
  ayse.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // Must come before the join, since the watcher loops until it sees false.
  running = false;
  watcher.join();
  ASSERT_EQ(second.value("status", ""), "completed") << second.dump();
  EXPECT_EQ(second["message"], "Ready! 2 rows ready for analysis.");
  const std::string table_b = second["result"]["duckdb_table"];
  EXPECT_NE(table_a, table_b);
  // Holds only if the build makes the new table, then names it in the session, and drops the old
  // one last. Dropping first would leave a time in which the session names a table that is gone.
  EXPECT_EQ(missing.load(), 0) << "of " << seen.load() << " looks";
  EXPECT_EQ(load_session_metadata(sid)->at("duckdb_table"), table_b);
  EXPECT_FALSE(store::table_exists(table_a));
  EXPECT_TRUE(store::table_exists(table_b));

  // A data cache that cannot be read: the task fails with the failure's text, a line break and its trace.
  const fs::path cache = load_session_metadata(sid)->at("parquet_path").get<std::string>();
  fs::remove(cache);
  // A directory under the file's name keeps the path existing but unreadable as a file, so the
  // build fails while reading and not because the path is missing.
  fs::create_directory(cache);
  const Json broken = build(ayse);
  ASSERT_EQ(broken.value("status", ""), "failed") << broken.dump();
  const std::string error = broken.value("error", "");
  const std::size_t newline = error.find('\n');
  ASSERT_NE(newline, std::string::npos) << error;
  // The first line must carry text, since the check of the trace below looks for that same line
  // and an empty one would match too easily.
  EXPECT_GT(newline, 0u) << error;
  EXPECT_NE(error.find("Traceback (most recent call last):\n  in vx::playground::_etl_bg\n", newline), std::string::npos) << error;
  EXPECT_NE(error.find(": " + error.substr(0, newline), newline), std::string::npos) << "the trace names the failure: " << error;
  // A failed build leaves the session on the table of the last completed one, so questions can
  // still be answered.
  EXPECT_EQ(load_session_metadata(sid)->at("duckdb_table"), table_b);
  store::close_thread_connection();
}

// The Turkish spreadsheet export (Windows-1254, ";", "32.668,96", "04.01.2023") reads as the
// data source form reads it: amounts are numbers and dates dates, so the model's SUM gives the
// file's total; a SUM over a text column answers in the page's words, naming column and function.
TEST_F(PlaygroundRoutes, TheTurkishExportSumsAndFailuresNameColumnAndFunction) {
  const std::string csv = os::read_file(fs::path(VX_FIXTURES_DIR) / "sources" / "satis_2023_2024_cp1254.csv");
  // The expected total is summed in whole hundredths, so it has no rounding error of its own to
  // compare against.
  std::int64_t kurus = 0;
  std::size_t rows = 0;
  // Starts at the first line break, which skips the header, and stops at a line break that ends
  // the file, so no empty last row is counted.
  for (std::size_t at = csv.find('\n'); at != std::string::npos && at + 1 < csv.size(); at = csv.find('\n', at + 1)) {
    std::size_t field = at + 1;
    // Three separators are passed (date, city, product) to reach the amount, the fourth field.
    for (int i = 0; i < 3; ++i) field = csv.find(';', field) + 1;
    std::string amount = csv.substr(field, csv.find(';', field) - field);
    // Dropping both marks turns "32.668,96" into 3266896 hundredths. This needs two decimals in
    // every amount of the fixture.
    std::erase(amount, '.');
    std::erase(amount, ',');
    kurus += std::stoll(amount);
    ++rows;
  }
  web::TestRequestOptions o;
  o.files.push_back({"file", "satislar_cp1254.csv", csv, "text/csv"});
  auto [status, up] = answer(ayse.post("/playground/api/upload", std::move(o)));
  ASSERT_EQ(status, 200) << up.dump();
  EXPECT_EQ(up["row_count"], rows);
  EXPECT_EQ(up["schema"], J(R"([{"name": "Tarih", "type": "DATE"}, {"name": "Şehir", "type": "TEXT"},
      {"name": "Ürün", "type": "TEXT"}, {"name": "Tutar", "type": "REAL"}, {"name": "Miktar", "type": "INTEGER"}])"));
  // The preview gives the amount as text with a decimal point: the Turkish marks are already
  // interpreted at upload, before any build.
  EXPECT_EQ(up["preview"][0]["Tutar"], "32668.96");
  const Json built = build(ayse);
  ASSERT_EQ(built.value("status", ""), "completed") << built.dump();
  const std::string table = built["result"]["duckdb_table"];
  // The store's own spelling of the columns, as the model is shown them.
  const std::optional<store::TableSchemaInfo> info = store::get_table_schema_info(table);
  ASSERT_TRUE(info);
  std::map<std::string, std::string> by_name;
  std::string amount_column, city_column, date_column;
  for (std::size_t c = 0; c < info->columns.size(); ++c) {
    by_name[info->columns[c]] = info->types[c];
    // Compared in lower case because the store may spell the headings differently. The spelling
    // found is then used in the SQL and in the expected message.
    const std::string lower = py::lower(info->columns[c]);
    if (lower == "tutar") amount_column = info->columns[c];
    if (lower == "şehir") city_column = info->columns[c];
    if (lower == "tarih") date_column = info->columns[c];
  }
  // An empty name would produce broken SQL below, so the test ends here with the build's record.
  ASSERT_FALSE(amount_column.empty() || city_column.empty() || date_column.empty()) << built.dump();
  // The upload's own type names map to the store's: REAL becomes DOUBLE and DATE becomes a
  // timestamp.
  EXPECT_EQ(py::upper(by_name[amount_column]), "DOUBLE");
  EXPECT_TRUE(py::upper(by_name[date_column]).starts_with("TIMESTAMP")) << by_name[date_column];

  ScriptedModel model;
  const std::string name = prompt_table_name(table);
  // Two replies for each of the two questions: the routing, then the SQL. The first sums the
  // amounts; the second sums the city texts, which the engine must refuse.
  model.replies = {R"({"mode": "text"})",
                   Json{{"sql", "SELECT SUM(" + amount_column + ") AS toplam FROM " + name}, {"answer", "-"}}.dump(),
                   R"({"mode": "text"})",
                   Json{{"sql", "SELECT SUM(\"" + city_column + "\") AS toplam FROM " + name}, {"answer", "-"}}.dump()};
  const std::string total = ayse.post("/playground/api/chat_stream", json_body({{"message", "Toplam tutar?"}})).body();
  // Turned back from hundredths and written with the Turkish marks, a point for thousands and a
  // comma for decimals, since the session's language is Turkish here.
  const std::string whole = text::format_measure(static_cast<double>(kurus) / 100, {".", ","});
  EXPECT_TRUE(total.ends_with("| toplam |\n| --- |\n| " + whole + " |")) << whole << "\n" << total;
  const std::string failed = ayse.post("/playground/api/chat_stream", json_body({{"message", "Şehir toplamı?"}})).body();
  EXPECT_NE(failed.find("Sorgu başarısız oldu: \"sum\" işlevi \"" + city_column + "\" sütununa uygulanamıyor"), std::string::npos) << failed;
  // The engine's own error wording and type names must not reach the reader.
  EXPECT_EQ(failed.find("Binder Error"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("VARCHAR"), std::string::npos) << failed;
  store::close_thread_connection();
}

TEST_F(PlaygroundRoutes, BindingFollowsTheSubjectRights) {
  auto [s, list] = answer(ayse.get("/playground/api/list_etls"));
  ASSERT_EQ(s, 200);
  // Two of the three datasets in the user's subject: etl-gone is left out because its table does
  // not exist, and etl-b because its subject is not allowed.
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["etl_id"], "etl-a");
  EXPECT_EQ(list[0]["row_count"], 3);
  // A dataset of another subject gets a 404 whose text covers both not found and no access, so the
  // answer does not tell whether it exists.
  EXPECT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-b"}}),
            std::make_pair(404, J(R"({"error": "ETL bulunamadı veya erişim yok"})"))) << "another subject's dataset";
  EXPECT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-gone"}}).second,
            J(R"({"error": "ETL verisi henüz yüklenmemiş, önce yenileyin"})"));
  EXPECT_EQ(post(ayse, "/playground/api/select_etl").second, J(R"({"error": "etl_id gerekli"})"));
  EXPECT_EQ(post(ayse, "/playground/api/select_etl", J("[1]")).first, 400);
  EXPECT_EQ(post(nobody, "/playground/api/select_etl", {{"etl_id", "etl-a"}}).first, 401);
  auto [ok, bound] = post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-a"}});
  ASSERT_EQ(ok, 200) << bound.dump();
  EXPECT_EQ(bound["subject_id"], "1");
  // Binding writes the dataset's own table into the session, with no copy and no build. The source
  // field tells it apart from an upload.
  const Json meta = *load_session_metadata(session_of(ayse));
  EXPECT_EQ(meta["duckdb_table"], "pg_route_orders");
  EXPECT_EQ(meta["source"], "etl");
}

std::string status_marker(const std::string& text) { return ai::_stream_status_marker(text); }

TEST_F(PlaygroundRoutes, ChatAnswersWithTheScriptedProvider) {
  // The first refusals follow the order of need: a session, then a table bound to it. Both come
  // before any model is asked; the scripted one does not exist yet.
  EXPECT_EQ(post(ayse, "/playground/api/chat_text", {{"message", "x"}}).second, J(R"({"error": "Session bulunamadı"})"));
  post(ayse, "/playground/api/session");
  EXPECT_EQ(post(ayse, "/playground/api/chat_stream", {{"message", "x"}}).second,
            J(R"({"error": "Önce veri yükleyip ETL başlatın"})"));
  ASSERT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-a"}}).first, 200);
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });

  ScriptedModel model;
  // A text question: the routing, then SQL whose real result becomes the table.
  model.replies = {R"({"mode": "Text", "reason": "question"})",
                   "```json\n{\"sql\": \"SELECT city, SUM(amount) AS total FROM pg_route_orders GROUP BY city ORDER BY city\", "
                   "\"answer\": \"unused\"}\n```"};
  // One request uses two replies. The mode is written "Text" with a capital and must still lead to
  // the text path.
  web::TestResponse text = ayse.post("/playground/api/chat_stream", json_body({{"message", "Toplam?"}}));
  ASSERT_EQ(text.status(), 200);
  EXPECT_EQ(text.header("Cache-Control"), "no-cache");
  EXPECT_EQ(text.header("X-Accel-Buffering"), "no");
  EXPECT_EQ(text.header("X-Frame-Options"), "ALLOWALL");
  // The table holds the query's real result, not the model's "unused" answer. Whole numbers lose
  // their decimals (1500 + 10 gives 1,510), others show two (1,234.50).
  EXPECT_TRUE(text.body().ends_with("| city | total |\n| --- | --- |\n| Ankara | 1,510 |\n| İzmir | 1,234.50 |"))
      << "the English session's marks: " << text.body();
  // Index 1 is the second call, the one asking for SQL. It must name the real table, and the
  // placeholder of the template must be filled in.
  EXPECT_NE(model.prompts.at(1).find("pg_route_orders"), std::string::npos);
  EXPECT_EQ(model.prompts.at(1).find("{TABLE_NAME}"), std::string::npos);

  // A chart question: routing, intent, specification; the figure draws from the real table.
  model.replies = {R"({"mode": "chart"})", R"({"response_mode": "chart", "chart_intent": {"chart_family": "bar"}})",
                   R"({"chart_family": "bar", "x_dimension": "city", "measures": [{"column": "amount", "aggregation": "sum"}]})"};
  web::TestResponse chart = ayse.post("/playground/api/chat_stream", json_body({{"message", "Şehirlere göre grafik"}}));
  const std::string body = chart.body();
  const std::size_t start = body.find("<!-- METRIC_SPEC_START ");
  // The cutting below counts from this position, so the test must end if the marker is missing.
  ASSERT_NE(start, std::string::npos) << body;
  EXPECT_TRUE(body.ends_with(" METRIC_SPEC_END -->"));
  EXPECT_NE(body.find("**Bar chart** created."), std::string::npos) << "the page's language";
  const std::size_t from = start + std::string("<!-- METRIC_SPEC_START ").size();
  // The specification is what stands between the two markers. It runs to the body's end less the
  // closing marker, which the check above proved to be last.
  const Json spec = json::loads(body.substr(from, body.size() - from - std::string(" METRIC_SPEC_END -->").size()));
  // The specification goes back as the page would send it, so this also tests that what the chat
  // streams is accepted by the drawing route.
  auto [rs, rendered] = post(ayse, "/playground/api/render_chart", {{"metric_spec", spec}});
  ASSERT_EQ(rs, 200) << rendered.dump();
  EXPECT_EQ(rendered["chart_json"]["data"][0]["type"], "bar");
  // The orders table has no date column, so there is no date drill to suggest.
  EXPECT_EQ(rendered["hierarchy"], Json::array());
  EXPECT_EQ(post(ayse, "/playground/api/render_chart").second, J(R"({"error": "metric_spec is required"})"));

  // A reply without JSON: the chart path ends with the plan error marker; the text answer with
  // "not understood".
  model.replies = {"hello", "no json here"};
  // Two replies are used: a routing answer without JSON falls through to the chart path, where the
  // second one fails as a plan.
  const std::string plan = ayse.post("/playground/api/chat_stream", json_body({{"message", "?"}})).body();
  EXPECT_TRUE(plan.ends_with(ai::_stream_error_marker("The assistant could not plan a chart for this question."))) << plan;
  model.replies = {"no json"};
  // The text endpoint asks for no routing, so a single reply is enough here and in the questions
  // through it further down.
  const std::string not_understood = ayse.post("/playground/api/chat_text", json_body({{"message", "?"}})).body();
  EXPECT_EQ(not_understood, status_marker("Analysing your question…") +
                                ai::_stream_error_marker("Sorry, I could not understand the question. Please rephrase it."));

  // Forced chart: the bare bar intent normalises to nothing, so the plan fails.
  model.replies = {"{}"};
  // Forcing a chart skips the routing, so the one reply is already the intent. The request carries
  // no message at all.
  const std::string forced = ayse.post("/playground/api/chat_stream", json_body({{"force_chart", "false"}})).body();
  EXPECT_EQ(forced, status_marker("Analysing your question…") + status_marker("Planning the chart…") +
                        ai::_stream_error_marker("No chart could be planned for this question."));

  // Hostile SQL through the text answer: refused, the model's answer is shown, nothing ran.
  const std::string secret = (env->base() / "pg-secret.csv").string();
  // The file really exists and holds a recognisable value, so a query that did run would have
  // something to show.
  os::atomic_write_file(secret, "k\nhidden-value\n");
  // One reply for each pass of the loop: the first SQL reads a file from disk, the second reads
  // the table of a subject the user may not see.
  model.replies = {Json{{"sql", "SELECT * FROM read_csv('" + secret + "')"}, {"answer", "Cevap yok"}}.dump(),
                   R"({"sql": "SELECT * FROM pg_route_budget", "answer": "Cevap yok"})"};
  for (int i = 0; i < 2; ++i) {
    const std::string refused = ayse.post("/playground/api/chat_text", json_body({{"message", "?"}})).body();
    // Compared in full, so neither rows nor an error text may stand beside the model's own answer.
    EXPECT_EQ(refused, status_marker("Analysing your question…") + "Cevap yok");
  }
  // Without a provider each answer says so.
  model.replies = {};
  EXPECT_NE(ayse.post("/playground/api/chat_text", json_body({{"message", "?"}})).body().find(
                ai::_stream_error_marker("No AI provider is configured. Uploads, datasets and charts work; questions need an AI provider (AI settings).")),
            std::string::npos);
  const std::string no_provider =
      ai::_stream_error_marker("No AI provider is configured. Uploads, datasets and charts work; questions need an AI provider (AI settings).");
  // The question is unlike the others, so that its log entry can be found by its text below.
  EXPECT_TRUE(ayse.post("/playground/api/chat_stream", json_body({{"message", "Sağlayıcısız grafik"}})).body().ends_with(no_provider));
  // The log gathers entries from all questions so far, so the checks search for entries and do not
  // compare the whole file.
  const std::string log = os::read_file(env->base() / "logs" / "playground_interactions.log");
  // The chat without a provider still logs its outcome.
  EXPECT_NE(log.find("\"event\": \"chart_failed\", \"question\": \"Sağlayıcısız grafik\", \"reason\": \"plan_failed\", "
                     "\"lang\": \"en\"}"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"event\": \"text_response\""), std::string::npos);
  EXPECT_NE(log.find("\"question\": \"Şehirlere göre grafik\""), std::string::npos);
  EXPECT_NE(log.find("\"has_sql\": false"), std::string::npos);
  store::close_thread_connection();
}

// A provider that cannot be reached is told as a provider that did not answer, in the reader's
// language, on every path that asks it; a provider that answers nonsense is told as a plan that
// failed.
TEST_F(PlaygroundRoutes, AProviderThatDoesNotAnswerIsToldApartFromAnAnswerOfNonsense) {
  post(ayse, "/playground/api/session");
  ASSERT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-a"}}).first, 200);
  const fs::path settings = env->config_dir() / "ai_settings.json";
  // Nothing listens on this port, so the connection is refused at once and the test need not wait
  // for a timeout.
  const std::string nobody_listens = "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/v1";
  // No scripted model exists yet, so these questions take the real way to the provider through
  // this settings file.
  test_support::write_json_file(settings, Json{{"default_provider", "local"},
                                               {"providers", {{"local", {{"base_url", nobody_listens}, {"model", "m"},
                                                                         {"api_key", "k"}, {"enabled", true}}}}}});
  const std::map<std::string, std::string> silent = {
      {"tr", "Yapay zekâ sağlayıcısı yanıt vermedi; soru yanıtlanamadı. Bir yönetici YZ ayarlarından sağlayıcıyı denetleyebilir."},
      {"en", "The AI provider did not answer, so the question could not be answered. An administrator can check the provider on the AI settings page."}};
  // One question for each path that reaches the provider: routed chat, forced chart and text
  // answer. Each may meet the failure at a different call.
  const std::pair<const char*, Json> asks[] = {
      {"/playground/api/chat_stream", {{"message", "Şehirlere göre grafik"}}},
      {"/playground/api/chat_stream", {{"message", "Grafik"}, {"force_chart", true}}},
      {"/playground/api/chat_text", {{"message", "Toplam?"}}},
  };
  for (const char* lang : {"tr", "en"}) {
    ayse.session_transaction([&](web::Session& s) { s.set("lang", lang); });
    for (const auto& [url, body] : asks) {
      SCOPED_TRACE(std::string(lang) + " " + url + " " + body.dump());
      const std::string answer = ayse.post(url, json_body(body)).body();
      EXPECT_TRUE(answer.ends_with(ai::_stream_error_marker(silent.at(lang)))) << answer;
    }
  }
  // The configuration folder is shared, and other tests expect that no provider is configured.
  fs::remove(settings);
  ayse.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  ScriptedModel model;
  // The provider now answers, but with an empty intent: the same forced request must give the
  // plan's message and not the one about silence.
  model.replies = {"{}"};
  const std::string nonsense = ayse.post("/playground/api/chat_stream", json_body({{"force_chart", true}})).body();
  EXPECT_TRUE(nonsense.ends_with(ai::_stream_error_marker("Bu soru için bir grafik planlanamadı."))) << nonsense;
  store::close_thread_connection();
}

// A model answer of fifty million rows, or of one text of five million characters, gives a table
// of the first 1,000 rows (saying so) with texts cut; a statement past the time limit ends with
// it, and one that would take more memory than its engine may ends at that bound, in the reader's
// words.
TEST_F(PlaygroundRoutes, AnswersShowTheFirstRowsWithinTheTimeLimit) {
  post(ayse, "/playground/api/session");
  ASSERT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-a"}}).first, 200);
  ayse.session_transaction([](web::Session& s) { s.set("lang", "en"); });
  ScriptedModel model;
  // Replaces the queue with one reply holding this SQL and asks through the text endpoint, which
  // makes a single model call.
  auto ask = [&](const std::string& sql) {
    model.replies = {Json{{"sql", sql}, {"answer", "none"}}.dump()};
    return ayse.post("/playground/api/chat_text", json_body({{"message", "?"}})).body();
  };
  // Counts line breaks followed by a table row's opening. The header and the separator are counted
  // too and taken off, so the body must contain a table; with none the unsigned result would wrap
  // round.
  auto table_rows = [](const std::string& body) {
    std::size_t n = 0;
    for (std::size_t at = body.find("\n| "); at != std::string::npos; at = body.find("\n| ", at + 1)) ++n;
    return n - 2;  // the header and separator lines
  };

  const std::string many = ask("SELECT range AS r FROM range(50000000)");
  EXPECT_EQ(table_rows(many), 1000u);
  EXPECT_NE(many.find("| r |\n| --- |\n| 0 |\n| 1 |"), std::string::npos) << many.substr(0, 300);
  // The last row shown is 999 because the range starts at 0. The note gives the full count, so the
  // rows beyond the limit are counted but not sent.
  EXPECT_TRUE(many.ends_with("| 999 |\n\nFirst 1,000 of 50,000,000 rows")) << many.substr(many.size() - 200);
  // Bounds the whole body, so the rest of the fifty million rows cannot be hidden elsewhere in it.
  EXPECT_LT(many.size(), 20000u);

  const std::string wide = ask("SELECT repeat('x', 5000000) AS s, 1 AS n");
  // Five million characters are cut to 1,000 plus an ellipsis, and the column after it must still
  // be there.
  EXPECT_NE(wide.find("| " + std::string(1000, 'x') + "… | 1 |"), std::string::npos) << wide.substr(0, 300);
  EXPECT_LT(wide.size(), 4000u);
  EXPECT_EQ(wide.find("First"), std::string::npos);  // every row is shown

  // A text of a gigabyte, or a list of a hundred million numbers, from one call.
  const std::string memory_bound = "The query ran out of memory (the limit is " +
                                   std::to_string(foundation::question_memory_limit_mib()) + " MB); narrow it with a filter.";
  // Each statement returns one small number, so the row and text limits cannot help; the memory is
  // used up inside the engine while the value is made.
  for (const char* sql : {"SELECT length(repeat('x', 1000000000)) AS n", "SELECT len(range(100000000)) AS n"}) {
    const std::string bound = ask(sql);
    EXPECT_TRUE(bound.ends_with(memory_bound)) << sql << ": " << bound.substr(0, 400);
    EXPECT_EQ(bound.find("Out of Memory"), std::string::npos) << bound;
  }

  // A whole result of at most 1,000 rows is shown as it is, in its own order.
  const std::string exact = ask("SELECT range AS r FROM range(1000) ORDER BY r DESC;");
  EXPECT_EQ(table_rows(exact), 1000u);
  // Ending on 0 proves two things: the descending order survived, and no note follows a result of
  // exactly 1,000 rows. The closing semicolon in the SQL must not get in the way.
  EXPECT_TRUE(exact.ends_with("| 0 |")) << exact.substr(exact.size() - 50);

  // Through the chat route in Turkish.
  ayse.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // Three orders times 2,000 numbers give 6,000 rows. The SQL ends in a line comment, which would
  // swallow anything added after it on the same line.
  model.replies = {R"({"mode": "Text"})", R"({"sql": "SELECT city FROM pg_route_orders, range(2000) -- satırlar", "answer": ""})"};
  const std::string chat = ayse.post("/playground/api/chat_stream", json_body({{"message", "?"}})).body();
  EXPECT_NE(chat.find("\n\n6.000 satırın ilk 1.000 satırı"), std::string::npos) << chat.substr(chat.size() - 200);

  // A statement of some hours against a limit of a fraction of a second: it answers at all only
  // because the server stops it at its limit, and the answer is the server's timeout. (The
  // timeout would be the answer of a statement that ran to its end too: the next statement of
  // the request meets the spent time.)
  const users::HeavyLimits limits = users::heavy_limits_from_environment();
  // Lowers only the time limit in effect for the next question, to 300 ms; the former limits are
  // kept in a variable to be put back.
  users::reset_heavy_slots({.total = 4, .per_user = 2, .query_timeout = std::chrono::milliseconds(300)});
  // A million times a million is 10^12 pairs, far more than can be summed within the limit.
  const std::string slow = ask("SELECT sum(a.range * b.range) FROM range(1000000) a, range(1000000) b");
  // Restored before the check, so that even a failed check leaves the usual limits for the tests
  // that follow.
  users::reset_heavy_slots(limits);
  EXPECT_NE(slow.find("Sorgu zaman aşımına uğradı"), std::string::npos) << slow;
  store::close_thread_connection();
}

TEST_F(PlaygroundRoutes, RenderSuggestsTheDateDrillInTheTablesSpelling) {
  EXPECT_EQ(post(ayse, "/playground/api/render_chart", {{"metric_spec", {{"chart_family", "bar"}}}}).second,
            J(R"({"error": "Session bulunamadı"})"));
  ASSERT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-d"}}).first, 200);
  // Builds the same bar of summed amounts with only the x column changing, so differences in the
  // answers come from that column.
  auto spec = [](const char* x) {
    return Json{{"chart_family", "bar"}, {"x_dimension", x}, {"measures", {{{"column", "amount"}, {"aggregation", "sum"}}}}};
  };
  auto [s1, by_region] = post(ayse, "/playground/api/render_chart", {{"metric_spec", spec("Region")}});
  ASSERT_EQ(s1, 200) << by_region.dump();
  // Three date steps are suggested, from year down through year-month. They use OrderDate, the
  // first date column, because the x column Region is no date.
  ASSERT_EQ(by_region["hierarchy"].size(), 3u);
  EXPECT_EQ(by_region["hierarchy"][0], J(R"({"column": "OrderDate", "max": "", "min": "", "operation": "year", "type": "date"})"));
  EXPECT_EQ(by_region["hierarchy"][1]["operation"], "year-month");
  // The table spells it ShipDate; the name is matched whatever its case. Index 2 is the last step,
  // so the spelling holds through the whole drill.
  EXPECT_EQ(post(ayse, "/playground/api/render_chart", {{"metric_spec", spec("shipdate")}}).second["hierarchy"][2]["column"],
            "shipdate") << "a date x keeps the specification's spelling";
  // No row has the region "Yok". A drill that finds nothing is a normal answer with status 200 and
  // an empty flag, not an error.
  auto [s2, drilled] = post(ayse, "/playground/api/render_chart",
                            {{"metric_spec", spec("Region")}, {"drill_filters", J(R"([{"col": "Region", "val": "Yok"}])")},
                             {"next_col", "OrderDate"}, {"next_op", "year"}});
  EXPECT_EQ(s2, 200);
  EXPECT_EQ(drilled, J(R"({"empty": true, "message": "Bu seviyede veri yok."})"));
  // Fields of the wrong kind and columns the table lacks: 400 naming the field.
  const struct {
    Json body;
    // The text names the field at fault. A specification sent as JSON text is refused like any
    // other text, not parsed. In the last case "region" is accepted whatever its case, so the
    // complaint is about the measure, counted from 1.
    std::string error;
  } refused[] = {
      {{{"metric_spec", "text"}}, "metric_spec bir nesne olmalı"},
      {{{"metric_spec", J(R"({"chart_family": "bar"})").dump()}}, "metric_spec bir nesne olmalı"},
      {{{"metric_spec", J("[1, 2]")}}, "metric_spec bir nesne olmalı"},
      {{{"metric_spec", spec("Region")}, {"drill_filters", "Region=Ege"}}, "drill_filters bir liste olmalı"},
      {{{"metric_spec", spec("Region")}, {"drill_filters", J(R"({"col": "Region"})")}}, "drill_filters bir liste olmalı"},
      {{{"metric_spec", spec("Bolge")}}, "metric_spec: Column 'Bolge' (x_dimension) not found in dataset."},
      {{{"metric_spec", {{"chart_family", "bar"}, {"x_dimension", "region"}, {"measures", {{{"column", "tutar"}, {"aggregation", "sum"}}}}}}},
       "metric_spec: Measure 1 column 'tutar' not found in dataset."},
  };
  for (const auto& c : refused) {
    const auto [status, answer] = post(ayse, "/playground/api/render_chart", c.body);
    EXPECT_EQ(status, 400) << c.body.dump();
    // The extra parentheses are needed: the preprocessor would split the macro's argument at the
    // comma inside the braces.
    EXPECT_EQ(answer, (Json{{"error", c.error}})) << c.body.dump();
  }
  for (const Json& bad : {J("[1]"), J("\"x\"")})
    EXPECT_EQ(post(ayse, "/playground/api/render_chart", bad).first, 400) << bad.dump();
  store::close_thread_connection();
}

TEST_F(PlaygroundRoutes, ExportNeedsCharts) {
  // No charts, charts that are no list and a list whose entries are no records are refused before
  // anything is drawn.
  EXPECT_EQ(post(ayse, "/playground/api/export_pdf").second, J(R"({"error": "En az bir grafik gerekli"})"));
  EXPECT_EQ(post(ayse, "/playground/api/export_pdf", {{"charts", "x"}}).first, 400);
  EXPECT_EQ(post(ayse, "/playground/api/export_pdf", {{"charts", J("[1]")}}).first, 400);

  // A drawn chart, an untitled one and one without a figure: a PDF through the real Chromium.
  ASSERT_EQ(post(ayse, "/playground/api/select_etl", {{"etl_id", "etl-a"}}).first, 200);
  // The figure is taken from the drawing route, so the export is tested with what a page would
  // really hold.
  auto [rs, rendered] = post(ayse, "/playground/api/render_chart",
                             {{"metric_spec", J(R"({"chart_family": "bar", "x_dimension": "city",
                                                    "measures": [{"column": "amount", "aggregation": "sum"}]})")}});
  ASSERT_EQ(rs, 200) << rendered.dump();
  Json figure = rendered["chart_json"];
  // Adds a picture from an address range reserved for documentation, where no server answers. The
  // PDF must still be made without it.
  figure["layout"]["images"] = J(R"([{"source": "http://192.0.2.1/x.png", "x": 0, "y": 0}])");
  web::TestResponse pdf = ayse.post(
      "/playground/api/export_pdf",
      json_body({{"charts", Json::array({Json{{"title", "Şehirler"}, {"chart_json", figure}},
                                         Json{{"chart_json", figure.dump()}}, Json{{"title", "boş"}}})}}));
  // Covers three forms of entry in one request: a titled figure as an object, an untitled one as
  // JSON text, and a title alone. None of them may make the export fail.
  ASSERT_EQ(pdf.status(), 200) << pdf.body().substr(0, 300);
  EXPECT_EQ(pdf.content_type(), "application/pdf");
  EXPECT_NE(pdf.header("Content-Disposition").find("vexorant_playground_report.pdf"), std::string::npos);
  // The opening bytes of the PDF format show that a document came back and not an error page under
  // the PDF content type.
  EXPECT_TRUE(pdf.body().starts_with("%PDF"));
  EXPECT_EQ(pdf.header("X-Frame-Options"), "ALLOWALL");
  store::close_thread_connection();
}

}  // namespace
}  // namespace vx::playground
