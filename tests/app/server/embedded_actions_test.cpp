// What a page embeds never acts for its reader, through the built server in production over real
// sockets: a dashboard picture naming the server itself (its address as the browser reaches it,
// localhost, a loopback address in any form) is refused at save and emptied when read, and the
// insight routes, whose every call is a model call, call no model when a picture, script or frame
// asks for them, only when the page itself fetches them.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fake_model_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built server as a child process and talks to it over loopback sockets with hand-written
// headers, then judges it by its answers, the config files on disk and the calls a fake model
// server received. The suite prepares one folder with a small database and the config that links
// dataset, chart, dashboard and model. Each test starts its own child on that folder and signs in
// as an administrator and a plain user. The folder outlives the child, so what one test stores is
// still there for the next.
constexpr const char* kAdminPassword = "admin-pass-1";
// Compared whole with the "error" field of a refused save, so a change to the server's wording has
// to be made here too.
constexpr const char* kOwnServer =
    "Resim adresi kabul edilmedi: bu adres bu sunucunun kendisini gösteriyor. Dış bir adres veya buraya yüklenmiş bir resim "
    "(/dashboard_assets/) kullanın.";

// One exchange with further header lines ("Name: value\r\n" each); the Host line is "localhost"
// unless they give one.
Reply exchange_with(int port, const std::string& method, const std::string& path, const std::string& cookie,
                    const std::string& headers, const std::string& content_type = {}, const std::string& body = {}) {
  // Failures here raise no assertion: the caller gets a default Reply, and its own check of the
  // status reports them.
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::string request = method + " " + path + " HTTP/1.0\r\n";
  // The search is case-sensitive and covers the whole text, so a caller that sets the host must
  // spell the name exactly "Host:" or the request carries two Host lines.
  if (headers.find("Host:") == std::string::npos) request += "Host: localhost\r\n";
  request += headers;
  if (!cookie.empty()) request += "Cookie: session=" + cookie + "\r\n";
  if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
  // The length counts bytes, not characters, which matters for UTF-8 bodies such as full-width
  // addresses. It is sent as 0 when there is no body.
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // MSG_NOSIGNAL turns a connection the server has closed into an error return instead of a
  // SIGPIPE that would end the test program. A partly sent request counts as failed.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return {};
  }
  return read_reply(fd);
}

// Every picture gets the same place and size, since the tests look only at its address.
json::Json picture(const std::string& id, const std::string& url) {
  return {{"id", id}, {"data-widget-type", "Image"}, {"data-image-url", url}, {"x", 0}, {"y", 0}, {"w", 4}, {"h", 3}};
}

