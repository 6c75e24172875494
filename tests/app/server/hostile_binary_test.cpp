// Hostile input on every route of the URL map, against the built server over a real socket, in
// the production environment: POST, PUT and DELETE with bodies of the wrong JSON type, bodies that
// are not JSON and a form where JSON is expected, GET with hostile query strings, as an
// administrator, as an ordinary user and signed out. No answer is a 500 and no configuration
// file changes.
#include "hostile_inputs.h"
#include "server_child.h"
#include "server_test_support.h"
#include "support/signed_in_client.h"

#include "app/foundation/languages.h"
#include "app/server/request_limits.h"
#include "app/users/current_user.h"
#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/web/router.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vx::server::testing {
namespace {

// Shared by the child server's environment and the apps built in this process. Cookies signed here
// are therefore accepted over the socket; with two different values the signed-in requests would
// be handled as signed out and reach far less code.
constexpr const char* kSessionSecret = "hostile-walk-session-secret";

// The session cookie the server gives this user, signed with the server's secret by the same
// application code.
std::string session_cookie(const Json& id, const std::string& code, const std::string& role) {
  // The app lives only in this process and no port is opened. An empty result means that no
  // session cookie was set, which the walk checks for before it starts.
  ServerSettings settings = test_settings();
  settings.session_secret = kSessionSecret;
  auto app = create_app(settings);
  web::TestClient client(*app);
  test_support::sign_in_as(client, id, code, role);
  return client.cookie("session").value_or("");
}

// `refused`: an attempt that no route may act on, so that no file may change.
struct Attempt {
  // For a GET this is also the text appended to the path, not just a label for the failure
  // message.
  std::string what;
  std::string content_type;
  std::string body;
  bool refused = true;
};

// Builds the bodies for one endpoint: the hostile JSON texts, one form, and, for endpoints listed
// in number_fields(), one form for each pair of field and bad value. Two fields and four bad
// values would add eight forms.
std::vector<Attempt> body_attempts(const std::string& endpoint) {
  std::vector<Attempt> out;
  for (const std::string& body : hostile_json_bodies())
    out.push_back({"JSON " + body, "application/json", body, refused_json_body(body)});
  // Marked false because a route may accept this form and save it; the walk then allows the change
  // and restores the files.
  out.push_back({"form body", "application/x-www-form-urlencoded", hostile_form_body(), false});
  auto it = number_fields().find(endpoint);
  if (it != number_fields().end()) {
    for (const std::string& field : it->second) {
      for (const std::string& bad : non_integers()) {
        // Starts from a fresh form each time, so one field is bad and the rest keep their base
        // values. A listed field has to exist in the base form, since values are replaced and no
        // key is added.
        auto form = number_form_base();
        for (auto& [k, v] : form)
          if (k == field) v = bad;
        // `refused` keeps its default of true: a bad number must not lead to a saved file.
        out.push_back({"form " + field + "=" + bad, "application/x-www-form-urlencoded", form_text(form)});
      }
    }
  }
  return out;
}

// Takes the routes from an app built in this process and sends the requests to the child,
// comparing the configuration files with a snapshot after every request.
TEST(HostileInputOverSockets, NoRouteOfTheServedBinaryAnswers500OrChangesAConfigurationFile) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  // Reports go to a folder of their own, apart from the configuration being compared.
  TempDir base("vx-hostile-walk");
  TempDir reports("vx-hostile-walk-reports");
  const fs::path config = base.path / "config";
  write_small_installation(config);
  // PORT=0 lets the system pick a free port, which is then learned from the child.
  Child child(base.path, {},
              {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0", "VEXORANT_ENV=production",
               std::string("VEXORANT_SESSION_SECRET=") + kSessionSecret, "VEXORANT_SECRET_KEY=hostile-walk-secret-key",
               "VEXORANT_REPORT_DIR=" + reports.path.string()});
  const int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  // Waits for a real answer first; otherwise requests sent too early would be counted as "no
  // answer at all".
  ASSERT_FALSE(child.wait_until_serving(port, "/login").empty()) << child.console();

