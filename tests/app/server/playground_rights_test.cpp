// The playground's sessions and rights through the built server, in production, over real
// sockets: a session belongs to the user who made it (another user's id is answered as an
// unknown one), a withdrawn subject ends access at the next question, one user holds a bounded
// number of sessions, the question engine shows none of the server's paths, and an engine that
// stopped for another reason than its bounds is said to have stopped, the next question working.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "support/fake_model_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Starts the built server as a child process on a temporary base directory and talks to it over
// HTTP as two ordinary users and the administrator. The suite writes the store tables, the
// subjects and the fake model's address once; each test then starts a server of its own over that
// same directory, with the playground folders cleared. A question goes from a Browser through the
// server to the fake model, whose canned reply carries the SQL to run, so a test decides the SQL
// and then looks for known rows in the answer. The two accounts are added once and found again by
// later servers.
constexpr const char* kAdminPassword = "admin-pass-1";

// A browser of one user: its session cookie follows what the server sets.
struct Browser {
  int port = 0;
  std::string cookie;
  // A request without a body goes out bare unless it is a POST: an empty POST is sent as "{}" with
  // the JSON content type, so the server always has an object to parse.
  Reply send(const std::string& method, const std::string& path, const std::string& body = {}) {
    const Reply r = body.empty() && method != "POST" ? exchange(port, method, path, cookie)
                                                     : exchange(port, method, path, cookie, "application/json", body.empty() ? "{}" : body, 60);
    // "session=" is 8 characters long, so for "session=abc; Path=/" the value runs from at + 8 up
    // to the semicolon and the cookie becomes "abc". An answer that sets no session leaves the old
    // cookie in place.
    if (const std::size_t at = r.head.find("session="); at != std::string::npos)
      cookie = r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
    return r;
  }
  Reply post(const std::string& path, const json::Json& body = json::Json::object()) { return send("POST", path, body.dump()); }
};