// The folder and the fake model are static and live for the whole suite, while the child, its port
// and the two sessions belong to one test. The child goes with the test object, before the suite
// deletes the folder it runs on.
class EmbeddedActions : public ::testing::Test {
 protected:
  // The order matters: the database is built and let go first, then the config that names its
  // table is written, and the fake model starts before the settings that need its port.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    store::set_store_base_dir(base_->path.string());
    {
      auto conn = store::get_connection(false);
      // The table name is repeated as duckdb_table in subjects.json, and city and amount are the
      // columns the chart and the alarm refer to; rename them together.
      conn->execute("CREATE TABLE etl_1_sales AS SELECT * FROM (VALUES ('Ankara', 10.0), ('İzmir', 20.0)) AS t(city, amount)");
      store::_safe_close_connection(conn);
    }
    // This process must let go of the database file before a child opens it, because DuckDB does
    // not let a second process open a file that is held for writing. Clearing the base folder
    // afterwards keeps later code in this process off the temporary one.
    store::close_thread_connection();
    store::release_store_database();
    store::set_store_base_dir(std::nullopt);
    // The minimum of 6 characters admits both passwords used here, "admin-pass-1" with 12 and
    // "ua-pass-1" with 9.
    put_file(base_->path / "config" / "company_profile.json",
             R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
    put_file(base_->path / "config" / "subjects.json", R"({"subjects": [{"id": 1, "name": "Satış", "enabled": true,
        "etl": [{"id": "d1", "name": "Satış", "duckdb_table": "etl_1_sales"}]}]})");
    // The chart with id 1 is addressed as "system_1" in the dashboard layout and in the insight
    // requests; subject_id and etl_id tie it to the subject above.
    put_file(base_->path / "config" / "charts_config.json", R"({"charts": [{"id": 1, "title": "Şehirler", "subject_id": 1,
        "etl_id": "d1", "chart_type": "bar", "enabled": true,
        "metric_spec": {"chart_family": "bar", "x_dimension": "city", "measures": [{"column": "amount", "aggregation": "sum"}]}}]})");
    put_file(base_->path / "config" / "dashboards.json",
             R"([{"id": "pano", "name": "Pano", "subject_id": 1, "layout": [{"id": "c1", "data-widget-type": "Chart", "data-chart-id": "system_1"}]}])");
    model_ = new test_support::FakeModelServer;
    model_->set_default(test_support::FakeModelReply::text({"Ankara öne çıkıyor."}));
    // Points the default provider at the fake server on loopback, so each model call lands where
    // the tests can count it.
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

  // A failed ASSERT here keeps the test body from running, so the tests can rely on a live port
  // and two sessions.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    model_->reset();
    // PORT=0 leaves the choice of a free port to the system, so the number is known only once the
    // child reports it and differs between tests. Addresses that name the server must therefore be
    // built from port_.
    child_ = std::make_unique<Child>(base_->path, std::vector<std::string>{},
                                     std::vector<std::string>{"VEXORANT_BASE_DIR=" + base_->path.string(), "VEXORANT_ENV=production",
                                                              std::string("VEXORANT_INITIAL_ADMIN_PASSWORD=") + kAdminPassword, "PORT=0"});
    port_ = child_->wait_for_port();
    ASSERT_NE(port_, 0) << child_->console();
    admin_ = sign_in(port_, "admin", kAdminPassword);
    ASSERT_FALSE(admin_.empty()) << child_->console();
    // The account is added once and found again by later tests in users.json. The existence check
    // comes first so that a missing file is not read, and the tests can run in any order or alone.
    if (!fs::exists(base_->path / "config" / "users.json") ||
        !json::loads(os::read_file(base_->path / "config" / "users.json")).contains("ua")) {
      const Reply added = exchange(port_, "POST", "/add_user", admin_, "application/x-www-form-urlencoded",
                                   form_text({{"customer_code", "ua"}, {"customer_display_name", "ua"}, {"password", "ua-pass-1"},
                                              {"role", "user"}, {"allowed_subjects", "1"}}));
      ASSERT_EQ(added.json().value("success", false), true) << added.body;
    }
    ua_ = sign_in(port_, "ua", "ua-pass-1");
    ASSERT_FALSE(ua_.empty());
  }

  static TempDir* base_;
  static test_support::FakeModelServer* model_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
  std::string admin_, ua_;
};

TempDir* EmbeddedActions::base_ = nullptr;
test_support::FakeModelServer* EmbeddedActions::model_ = nullptr;