  // The routes as the composed application lays them out, the route groups included.
  TestApp t = make_app();
  // The empty cookie stands for the signed-out visitor, which is why the next check exempts that
  // name.
  const std::vector<std::pair<std::string, std::string>> who = {
      {"admin", session_cookie(1, "admin", "admin")}, {"ayse", session_cookie(7, "ayse", "user")}, {"signed out", ""}};
  for (const auto& [name, cookie] : who) ASSERT_TRUE(name == "signed out" || !cookie.empty()) << name;

  // Taken once the server is answering, so files written during its start do not count as changes.
  const auto before = data_files_under({config});
  std::set<std::string> walked;
  std::vector<std::string> failures;
  // Collects failures and does not stop at the first, so one run names every request that went
  // wrong.
  auto check = [&](const std::string& what, const Reply& r) {
    // 501: an endpoint not built; 503: a deliberate refusal while busy. 0: no answer at all.
    if (r.status == 0 || (r.status >= 500 && r.status != 501 && r.status != 503))
      failures.push_back(what + " -> " + std::to_string(r.status) + " " + r.body.substr(0, 200));
  };
  for (const auto& rule : t.app->router().rules()) {
    // rfind with position 0 is a prefix test: it skips endpoints whose name begins with "probe.".
    if (rule->endpoint == "static" || rule->endpoint.rfind("probe.", 0) == 0) continue;
    // Logging out ends the walk's own session; it is walked signed out only.
    const bool ends_session = rule->endpoint == "logout";
    walked.insert(rule->endpoint);
    for (const char* method : {"POST", "PUT", "DELETE", "GET"}) {
      if (!rule->accepts(method)) continue;
      // A deletion names nothing that exists, so that a refusal is what is walked.
      const std::string path = path_of(*rule, std::string(method) == "DELETE" ? "987654" : "1");
      // The same path and attempts are repeated for each visitor, since a role check can end a
      // request before its body is read.
      for (const auto& [name, cookie] : who) {
        if (ends_session && !cookie.empty()) continue;
        const std::string where = std::string(method) + " " + path + " as " + name;
        std::vector<Attempt> attempts;
        if (std::string(method) == "GET") {
          // Queries are marked refused as well: a GET must not change a configuration file,
          // whatever its parameters.
          for (const std::string& query : hostile_queries()) attempts.push_back({query, "", "", true});
        } else {
          attempts = body_attempts(rule->endpoint);
        }
        for (const Attempt& a : attempts) {
          const bool get = std::string(method) == "GET";
          const std::string what = where + (get ? " " : ", ") + a.what;
          check(what, exchange(port, method, get ? path + a.what : path, cookie, a.content_type, a.body, 60));
          // Read again after each request, so a change is laid to the request that made it and not
          // to a later one.
          const auto after = data_files_under({config});
          if (after == before) continue;
          if (a.refused) {
            // Two passes are needed: this one finds new and altered files, the next finds files
            // that are gone.
            for (const auto& [file, content] : after) {
              auto b = before.find(file);
              if (b == before.end() || b->second != content) failures.push_back(what + ": " + file + " changed");
            }
            for (const auto& [file, content] : before)
              if (!after.count(file)) failures.push_back(what + ": " + file + " removed");
          }
          // Runs after permitted changes too. `before` is never taken again, so a change left in
          // place would be charged to the requests that follow.
          write_small_installation(config);
        }
        // Stops the walk when the server has died, since each later request would fail for that
        // one reason; the console text shows its last state.
        ASSERT_TRUE(child.running()) << where << "\n" << child.console().substr(0, 4000);
      }
    }
  }
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << all;
  // Guards against a walk that passes because routes are missing from the map: these endpoints
  // must have been among those visited.
  for (const char* endpoint : {"add_chart", "api_preview_chart", "query_builder.execute", "dataprovider.get_file_schema",
                               "wizard_generate", "validate_hierarchy_api", "save_user_chart", "update_user_chart"})
    EXPECT_TRUE(walked.count(endpoint)) << endpoint;
}

