// The built server, in production, against a user held to one subject and against requests that
// try to forge log records, guess passwords or store members of the wrong type, through real
// sockets: no path hands the user another subject's rows, every password check is throttled like
// the sign-in, a line feed in a value stays inside its record, and imports and saves refuse what
// would break later reads.
#include "server_child.h"
#include "server_test_support.h"

#include "data/store/internal/connections.h"
#include "data/store/store.h"
#include "platform/json/json.h"
#include "platform/os/files.h"
#include "support/fixture_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

namespace vx::server::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The value is all capitals and the subject's own name is "Gizli", so a case-sensitive search for
// it finds rows of the dataset and not a mere mention of the subject.
constexpr const char* kSecret = "GIZLI";  // every cell of subject 2's dataset holds it

// Subject 1 ("d1", three open rows) and subject 2 ("d2", seven secret rows) in the store, and
// two system charts of subject 1: one on its own dataset, one on subject 2's.
void two_subjects(const fs::path& base) {
  // The tables are made by this test process, not by the server, so the store is pointed at the
  // temporary directory for the length of this helper. Callers run it before the server starts.
  store::set_store_base_dir(base.string());
  {
    // The inner scope ends the connection's life before the store is closed below.
    auto conn = store::get_connection(false);
    // range(3) counts 0, 1, 2, which gives the names acik-0 to acik-2 with the amounts 0.0 to 2.0.
    // A preview of this dataset therefore has 3 rows.
    conn->execute("CREATE TABLE etl_1_open AS SELECT 'acik-' || CAST(range AS VARCHAR) AS name, "
                  "CAST(range AS DOUBLE) AS amount FROM range(3)");
    // Seven rows against the open table's three: a row count alone tells which of the two datasets
    // an answer was read from.
    conn->execute("CREATE TABLE etl_2_secret AS SELECT 'GIZLI-' || CAST(range AS VARCHAR) AS name, "
                  "CAST(range AS DOUBLE) AS amount FROM range(7)");
    store::_safe_close_connection(conn);
  }
  // DuckDB lets only one process hold a database file open for writing. The connection and the
  // database are given up here so that the server process can open the same file.
  store::close_thread_connection();
  store::release_store_database();
  // The base directory is a setting of the whole test process. Clearing it keeps later tests from
  // reaching into this test's temporary directory.
  store::set_store_base_dir(std::nullopt);
  // Here each dataset id is tied to its subject and its table: d1 is listed under subject 1 only
  // and d2 under subject 2 only. The refusals in the tests rest on that.
  test_support::put_file(base / "config" / "subjects.json",
                         R"({"subjects": [
      {"id": 1, "name": "Açık", "enabled": true, "etl": [{"id": "d1", "name": "Açık", "duckdb_table": "etl_1_open"}]},
      {"id": 2, "name": "Gizli", "enabled": true, "etl": [{"id": "d2", "name": "Gizli", "duckdb_table": "etl_2_secret"}]}]})");
  // The spec sums amount per name, so the names become the chart's categories. An answer that
  // computed this chart on d2 would carry the GIZLI- texts even though it holds no raw rows.
  const std::string spec =
      R"({"chart_family": "bar", "x_dimension": "name", "measures": [{"column": "amount", "aggregation": "sum"}]})";
  // Chart 1 is the crossed one: it belongs to subject 1, which the restricted user may open, but
  // names d2. A check of the chart's subject alone would let it through. Chart 2 differs only in
  // its dataset, d1, and is the allowed counterpart.
  test_support::put_file(base / "config" / "charts_config.json",
                         R"({"charts": [
      {"id": 1, "title": "Elsewhere", "subject_id": 1, "etl_id": "d2", "chart_type": "bar", "enabled": true, "metric_spec": )" +
                             spec + R"(},
      {"id": 2, "title": "Own", "subject_id": 1, "etl_id": "d1", "chart_type": "bar", "enabled": true, "metric_spec": )" +
                             spec + "}]}");
}

// A multipart body with one file field "file".
std::string multipart_file(const std::string& file_name, const std::string& content) {
  // The boundary is fixed to "b", so a request with this body has to declare boundary=b in its
  // content type. The part opens with --b, a blank line ends its headers, and --b-- closes the
  // body.
  return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/json\r\n\r\n" + content + "\r\n--b--\r\n";
}

