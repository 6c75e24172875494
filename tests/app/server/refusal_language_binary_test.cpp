// Refusals of the built server in its reader's language, over real sockets: the chart data of a
// chart the user may not see, a dashboard there is not, the refusals of the AI gateway, the
// wizard's tasks, the insights, the widgets and the chart renderer, a body over its route's limit
// however the transport refuses it (a declared length, a client waiting for "100 Continue", chunks
// read past the limit): JSON for the pages' scripts, the error page for a browser; the answer to a
// request whose session has ended, a request from another site's page, and the lock screen's wrong
// password; the statistic of an operation or a column the store does not have, a workbook that
// cannot be read, an upload the playground cannot store, and the ERP apps' own refusals.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace vx::server::testing {
namespace {

// Runs the built server on a directory of its own for each test and compares the text of its
// refusals, in Turkish and in English, with the exact sentences expected. The fixture signs the
// same user in twice and switches each session to one language; a test picks the session by "tr"
// or "en" and repeats the same requests with it. Most requests go through the shared exchange
// helper, while those that need particular headers or framing are written out byte by byte and
// sent with raw_exchange. Several tests also check that the refused request changed nothing or
// that no server path is shown.
constexpr const char* kAdminPassword = "admin-pass-1";

// The session cookie an answer sets, else `kept`.
std::string cookie_after(const Reply& r, const std::string& kept) {
  // "session=" has 8 characters, so the value starts at + 8 and ends before the next semicolon or
  // line end: "session=abc; Path=/" gives "abc".
  const std::size_t at = r.head.find("session=");
  if (at == std::string::npos) return kept;
  return r.head.substr(at + 8, r.head.find_first_of(";\r", at) - at - 8);
}

// `bytes` sent whole on a connection of its own, the answer read to its end.
Reply raw_exchange(int port, const std::string& bytes) {
  const int fd = connect_loopback(port);
  // A failed connection gives an empty Reply, which the status checks of the callers then report.
  if (fd < 0) return {};
  // Reading gives up after 60 seconds without data, so a server that never answers fails the test
  // and does not hang it.
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (std::size_t sent = 0; sent < bytes.size();) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the server into an error return; otherwise SIGPIPE would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may stop reading once it has answered
    sent += static_cast<std::size_t>(n);
  }
  return read_reply(fd);
}

// Each test has its own directory, server and accounts, so a test may sign sessions out, lock them
// or add configuration without putting anything back.
class RefusalLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    put_file(base.path / "config" / "company_profile.json", R"({"name": "Acme", "email": "a@example.com"})");
    // A store table of a dataset, written before the server opens the store.
    store::set_store_base_dir(base.path.string());
    {
      auto conn = store::get_connection(false);
      // Three rows, with one text column and one numeric column, behind the dataset "e1" that a
      // test below registers.
      conn->execute("CREATE TABLE etl_1_sales AS SELECT 'Ege' AS region, CAST(range AS DOUBLE) AS amount FROM range(3)");
      store::_safe_close_connection(conn);
    }
    // The store has to be let go by this process before the child starts, because DuckDB allows
    // one writing process for a database file.
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
    // A chart of the administrator's own, which nobody else may read.
    put_file(base.path / "config" / "user_charts.json",
                           R"([{"id": 5, "user_id": 1, "title": "Admin's", "subject_id": 1, "etl_id": "e1",
                                "metric_spec": {"chart_family": "bar", "x_dimension": "region",
                                                "measures": [{"column": "amount"}]}}])");
    child = std::make_unique<Child>(base.path, std::vector<std::string>{},
                                    std::vector<std::string>{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                                             std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword,
                                                             "PORT=0"});
    // With PORT=0 the system chooses a free port, so it is known only once the server has reported
    // it.
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    const std::string admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", "ayse"}, {"customer_display_name", "Ayşe"},
                                            {"password", "ayse-pass-1"}, {"role", "user"}}));
    ASSERT_EQ(added.json().value("success", false), true) << added.body;
    // One session of the user in each language.
    for (const char* lang : {"tr", "en"}) {
      const std::string session = sign_in(port, "ayse", "ayse-pass-1");
      ASSERT_FALSE(session.empty());
      const Reply switched = exchange(port, "GET", std::string("/set_language/") + lang, session);
      // The switch may answer with a new cookie, which then has to replace the old one; if it sets
      // none, the cookie from the sign-in stays in use.
      sessions[lang] = cookie_after(switched, session);
    }
  }

  // Declared before child, and so destroyed after it: the directory is still there when the Child
  // object goes.
  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::map<std::string, std::string> sessions;
};