TEST_F(EmbeddedActions, APictureNamingTheServerItselfIsRefusedAtSaveAndEmptiedWhenRead) {
  const std::string port = std::to_string(port_);
  // A row pairs the address the browser used for the server with a picture address, because the
  // same picture can be foreign under one Host and the server itself under another.
  struct Row {
    std::string host;  // the Host the server is reached by
    std::string url;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"localhost:" + port, "http://127.0.0.1:" + port + "/logout", true},
      {"localhost:" + port, "http://localhost:" + port + "/logout", true},
      {"localhost:" + port, "http://LOCALHOST./set_language/en", true},
      {"localhost:" + port, "http://[::1]:" + port + "/logout", true},
      {"localhost:" + port, "http://[::ffff:127.0.0.1]/logout", true},
      {"localhost:" + port, "http://0.0.0.0:" + port + "/logout", true},
      {"localhost:" + port, "http://2130706433:" + port + "/logout", true},
      {"localhost:" + port, "http://127.1/logout", true},
      {"localhost:" + port, "http://0x7f.0.0.1/logout", true},
      {"localhost:" + port, "http://%6cocalhost/logout", true},
      // Spelled as a browser still reads them: full-width forms and ideographic full stops as
      // IDNA maps them, ignorable marks dropped, octal and hexadecimal IPv4 parts.
      {"localhost:" + port, "http://１２７.０.０.１:" + port + "/logout", true},
      {"localhost:" + port, "http://ｌｏｃａｌｈｏｓｔ:" + port + "/set_language/en", true},
      {"localhost:" + port, "http://ＬＯＣＡＬＨＯＳＴ/logout", true},
      {"localhost:" + port, "http://127。0。0。1:" + port + "/logout", true},
      {"localhost:" + port, "http://127．0．0．1/logout", true},
      {"localhost:" + port, "http://127｡0｡0｡1/logout", true},
      {"localhost:" + port, "http://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1/logout", true},
      {"localhost:" + port, "http://local\u00adhost/logout", true},
      {"localhost:" + port, "http://x.localhost/logout", true},
      {"localhost:" + port, "http://ｘ．ｌｏｃａｌｈｏｓｔ/logout", true},
      {"localhost:" + port, "http://0177.0.0.1/logout", true},
      {"localhost:" + port, "http://0177.1/logout", true},
      {"localhost:" + port, "http://0x7f.1/logout", true},
      {"localhost:" + port, "http://0X7F000001/logout", true},
      {"localhost:" + port, "http://０ｘ７ｆ．１/logout", true},
      {"localhost:" + port, "http://127.0.0.1../logout", true},
      {"bi.example.com:8443", "https://ｂｉ．ｅｘａｍｐｌｅ．ｃｏｍ:8443/logout", true},
      {"bi.example.com:8443", "https://bi.example.com:8443/logout", true},
      {"bi.example.com:8443", "HTTPS://BI.example.com:08443/api/get_page_insight?chart_ids=system_1", true},
      {"bi.example.com", "https://bi.example.com/logout", true},
      {"bi.example.com:8443", "https://bi.example.com/logo.png", false},
      {"bi.example.com:8443", "https://cdn.example.com/logo.png", false},
      {"localhost:" + port, "http://10.1.2.3/logo.png", false},
      {"localhost:" + port, "http://127.0.0.1.example.com/logo.png", false},
      {"localhost:" + port, "https://ｃｄｎ．ｅｘａｍｐｌｅ．ｃｏｍ/logo.png", false},
      {"localhost:" + port, "http://0177.0.0.1.example.com/logo.png", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host + " " + row.url);
    const fs::path file = base_->path / "config" / "dashboards.json";
    // Read anew for each row, because accepted rows add dashboards to the same file.
    const std::string before = os::read_file(file);
    // The connection still goes to loopback; the Host line alone tells the server under which name
    // it was reached.
    const Reply r = exchange_with(port_, "POST", "/api/dashboards", ua_, "Host: " + row.host + "\r\n", "application/json",
                                  json::Json{{"name", "Resimli"}, {"layout", json::Json::array({picture("p", row.url)})}}.dump());
    if (row.refused) {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.json().value("error", ""), kOwnServer);
      EXPECT_EQ(os::read_file(file), before) << "nothing is stored";
    } else {
      EXPECT_EQ(r.status, 201) << r.body;
      // The address comes back exactly as sent, full-width letters included: the mapping serves
      // the comparison and does not rewrite what is stored.
      EXPECT_EQ(r.json()["layout"][0]["data-image-url"], row.url);
    }
  }

  // A dashboard kept before the rule: the addresses naming the server are emptied when read.
  json::Json stored = json::loads(os::read_file(base_->path / "config" / "dashboards.json"));
  // Written straight into the file, since the save route would refuse the first two addresses. The
  // child is already running and has to pick the change up from disk.
  stored.push_back({{"id", "eski"}, {"name", "Eski"},
                    {"layout", json::Json::array({picture("own", "http://127.0.0.1:" + port + "/logout"),
                                                  picture("host", "http://localhost:" + port + "/toggle_view_mode"),
                                                  picture("outside", "https://cdn.example.com/logo.png")})}});
  put_file(base_->path / "config" / "dashboards.json", stored.dump());
  const Reply api = exchange(port_, "GET", "/api/dashboards/eski", admin_);
  ASSERT_EQ(api.status, 200) << api.body;
  std::vector<std::string> shown;
  const json::Json read = api.json();
  for (const json::Json& w : read["layout"]) shown.push_back(w["data-image-url"]);
  // The widgets stay, in their order; only the two addresses are emptied.
  EXPECT_EQ(shown, (std::vector<std::string>{"", "", "https://cdn.example.com/logo.png"}));
  const Reply page = exchange(port_, "GET", "/dashboard/eski", admin_);
  ASSERT_EQ(page.status, 200);
  // Shows that the layout did reach the page, without which the two absence checks below would
  // pass on a page with no pictures.
  EXPECT_THAT(page.body, HasSubstr("cdn.example.com/logo.png"));
  // The port is part of the text searched for, so a plain /logout link of the page itself does not
  // count.
  EXPECT_THAT(page.body, Not(HasSubstr(":" + port + "/logout")));
  EXPECT_THAT(page.body, Not(HasSubstr(":" + port + "/toggle_view_mode")));
}

