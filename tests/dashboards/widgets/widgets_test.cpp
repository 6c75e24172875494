// The widget data endpoints through the whole application over a real store: the Filter
// widget's cascade and periods, the statistic's rounding, the grid's window and the pivot's
// cells, and datasets of subjects the user may not see answered as unknown ones.
#include "dashboards/widgets/grid_data.h"
#include "dashboards/widgets/stat_data.h"
#include "data/store/store.h"
#include "platform/frame/records.h"
#include "platform/web/test_client.h"
#include "support/fixture_files.h"
#include "support/request_options.h"
#include "support/foundation_env.h"
#include "support/main_app.h"
#include "support/signed_in_client.h"

#include <gtest/gtest.h>

#include "app/users/heavy_requests.h"

#include <cmath>
#include <limits>
#include <set>

namespace vx::dashboards {
namespace {

namespace fs = std::filesystem;

// One application and one store serve all the tests: tables are created once for the suite, while
// the subject and user files are rewritten before each test. Requests go through signed-in
// clients, an administrator and a user restricted to one subject, and most checks compare the
// parsed JSON answer. A few pure helpers, such as rounding and the grid window, are called
// directly. Expected figures follow from the few rows of wd_sales; the larger tables exist to pass
// the endpoints' limits.
vx::testing::FoundationEnvironment* const env = vx::testing::foundation_environment();

Json J(const char* text) { return json::loads(text); }
// Answers are written with sorted keys; compare mappings without regard to key order.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Built on the first call and kept for the whole run, so the tests share it and whatever it holds
// in memory. State that must differ between tests belongs in the configuration files or in a
// client's session.
web::App& app() {
  static std::unique_ptr<web::App> made =
      test_support::make_main_app(env->base(), fs::path(VX_SOURCE_DIR) / "resources", "widgets-test-secret");
  return *made;
}

// The query string's own encoding of a filter mapping.
std::string filters_param(const char* json_text) {
  std::string out;
  // The bytes are taken as unsigned because isalnum is undefined for negative values, and because
  // a sign-extended byte would print more than two hex digits. Non-ASCII letters are encoded byte
  // by byte.
  for (unsigned char c : std::string(json_text)) {
    if (std::isalnum(c)) out += static_cast<char>(c);
    else {
      // Room for the percent sign, two digits and the terminator.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  // The leading "&" means the result must follow another parameter.
  return "&current_filters=" + out;
}

class Widgets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store::ConnectionPtr w = store::get_connection(false);
    // The rows are chosen for their edges: "Ege" and "ege" differ in case alone, one date does not
    // read, and region, amount and status are each missing once. The dates are texts. The five
    // amounts present add up to 120.625, which the statistic tests rely on.
    w->execute(R"(CREATE OR REPLACE TABLE wd_sales AS SELECT * FROM (VALUES
      ('Ege',     'İzmir',   '2024-03-05', 10.0,  'open'),
      ('Ege',     'Aydın',   '2024-01-20', 2.5,   'closed'),
      ('Marmara', 'Bursa',   '2023-11-02', 100.0, 'open'),
      ('Marmara', 'O''Brien','2024-03-30', 1.125, 'open'),
      ('ege',     'Manisa',  'n/a',        NULL,  'closed'),
      (NULL,      'Kars',    '2024-07-01', 7.0,   NULL)
    ) t("Region", "City", order_date, "Amount", status))");
    // The initials are letters that Turkish and English order differently, such as Ç, Ş and the
    // dotted and dotless i.
    w->execute(R"(CREATE OR REPLACE TABLE wd_cities AS SELECT * FROM (VALUES ('Şanlıurfa'), ('İzmir'), ('Çanakkale'),
      ('Muğla'), ('Cide'), ('Iğdır'), ('Denizli'), ('ısparta'), ('Sinop')) t(city))");
    // 600 distinct values, to exceed the 500 a filter list returns.
    w->execute("CREATE OR REPLACE TABLE wd_many AS SELECT CAST(i AS VARCHAR) AS code FROM range(600) r(i)");
    // Several row groups, so that a scan runs on more than one thread.
    w->execute("CREATE OR REPLACE TABLE wd_long AS SELECT i FROM range(600000) r(i)");
    // Each row has its own hash, so grouping by code makes 100,000 groups, far above the pivot's
    // limit, while part and half keep to three and two values.
    w->execute("CREATE OR REPLACE TABLE wd_wide AS SELECT md5(CAST(i AS VARCHAR)) AS code, i % 3 AS part, i % 2 AS half FROM range(100000) r(i)");
    w->close();
  }
  static void TearDownTestSuite() { store::close_thread_connection(); }
  void SetUp() override {
    for (const char* f : {"subjects.json", "users.json"}) fs::remove(env->config_dir() / f);
    // The table wd_sales stands under both subjects with different dataset ids, so access is shown
    // to depend on the dataset asked for and not on the table behind it. One id is a number and
    // one dataset has an empty table name.
    test_support::write_json_file(env->config_dir() / "subjects.json", J(R"({"subjects": [
      {"id": 3, "name": "Satış", "etl": [{"id": "etl-sales", "duckdb_table": "wd_sales"},
                                        {"id": 7, "duckdb_table": "wd_many"},
                                        {"id": "etl-wide", "duckdb_table": "wd_wide"},
                                        {"id": "etl-cities", "duckdb_table": "wd_cities"},
                                        {"id": "etl-empty", "duckdb_table": ""},
                                        {"id": "etl-long", "duckdb_table": "wd_long"}]},
      {"id": 4, "name": "Finans", "etl": [{"id": "etl-finance", "duckdb_table": "wd_sales"}]}]})"));
    // The allowed subject is the text "4" while the subject's id is the number 4; the two must
    // match.
    test_support::write_json_file(env->config_dir() / "users.json",
                                  J(R"({"ayse": {"id": 5, "role": "user", "allowed_subjects": ["4"]}})"));
    test_support::sign_in_as(admin, 1, "admin", "admin");
    test_support::sign_in_as(ayse, 5, "ayse", "user");
  }
  Json get(web::TestClient& client, const std::string& url, int status) {
    web::TestResponse r = client.get(url);
    EXPECT_EQ(r.status(), status) << url << " " << r.body();
    return json::loads(r.body());
  }
  Json values(const std::string& query) { return get(admin, "/api/get_filter_values?etl_id=etl-sales&" + query, 200)["values"]; }
  // The framework builds a new fixture object for each test, so both clients start with fresh
  // sessions although the application is shared.
  web::TestClient admin{app()}, ayse{app()};
};