TEST_F(RefusalLanguage, AChartTheUserMayNotSeeIsRefusedInTheSessionsLanguage) {
  const std::map<std::string, std::string> not_found = {{"tr", "Grafik bulunamadı"}, {"en", "Chart not found"}};
  for (const char* lang : {"tr", "en"}) {
    // "user_5" names the stored chart with id 5, which belongs to user 1. The plain data, the
    // forecast and the preview are all asked for, and all have to refuse alike.
    for (const char* path : {"/api/get_chart_data/user_5", "/api/get_chart_data/user_5?forecast=1&forecast_horizon=3",
                             "/api/get_chart_data_preview/user_5"}) {
      SCOPED_TRACE(std::string(lang) + " " + path);
      const Reply r = exchange(port, "GET", path, sessions[lang], "", "", 60);
      // The chart exists, yet the answer is 404 and "not found", so the user does not learn that
      // there is one.
      EXPECT_EQ(r.status, 404) << r.body;
      EXPECT_EQ(r.json(), (Json{{"error", not_found.at(lang)}})) << r.body;
    }
  }
}

TEST_F(RefusalLanguage, AnUnknownDashboardIsRefusedInTheSessionsLanguage) {
  const std::map<std::string, std::string> not_found = {{"tr", "Pano bulunamadı"}, {"en", "Dashboard not found"}};
  for (const char* lang : {"tr", "en"}) {
    // Reading, exporting and the preview of a deletion each look the dashboard up, and have to
    // agree on status and text.
    for (const char* path : {"/api/dashboards/missing", "/api/dashboards/missing/export", "/api/dashboards/missing/delete_preview"}) {
      SCOPED_TRACE(std::string(lang) + " " + path);
      const Reply r = exchange(port, "GET", path, sessions[lang]);
      EXPECT_EQ(r.status, 404) << r.body;
      EXPECT_EQ(r.json(), (Json{{"error", not_found.at(lang)}})) << r.body;
    }
  }
}

TEST_F(RefusalLanguage, TheAreasRefuseInTheSessionsLanguage) {
  // One refusal to provoke: the request, the kind of user sending it, and the status and text
  // expected in each language. A new area is covered by adding a row.
  struct Case {
    const char* method;
    const char* path;
    const char* body;  // JSON for a POST
    bool admin;        // the wizard's tasks are the administrators'
    int status;
    const char* tr;
    const char* en;
  } cases[] = {
      {"POST", "/api/ai_dataset_preview", "{}", false, 400, "Konu ve veri seti belirtilmelidir", "Missing params"},
      {"POST", "/api/ai_dataset_preview", R"({"subject_id": 1, "etl_id": "nope"})", false, 404, "Veri seti bulunamadı", "Not found"},
      {"GET", "/api/task_status/never-issued", "", true, 404, "Görev bulunamadı", "Task not found"},
      {"GET", "/api/get_page_insight", "", false, 400, "Hiçbir grafik seçilmedi", "No chart_ids provided"},
      {"GET", "/api/get_filter_values?etl_id=nope&column=x", "", false, 404, "Veri seti bulunamadı", "ETL not found"},
      {"GET", "/api/get_stat_data", "", false, 400, "Veri seti kimliği gereklidir", "ETL ID is required"},
      {"GET", "/api/render_chart/999", "", false, 404, "Grafik bulunamadı", "Chart not found"},
      {"POST", "/api/batch_generate", "{}", false, 400, "Veri seti seçilmedi.", "No dataset was chosen."},
      {"POST", "/query_builder/save_query", R"({"subject_id": "1"})", true, 400, "Konu ve İsim gereklidir", "Subject and name are required"},
  };
  // The fixture keeps sessions of the ordinary user only, so the administrator is signed in here
  // once for each language.
  std::map<std::string, std::string> admin_sessions;
  for (const char* lang : {"tr", "en"}) {
    const std::string session = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(session.empty());
    admin_sessions[lang] = cookie_after(exchange(port, "GET", std::string("/set_language/") + lang, session), session);
  }
  for (const char* lang : {"tr", "en"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + c.method + " " + c.path + " " + c.body);
      // Compared as std::string, since == on two char pointers would compare addresses and not
      // text.
      const bool post = c.method == std::string("POST");
      // The conditional picks one of the two maps and the language then picks the cookie in it. A
      // GET sends neither content type nor body.
      const Reply r = exchange(port, c.method, c.path, (c.admin ? admin_sessions : sessions)[lang], post ? "application/json" : "", c.body, 60);
      EXPECT_EQ(r.status, c.status) << r.body;
      // A missing "error" field reads as empty text and so fails, as no expected text is empty.
      EXPECT_EQ(r.json().value("error", ""), lang == std::string("tr") ? c.tr : c.en) << r.body;
    }
  }
}