// The sandbox engines the server runs now (children named vexorant-sandbox).
std::vector<pid_t> sandbox_children(pid_t server) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Entries of /proc whose names start with a digit are processes; the others, such as
    // "meminfo", are passed over. The cast keeps std::isdigit within the range it is defined for.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    // A process may end between the listing and this read. The text is then empty, no parenthesis
    // is found below, and the entry is skipped instead of failing the test.
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so its end is the last ")" of the line, not the first.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // Linux keeps 15 characters of a process name, so the 16 of "vexorant-sandbox" are read back
    // without the final "x". Comparing with the full name would match nothing.
    if (stat.substr(open + 1, close - open - 1).rfind("vexorant-sandbo", 0) != 0) continue;
    // After the name and one space come the state and the parent's id: "123 (vexorant-sandbo) R 77
    // ..." gives state "R" and parent 77. Only direct children of the server are counted, so
    // engines of a server started by another test run are left alone.
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == server) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// The static members belong to the whole suite and the others to one test. A test that changes an
// account's rights must therefore give them back, because the next server reads the same
// directory.
class PlaygroundRightsOverSockets : public ::testing::Test {
 protected:
  // Everything the server reads at start-up is on disk before the first child is started.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    put_file(base_->path / "config" / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    // The tables are created by this process through the store's own code, so the base directory
    // is pointed at the temporary one for the length of the block.
    store::set_store_base_dir(base_->path.string());
    {
      auto conn = store::get_connection(false);
      // One table for each subject, with values that occur nowhere else: "beta-gizli" in an answer
      // can only have come from the second table.
      conn->execute("CREATE TABLE etl_a_rows AS SELECT * FROM (VALUES ('alfa-satir', 1), ('alfa-ikinci', 2)) AS t(ad, n)");
      conn->execute("CREATE TABLE etl_b_rows AS SELECT * FROM (VALUES ('beta-gizli', 7)) AS t(ad, n)");
      store::_safe_close_connection(conn);
    }
    // DuckDB lets one process at a time hold a database file open for writing. The connection and
    // the database are let go here, or the server could not open the store.
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
    put_file(base_->path / "config" / "subjects.json",
             R"({"subjects": [{"id": 1, "name": "A", "enabled": true,
                   "etl": [{"id": "ds_a", "name": "Alfa", "duckdb_table": "etl_a_rows", "row_count": 2}]},
                 {"id": 2, "name": "B", "enabled": true,
                   "etl": [{"id": "ds_b", "name": "Beta", "duckdb_table": "etl_b_rows", "row_count": 1}]}]})");
    // The model must be listening before the settings are written, since its port goes into them.
    model_ = new test_support::FakeModelServer;
    put_file(base_->path / "config" / "ai_settings.json",
             json::Json{{"default_provider", "ollama"},
                        {"local_providers", {{"ollama", {{"host", "127.0.0.1"}, {"port", std::to_string(model_->port())},
                                                         {"model", "m1"}, {"enabled", true}}}}}}
                 .dump());
  }
  static void TearDownTestSuite() {
    delete model_;
    delete base_;
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    // Replies queued by an earlier test are dropped. The default set next answers each question
    // for which a test has queued nothing.
    model_->reset();
    model_->set_default(test_support::FakeModelReply::text({R"({"sql": "SELECT ad, n FROM etl_a_rows", "answer": "Tablo"})"}));
    // The session tests compare the exact set of folders, so leftovers of an earlier test have to
    // go, and before the server starts.
    fs::remove_all(base_->path / "DataSet" / "playground");
    child_ = std::make_unique<Child>(base_->path, std::vector<std::string>{},
                                     std::vector<std::string>{"VEXORANT_BASE_DIR=" + base_->path.string(), "VEXORANT_ENV=production",
                                                              std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword, "PORT=0"});
    port_ = child_->wait_for_port();
    ASSERT_NE(port_, 0) << child_->console();
    admin_ = sign_in(port_, "admin", kAdminPassword);
    ASSERT_FALSE(admin_.empty()) << child_->console();
    // The accounts live in the shared base directory, so a later server already has them. The flag
    // is set only after both were added.
    if (!users_added_) {
      // User "ua" may see subject 1 and so dataset ds_a; "ub" may see subject 2 and so ds_b.
      // Neither may see the other's.
      for (const auto& [code, subject] : std::vector<std::pair<std::string, std::string>>{{"ua", "1"}, {"ub", "2"}}) {
        const Reply added = exchange(port_, "POST", "/add_user", admin_, "application/x-www-form-urlencoded",
                                     form_text({{"customer_code", code}, {"customer_display_name", code},
                                                {"password", code + "-pass-1"}, {"role", "user"}, {"allowed_subjects", subject}}));
        ASSERT_EQ(added.json().value("success", false), true) << added.body;
      }
      users_added_ = true;
    }
    ua = browser("ua");
    ub = browser("ub");
  }

  // The check is EXPECT and not ASSERT because a fatal assertion returns without a value and
  // cannot stand in a function that returns a Browser.
  Browser browser(const std::string& code) {
    Browser b{port_, sign_in(port_, code, code + "-pass-1")};
    EXPECT_FALSE(b.cookie.empty()) << code;
    return b;
  }
  // Replaces the user's subjects through the administrator's form and does not touch the user's
  // sessions. A failed assertion ends this helper alone; the calling test goes on.
  void allow(const std::string& code, const std::string& subject) {
    const Reply r = exchange(port_, "POST", "/update_user", admin_, "application/x-www-form-urlencoded",
                             form_text({{"user_key", code}, {"customer_display_name", code}, {"role", "user"}, {"allowed_subjects", subject}}));
    ASSERT_EQ(r.json().value("success", false), true) << r.body;
  }
  // The folder may not exist before the first session is made. The error code turns that into an
  // empty set where the throwing iterator would end the test.
  static std::set<std::string> session_folders() {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(base_->path / "DataSet" / "playground", ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().filename().string());
    return names;
  }

  static TempDir* base_;
  static test_support::FakeModelServer* model_;
  static bool users_added_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
  std::string admin_;
  Browser ua, ub;
};

TempDir* PlaygroundRightsOverSockets::base_ = nullptr;
test_support::FakeModelServer* PlaygroundRightsOverSockets::model_ = nullptr;
bool PlaygroundRightsOverSockets::users_added_ = false;