TEST_F(Widgets, RefusalsOfEveryEndpoint) {
  web::TestClient nobody(app());
  const char* endpoints[] = {"/api/get_filter_values", "/api/get_stat_data", "/api/get_grid_data", "/api/get_pivot_data"};
  for (const char* e : endpoints) {
    SCOPED_TRACE(e);
    // The request carries no dataset id, yet the answer is 401 and not 400: sign-in is checked
    // before the parameters.
    EXPECT_EQ(get(nobody, e, 401), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));
    // Another subject's dataset reads exactly like an unknown one.
    for (const char* id : {"etl-sales", "etl-none"})
      EXPECT_EQ(get(ayse, std::string(e) + "?etl_id=" + id + "&column=City", 404), J(R"({"error": "Veri seti bulunamadı"})"));
  }
  EXPECT_EQ(get(admin, "/api/get_filter_values?etl_id=etl-sales", 400)["error"], "Eksik parametre");
  EXPECT_EQ(get(admin, "/api/get_filter_values?etl_id=etl-empty&column=x", 404)["error"], "Veri seti bulunamadı");
  // The missing dataset id is reported first, so an unreadable limit, page or row list beside it
  // does not change the message.
  for (const char* e : {"/api/get_stat_data", "/api/get_grid_data?limit=x&page=y", "/api/get_pivot_data?rows=[1"}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(get(admin, e, 400)["error"], "Veri seti kimliği gereklidir");
  }
  EXPECT_EQ(get(admin, "/api/get_stat_data?etl_id=etl-empty", 404)["error"], "Veri setinin DuckDB tablosu bulunamadı");
  EXPECT_EQ(get(admin, "/api/get_grid_data?etl_id=etl-empty", 404)["error"], "Veri setinin tablosu henüz hazır değil");
  EXPECT_EQ(get(admin, "/api/get_pivot_data?etl_id=etl-empty", 404)["error"], "Veri setinin tablosu henüz hazır değil");
  // The user's own subject's dataset over the same table answers.
  EXPECT_EQ(get(ayse, "/api/get_stat_data?etl_id=etl-finance", 200), J(R"({"decimals": false, "value": 6})"));
}