TEST_F(RefusalLanguage, TheStoreTheFileReadersAndTheErpAppsRefuseInTheSessionsLanguage) {
  // Written while the server is already running. The expected refusals name the operation and the
  // column, so the dataset has to be found first, and the first two cases depend on this file
  // being read at the request.
  put_file(base.path / "config" / "subjects.json",
           R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true, "etl": [{"id": "e1", "name": "S", "duckdb_table": "etl_1_sales"}]}]})");
  // The content is the same plain text whatever the file name says, so the extension alone decides
  // which reader is tried, and both have to refuse.
  auto upload = [](const std::string& name) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\nnot a workbook at all\r\n--b--\r\n";
  };
  // Unlike the table in the test above, each row names its own content type, and the body is a
  // std::string because the multipart bodies are built at run time.
  struct Case {
    const char* method;
    const char* path;
    std::string content_type, body;
    bool admin;
    int status;
    const char* tr;
    const char* en;
  } cases[] = {
      {"GET", "/api/get_stat_data?etl_id=e1&operation=median&column=amount", "", "", true, 400,
       "Desteklenmeyen toplama işlemi: median", "Unsupported aggregation operation: median"},
      {"GET", "/api/get_stat_data?etl_id=e1&operation=sum&column=yok_kolon", "", "", true, 400,
       "\"yok_kolon\" sütunu veri setinde bulunamadı", "The column \"yok_kolon\" was not found in the dataset"},
      {"POST", "/playground/api/upload", "multipart/form-data; boundary=b", upload("bozuk.xlsx"), true, 400,
       "\"bozuk.xlsx\" dosyası okunamadı: dosya bozuk ya da başka bir biçimde.",
       "The file \"bozuk.xlsx\" could not be read: it is damaged or of another format."},
      {"POST", "/playground/api/upload", "multipart/form-data; boundary=b", upload("bozuk.xls"), true, 400,
       "\"bozuk.xls\" dosyası okunamadı: dosya bozuk ya da başka bir biçimde.",
       "The file \"bozuk.xls\" could not be read: it is damaged or of another format."},
      {"GET", "/erp_apps/api/registry", "", "", false, 401, "Bu işlemi yalnızca bir yönetici yapabilir.", "Only an administrator may do this."},
      {"POST", "/erp_apps/api/preflight_package", "application/json", "[1]", true, 400,
       "İstek gövdesi bir JSON nesnesi olmalıdır.", "The request body must be a JSON object."},
  };
  std::map<std::string, std::string> admin_sessions;
  for (const char* lang : {"tr", "en"}) {
    const std::string session = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(session.empty());
    admin_sessions[lang] = cookie_after(exchange(port, "GET", std::string("/set_language/") + lang, session), session);
  }
  for (const char* lang : {"tr", "en"}) {
    for (const Case& c : cases) {
      // Only the first 80 characters of the body go into the trace, which keeps a multipart body
      // from flooding a failure message.
      SCOPED_TRACE(std::string(lang) + " " + c.method + " " + c.path + " " + c.body.substr(0, 80));
      const Reply r = exchange(port, c.method, c.path, (c.admin ? admin_sessions : sessions)[lang], c.content_type, c.body, 60);
      EXPECT_EQ(r.status, c.status) << r.body;
      EXPECT_EQ(r.json().value("error", ""), lang == std::string("tr") ? c.tr : c.en) << r.body;
    }
  }
}