TEST_F(EmbeddedActions, AnInsightAskedForByAPictureScriptOrFrameCallsNoModel) {
  const std::string chart_insight = "/api/get_page_insight?chart_ids=system_1";
  const std::string board_insight = "/api/get_ai_insights?dashboard_id=pano";
  // Headers are whole lines, each ending in \r\n, and acts says whether the request may reach the
  // model.
  struct Kind {
    const char* what;
    std::string headers;
    bool acts;
  };
  // The cross-site fetch and the page's own differ only in Sec-Fetch-Site, so the destination
  // alone cannot decide. A request with none of these headers is let through, which keeps clients
  // that do not send them working.
  const std::vector<Kind> kinds = {
      {"a picture of the same site", "Sec-Fetch-Dest: image\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: same-origin\r\n", false},
      {"a script", "Sec-Fetch-Dest: script\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: same-origin\r\n", false},
      {"a frame", "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: same-origin\r\n", false},
      {"a style sheet", "Sec-Fetch-Dest: style\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: same-origin\r\n", false},
      {"another site's fetch", "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Site: cross-site\r\n", false},
      {"a link followed in the browser", "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: same-origin\r\n", false},
      {"the page's own fetch", "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Site: same-origin\r\n", true},
      {"a client without fetch metadata", "", true},
  };
  for (const Kind& kind : kinds) {
    for (const std::string& path : {chart_insight, board_insight}) {
      SCOPED_TRACE(std::string(kind.what) + " " + path);
      // Cleared for each path, so the count below covers exactly the two requests of the inner
      // loop.
      model_->reset();
      // The administrator is held to the same rule as the plain user.
      for (const std::string& who : {ua_, admin_}) {
        const Reply r = exchange_with(port_, "GET", path, who, kind.headers);
        if (kind.acts) {
          EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
        } else {
          EXPECT_EQ(r.status, 403) << r.body.substr(0, 300);
          EXPECT_EQ(r.json().value("error", ""),
                    "Bu adres yalnızca uygulamanın kendi sayfaları onu çağırdığında çalışır; bir resim, betik ya da çerçeve olarak çalışmaz.");
        }
      }
      if (kind.acts) {
        // Two accounts ask, so at least two calls are due: an answer kept from the first account,
        // or from an earlier kind, would leave the count short. It is a lower bound because one
        // insight may take more than one call.
        EXPECT_GE(model_->requests().size(), 2u) << "a model call for each insight the page asked for";
      } else {
        EXPECT_EQ(model_->requests().size(), 0u);
      }
    }
  }
  EXPECT_TRUE(child_->running());
}