// The query-string form of `text` (every byte outside letters and digits escaped).
std::string query_value(const std::string& text) {
  std::string out;
  // The bytes are read as unsigned because isalnum is undefined for negative values, which UTF-8
  // bytes would be with a signed char. "Satış" becomes "Sat%C4%B1%C5%9F".
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      // Exactly enough for a percent sign, two hex digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// One request written as it stands, and its answer.
Reply raw_request(int port, const std::string& request) {
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it the
  // signal would end the test process. A partly sent request counts as a failure too.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return {};
  }
  return read_reply(fd);
}

// Takes "message" first, then "error", and gives an empty text when an object has neither. An
// answer that is not a JSON object comes back as its first 300 bytes, so a failed comparison shows
// what was sent.
std::string message_of(const Reply& r) {
  const Json answer = r.json();
  if (!answer.is_object()) return r.body.substr(0, 300);
  return answer.value("message", answer.value("error", std::string()));
}

// Prepares the tables and files first, starts the child on them, gathers the replies into a list
// of cases and then compares status and text for each.
TEST(HostileInputOverSockets, RequestsThatOnceAnswered500GetTheirRoutesOwnErrorInTheReadersLanguage) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  TempDir base("vx-hostile-cases");
  TempDir reports("vx-hostile-cases-reports");
  const fs::path config = base.path / "config";
  write_small_installation(config);
  // Rows for subject 2's dataset, and a second dataset of subject 3.
  store::set_store_base_dir(base.path.string());
  {
    // range(30) gives 0 to 29, so the regions r0, r1 and r2 have ten rows each; the filter cases
    // below use r1 and a region that does not occur.
    auto conn = store::get_connection(false);
    conn->execute("CREATE TABLE etl_2_s AS SELECT 'r' || CAST(range % 3 AS VARCHAR) AS region, CAST(range AS DOUBLE) AS sales "
                  "FROM range(30)");
    conn->execute("CREATE TABLE etl_3_f AS SELECT 'gider' AS kind, 1.0 AS amount");
    store::_safe_close_connection(conn);
  }
  // The database must be let go before the child starts, because DuckDB does not let a second
  // process open a file that one process holds for writing. Clearing the base folder keeps later
  // store calls in this process away from this test's data.
  store::close_thread_connection();
  store::release_store_database();
  store::set_store_base_dir(std::nullopt);
  // Dataset e1 belongs to subject 2 and e3 to subject 3; asking for e3 under subject 2 is one of
  // the cases.
  test_support::put_file(config / "subjects.json", R"({"subjects": [
      {"id": 2, "name": "Satış", "order": 1, "enabled": true, "etl": [{"id": "e1", "name": "S", "duckdb_table": "etl_2_s"}]},
      {"id": 3, "name": "Finans", "order": 2, "enabled": true, "etl": [{"id": "e3", "name": "F", "duckdb_table": "etl_3_f"}]}]})");
  // d9 is owned by user 1, so it exists but is not ayse's, who signs in as user 7.
  test_support::put_file(config / "dashboards.json",
                         R"([{"id": "d1", "name": "Pano", "subject_id": 2, "layout": []},
                             {"id": "d9", "name": "Özel", "owner_user_id": 1, "layout": []}])");
  // Stored alarm thresholds and stamps that are no numbers and no times, as any text typed
  // into the alarm form or left by hand in the files; the list and the bell read them.
  test_support::put_file(config / "alarms.json", json::dumps_config(Json{{"alarms", Json::parse(R"([
      {"id": "h1", "user_id": 1, "etl_id": "e1", "column": "sales", "agg_type": "AVG", "operator": ">",
       "value": "<img src=x onerror=alert(1)>", "last_triggered": "9999-99-99T99:99:99"},
      {"id": "h2", "user_id": 1, "etl_id": "e1", "column": "sales", "agg_type": "MAX", "operator": "<",
       "value": "1e999", "last_triggered": 12345},
      {"id": "h3", "user_id": 1, "etl_id": "e1", "column": "sales", "agg_type": "MIN", "operator": "=",
       "value": {"a": [1]}, "last_triggered": ["2026-01-01"]},
      {"id": "h4", "user_id": 1, "etl_id": "e1", "column": "sales", "agg_type": "COUNT", "operator": ">",
       "value": "nan", "last_triggered": "2026-01-01T10:00:00+05:00"}])")}}));
  // The stamps are a text, a number and an object, all for user 1, whose bell is read below and
  // must still show three entries.
  test_support::put_file(config / "notifications.json", json::dumps_config(Json{{"notifications", Json::parse(R"([
      {"id": "m1", "user_id": 1, "message": "x", "created_at": "<b>not a time</b>", "read": false},
      {"id": "m2", "user_id": 1, "message": "x", "created_at": 7, "read": false},
      {"id": "m3", "user_id": 1, "message": "x", "created_at": {"x": 1}, "read": false}])")}}));
  // The report folder the setting names is not there yet.
  const fs::path report_dir = reports.path / "not-made-yet";
  // Started after the files are written, so the server finds them in place from its first read.
  Child child(base.path, {},
              {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0", "VEXORANT_ENV=production",
               std::string("VEXORANT_SESSION_SECRET=") + kSessionSecret, "VEXORANT_SECRET_KEY=hostile-walk-secret-key",
               "VEXORANT_REPORT_DIR=" + report_dir.string()});
  const int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  ASSERT_FALSE(child.wait_until_serving(port, "/login").empty()) << child.console();
  const std::string admin = session_cookie(1, "admin", "admin");
  const std::string ayse = session_cookie(7, "ayse", "user");
  // Does what session_cookie does and then sets the language, which has to happen before the
  // cookie is read back because the cookie carries the session.
  auto in_language = [](const Json& id, const std::string& code, const std::string& role, const std::string& lang) {
    ServerSettings settings = test_settings();
    settings.session_secret = kSessionSecret;
    auto app = create_app(settings);
    web::TestClient client(*app);
    test_support::sign_in_as(client, id, code, role);
    client.session_transaction([&](web::Session& session) { users::set_session_language(session, lang); });
    return client.cookie("session").value_or("");
  };
  const std::string admin_tr = in_language(1, "admin", "admin", "tr");
  const std::string admin_en = in_language(1, "admin", "admin", "en");
  // Expected texts come from the application's own translations, so a reworded text does not break
  // the test; what is checked is which key and which language the route chose.
  auto tr_text = [](const std::string& key) { return foundation::get_translator("tr")(key).get<std::string>(); };
  auto en_text = [](const std::string& key) { return foundation::get_translator("en")(key).get<std::string>(); };

  // The reply is fetched while the list is being built, so the requests have already run, in the
  // order written, when the first case is compared.
  struct Case {
    std::string what;
    Reply reply;
    int status;
    std::string message;  // the answer's text; empty: not checked
  };
  const std::string chart = "/api/get_chart_data/system_1";
  const std::string not_a_filter_list = "drill_filters alanı filtrelerden oluşan bir liste olmalıdır.";
  std::vector<Case> cases;
  // An object, a number, a string and a list holding a number: the last is a list but not one of
  // filters, so checking the outer type alone would let it through.
  for (const char* drill : {R"({"a":1})", "5", R"("x")", "[5]"})
    cases.push_back({std::string("drill_filters=") + drill,
                     exchange(port, "GET", chart + "?drill_filters=" + query_value(drill), admin), 400, not_a_filter_list});
  cases.push_back({"current_filters matching no row",
                   exchange(port, "GET", chart + "?current_filters=" + query_value(R"({"region": "nowhere"})"), admin), 404,
                   tr_text("common.no_data")});
  // The counterpart of the case above: the same kind of filter with a region that has rows, so the
  // 404 there comes from the empty result and not from the filter's form.
  cases.push_back({"current_filters matching rows",
                   exchange(port, "GET", chart + "?current_filters=" + query_value(R"({"region": "r1"})"), admin), 200, ""});
  // The form is the same for both mail cases, so the dashboard is what differs.
  const std::string mail = form_text({{"email", "a@example.com"}, {"intro_text", "x"}});
  cases.push_back({"mail of an unknown dashboard",
                   exchange(port, "POST", "/send_dashboard_email/nope", admin, "application/x-www-form-urlencoded", mail), 404,
                   tr_text("dashboard.report_not_found")});
  // Gives the same status and text as an unknown id, so the answer does not reveal that d9 exists.
  cases.push_back({"mail of another user's dashboard",
                   exchange(port, "POST", "/send_dashboard_email/d9", ayse, "application/x-www-form-urlencoded", mail), 404,
                   tr_text("dashboard.report_not_found")});
  // The dataset exists, but under another subject, so looking it up by etl_id alone would wrongly
  // find it.
  cases.push_back({"raw rows of another subject's dataset",
                   exchange(port, "GET", "/api/get_raw_data_json?subject=" + query_value("Satış") + "&etl_id=e3", admin), 404,
                   tr_text("dashboard.widget_etl_not_found")});
  // The dashboard d1 exists, so the length of the text is what is refused: 200,000 characters
  // against a limit of 10,000.
  cases.push_back({"an insight of 200,000 characters",
                   exchange(port, "POST", "/api/save_dashboard_insight", admin, "application/json",
                            Json{{"dashboard_id", "d1"}, {"insight", std::string(200000, 'x')}}.dump()),
                   400, "insight alanı en fazla 10000 karakter olabilir."});
  cases.push_back({"malformed JSON to the hierarchy check, Turkish session",
                   exchange(port, "POST", "/api/dashboards/chart_hierarchy/check", admin_tr, "application/json", "{nope"), 400,
                   tr_text("home.error_text_400")});
  // The same broken body as the case before; the session's language alone must change the message.
  cases.push_back({"malformed JSON to the hierarchy check, English session",
                   exchange(port, "POST", "/api/dashboards/chart_hierarchy/check", admin_en, "application/json", "{nope"), 400,
                   en_text("home.error_text_400")});
  // One group without figures or charts is enough to make a report. That the folder was created is
  // checked after the loop.
  cases.push_back({"a report into a folder not made yet",
                   exchange(port, "POST", "/export_pdf_slideshow", admin, "application/json",
                            Json{{"grouped_data", Json::array({{{"name", "G"}, {"stats", Json::array()}, {"charts", Json::array()}}})},
                                 {"display_name", "Acme"}}.dump()),
                   200, ""});
  const Reply alarm_list = exchange(port, "GET", "/alarms", admin_en);
  cases.push_back({"stored alarms whose thresholds and stamps do not read", alarm_list, 200, ""});
  // The tag is the stored threshold of alarm h1; found unescaped in the page, it would be run as
  // markup.
  EXPECT_EQ(alarm_list.body.find("<img src=x"), std::string::npos) << "a stored threshold is shown as text";
  EXPECT_NE(alarm_list.body.find("9999-99-99T99:99:99"), std::string::npos) << "a stamp that does not read, as stored";
  const Reply bell = exchange(port, "GET", "/notifications", admin_en);
  cases.push_back({"notifications whose stamps do not read", bell, 200, ""});
  EXPECT_EQ(bell.json()["notifications"].size(), 3u) << bell.body.substr(0, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body.substr(0, 400);
    if (!c.message.empty()) EXPECT_EQ(message_of(c.reply), c.message) << c.reply.body.substr(0, 400);
    // Applies to each case, successes included, and looks for the temporary base folder in the
    // body.
    EXPECT_EQ(c.reply.body.find(base.path.string()), std::string::npos) << "the answer names the server's folders";
  }
  // The raw rows name the dataset they are.
  const Reply own = exchange(port, "GET", "/api/get_raw_data_json?subject=" + query_value("Satış") + "&etl_id=e1", admin);
  EXPECT_EQ(own.json().value("etl_id", ""), "e1") << own.body.substr(0, 300);
  EXPECT_TRUE(fs::is_directory(report_dir));

  // An error page for a browser in the session's language.
  const Reply page = raw_request(port, "POST /api/dashboards/chart_hierarchy/check HTTP/1.0\r\nHost: x\r\nAccept: text/html\r\n"
                                       "Content-Type: application/json\r\nCookie: session=" + admin_tr +
                                       "\r\nContent-Length: 5\r\n\r\n{nope");
  EXPECT_EQ(page.status, 400);
  EXPECT_NE(page.body.find(tr_text("home.error_text_400")), std::string::npos) << page.body.substr(0, 600);
  // The standard English phrase must not show through in a Turkish page.
  EXPECT_EQ(page.body.find("Bad Request"), std::string::npos) << page.body.substr(0, 600);

  // A Range header of another unit, or one that does not read, is ignored: the whole file.
  const struct {
    const char* range;
    int status;
  } ranges[] = {{"items=0-1", 200}, {"bytes=abc", 200}, {"bytes=5-2", 200}, {"bytes=0-1", 206}, {"bytes=99999999-", 416}};
  // "bytes=5-2" ends before it starts and so counts as unreadable, giving 200. "bytes=0-1" is a
  // valid part, 206. "bytes=99999999-" reads well but starts past the end of the file, 416.
  for (const auto& r : ranges) {
    const Reply got = raw_request(port, std::string("GET /static/js/user_management.js HTTP/1.0\r\nHost: x\r\nRange: ") + r.range +
                                            "\r\n\r\n");
    EXPECT_EQ(got.status, r.status) << r.range;
  }
  // The replies above could all be right and the server still have died on the last request, so it
  // is checked once more.
  ASSERT_TRUE(child.running()) << child.console().substr(0, 4000);
}

// The sign-in form's body at its limit: exactly the limit signs in, one byte more is refused
// before the form is read.
TEST(HostileInputOverSockets, ASignInBodyOfExactlyItsLimitSignsInAndOneByteMoreIsRefused) {
  ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
  TempDir base("vx-hostile-limit");
  // The password given to the child has 12 characters, which meets the minimum of 6 set here.
  test_support::put_file(base.path / "config" / "company_profile.json",
                         R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  // No session secret is shared this time: the test signs in through the form and needs no cookie
  // made in this process.
  Child child(base.path, {},
              {"VEXORANT_BASE_DIR=" + base.path.string(), "PORT=0", "VEXORANT_ENV=production",
               "VEXORANT_INITIAL_ADMIN_PASSWORD=limit-pass-1"});
  const int port = child.wait_for_port();
  ASSERT_NE(port, 0) << child.console();
  // Uses the application's own constant, so the test follows the limit if it is changed.
  const std::size_t limit = kSmallFormBytes;
  // The padding goes into a field of its own, leaving the sign-in values untouched. This text must
  // be shorter than the limit, because the subtraction below is unsigned and would wrap round.
  const std::string form = form_text({{"user_code", "admin"}, {"password", "limit-pass-1"}}) + "&pad=";
  for (const std::size_t size : {limit, limit + 1}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    // Fills the body to exactly `size` bytes. The sign-in values are right both times, so one byte
    // alone decides between 302 and 413.
    const Reply r = exchange(port, "POST", "/login", "", "application/x-www-form-urlencoded",
                             form + std::string(size - form.size(), 'x'), 60);
    if (size > limit) {
      EXPECT_EQ(r.status, 413) << r.head;
    } else {
      EXPECT_EQ(r.status, 302) << r.head << "\n" << r.body.substr(0, 300);
      // The redirect is checked together with the cookie, since a redirect alone does not show
      // that a session was given.
      EXPECT_NE(r.head.find("session="), std::string::npos) << r.head;
    }
  }
  ASSERT_TRUE(child.running()) << child.console().substr(0, 4000);
}

}  // namespace
}  // namespace vx::server::testing