// An upload the playground cannot store tells its reader why in their language, not in the
// system's words (which name the server's folders); those go to the log.
TEST_F(RefusalLanguage, AnUploadThePlaygroundCannotStoreIsToldInTheSessionsLanguage) {
  // The Turkish and English sentences speak of the server in general terms; the test below also
  // checks that the base directory is not in the answer.
  const std::map<std::string, std::string> not_stored = {
      {"tr", "Dosya sunucuda saklanamadı. Lütfen yeniden deneyin; sorun sürerse yöneticinize başvurun."},
      {"en", "The file could not be stored on the server. Please try again; if this persists, contact your administrator."}};
  auto upload = [](const std::string& name, const std::string& content) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--b--\r\n";
  };
  for (const char* lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    // A fresh sign-in for each language, so the second round does not meet the folder blocked by
    // the first.
    const std::string session = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(session.empty());
    std::string cookie = cookie_after(exchange(port, "GET", std::string("/set_language/") + lang, session), session);
    // A good upload first: it opens the playground session and tells its id, which is needed to
    // know which folder to block.
    const Reply first = exchange(port, "POST", "/playground/api/upload", cookie, "multipart/form-data; boundary=b",
                                 upload("satis.csv", "bolge,tutar\nEge,1\n"), 60);
    ASSERT_EQ(first.status, 200) << first.body;
    // The second upload has to reach the same playground session, so a cookie set by the first
    // answer is taken over.
    cookie = cookie_after(first, cookie);
    // Where the session's workbook would go is taken by a folder: the file cannot be put there.
    const std::string id = first.json().value("session_id", "");
    ASSERT_FALSE(id.empty()) << first.body;
    // A regular file cannot replace a directory, so storing data.xlsx fails whatever user the test
    // runs as, which removing write permission would not ensure for root.
    fs::create_directories(base.path / "DataSet" / "playground" / id / "data.xlsx");
    // The content "PK" need not be a readable workbook: the refusal expected is the one about
    // storing, with status 500, not the 400 for a damaged file.
    const Reply refused = exchange(port, "POST", "/playground/api/upload", cookie, "multipart/form-data; boundary=b",
                                   upload("satis.xlsx", "PK"), 60);
    EXPECT_EQ(refused.status, 500) << refused.body;
    EXPECT_EQ(refused.json().value("error", ""), not_stored.at(lang)) << refused.body;
    EXPECT_EQ(refused.body.find(base.path.string()), std::string::npos) << refused.body;
  }
  // The system's reason is in the log.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The child's output reaches this process with some delay, so it is polled for up to 60 seconds.
  // One matching line is enough.
  while (child->console().find("satis.xlsx cannot be stored: cannot replace") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Looked up again because the loop also ends when time runs out.
  EXPECT_NE(child->console().find("satis.xlsx cannot be stored: cannot replace"), std::string::npos) << child->console();
}