TEST_F(PlaygroundRightsOverSockets, AnotherUsersSessionIdGivesASessionOfOnesOwnAndNoRowOfTheirs) {
  const Reply opened = ub.post("/playground/api/session");
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string theirs = opened.json()["session_id"];
  ASSERT_EQ(ub.post("/playground/api/select_etl", {{"etl_id", "ds_b"}}).status, 200);
  model_->set_default(test_support::FakeModelReply::text({R"({"sql": "SELECT ad, n FROM etl_b_rows", "answer": "Tablo"})"}));
  // Shows that this SQL does reach the row for its owner. Without it, the checks below that the
  // row is absent could pass for a query that never works.
  ASSERT_THAT(ub.post("/playground/api/chat_text", {{"message", "Hepsi"}}).body, HasSubstr("beta-gizli"));

  const Reply named = ua.post("/playground/api/session", {{"session_id", theirs}});
  ASSERT_EQ(named.status, 200) << named.body;
  // The foreign id is not refused with an error: ua gets a session under another id, with no
  // dataset chosen, so nothing of ub's choice carries over.
  EXPECT_NE(named.json()["session_id"], theirs);
  EXPECT_TRUE(named.json()["meta"]["etl_id"].is_null()) << named.body;
  EXPECT_TRUE(named.json()["meta"]["duckdb_table"].is_null()) << named.body;
  // Every way of asking about B's rows from ua's session answers without them.
  const Reply asked = ua.post("/playground/api/chat_text", {{"message", "Hepsi"}});
  // The new session has no dataset yet, hence 400 and not the 404 that a dataset without rights
  // gets two lines below.
  EXPECT_EQ(asked.status, 400);
  EXPECT_THAT(asked.body, Not(HasSubstr("beta-gizli")));
  EXPECT_EQ(ua.post("/playground/api/select_etl", {{"etl_id", "ds_b"}}).status, 404);
  EXPECT_EQ(ua.post("/playground/api/select_etl", {{"etl_id", "ds_a"}}).status, 200);
  // The model still answers with SQL on etl_b_rows. Even with a dataset of its own chosen and a
  // 200 for an answer, ua must not be shown the other table's row.
  const Reply own = ua.post("/playground/api/chat_text", {{"message", "Hepsi"}});
  EXPECT_EQ(own.status, 200);
  EXPECT_THAT(own.body, Not(HasSubstr("beta-gizli")));
  // ua's deleting "its" session leaves ub's alone.
  EXPECT_EQ(ua.send("DELETE", "/playground/api/session").status, 200);
  // Session folders are named by the session id, so ub's folder can be looked up directly.
  EXPECT_TRUE(session_folders().count(theirs));
  EXPECT_THAT(ub.post("/playground/api/chat_text", {{"message", "Hepsi"}}).body, HasSubstr("beta-gizli"));
}

TEST_F(PlaygroundRightsOverSockets, AWithdrawnSubjectEndsAtTheNextQuestionAlsoAfterSigningInAgain) {
  const std::string id = ua.post("/playground/api/session").json()["session_id"];
  ASSERT_EQ(ua.post("/playground/api/select_etl", {{"etl_id", "ds_a"}}).status, 200);
  const Reply before = ua.post("/playground/api/chat_text", {{"message", "Hepsi"}});
  ASSERT_EQ(before.status, 200);
  // The row is visible while the right exists, which gives the refusals below their meaning.
  ASSERT_THAT(before.body, HasSubstr("alfa-satir"));

  // Moves ua from subject 1 to subject 2 while the cookie, the session and its chosen dataset stay
  // as they were, so a refusal can only come from rights read again at the question.
  allow("ua", "2");
  const json::Json spec = {{"chart_family", "bar"}, {"x_dimension", "ad"}, {"measures", {{{"column", "n"}, {"aggregation", "sum"}}}}};
  for (const char* path : {"/playground/api/chat_text", "/playground/api/chat_stream"}) {
    const Reply r = ua.post(path, {{"message", "Hepsi"}});
    EXPECT_EQ(r.status, 404) << path << " " << r.body;
    // The whole body is compared, so the refusal carries nothing beyond its error text.
    EXPECT_EQ(r.json(), json::Json({{"error", "ETL bulunamadı veya erişim yok"}})) << path;
  }
  EXPECT_EQ(ua.post("/playground/api/render_chart", {{"metric_spec", spec}}).status, 404);
  // Signed in again, naming the old id: the session is ua's own, its dataset still not.
  Browser again = browser("ua");
  const Reply reopened = again.post("/playground/api/session", {{"session_id", id}});
  // The counterpart of the foreign id in the test above: an id made by the same user is given
  // back, even to a new sign-in.
  ASSERT_EQ(reopened.json()["session_id"], id) << reopened.body;
  const Reply asked = again.post("/playground/api/chat_text", {{"message", "Hepsi"}});
  EXPECT_EQ(asked.status, 404);
  EXPECT_THAT(asked.body, Not(HasSubstr("alfa-satir")));
  // The right given back, the session goes on.
  allow("ua", "1");
  EXPECT_THAT(again.post("/playground/api/chat_text", {{"message", "Hepsi"}}).body, HasSubstr("alfa-satir"));
}