// Covers GET routes that change or produce something, asked for as a top-level navigation, where
// the session cookie alone would be enough to act.
TEST_F(EmbeddedActions, ANavigationFromAnotherSiteActsOnNothingButASignOut) {
  const Reply created = exchange(port_, "POST", "/alarms/create", admin_, "application/x-www-form-urlencoded",
                                 form_text({{"etl_id", "d1"}, {"column", "amount"}, {"agg_type", "SUM"}, {"operator", ">"}, {"value", "5"}}));
  ASSERT_EQ(created.status, 302) << created.body;
  const fs::path alarms = base_->path / "config" / "alarms.json", users = base_->path / "config" / "users.json";
  // Reads the file on each call, so the ids are those on disk at that moment and not the server's
  // answer.
  auto alarm_ids = [&] {
    std::vector<std::string> ids;
    const json::Json doc = json::loads(os::read_file(alarms));
    for (const json::Json& a : doc["alarms"]) ids.push_back(a["id"]);
    return ids;
  };
  const std::vector<std::string> before = alarm_ids();
  // Has to stop the test here, since back() on an empty list is undefined.
  ASSERT_FALSE(before.empty());
  const std::string alarm = before.back();
  // The headers a browser sends when a person follows a link; only the site varies, so any
  // difference in the outcome comes from it.
  auto navigation = [](const std::string& site) {
    return "Accept: text/html\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: " + site +
           "\r\nSec-Fetch-User: ?1\r\n";
  };
  // Kept as whole text for two uses: to show that nothing was written, and to put the file back
  // after the language change below.
  const std::string users_before = os::read_file(users);
  // "same-site" stands for a sibling host under the same registrable domain, which is refused just
  // like a foreign site.
  for (const std::string site : {"cross-site", "same-site"}) {
    for (const std::string& path : std::vector<std::string>{"/alarms/delete/" + alarm, "/set_language/en", "/export_dashboard_pdf/pano"}) {
      SCOPED_TRACE(site + " " + path);
      // Sent as the administrator, so the 403 cannot be put down to missing rights.
      const Reply r = exchange_with(port_, "GET", path, admin_, navigation(site));
      EXPECT_EQ(r.status, 403) << r.head;
      EXPECT_THAT(r.head, Not(HasSubstr("application/pdf")));
      EXPECT_THAT(r.body, HasSubstr("Bu adres başka bir sitenin sayfasından açıldığı için hiçbir şey yapılmadı."));
    }
  }
  EXPECT_EQ(alarm_ids(), before) << "the alarm is kept";
  EXPECT_EQ(os::read_file(users), users_before) << "the language is not stored";

  // From this site, and from the address bar, they act.
  EXPECT_EQ(exchange_with(port_, "GET", "/alarms/delete/" + alarm, admin_, navigation("same-origin")).status, 302);
  EXPECT_EQ(alarm_ids().size(), before.size() - 1);
  // "none" is what browsers send when no page started the navigation, as with a typed address.
  EXPECT_EQ(exchange_with(port_, "GET", "/set_language/en", admin_, navigation("none")).status, 302);
  EXPECT_EQ(json::loads(os::read_file(users))["admin"].value("lang", ""), "en");
  // Undoes the stored language, because the folder is shared with the other tests, whose expected
  // messages are in Turkish.
  put_file(users, users_before);

  // A sign-out from another site's page still signs out.
  const Reply out = exchange_with(port_, "GET", "/logout", ua_, navigation("cross-site"));
  EXPECT_EQ(out.status, 302);
  // Sends the old cookie again: a 401 shows that the session ended on the server, not merely that
  // the browser was told to forget it.
  EXPECT_EQ(exchange(port_, "GET", "/api/dashboards", ua_).status, 401);
}

}  // namespace
}  // namespace vx::server::testing