TEST_F(RefusalLanguage, ANewPasswordOfAHundredThousandCharactersIsRefusedInTheSessionsLanguage) {
  const std::map<std::string, std::string> too_large = {{"tr", "Gönderilen veri izin verilen boyuttan büyük."},
                                                        {"en", "What was sent is larger than allowed."}};
  // The password is sent twice, so the body is a little over 200,000 bytes. The old password is
  // the right one, which leaves the size as the reason to refuse.
  const std::string long_password(100000, 'x');
  const std::string body = form_text({{"old_password", "ayse-pass-1"}, {"new_password", long_password},
                                      {"confirm_password", long_password}});
  // One chunk of a chunked body: the length in hexadecimal, a line end, the bytes, a line end. 255
  // bytes would start with "ff".
  auto chunk = [](const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
  };
  // Three ways for a body to be too large. With the first two the server sees only a declared
  // length and must answer from the head; with the third there is no length, and the limit is met
  // while reading.
  struct Framing {
    const char* name;
    // Each header line brings its own line end; the empty line that closes the head is added where
    // the request is put together.
    std::string headers;  // after the cookie
    std::string sent;     // what follows the head
  } framings[] = {
      {"a declared length, the body not sent", "Content-Length: " + std::to_string(body.size()) + "\r\n", ""},
      {"a client waiting for 100 Continue",
       "Content-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n", ""},
      {"chunks read past the limit", "Transfer-Encoding: chunked\r\n", chunk(body) + "0\r\n\r\n"},
  };
  for (const char* lang : {"tr", "en"}) {
    for (const Framing& framing : framings) {
      // The same refusal is asked for as a browser and as a script; the two requests differ only
      // in their Accept header.
      for (const bool page : {false, true}) {
        SCOPED_TRACE(std::string(lang) + ", " + framing.name + (page ? ", a browser" : ", a script"));
        // Written by hand because the framing is what is being tested. "Connection: close" makes
        // the server end the connection, so the answer can be read to its end. If the server
        // waited for a body that never comes, the read would time out and the status would not be
        // 413.
        const Reply r = raw_exchange(
            port, "POST /change_password HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nCookie: session=" +
                      sessions[lang] + "\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: " +
                      (page ? "text/html,application/xhtml+xml" : "*/*") + "\r\n" + framing.headers + "\r\n" +
                      framing.sent);
        EXPECT_EQ(r.status, 413) << r.head;
        if (page) {
          EXPECT_NE(r.head.find("Content-Type: text/html"), std::string::npos) << r.head;
          // The page itself has to be marked with the session's language, not only its error
          // sentence.
          EXPECT_NE(r.body.find("<html lang=\"" + std::string(lang) + "\">"), std::string::npos) << r.body.substr(0, 600);
          EXPECT_NE(r.body.find("<p class=\"vx-error-text\">" + too_large.at(lang) + "</p>"), std::string::npos)
              << r.body.substr(0, 600);
        } else {
          EXPECT_EQ(r.json().value("message", ""), too_large.at(lang)) << r.body.substr(0, 300);
          // The default is true, so an answer without the field fails the check instead of passing
          // as a refusal.
          EXPECT_EQ(r.json().value("success", true), false) << r.body.substr(0, 300);
        }
      }
    }
  }
  // Nothing was changed by any of them.
  EXPECT_FALSE(sign_in(port, "ayse", "ayse-pass-1").empty());
}

TEST_F(RefusalLanguage, ARequestWithoutASignedInUserIsRefusedInItsLanguage) {
  const std::map<std::string, std::string> signed_out = {
      {"tr", "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."},
      {"en", "You are not signed in, or your session has ended. Please sign in again."}};
  // A signed-out session keeps its language; a request without any cookie reads the default one.
  // A request that still carries the session from before its sign-out (one the browser sent while
  // the sign-out was answered, or a copy of the cookie) meets a session ended on the server, and
  // keeps its language too.
  std::map<std::string, std::string> cookies = {{"none", ""}};
  for (const char* lang : {"tr", "en"}) {
    // sessions[lang] is left as it was before the sign-out, because the old cookie is needed
    // below.
    const Reply out = exchange(port, "GET", "/logout", sessions[lang]);
    ASSERT_EQ(out.status, 302) << out.head;
    // Two cookies for each language: the one the sign-out leaves behind, and the one from before
    // it, whose session the server has ended.
    cookies[lang] = cookie_after(out, sessions[lang]);
    cookies[lang + std::string(", ended")] = sessions[lang];
  }
  // The language each cookie should be answered in. With the request that has no cookie, five
  // cases meet five calls, 25 requests in all.
  const std::map<std::string, std::string> lang_of = {
      {"none", "tr"}, {"tr", "tr"}, {"en", "en"}, {"tr, ended", "tr"}, {"en, ended", "en"}};
  // The routes do not agree on where the text goes: saving a chart answers in "message", the other
  // four in "error".
  struct Call {
    const char* method;
    const char* path;
    const char* field;  // where the answer puts its text
  } calls[] = {
      {"GET", "/api/get_chart_data/user_5", "error"},
      {"GET", "/api/get_chart_data_preview/user_5", "error"},
      {"GET", "/api/all_charts", "error"},
      {"POST", "/api/preview_chart", "error"},
      {"POST", "/api/save_user_chart", "message"},
  };
  for (const auto& [who, cookie] : cookies) {
    for (const Call& call : calls) {
      SCOPED_TRACE(who + " " + call.method + " " + call.path);
      const Reply r = exchange(port, call.method, call.path, cookie, call.method == std::string("POST") ? "application/json" : "",
                               call.method == std::string("POST") ? "{}" : "", 60);
      // 401 is expected even for chart 5, which a signed-in user gets as 404: the missing sign-in
      // is noticed before the chart is looked up.
      EXPECT_EQ(r.status, 401) << r.body;
      EXPECT_EQ(r.json().value(call.field, ""), signed_out.at(lang_of.at(who))) << r.body;
    }
  }
  // What the answer to such a request leaves on the browser (here the browser's own check of its
  // service worker) keeps the language for the sign-in page, as the sign-out's answer does.
  for (const char* lang : {"tr", "en"}) {
    const std::string ended = sessions[lang];
    // An ended session asks for the service worker, and the cookie from that answer opens the
    // sign-in page. If the answer dropped the language, the page would come in the default one,
    // which the English round would show.
    const Reply check = exchange(port, "GET", "/sw.js", ended);
    const Reply login = exchange(port, "GET", "/login", cookie_after(check, ended));
    EXPECT_NE(login.body.find("<html lang=\"" + std::string(lang) + "\">"), std::string::npos) << lang << ": " << check.head;
  }
}