TEST_F(PlaygroundRightsOverSockets, TheTwentyFirstSessionOfOneUserRemovesTheOldestAndIdsAreTheServers) {
  std::vector<std::string> ids;
  // Each post without an id opens a new session, so one browser makes all twenty, and ids keeps
  // them from oldest to newest.
  for (int i = 0; i < 20; ++i) {
    const Reply r = ua.post("/playground/api/session");
    ASSERT_EQ(r.status, 200) << r.body;
    ids.push_back(r.json()["session_id"]);
  }
  ASSERT_EQ(ua.post("/playground/api/select_etl", {{"etl_id", "ds_a"}}).status, 200);
  // Choosing a dataset has opened no further session: the folders are exactly the twenty ids.
  EXPECT_EQ(session_folders(), std::set<std::string>(ids.begin(), ids.end()));
  const std::string other = ub.post("/playground/api/session").json()["session_id"];

  const std::string newest = ua.post("/playground/api/session").json()["session_id"];
  // Leaves out ids[0], the oldest. The 19 that remain, the newest one and ub's make 21 folders.
  std::set<std::string> expected(ids.begin() + 1, ids.end());
  expected.insert(newest);
  expected.insert(other);
  EXPECT_EQ(session_folders(), expected) << "the oldest went, folder and all; ub's stayed";
  // An id of the client's choosing is never taken, well-formed or not.
  for (const char* chosen : {"0123456789abcdef", "../../../etc", "ffffffffffffffff"}) {
    const Reply r = ua.post("/playground/api/session", {{"session_id", chosen}});
    EXPECT_NE(r.json()["session_id"], chosen);
    EXPECT_FALSE(session_folders().count(chosen)) << chosen;
  }
  // The three calls with chosen ids may have opened sessions too; the bound still holds at 20 for
  // ua.
  EXPECT_EQ(session_folders().size(), 21u) << "20 of ua's and ub's one";
}