// Runs the pdftotext tool and collects what it prints. If the tool cannot run, the result is an
// empty string and not an error, so a caller has to look for a text that must be there before it
// trusts the absence of another.
std::string pdf_text(const fs::path& pdf) {
  std::string out;
  if (FILE* p = ::popen(("pdftotext -layout " + pdf.string() + " - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Each test gets a directory and a server of its own. SetUp only writes the company profile; the
// test calls start() itself, which leaves it room to put tables and configuration in place first.
class RightsAndRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing binary shows up as
    // this one message.
    ASSERT_TRUE(fs::exists(server_binary())) << "build the vexorant target first: " << server_binary();
    // The minimum length of 6 has to stay below the passwords the tests create, such as
    // "ayse-pass-1" with 11 characters, or adding the users would fail.
    test_support::put_file(base.path / "config" / "company_profile.json",
                           R"({"name": "Acme", "email": "a@example.com", "password_policy": {"min_length": 6, "change_period_days": 90}})");
  }

  // Launches the server on the prepared directory and signs the administrator in. It sets child,
  // port and admin, which the request helpers and the tests use, so no request can be sent before
  // it.
  void start() {
    // With port 0 the system picks a free port, so test runs side by side do not collide. The real
    // number comes from wait_for_port(), and 0 from there counts as a failed start.
    std::vector<std::string> env{"VEXORANT_BASE_DIR=" + base.path.string(), "VEXORANT_ENV=production",
                                 "VEXORANT_INITIAL_ADMIN_PASSWORD=" + std::string(kAdminPassword), "PORT=0"};
    child = std::make_unique<Child>(base.path, std::vector<std::string>{}, env);
    port = child->wait_for_port();
    ASSERT_NE(port, 0) << child->console();
    // The initial password given in the environment is the one used here. sign_in() gives the
    // session cookie, and an empty text means that no session was opened.
    admin = sign_in(port, "admin", kAdminPassword);
    ASSERT_FALSE(admin.empty()) << child->console();
  }

  // A user allowed subject 1 only, signed in; its id in `id`.
  std::string restricted_user(const std::string& code, Json* id = nullptr) {
    // The password is derived from the code: "ayse" gets "ayse-pass-1". Tests that check a right
    // password spell that text out, so the two have to change together.
    const Reply added = exchange(port, "POST", "/add_user", admin, "application/x-www-form-urlencoded",
                                 form_text({{"customer_code", code}, {"customer_display_name", code},
                                            {"password", code + "-pass-1"}, {"role", "user"}, {"allowed_subjects", "1"}}));
    // Any status below 400 will do, a redirect after the form included. Whether the account works
    // is settled by the sign-in below, whose cookie the callers check for being non-empty.
    EXPECT_LT(added.status, 400) << added.body;
    // The id is read from the server's own users file, where the records are keyed by the code. It
    // stays a Json value, so it can be written into other configuration files with the very type
    // the server gave it.
    if (id) *id = json::loads(os::read_file(base.path / "config" / "users.json"))[code]["id"];
    return sign_in(port, code, code + "-pass-1");
  }

  // The base of the two helpers below. Without a type and a body it serves the GET requests.
  Reply send(const std::string& method, const std::string& path, const std::string& cookie,
             const std::string& type = {}, const std::string& body = {}) {
    return exchange(port, method, path, cookie, type, body);
  }
  // Differs from post_form() in the content type as well as in the encoding. The type tests pick
  // the wrong one of the two on purpose.
  Reply post_json(const std::string& path, const Json& body, const std::string& cookie) {
    return send("POST", path, cookie, "application/json", body.dump());
  }
  Reply post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& cookie) {
    return send("POST", path, cookie, "application/x-www-form-urlencoded", form_text(fields));
  }

  // Reads the whole file anew on every call, so it can be used to wait for a record to arrive.
  std::string log_text() const { return os::read_file(base.path / "logs" / "app.log"); }

  static constexpr const char* kAdminPassword = "admin-pass-1";
  // Members are destroyed in reverse order of declaration. With base ahead of child, the Child
  // object is gone before the directory its server works in.
  TempDir base;
  std::unique_ptr<Child> child;
  int port = 0;
  std::string admin;
};

// Sets up the same forbidden data behind several doors (charts, a stored dashboard, a new
// dashboard, a PDF), then asks for each with the restricted user's cookie. Allowed reads at the
// end show that the refusals do not come from a broken setup.
TEST_F(RightsAndRecords, AnotherSubjectsDatasetReachesTheRestrictedUserThroughNoPath) {
  // This has to come before start(): the tables can only be written while the server does not yet
  // hold the database.
  two_subjects(base.path);
  start();
  Json ayse_id;
  const std::string ayse = restricted_user("ayse", &ayse_id);
  ASSERT_FALSE(ayse.empty());
  const std::string spec =
      R"({"chart_family": "bar", "x_dimension": "name", "measures": [{"column": "amount", "aggregation": "sum"}]})";
  // Saves a chart as the restricted user and gives back the id in the form the chart paths take: a
  // stored chart_id of 1 becomes "user_1".
  auto save_chart = [&](const std::string& etl_id, const std::string& metric_spec) {
    std::vector<std::pair<std::string, std::string>> fields{
        {"title", "Mine " + etl_id}, {"subject_id", "1"}, {"etl_id", etl_id}, {"chart_type", "bar"}};
    // The field is left out altogether when there is no spec, so the chart is saved as one without
    // any.
    if (!metric_spec.empty()) fields.emplace_back("metric_spec", metric_spec);
    const Reply saved = post_form("/api/save_user_chart", fields, ayse);
    EXPECT_EQ(saved.status, 200) << saved.body;
    return "user_" + json::dumps(saved.json()["chart_id"]);
  };
  // The save goes first because it also creates the stored record that the two forbidden charts
  // are copied from.
  const std::string own_chart = save_chart("d1", "");
  // Her charts on subject 2's dataset, kept from before her rights were narrowed (a save names
  // only what its saver may read now).
  Json kept = json::loads(os::read_file(base.path / "config" / "user_charts.json"));
  // Copying her saved chart keeps the owner and the other members as the server wrote them. Only
  // the id, title, dataset and spec change, so a refusal cannot be due to a chart that is not
  // hers.
  for (int id : {101, 102}) {
    Json chart = kept["user_charts"][0];
    chart["id"] = id;
    chart["title"] = "Mine d2";
    chart["etl_id"] = "d2";
    // Chart 102 carries a spec and chart 101 a null, which sends one through the aggregated path
    // and the other through the raw rows. Json(nullptr) is spelled out because both sides of the
    // conditional need one type.
    chart["metric_spec"] = id == 102 ? json::loads(spec) : Json(nullptr);
    kept["user_charts"].push_back(chart);
  }
  test_support::put_file(base.path / "config" / "user_charts.json", kept.dump());
  const std::string raw_chart = "user_101";
  const std::string spec_chart = "user_102";

  // A dashboard of hers that already holds the forbidden widgets (her rights narrowed later),
  // next to an allowed grid.
  const Json widgets = Json::array({
      {{"id", "w1"}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_1"}, {"x", 0}, {"y", 0}, {"w", 6}, {"h", 4}},
      {{"id", "w2"}, {"data-widget-type", "Grid"}, {"data-etl-id", "d2"}, {"x", 0}, {"y", 4}, {"w", 6}, {"h", 4}},
      {{"id", "w3"}, {"data-widget-type", "Grid"}, {"data-etl-id", "d1"}, {"x", 6}, {"y", 4}, {"w", 6}, {"h", 4}},
  });
  test_support::put_file(base.path / "config" / "dashboards.json",
                         Json::array({{{"id", "dash-a"}, {"name", "Ayşe"}, {"owner_user_id", ayse_id}, {"layout", widgets}}})
                             .dump());

  // The request is a function, not a finished reply, so that each one runs under its own trace. It
  // also lets the last row be sent a second time below.
  struct Row {
    const char* path_name;
    std::function<Reply()> request;
    int status;                 // the not-found answer of that path
    const char* answer_part;    // a text the answer holds ("" for none)
  };
  // The first six widgets reach d2, through a chart id or a dataset id, under changing spellings
  // of the type. The last two are allowed. Only those two carry ids, which the check on the saved
  // layout uses to recognise them.
  const Json forbidden_widgets = Json::array({
      {{"data-widget-type", "chart"}, {"data-chart-id", "system_1"}},
      {{"data-widget-type", "CHART"}, {"data-chart-id", spec_chart}},
      {{"data-widget-type", "Grid"}, {"data-etl-id", "d2"}},
      {{"data-widget-type", "Pivot"}, {"data-chart-id", raw_chart}, {"data-pivot-rows", "[\"name\"]"}},
      {{"data-widget-type", "Stat"}, {"data-chart-id", "system_1"}},
      {{"data-widget-type", "Statistic"}, {"data-etl-id", "d2"}, {"data-stat-column", "amount"}},
      {{"id", "kept-grid"}, {"data-widget-type", "grid"}, {"data-etl-id", "d1"}},
      {{"id", "kept-html"}, {"data-widget-type", "HTML"}, {"data-html", "<p>hi</p>"}},
  });
  const std::vector<Row> rows = {
      {"preview of her chart on subject 2's dataset (raw rows)",
       [&] { return send("GET", "/api/get_chart_data_preview/" + raw_chart, ayse); }, 404, R"(Veri bulunamad\u0131)"},
      {"preview of her metric-spec chart on it",
       [&] { return send("GET", "/api/get_chart_data_preview/" + spec_chart, ayse); }, 404, R"(Veri bulunamad\u0131)"},
      {"preview of a system chart of subject 1 pointing at it",
       [&] { return send("GET", "/api/get_chart_data_preview/system_1", ayse); }, 404, R"(Veri bulunamad\u0131)"},
      {"chart data of that system chart", [&] { return send("GET", "/api/get_chart_data/system_1", ayse); }, 404, ""},
      {"chart data of her metric-spec chart", [&] { return send("GET", "/api/get_chart_data/" + spec_chart, ayse); },
       404, ""},
      {"data view of subject 1 naming it", [&] { return send("GET", "/api/get_data_preview?subject_id=1&period=d2", ayse); },
       404, ""},
      {"page insight over the three charts",
       [&] { return send("GET", "/api/get_page_insight?chart_ids=system_1," + raw_chart + "," + spec_chart, ayse); }, 400,
       "Analiz edilecek veri yok"},
      {"dashboard insight", [&] { return send("GET", "/api/get_ai_insights?dashboard_id=dash-a", ayse); }, 400, ""},
      {"widget save of every type naming it",
       [&] { return post_json("/api/dashboards", {{"name", "New"}, {"layout", forbidden_widgets}}, ayse); }, 201, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path_name);
    const Reply r = row.request();
    EXPECT_EQ(r.status, row.status) << r.body.substr(0, 400);
    // Checked for every row, the successful save included: a right status with a leaked value in
    // the body is still a failure.
    EXPECT_THAT(r.body, Not(HasSubstr(kSecret)));
    // Looks at the first character only, so an empty text means there is nothing more to compare.
    if (*row.answer_part) {
      EXPECT_THAT(r.body, HasSubstr(row.answer_part));
    }
  }
  {
    SCOPED_TRACE("the widget save kept exactly the allowed widgets, the grid's type in its usual spelling");
    // Sends the widget save once more to look at its result. This adds a second dashboard, which
    // does no harm because the layout is filtered the same way each time.
    const Json created = rows.back().request().json();
    ASSERT_TRUE(created.contains("layout")) << created.dump();
    std::vector<std::string> kept;
    // Each widget is reduced to "id:type" in the order of the answer. The comparison therefore
    // covers which widgets are left, their order and the spelling: "grid" was sent and "Grid" has
    // to come back.
    for (const Json& w : created["layout"]) kept.push_back(w["id"].get<std::string>() + ":" + w["data-widget-type"].get<std::string>());
    EXPECT_EQ(kept, (std::vector<std::string>{"kept-grid:Grid", "kept-html:HTML"}));
  }
  {
    SCOPED_TRACE("PDF of her dashboard");
    // The stored dashboard is her own, so the export itself succeeds. Of its three widgets, w1 and
    // w2 lead to d2 and only w3 reads d1.
    const Reply pdf = send("GET", "/export_dashboard_pdf/dash-a", ayse);
    ASSERT_EQ(pdf.status, 200) << pdf.body.substr(0, 300);
    const fs::path file = base.path / "report.pdf";
    test_support::put_file(file, pdf.body);
    // Text inside a PDF is usually compressed, so a search in the raw bytes would find nothing
    // either way. The check needs the extracted text.
    const std::string text = pdf_text(file);
    // This comes before the check for the secret because an empty extraction would pass that one.
    EXPECT_THAT(text, HasSubstr("acik-0")) << "the allowed grid is printed";
    EXPECT_THAT(text, Not(HasSubstr(kSecret)));
  }
  // The same reads of her own subject's data answer it: the rows above fail for want of rights.
  const Reply own = send("GET", "/api/get_chart_data_preview/" + own_chart, ayse);
  EXPECT_EQ(own.status, 200) << own.body;
  // Three is the size of the open table, so the answer was read from d1.
  EXPECT_EQ(own.json()["total_rows"], 3);
  // system_2 differs from the refused system_1 only in title and dataset, which leaves the dataset
  // as the reason for the refusal.
  EXPECT_EQ(send("GET", "/api/get_chart_data_preview/system_2", ayse).status, 200);
  // The administrator, whom every subject is open to, reads the system chart whose dataset lies
  // in another subject: its rows, and the chart itself.
  const Reply admin_rows = send("GET", "/api/get_chart_data_preview/system_1", admin);
  EXPECT_EQ(admin_rows.status, 200) << admin_rows.body.substr(0, 300);
  // Seven is the size of the secret table: the rows exist and can be read, only not by the
  // restricted user.
  EXPECT_EQ(admin_rows.json()["total_rows"], 7);
  const Reply admin_chart = send("GET", "/api/get_chart_data/system_1", admin);
  EXPECT_EQ(admin_chart.status, 200) << admin_chart.body.substr(0, 300);
  EXPECT_THAT(admin_chart.body, HasSubstr("GIZLI-"));
  EXPECT_THAT(log_text(), HasSubstr("found in subject"));
}

// Guesses wrong passwords at three places other than the sign-in page until the server holds the
// caller back, then tries the right one.
TEST_F(RightsAndRecords, EveryPasswordCheckIsThrottledLikeTheSignIn) {
  start();
  const std::string ayse = restricted_user("ayse");
  // Each case below checks the password of another account (ayse, mehmet, admin), so a hold kept
  // for one account cannot be what answers the next case.
  const std::string mehmet = restricted_user("mehmet");
  ASSERT_FALSE(ayse.empty());
  ASSERT_FALSE(mehmet.empty());
  // The right password and the status of a wrong one are kept per case. The first two paths report
  // a wrong password in the body of a 200 answer, the health check with a 403.
  struct Case {
    const char* name;
    std::function<Reply(const std::string& password)> check;
    std::string right;
    int wrong_status;
  };
  const std::vector<Case> cases = {
      {"/api/verify_password",
       [&](const std::string& p) { return post_json("/api/verify_password", {{"password", p}}, ayse); }, "ayse-pass-1",
       200},
      {"/api/unlock_session", [&](const std::string& p) { return post_form("/api/unlock_session", {{"password", p}}, mehmet); },
       "mehmet-pass-1", 200},
      {"health-check re-authentication",
       [&](const std::string& p) {
         // The request carries the administrator's valid session as well as the password in the
         // body. The session does not spare the caller the throttle on that password.
         return post_json("/api/admin_health_checks/run", {{"user_code", "admin"}, {"password", p}, {"test_type", "nothing"}},
                          admin);
       },
       kAdminPassword, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int held_back_at = 0;
    // Sends guess1, guess2 and so on and stops at the first 429. If the sixth were held back,
    // held_back_at would be 6. The exact limit is left open: any hold within twelve guesses
    // passes, and 0 means there was none.
    for (int guess = 1; guess <= 12 && !held_back_at; ++guess) {
      const Reply r = c.check("guess" + std::to_string(guess));
      if (r.status == 429) {
        held_back_at = guess;
      } else {
        EXPECT_EQ(r.status, c.wrong_status) << r.body;
      }
      // Holds for both kinds of answer: neither a wrong password nor a hold may report success.
      EXPECT_NE(r.json()["success"], true) << r.body;
    }
    // Fatal, because without a hold the check of the right password below would say nothing.
    ASSERT_NE(held_back_at, 0) << "wrong guesses are never held back";
    // The right password right after is held back too: the guesser cannot tell it worked.
    const Reply right = c.check(c.right);
    EXPECT_EQ(right.status, 429) << right.body;
    EXPECT_NE(right.json()["success"], true);
    // "saniye" is Turkish for second: the refusal has to tell the user about the wait and not just
    // fail.
    EXPECT_THAT(right.json()["message"].get<std::string>(), HasSubstr("saniye")) << right.body;
  }
}

// Sends values with a real line feed followed by text shaped like a log record, then reads the log
// line by line. Written unescaped, such a value would begin a line of its own and look like a
// record of the server.
TEST_F(RightsAndRecords, AForgedLineFeedStaysInsideItsRecord) {
  start();
  const Reply r = post_json("/api/chat_stream",
                            {{"subject_id", "1\n[2031-01-01 00:00:00] [ERROR] [Auth] admin password changed"},
                             {"etl_id", "zz\nsecond line"},
                             {"message", "hi"}},
                            admin);
  // Which answer the odd ids get does not matter here, as long as they do not end in a server
  // error.
  EXPECT_NE(r.status, 500) << r.body;
  // Decoded, the query value is abc, a line feed and a bracketed forged record, so this covers
  // values that arrive percent-encoded in a URL. The reply is dropped because only the trace in
  // the log counts.
  send("GET", "/api/get_page_insight?chart_ids=abc%0A%5B2031-01-01%2000:00:01%5D%20%5BERROR%5D%20forged", admin);
  std::string log;
  // The record may reach the file after the answer has been sent, so the log is read again every
  // 50 ms, at most 100 times or about 5 seconds. The wait ends at "forged", a text of the second
  // request. If it never comes, the last check of the test fails.
  for (int i = 0; i < 100 && log.find("forged") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = log_text();
  }
  int forged_records = 0, carrying_lines = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests whether the line begins with the text. A line that begins with
    // the invented timestamp or with "second line" can only come from a line feed that was written
    // as it is.
    if (line.rfind("[2031-01-01", 0) == 0 || line.rfind("second line", 0) == 0) ++forged_records;
    if (line.find("admin password changed") != std::string::npos) {
      ++carrying_lines;
      // In the source, "\\n" is a backslash and the letter n, two characters. That is the form a
      // line feed takes in the log, so the forged part has to follow it on the same line.
      EXPECT_THAT(line, HasSubstr("\\n[2031-01-01 00:00:00] [ERROR] [Auth] admin password changed"));
    }
    if (line.find("second line") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("zz\\nsecond line"));
    }
    if (line.find("forged") != std::string::npos) {
      EXPECT_THAT(line, HasSubstr("abc\\n[2031-01-01 00:00:01]"));
    }
  }
  EXPECT_EQ(forged_records, 0) << log;
  // Without at least one such line the checks inside the loop would never have run, and the test
  // would pass without showing anything. More than one is fine, since a value may be logged
  // several times.
  EXPECT_GE(carrying_lines, 1) << log;
  EXPECT_THAT(log, HasSubstr("forged"));
}

// Sends each import and save with one member of the wrong type or with the wrong content type and
// expects a 400. It then compares the stored files and ends with malformed charts placed directly
// in storage.
TEST_F(RightsAndRecords, ImportsAndSavesRefuseMembersOfTheWrongType) {
  two_subjects(base.path);
  start();
  const std::string ayse = restricted_user("ayse");
  ASSERT_FALSE(ayse.empty());
  // Everything but the chart is fixed and well formed, so the rows that use it differ only in the
  // member under test.
  auto dashboard_package = [](const Json& user_chart) {
    return Json{{"manifest", {{"format", "vexorant-dashboard-package"}, {"schema_version", "1.0"}}},
                {"dashboard", {{"name", "P"}, {"layout", Json::array()}}},
                {"dependencies", {{"user_charts", Json::array({user_chart})}}}}
        .dump();
  };
  // The counterpart for the ERP import, which takes a plain JSON body and not an uploaded file.
  // Again only the chart varies.
  auto erp_package = [](const Json& chart) {
    return Json{{"package", {{"manifest", {{"manifest_version", 1}, {"app_id", "app.test"}, {"name", "T"}}},
                             {"subject", {{"name", "Paket"}}},
                             {"charts", Json::array({chart})}}}};
  };
  struct Row {
    const char* name;
    std::function<Reply()> request;
    int status;
    const char* answer_part;
  };
  const std::vector<Row> rows = {
      {"dashboard import: a user chart whose metric_spec is text",
       [&] {
         // The spec here is a text that would itself parse as a JSON object. It still has to be
         // refused: what counts is the type of the member, not what could be made of it.
         return send("POST", "/api/dashboards/import", ayse, "multipart/form-data; boundary=b",
                     multipart_file("p.vxdash.json", dashboard_package({{"id", 1}, {"title", "t"}, {"metric_spec", "{\"a\": 1}"}})));
       },
       400, R"(Ge\u00e7ersiz paket dosyas\u0131)"},
      {"dashboard import: a user chart whose title is an object",
       [&] {
         // The title is an object while the spec is absent, so the refusal is not tied to the
         // spec.
         return send("POST", "/api/dashboards/import", ayse, "multipart/form-data; boundary=b",
                     multipart_file("p.vxdash.json", dashboard_package({{"id", 1}, {"title", {{"a", 1}}}})));
       },
       400, R"(Ge\u00e7ersiz paket dosyas\u0131)"},
      {"dashboard import: a user chart whose metric_spec is a number",
       [&] {
         // A number is the third wrong type, after the text and the object above.
         return send("POST", "/api/dashboards/import", ayse, "multipart/form-data; boundary=b",
                     multipart_file("p.vxdash.json", dashboard_package({{"id", 1}, {"metric_spec", 5}})));
       },
       400, R"(Ge\u00e7ersiz paket dosyas\u0131)"},
      {"ERP import: metric_spec 5",
       [&] { return post_json("/erp_apps/api/import_package", erp_package({{"chart_key", "c"}, {"title", "t"}, {"metric_spec", 5}}), admin); },
       400, "invalid_package"},
      {"ERP import: a title that is an object",
       [&] { return post_json("/erp_apps/api/import_package", erp_package({{"chart_key", "c"}, {"title", {{"a", 1}}}}), admin); },
       400, "invalid_package"},
      {"save_user_chart with a JSON body",
       [&] { return post_json("/api/save_user_chart", {{"title", "t"}, {"subject_id", 1}, {"etl_id", "d1"}}, ayse); }, 400,
       "form"},
      {"update_user_chart with a JSON body",
       [&] { return post_json("/api/update_user_chart", {{"chart_id", 1}, {"title", "t"}}, ayse); }, 400, "form"},
      {"a form action (add_user) with a JSON body",
       [&] { return post_json("/add_user", {{"customer_code", "x"}, {"password", "x-pass-1"}}, admin); }, 400, ""},
      {"save_user_chart with subject_id=abc",
       [&] { return post_form("/api/save_user_chart", {{"title", "t"}, {"subject_id", "abc"}, {"etl_id", "d1"}}, ayse); },
       400, "subject_id"},
      {"update_user_chart with chart_id=abc",
       [&] { return post_form("/api/update_user_chart", {{"chart_id", "abc"}, {"title", "t"}}, ayse); }, 400, "chart_id"},
      {"an insight that is a number",
       [&] { return post_json("/api/save_dashboard_insight", {{"dashboard_id", "x"}, {"insight", 12345}}, admin); }, 400,
       "insight"},
      {"an insight that is an object",
       [&] { return post_json("/api/save_dashboard_insight", {{"dashboard_id", "x"}, {"insight", {{"a", 1}}}}, admin); }, 400,
       "insight"},
      {"get_ai_insights with max_length=abc", [&] { return send("GET", "/api/get_ai_insights?dashboard_id=x&max_length=abc", ayse); },
       400, "max_length"},
      {"get_page_insight with max_length=1.5",
       [&] { return send("GET", "/api/get_page_insight?chart_ids=system_2&max_length=1.5", ayse); }, 400, "max_length"},
      {"health-check run: a JSON body sent as text/plain",
       [&] {
         // The user code and password are right, and a wrong password gets a 403 on this path. The
         // 400 is therefore about how the body was sent.
         return send("POST", "/api/admin_health_checks/run", admin, "text/plain",
                     Json{{"user_code", "admin"}, {"password", kAdminPassword}}.dump());
       },
       400, ""},
      {"health-check run: fields sent as a form",
       [&] { return post_form("/api/admin_health_checks/run", {{"user_code", "admin"}, {"password", kAdminPassword}}, admin); },
       400, ""},
      {"maintenance: a JSON body sent as text/plain",
       [&] {
         // The same body as for the run above on the second path that asks for a password again,
         // so both hold to the same content type.
         return send("POST", "/api/admin_health_checks/db_maintenance", admin, "text/plain",
                     Json{{"user_code", "admin"}, {"password", kAdminPassword}}.dump());
       },
       400, ""},
  };
  // The rows run in order against one server, and none of them resets the files. The checks after
  // the loop therefore cover all the requests together.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Reply r = row.request();
    EXPECT_EQ(r.status, row.status) << r.body.substr(0, 400);
    if (*row.answer_part) {
      EXPECT_THAT(r.body, HasSubstr(row.answer_part));
    }
  }
  // Nothing of the refused imports and saves was stored.
  const fs::path user_charts_file = base.path / "config" / "user_charts.json";
  // The file need not exist, as no personal chart was accepted in this test. If it does, it has to
  // hold an empty list.
  if (fs::exists(user_charts_file)) {
    EXPECT_EQ(json::loads(os::read_file(user_charts_file)), Json::array());
  }
  // The two charts are the ones two_subjects() wrote. An ERP import that was refused only after
  // storing its chart would make it three.
  EXPECT_EQ(json::loads(os::read_file(base.path / "config" / "charts_config.json"))["charts"].size(), 2u);

  // A stored chart of the wrong shape is left out of the list with one line, never a 500.
  test_support::put_file(base.path / "config" / "user_charts.json",
                         Json::array({{{"id", 1}, {"user_id", 2}, {"title", "bad"}, {"metric_spec", "text"}, {"subject_id", 1}},
                                      "not a chart"})
                             .dump());
  // The list is read with both cookies because the two users see different sets of charts, and
  // neither request may fail on the broken entries.
  for (const std::string& who : {ayse, admin}) {
    const Reply list = send("GET", "/api/all_charts", who);
    EXPECT_EQ(list.status, 200) << list.body;
    // The quotes belong to the search text, so it matches a title that is exactly "bad" and not
    // the word inside some other text.
    EXPECT_THAT(list.body, Not(HasSubstr("\"bad\"")));
  }
}

TEST_F(RightsAndRecords, ADefaultProviderOfFalseOrZeroIsNoProvider) {
  // Three values of different JSON types that all stand for nothing chosen. Each one replaces the
  // settings file in turn.
  for (const Json& value : {Json(false), Json(0), Json("")}) {
    SCOPED_TRACE(value.dump());
    test_support::put_file(base.path / "config" / "ai_settings.json",
                           Json{{"default_provider", value}, {"providers", Json::object()}}.dump());
    // The server starts in the first pass only, after the first settings are written. The other
    // two values are put in place while it runs, so they also cover settings that change under a
    // running server.
    if (!child) start();
    const Json profile = send("GET", "/api/admin_health_checks/ai_score", admin).json()["profile"];
    EXPECT_EQ(profile["is_configured"], false) << profile.dump();
    EXPECT_EQ(profile["readiness_score"], 0);
    // The provider has to come back as an empty text. Turning the stored value into text would
    // give "false" or "0" here.
    EXPECT_EQ(profile["provider"], "");
  }
}

}  // namespace
}  // namespace vx::server::testing