TEST_F(RefusalLanguage, ARequestFromAnotherSitesPageIsRefusedInTheSessionsLanguage) {
  const std::map<std::string, std::string> foreign = {
      {"tr", "Bu istek başka bir sitenin sayfasından gönderildiği için yapılmadı."},
      {"en", "This request was sent from another site's page and was not carried out."}};
  const fs::path charts = base.path / "config" / "user_charts.json";
  // Taken before the requests, to be compared with the file once all four have been refused.
  const std::string before = os::read_file(charts);
  const std::string body = R"({"title": "x", "subject_id": 1, "etl_id": "e1", "chart_type": "bar"})";
  for (const char* lang : {"tr", "en"}) {
    // Each header is sent without the other, so either one alone has to be enough to recognise a
    // foreign page. The host in it differs from the "Host: localhost" of the request.
    for (const char* header : {"Origin: http://evil.example", "Referer: http://evil.example/page"}) {
      SCOPED_TRACE(std::string(lang) + ", " + header);
      // The session is a valid one and the body is complete JSON with its true length, so the
      // request differs from an ordinary save by the foreign header.
      const Reply r = raw_exchange(port, "POST /api/save_user_chart HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nCookie: session=" +
                                             sessions[lang] + "\r\n" + header + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\n\r\n" + body);
      EXPECT_EQ(r.status, 403) << r.head;
      EXPECT_EQ(r.json(), (Json{{"error", foreign.at(lang)}})) << r.body;
    }
  }
  // The whole file is compared, so a change to the chart already in it would be noticed as well as
  // an added one.
  EXPECT_EQ(os::read_file(charts), before) << "nothing was stored";
}

TEST_F(RefusalLanguage, TheLockScreensWrongPasswordIsToldInTheSessionsLanguage) {
  const std::map<std::string, std::string> wrong = {{"tr", "Şifre hatalı."}, {"en", "The password is wrong."}};
  for (const char* lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    // The session has to be locked first, and the cookie of that answer is used from here on, in
    // case the server has set a new one.
    const Reply locked = exchange(port, "POST", "/api/lock_session", sessions[lang]);
    ASSERT_EQ(locked.json().value("success", false), true) << locked.body;
    const std::string session = cookie_after(locked, sessions[lang]);
    const Reply unlock = exchange(port, "POST", "/api/unlock_session", session, "application/x-www-form-urlencoded",
                                  form_text({{"password", "not-the-password"}}));
    EXPECT_EQ(unlock.json().value("message", ""), wrong.at(lang)) << unlock.body;
    EXPECT_EQ(unlock.json().value("success", true), false) << unlock.body;
    // The second route takes JSON where the first takes a form, and has to give the same sentence.
    // It is asked with the cookie from the lock, after the failed attempt to unlock.
    const Reply verify = exchange(port, "POST", "/api/verify_password", session, "application/json",
                                  R"({"password": "not-the-password"})");
    EXPECT_EQ(verify.json().value("message", ""), wrong.at(lang)) << verify.body;
    // As with the unlock, a missing "success" field would read as true and fail.
    EXPECT_EQ(verify.json().value("success", true), false) << verify.body;
  }
}

}  // namespace
}  // namespace vx::server::testing