TEST_F(PlaygroundRightsOverSockets, TheQuestionEngineShowsNoPathOfTheServer) {
  ASSERT_EQ(ua.post("/playground/api/select_etl", {{"etl_id", "ds_a"}}).status, 200);
  const std::string base = base_->path.string();
  struct Case {
    const char* sql;
    const char* shown;  // what the answer shows, so that it is known the statement ran
  };
  // Each statement asks the engine about itself in a different way: its settings, its databases
  // and its spill directory.
  for (const Case& c : {Case{"SELECT name, value FROM duckdb_settings()", "memory_limit"},
                        Case{"SELECT database_name, path FROM duckdb_databases()", "sandbox"},
                        Case{"SELECT current_setting('temp_directory') AS t", "spill"}}) {
    SCOPED_TRACE(c.sql);
    // A pushed reply serves one question, ahead of the default. Building it as JSON takes care of
    // the quoting of the SQL.
    model_->push(test_support::FakeModelReply::text({json::Json{{"sql", c.sql}, {"answer", "-"}}.dump()}));
    const Reply r = ua.post("/playground/api/chat_text", {{"message", "Ayarlar"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_THAT(r.body, HasSubstr(c.shown));
    EXPECT_THAT(r.body, Not(HasSubstr(base)));
    EXPECT_THAT(r.body, Not(HasSubstr("DataSet")));
    // Catches a table cell that begins with an absolute path, including one outside the base
    // directory, which the first check would miss.
    EXPECT_THAT(r.body, Not(HasSubstr("| /")));
  }
}

TEST_F(PlaygroundRightsOverSockets, ABuildIsAnsweredToItsStarterAloneAndNoAnswerNamesTheServersFolders) {
  Browser admin{port_, admin_};
  const std::string base = base_->path.string();
  std::vector<std::pair<std::string, Reply>> answers;  // every answer the administrator's walk got
  // Records an answer and hands it back, so a call can be wrapped where it stands. The order of
  // recording matters: an index is used further down.
  auto keep = [&](const std::string& what, Reply r) {
    answers.emplace_back(what, r);
    return r;
  };
  // Browser sends JSON only, so the multipart body is built here. The boundary "b" in the content
  // type has to match the "--b" lines.
  auto upload = [&](const std::string& name, const std::string& content) {
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                             "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--b--\r\n";
    return keep("upload " + name, exchange(port_, "POST", "/playground/api/upload", admin.cookie,
                                           "multipart/form-data; boundary=b", body, 60));
  };
  const std::string session = keep("session", admin.post("/playground/api/session")).json()["session_id"];
  ASSERT_EQ(upload("satis.csv", "sehir,tutar\nAnkara,10\nIzmir,20\n").status, 200);
  const Reply started = keep("start", admin.post("/playground/api/start_etl"));
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string task = started.json()["task_id"];
  // An answer that is not a JSON object counts as having no status, and the polling below goes on.
  auto state = [](const Reply& r) {
    const json::Json j = r.json();
    return j.is_object() ? j.value("status", "") : std::string();
  };
  Reply status;
  // Ends when the build has completed or failed, or after 120 seconds, a guard against a build
  // that never ends. Only the last status answer is kept.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120); std::chrono::steady_clock::now() < until;) {
    status = admin.send("GET", "/playground/api/etl_status/" + task);
    if (state(status) == "completed" || state(status) == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  keep("status", status);
  ASSERT_EQ(state(status), "completed") << status.body;

  // Another user, and a user with the same rights, learn nothing of it: it is not theirs.
  for (Browser* other : {&ua, &ub}) {
    const Reply r = other->send("GET", "/playground/api/etl_status/" + task);
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(r.json(), json::Json({{"error", "Task bulunamadı"}}));
  }
  // The administrator's own session after the build, a file that cannot be read, the lists.
  keep("session again", admin.post("/playground/api/session", {{"session_id", session}}));
  keep("broken workbook", upload("bozuk.xlsx", "PK\x03\x04 not a workbook"));
  // The length is given because the text contains zero bytes; without it the string would stop
  // after the first two.
  keep("broken csv", upload("bozuk.csv", std::string("\xff\xfe\x00\x00", 4)));
  keep("list", admin.send("GET", "/playground/api/list_etls"));
  keep("unknown task", admin.send("GET", "/playground/api/etl_status/yok"));
  // Kept so far were session, upload, start, status and "session again" at index 4. Another keep
  // before it would shift this index.
  const json::Json again = answers[4].second.json();
  ASSERT_EQ(again["meta"]["file_name"], "satis.csv") << answers[4].second.body;
  for (const auto& [what, r] : answers) {
    SCOPED_TRACE(what);
    EXPECT_THAT(r.body, Not(HasSubstr(base)));
    EXPECT_THAT(r.body, Not(HasSubstr("DataSet/playground")));
  }
}

TEST_F(PlaygroundRightsOverSockets, AnEngineStoppedFromOutsideIsSaidToHaveStoppedAndTheNextQuestionWorks) {
  ASSERT_EQ(ua.post("/playground/api/select_etl", {{"etl_id", "ds_a"}}).status, 200);
  // The join has 10^12 times 1000 pairs, and no product of two non-negative numbers is -1, so the
  // engine is busy long enough to be found.
  model_->push(test_support::FakeModelReply::text(
      {R"({"sql": "SELECT count(*) FROM range(1000000000000) a, range(1000) b WHERE a.range * b.range = -1", "answer": "-"})"}));
  // The post blocks until the answer comes, so it runs on a thread of its own. That thread writes
  // ua's cookie, and ua is not used here again until asked.get() has returned.
  std::future<Reply> asked = std::async(std::launch::async, [&] {
    return ua.post("/playground/api/chat_text", {{"message", "Uzun"}});
  });
  // The engine of that question is stopped as soon as it runs.
  std::vector<pid_t> engines;
  // Waiting 10 ms for the answer is also the pause between two looks at /proc. The loop ends when
  // an engine is seen, or when the question was answered first.
  while ((engines = sandbox_children(child_->pid())).empty() &&
         asked.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
  }
  // The message is evaluated only when the assertion fails, so asked.get(), which may be called
  // once, is still available below.
  ASSERT_FALSE(engines.empty()) << "the question ended before its engine was seen: " << asked.get().body;
  // SIGKILL cannot be caught, so the engine has no chance to report anything and the server has to
  // notice the end by itself.
  for (pid_t engine : engines) ::kill(engine, SIGKILL);
  const Reply stopped = asked.get();
  EXPECT_EQ(stopped.status, 200);
  EXPECT_THAT(stopped.body, HasSubstr("Soru motoru beklenmedik biçimde durdu"));
  // The answer must not blame the memory bound: neither its size nor "bellek", Turkish for memory,
  // may appear.
  EXPECT_THAT(stopped.body, Not(HasSubstr("256 MB")));
  EXPECT_THAT(stopped.body, Not(HasSubstr("bellek")));
  // The long query was used up with its question, so the default SQL on etl_a_rows answers this
  // one.
  const Reply next = ua.post("/playground/api/chat_text", {{"message", "Hepsi"}});
  EXPECT_THAT(next.body, HasSubstr("alfa-satir"));
  ASSERT_TRUE(child_->running());
}

}  // namespace
}  // namespace vx::server::testing