TEST_F(Widgets, FilterValuesCascadeAndPeriods) {
  struct Case {
    std::string query;
    Json expected;
  };
  // Column names match in any case, and missing values are not listed. Operation names are exact:
  // "Year" is unknown and returns the raw dates, "n/a" included. Cascade values are compared with
  // their case, so region "ege" leaves Manisa alone. A filter on the listed column itself is
  // ignored: with REGION "Ege" and City "O'Brien" the answer is Marmara. Empty texts and empty
  // lists do not narrow, and filter text that does not parse is treated as no filter.
  const Case cases[] = {
      {"column=CITY", J(R"(["Aydın", "Bursa", "İzmir", "Kars", "Manisa", "O'Brien"])")},
      {"column=nope", J("[]")},
      {"column=region", J(R"(["ege", "Ege", "Marmara"])")},
      // Periods in the texts the dashboard filters compare; a date that does not read is dropped.
      {"column=order_date&operation=year", J(R"(["2023", "2024"])")},
      {"column=order_date&operation=month", J(R"(["01", "03", "07", "11"])")},
      {"column=order_date&operation=quarter", J(R"(["1", "3", "4"])")},
      {"column=order_date&operation=year-quarter", J(R"(["2023Q4", "2024Q1", "2024Q3"])")},
      {"column=order_date&operation=year-month", J(R"(["2023-11", "2024-01", "2024-03", "2024-07"])")},
      {"column=city&operation=first_letter", J(R"(["A", "B", "İ", "K", "M", "O"])")},
      {"column=order_date&operation=Year", J(R"(["2023-11-02", "2024-01-20", "2024-03-05", "2024-03-30", "2024-07-01", "n/a"])")},
      // The cascade: exact stored values, lists, the list's own column never, unknown columns never.
      {"column=city" + filters_param(R"({"region": ["Ege", "Marmara"], "REGION ": "x", "nope": "y"})"),
       J(R"(["Aydın", "Bursa", "İzmir", "O'Brien"])")},
      {"column=city" + filters_param(R"({"Region": "ege"})"), J(R"(["Manisa"])")},
      {"column=region" + filters_param(R"({"REGION": "Ege", "City": "O'Brien"})"), J(R"(["Marmara"])")},
      {"column=region" + filters_param(R"({"city": "", "status": []})"), J(R"(["ege", "Ege", "Marmara"])")},
      {"column=city&current_filters=%7Bnot+json", J(R"(["Aydın", "Bursa", "İzmir", "Kars", "Manisa", "O'Brien"])")},
      // A period picked in another Filter widget narrows as it selects rows elsewhere.
      {"column=city" + filters_param(R"({"order_date": "OP:year|2023"})"), J(R"(["Bursa"])")},
      {"column=city" + filters_param(R"({"order_date": "OP:month|03"})"), J(R"(["İzmir", "O'Brien"])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(values(c.query), c.expected);
  }
  // The first 500 in text order, with the count of them all; a shorter list counts itself.
  const Json answer = get(admin, "/api/get_filter_values?etl_id=7&column=code", 200);
  const Json many = answer["values"];
  // Stops here on a shorter list, because the lines below index into it.
  ASSERT_EQ(many.size(), 500u);
  EXPECT_EQ(answer["total"], 600);
  EXPECT_EQ(get(admin, "/api/get_filter_values?etl_id=etl-cities&column=city", 200)["total"], 9);
  // The codes are sorted as texts, so "10" comes before "2".
  EXPECT_EQ(many[0], "0");
  EXPECT_EQ(many[1], "1");
  EXPECT_EQ(many[2], "10");
  // The reader's language decides the order: Turkish letters have their own places in "tr".
  for (const auto& [lang, expected] :
       {std::pair{"tr", J(R"(["Cide", "Çanakkale", "Denizli", "Iğdır", "ısparta", "İzmir", "Muğla", "Sinop", "Şanlıurfa"])")},
        std::pair{"en", J(R"(["Çanakkale", "Cide", "Denizli", "Iğdır", "İzmir", "ısparta", "Muğla", "Şanlıurfa", "Sinop"])")}}) {
    SCOPED_TRACE(lang);
    // The language lives in the client's session, so it applies to each later request of this
    // client until it is set again.
    admin.session_transaction([lang = std::string(lang)](web::Session& s) { s.set("lang", lang); });
    EXPECT_EQ(get(admin, "/api/get_filter_values?etl_id=etl-cities&column=city", 200)["values"], expected);
  }
  admin.session_transaction([](web::Session& s) { s.set("lang", "tr"); });
  // Hostile input never reaches the SQL as text.
  EXPECT_EQ(values("column=city" + filters_param(R"({"region": "x' OR '1'='1"})")), J("[]"));
  // Filters that parse but are not a mapping are ignored, and all six cities come back.
  EXPECT_EQ(values("column=city" + filters_param(R"([1])")).size(), 6u);
  // A cascade value the column's type cannot hold is named in a refusal, not an engine failure.
  EXPECT_EQ(values("column=city" + filters_param(R"({"amount": "10"})")), J(R"(["İzmir"])"));
  for (const char* filters : {R"({"amount": "abc"})", R"({"amount": ["10", "abc"]})"}) {
    SCOPED_TRACE(filters);
    const std::string error =
        get(admin, "/api/get_filter_values?etl_id=etl-sales&column=city" + filters_param(filters), 400)["error"];
    EXPECT_NE(error.find("\"abc\""), std::string::npos) << error;
    // The message uses the column's stored spelling, though the request wrote "amount".
    EXPECT_NE(error.find("Amount"), std::string::npos) << error;
  }
}

TEST_F(Widgets, StatisticValues) {
  // Two decimals, with exact ties going to the even digit: 0.125 gives 0.12 and 0.375 gives 0.38.
  // 2.675 has no exact binary form and is held slightly below, so it gives 2.67. Null, NaN and
  // infinity become the whole number 0.
  const std::pair<Json, Json> rounding[] = {
      {J("0.125"), J("0.12")}, {J("0.375"), J("0.38")}, {J("2.675"), J("2.67")}, {J("12.3456"), J("12.35")},
      {J("1234"), J("1234")}, {J("null"), J("0")}, {Json(std::nan("")), J("0")},
      {Json(std::numeric_limits<double>::infinity()), J("0")}, {Json(-1.005), Json(-1.0)},
  };
  for (const auto& [in, out] : rounding) {
    SCOPED_TRACE(in.dump());
    EXPECT_EQ(stat_value(in), out);
    // JSON equality treats 1234 and 1234.0 as the same, so whether the number stayed whole has to
    // be checked separately.
    EXPECT_EQ(stat_value(in).is_number_float(), out.is_number_float());
  }
  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  // The sum 120.625 is an exact tie and rounds to 120.62. The mean divides by the five amounts
  // present, 24.125, and not by the six rows. A count takes rows whatever the column, even an
  // unknown one, and is also the default operation. Distinct regions are Ege, ege and Marmara,
  // without the missing one. A sum without a column looks for "*" and is refused.
  const Case cases[] = {
      {"", 200, R"({"decimals": false, "value": 6})"},
      {"&operation=%20SUM%20&column=amount", 200, R"({"decimals": true, "value": 120.62})"},
      {"&operation=mean&column=Amount", 200, R"({"decimals": true, "value": 24.12})"},
      {"&operation=count&column=nope", 200, R"({"decimals": false, "value": 6})"},
      {"&operation=count&column=amount", 200, R"({"decimals": false, "value": 6})"},
      {"&operation=count_distinct&column=region", 200, R"({"decimals": false, "value": 3})"},
      {"&operation=max&column=amount", 200, R"({"decimals": true, "value": 100.0})"},
      {"&operation=sum&column=amount" + filters_param(R"({"region": ["Ege"]})"), 200, R"({"decimals": true, "value": 12.5})"},
      // No row: a column of decimals still sums to an amount (0,00 on the page).
      {"&operation=sum&column=amount" + filters_param(R"({"region": "nowhere"})"), 200, R"({"decimals": true, "value": 0})"},
      {"&operation=sum&column=amount&current_filters=%7B", 200, R"({"decimals": true, "value": 120.62})"},
      {"&operation=median&column=amount", 400, R"({"error": "Desteklenmeyen toplama işlemi: median"})"},
      {"&operation=sum", 400, R"({"error": "\"*\" sütunu veri setinde bulunamadı"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    web::TestResponse r = admin.get("/api/get_stat_data?etl_id=etl-sales" + c.query);
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(json::loads(r.body()), J(c.body.c_str()));
  }
  // A column of whole numbers has no decimals of its own.
  EXPECT_EQ(get(admin, "/api/get_stat_data?etl_id=etl-long&operation=max&column=i", 200), J(R"({"decimals": false, "value": 599999})"));
  // A whole double is written as one.
  EXPECT_NE(admin.get("/api/get_stat_data?etl_id=etl-sales&operation=max&column=amount").body().find("100.0"),
            std::string::npos);
}

TEST_F(Widgets, GridWindowAndRows) {
  // The requested limit is what the caller asked for and the limit is what is applied after
  // capping. An empty limit means all rows, and the page then has no effect on the offset.
  struct Window {
    std::optional<std::string> limit, page;
    bool light;
    std::int64_t page_out;
    std::optional<std::int64_t> requested, limit_out;
    std::int64_t offset;
  };
  // The offset is (page - 1) * limit with the capped limit: 50 and page 3 give 100, while 5000 in
  // light mode is cut to 300, so page 2 starts at 300. Numbers below 1 are raised to 1. A limit
  // that is not a whole number, such as "1e3", falls back to 10 and reports no requested limit.
  // Numbers too large for 64 bits stop at the maximum, and so does the offset, where a plain
  // product would overflow.
  const Window windows[] = {
      {std::nullopt, "4", false, 4, std::nullopt, std::nullopt, 0},
      {" ", "x", false, 1, std::nullopt, std::nullopt, 0},
      {"50", "3", false, 3, 50, 50, 100},
      {"5000", "1", false, 1, 5000, 1000, 0},
      {"5000", "2", true, 2, 5000, 300, 300},
      {"0", "-2", false, 1, 1, 1, 0},
      {"abc", "1.5", false, 1, std::nullopt, 10, 0},
      {"1e3", " +2 ", false, 2, std::nullopt, 10, 10},
      {"99999999999999999999", "99999999999999999999", false, std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), 1000, std::numeric_limits<std::int64_t>::max()},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.limit.value_or("(none)") + " / " + w.page.value_or("(none)"));
    const GridWindow g = grid_window(w.limit, w.page, w.light);
    EXPECT_EQ(g.page, w.page_out);
    EXPECT_EQ(g.requested_limit, w.requested);
    EXPECT_EQ(g.limit, w.limit_out);
    EXPECT_EQ(g.offset, w.offset);
  }
  EXPECT_EQ(_normalize_preview_json_scalar(Json(std::nan(""))), Json());
  // A list holding a single null counts as a missing value; a longer list with a null in it is
  // left alone.
  EXPECT_EQ(_normalize_preview_json_scalar(J("[null]")), Json());
  EXPECT_EQ(_normalize_preview_json_scalar(J("[1, null]")), J("[1, null]"));
  EXPECT_EQ(_normalize_preview_json_scalar(J("\"x\"")), J("\"x\""));

  // Without a limit all six rows come back even for page 9, and the page is echoed as asked.
  Json all = get(admin, "/api/get_grid_data?etl_id=etl-sales&page=9", 200);
  EXPECT_EQ(all["row_count"], 6);
  EXPECT_EQ(all["columns"], J(R"(["Region", "City", "order_date", "Amount", "status"])"));
  EXPECT_EQ(all["limit"], Json());
  EXPECT_EQ(all["page"], 9);
  EXPECT_EQ(all["data"][4]["Amount"], Json());  // a missing number is null

  // The unknown column is dropped and the rest keep the requested order. "OPEN " matches "open"
  // here, unlike in the filter cascade. Three rows are open, so page 2 of size 2 holds the last
  // one, O'Brien.
  Json page = get(admin, "/api/get_grid_data?etl_id=etl-sales&columns=City,%20nope,Amount&limit=2&page=2" +
                             filters_param(R"({"status": "OPEN "})"),
                  200);
  EXPECT_EQ(page["columns"], J(R"(["City", "Amount"])"));
  EXPECT_EQ(unordered(page["data"]), unordered(J(R"([{"City": "O'Brien", "Amount": 1.125}])")));
  EXPECT_EQ(page["truncated"], false);
  // Truncated says that the limit was cut from 301 to 300; the table's six rows would fit in
  // either. When no requested column exists, all five are returned.
  Json capped = get(admin, "/api/get_grid_data?etl_id=etl-sales&limit=301&lightweight=TRUE&columns=nope", 200);
  EXPECT_EQ(capped["limit"], 300);
  EXPECT_EQ(capped["truncated"], true);
  EXPECT_EQ(capped["columns"].size(), 5u);
  // The offset sits at its maximum, past the end of the table, and the answer is an empty page and
  // not an error.
  EXPECT_EQ(get(admin, "/api/get_grid_data?etl_id=etl-sales&limit=5&page=99999999999999999999", 200)["row_count"], 0);
}

TEST_F(Widgets, GridPagesAreTheSameRowsEveryTimeInTheTablesOrder) {
  // Both pages lie deep in the table, starting at rows 499,000 and 589,000, where a scan on
  // several threads could hand back rows in another order if nothing fixed it. Page 500 must begin
  // with the value 499,000.
  for (int page : {500, 590}) {
    SCOPED_TRACE(page);
    const std::string url = "/api/get_grid_data?etl_id=etl-long&limit=1000&page=" + std::to_string(page);
    const Json first = get(admin, url, 200);
    ASSERT_EQ(first["row_count"], 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(first["data"][i]["i"], (page - 1) * 1000 + i) << i;
    // Asking twice guards against an order that happened to be right once.
    EXPECT_EQ(get(admin, url, 200)["data"], first["data"]);
  }
}

TEST_F(Widgets, PivotCells) {
  Json pivot = get(admin, "/api/get_pivot_data?etl_id=etl-sales&rows=[\"Region\"]&cols=[\"status\"]&value=Amount&agg=SUM", 200);
  // Missing keys are shown as "(blank)". The only "ege" row has no amount, and its sum is 0.0,
  // while combinations without any row have no cell. Sums are not rounded here: 100 + 1.125 stays
  // 101.125.
  EXPECT_EQ(unordered(pivot), unordered(J(R"j({"rows": ["(blank)", "ege", "Ege", "Marmara"], "cols": ["(blank)", "closed", "open"],
    "data": {"Ege": {"open": 10.0, "closed": 2.5}, "Marmara": {"open": 101.125}, "ege": {"closed": 0.0},
             "(blank)": {"(blank)": 7.0}},
    "row_label": "Region", "first_row_column": "Region", "agg": "sum", "value": "Amount"})j")));

  // Defaults: no valid row dimension takes the first column, no column dimension the next one;
  // no value column counts.
  Json counted = get(admin, "/api/get_pivot_data?etl_id=etl-sales&rows=[\"region\",\"  \"]&agg=avg" +
                                filters_param(R"({"region": ["Ege", "Marmara"]})"),
                     200);
  EXPECT_EQ(counted["row_label"], "Region");
  // An average needs a value column; without one the answer says it counted.
  EXPECT_EQ(counted["agg"], "count");
  EXPECT_EQ(counted["value"], "");
  // The widget filters compare without regard to case, as the charts' do.
  EXPECT_EQ(unordered(counted["data"]["Ege"]), unordered(J(R"({"Aydın": 1, "İzmir": 1})")));
  // Manisa belongs to the region "ege", which the filter did not spell out, so its presence shows
  // the comparison without case.
  EXPECT_EQ(counted["cols"], J(R"(["Aydın", "Bursa", "İzmir", "Manisa", "O'Brien"])"));
  // Headers in the reader's language order.
  for (const auto& [lang, expected] :
       {std::pair{"tr", J(R"(["Cide", "Çanakkale", "Denizli", "Iğdır", "ısparta", "İzmir", "Muğla", "Sinop", "Şanlıurfa"])")},
        std::pair{"en", J(R"(["Çanakkale", "Cide", "Denizli", "Iğdır", "İzmir", "ısparta", "Muğla", "Şanlıurfa", "Sinop"])")}}) {
    SCOPED_TRACE(lang);
    admin.session_transaction([lang = std::string(lang)](web::Session& s) { s.set("lang", lang); });
    EXPECT_EQ(get(admin, "/api/get_pivot_data?etl_id=etl-cities&rows=[\"city\"]&agg=count", 200)["rows"], expected);
  }
  admin.session_transaction([](web::Session& s) { s.set("lang", "tr"); });

  Json two = get(admin, "/api/get_pivot_data?etl_id=etl-sales&rows=[\"Region\",\"status\"]&cols=[\"status\"]"
                        "&value=Amount&agg=max",
                 200);
  // Several row dimensions are joined with " / " in the label and with " - " in the keys, as in
  // "Ege - open" below.
  EXPECT_EQ(two["row_label"], "Region / status");
  // "status" is a row dimension already: the next free column, City, takes its place.
  EXPECT_EQ(two["data"]["Ege - open"], J(R"({"İzmir": 10.0})"));
  // An object for the rows and a number for the columns are ignored like missing ones, and the
  // unknown value column turns the mean into a count.
  EXPECT_EQ(get(admin, "/api/get_pivot_data?etl_id=etl-sales&rows={\"a\":1}&cols=5&value=x&agg=mean", 200)["agg"],
            "count");
  // With a valid value column, only the five known aggregations reach the query; any other word sums.
  const std::pair<const char*, double> words[] = {
      {"Avg", 50.5625}, {"min", 1.125}, {"median", 101.125}, {"stddev", 101.125},
      {"sum(1)%29%20--", 101.125}, {"", 101.125},
  };
  for (const auto& [word, marmara] : words) {
    const std::string w(word);
    SCOPED_TRACE(w);
    Json by = get(admin, "/api/get_pivot_data?etl_id=etl-sales&rows=[\"Region\"]&cols=[\"status\"]&value=Amount&agg=" + w, 200);
    // The answer names the aggregation that was used, not the word that was sent.
    EXPECT_EQ(by["agg"], w == "Avg" ? "avg" : w == "min" ? "min" : "sum");
    EXPECT_EQ(by["data"]["Marmara"]["open"], marmara);
  }

  // 100,000 groups: the first 5,000 in the order of their keys, one cell each.
  const Json wide = get(admin, "/api/get_pivot_data?etl_id=etl-wide&rows=[\"code\"]&cols=[\"part\"]", 200);
  std::size_t cells = 0;
  for (auto it = wide["data"].begin(); it != wide["data"].end(); ++it) cells += it.value().size();
  EXPECT_EQ(cells, 5000u);
  // 5,000 rows together with 5,000 cells leave exactly one cell for each row.
  ASSERT_EQ(wide["rows"].size(), 5000u);
  std::set<std::string> expected, shown;
  {
    store::ConnectionPtr conn = store::get_connection();
    // The same first 5,000 keys, taken straight from the store as the reference. They are compared
    // as sets because headers follow the reader's language order, which need not be the store's.
    sql::duckdb::Result read = conn->query("SELECT code FROM wd_wide ORDER BY code LIMIT 5000");
    const frame::Frame first = store::result_to_frame(read);
    for (std::size_t r = 0; r < first.num_rows(); ++r)
      expected.insert(frame::cell_json(first.column_at(0), r).get<std::string>());
  }
  for (const Json& key : wide["rows"]) shown.insert(key.get<std::string>());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(get(admin, "/api/get_pivot_data?etl_id=etl-wide&rows=[\"part\"]&cols=[\"half\"]", 200)["rows"],
            J(R"(["0", "1", "2"])"));
}

// Input of every wrong shape is answered, never with a server error.
TEST_F(Widgets, HostileInputIsAnswered) {
  // Some texts are already percent-encoded and some are sent raw. They cover a list, a string,
  // null, a number beyond the range of a double, a negative number, nested values inside a filter
  // and an empty text.
  const char* values[] = {"[1]", "%22x%22", "null", "1e999999", "-1", "%7B%22region%22%3A%7B%22operator%22%3A%5B1%5D%7D%7D",
                          "%7B%22region%22%3A1e999999%7D", "%7B%22region%22%3A%5Bnull%2C%5B%5D%5D%7D", ""};
  for (const char* v : values) {
    const std::string x(v);
    // One value goes into several parameters at once, so each of them must cope with a shape meant
    // for another.
    const std::string urls[] = {
        "/api/get_filter_values?etl_id=etl-sales&column=region&operation=" + x + "&current_filters=" + x,
        "/api/get_stat_data?etl_id=etl-sales&operation=sum&column=amount&current_filters=" + x,
        "/api/get_grid_data?etl_id=etl-sales&limit=" + x + "&page=" + x + "&columns=" + x + "&current_filters=" + x,
        "/api/get_pivot_data?etl_id=etl-sales&rows=" + x + "&cols=" + x + "&value=" + x + "&agg=" + x +
            "&current_filters=" + x,
        "/api/get_filter_values?etl_id=" + x + "&column=" + x,
    };
    for (const std::string& url : urls) {
      SCOPED_TRACE(url);
      web::TestResponse r = admin.get(url);
      EXPECT_LT(r.status(), 500) << r.body();
      // Refusals must be JSON too, so a page of HTML would fail here even with a status below 500.
      EXPECT_NO_THROW(json::loads(r.body()));
    }
  }
}

TEST_F(Widgets, DashboardImages) {
  // The folder is emptied first because the counts further down expect exactly the files this test
  // stores.
  fs::remove_all(env->base() / "dashboard_images");
  fs::create_directories(env->base() / "dashboard_images");
  const auto upload = [&](web::TestClient& client, const std::string& name, const std::string& bytes) {
    web::TestRequestOptions options;
    options.form = web::MultiDict{};
    options.files.push_back({"file", name, bytes, "image/png"});
    return client.post("/api/dashboard/images", std::move(options));
  };
  web::TestClient nobody(app());
  EXPECT_EQ(upload(nobody, "a.png", "x").status(), 401);
  EXPECT_EQ(get(admin, "/api/dashboard/images", 200), Json::array());

  struct Case {
    const char* name;
    int status;
    const char* answer;
  } cases[] = {
      {"Logo.PNG", 200, R"({"success": true, "filename": "Logo.PNG", "url": "/dashboard_assets/Logo.PNG"})"},
      {"my picture.svg", 200, R"({"success": true, "filename": "my_picture.svg", "url": "/dashboard_assets/my_picture.svg"})"},
      {"../../x.png", 200, R"({"success": true, "filename": "x.png", "url": "/dashboard_assets/x.png"})"},
      {"notes.html", 400, R"({"error": "Desteklenmeyen dosya türü"})"},
      {"日本.png", 400, R"({"error": "Desteklenmeyen dosya türü"})"},
      {"日本", 400, R"({"error": "Dosya adı gereklidir"})"},
      {"", 400, R"({"error": "Dosya seçilmedi"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each upload has the same SVG text and is declared as image/png, so the differing answers
    // depend on the file name alone.
    web::TestResponse r = upload(ayse, c.name, "<svg xmlns='http://www.w3.org/2000/svg'/>");
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(unordered(json::loads(r.body())), unordered(J(c.answer)));
  }
  EXPECT_FALSE(fs::exists(env->base() / "x.png"));
  // Writes from another site are refused before anything is stored or removed.
  {
    web::TestRequestOptions foreign;
    foreign.form = web::MultiDict{};
    foreign.files.push_back({"file", "evil.png", "x", "image/png"});
    foreign.headers.add("Origin", "http://evil.example");
    EXPECT_EQ(ayse.post("/api/dashboard/images", std::move(foreign)).status(), 403);
    // The removal names a file that does exist, so finding it afterwards shows that the refusal
    // came before the deletion.
    web::TestRequestOptions removal = test_support::json_body(J(R"({"filename": "x.png"})"));
    removal.headers.add("Origin", "http://evil.example");
    EXPECT_EQ(ayse.del("/api/dashboard/images", std::move(removal)).status(), 403);
    EXPECT_FALSE(fs::exists(env->base() / "dashboard_images" / "evil.png"));
    EXPECT_TRUE(fs::exists(env->base() / "dashboard_images" / "x.png"));
  }
  web::TestRequestOptions no_file;
  // A form field called "file" that holds text is not an upload.
  no_file.form = web::MultiDict{{"file", "text"}};
  EXPECT_EQ(ayse.post("/api/dashboard/images", std::move(no_file)).status(), 400);
  // The three accepted names from the table above: Logo.PNG, my_picture.svg and x.png.
  EXPECT_EQ(get(ayse, "/api/dashboard/images", 200).size(), 3u);

  // Served without sign-in, never sniffed; an SVG only in a sandbox; a stray file as a download.
  web::TestResponse svg = nobody.get("/dashboard_assets/my_picture.svg");
  EXPECT_EQ(svg.status(), 200);
  EXPECT_EQ(svg.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(svg.header("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(svg.header("Content-Type"), "image/svg+xml");
  // Written straight to the folder, because the endpoint refuses this type. It is served as a
  // plain download, so a browser does not run its script.
  test_support::write_file(env->base() / "dashboard_images" / "page.html", "<script>1</script>");
  web::TestResponse html = nobody.get("/dashboard_assets/page.html");
  EXPECT_EQ(html.header("Content-Type"), "application/octet-stream");
  EXPECT_NE(html.header("Content-Disposition").find("attachment"), std::string::npos);
  EXPECT_EQ(nobody.get("/dashboard_assets/../widgets-test-secret").status(), 404);
  EXPECT_EQ(nobody.get("/dashboard_assets/none.png").status(), 404);

  EXPECT_EQ(get(admin, "/api/dashboard/images", 200).size(), 3u);  // page.html is not listed
  // The order matters: the first request removes x.png, so the same request again finds nothing
  // and gets 404. An empty or non-text name, or a body that is not an object, is a 400.
  const std::pair<Json, int> deletions[] = {
      {J(R"({"filename": "x.png"})"), 200}, {J(R"({"filename": "x.png"})"), 404},
      {J(R"({"filename": ""})"), 400}, {J(R"({"filename": 5})"), 400}, {J("[1]"), 400}, {J("null"), 400},
  };
  for (const auto& [body, status] : deletions) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(ayse.del("/api/dashboard/images", test_support::json_body(body)).status(), status);
  }
  EXPECT_FALSE(fs::exists(env->base() / "dashboard_images" / "x.png"));
}

}  // namespace
}  // namespace vx::dashboards
