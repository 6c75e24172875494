// The live chart preview and the hierarchy endpoints over a real store table: the parameter
// checks, the subject rights (a subject or dataset the user may not see reads as unknown), the
// builder's refusals as answers, and the figure text of a drawn preview.
#include "manage_test_support.h"

#include "data/store/store.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx::charts {
namespace {

using namespace testing;

// Posts chart specs and hierarchy levels to the endpoints and compares the status, the error text
// or the drawn figure. The suite creates one store table that its tests share, while SetUp
// rewrites the configuration files and makes new clients before each test. preview() sends a
// request, and error_of() adds the status check and picks out the message. Expected figures follow
// from the few rows of the sales table, so changing a row changes the numbers in several tests.
Json J(const char* text) { return json::loads(text); }

// Datasets of all three subjects read the same table, so differences in the answers come from the
// subject and not from the data. e-blank has a table name of blanks only, and subject 14 has an
// empty name; each leads to its own refusal.
const Json kSubjects = J(R"({"subjects": [
  {"id": 12, "name": "Satış", "etl": [{"id": "e-sales", "name": "Sales", "duckdb_table": "pv_sales"},
                                      {"id": "e-blank", "name": "Blank", "duckdb_table": "  "}]},
  {"id": 13, "name": "Finans", "etl": [{"id": "e-fin", "name": "Finance", "duckdb_table": "pv_sales"}]},
  {"id": 14, "name": "", "etl": [{"id": "e-nameless", "duckdb_table": "pv_sales"}]}]})");

// The smallest spec that draws. The inner braces matter: they make a list holding one measure
// object, not a list of name and value pairs.
Json bar(const char* measure = "amount") {
  return {{"chart_family", "bar"}, {"x_dimension", "region"},
          {"measures", Json::array({{{"column", measure}, {"aggregation", "sum"}}})}};
}

class Preview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // By region the amounts add up to 30 for North (10 + 20), 5 for South and 7 for East. The
    // column "empty" is numeric but has no value in any row, and "tutar_text" holds numbers
    // written as text; each leads to a different refusal.
    frame::Frame sales = frame::Frame::from_columns({
        {"region", frame::Column::strings({"North", "North", "South", "East"})},
        {"std_year", frame::Column::strings({"2023", "2024", "2024", "2024"})},
        {"amount", frame::Column::float64({10, 20, 5, 7})},
        {"empty", frame::Column::float64({NAN, NAN, NAN, NAN})},
        {"tutar_text", frame::Column::strings({"68.044,86", "140,01", "1.234,5", "7,5"})},
    });
    ASSERT_TRUE(store::create_table_from_dataframe(sales, "pv_sales"));
  }
  // Closes the connection opened for this thread; the table itself is not dropped.
  static void TearDownTestSuite() { store::close_thread_connection(); }
  void SetUp() override {
    // Must come first, since it deletes every JSON file in the configuration directory, including
    // the ones written next.
    reset_installation();
    put_config_json("subjects.json", kSubjects);
    // User 5 is limited to subject 13. The admin has no record here and is let through by role.
    put_users(J(R"({"ayse": {"id": 5, "role": "user", "allowed_subjects": ["13"]},
                    "can": {"id": 6, "role": "user"}})"));
    // New clients for each test also mean new sessions, so a language set in one test does not
    // carry over to the next.
    admin_ = client_as(1, "admin");
    ayse_ = client_as(5, "user");
  }
  web::TestResponse preview(web::TestClient& client, const Json& body) { return client.post("/api/preview_chart", json_body(body)); }
  Json error_of(web::TestClient& client, const Json& body, int status) {
    web::TestResponse r = preview(client, body);
    EXPECT_EQ(r.status(), status) << body.dump() << " " << r.body();
    // When the answer is not JSON, json_of() gives null, and indexing that yields null again. The
    // caller's comparison then fails with a readable message and nothing is thrown.
    return json_of(r)["error"];
  }

  std::unique_ptr<web::TestClient> admin_, ayse_;
};

TEST_F(Preview, ParametersAndSubjects) {
  auto nobody = client_as();
  // The body is deliberately not valid JSON: the answer must still be 401, so the sign-in is
  // checked before the body can cause an error of its own.
  web::TestResponse r = nobody->post("/api/preview_chart", {.body = "{not json", .content_type = "application/json"});
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(json_of(r), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));

  struct Case {
    const char* what;
    Json body;
    int status;
    const char* error;
  };
  // Status 400 stands for a missing or unusable parameter, 404 for one that names nothing. A
  // subject name alone counts as given but finds no subject, so it gets 404, and a correct name
  // does not rescue the unknown id 99. An id of 0 counts as missing, while the text "12" works
  // like the number.
  const Case cases[] = {
      {"no metric spec", {{"subject_id", 12}, {"period", "e-sales"}}, 400, "metric_spec gereklidir"},
      {"a list", {{"metric_spec", Json::array({1})}, {"subject_id", 12}, {"period", "e-sales"}}, 400, "metric_spec gereklidir"},
      {"a text", {{"metric_spec", "bar"}, {"subject_id", 12}, {"period", "e-sales"}}, 400, "metric_spec gereklidir"},
      {"no period", {{"metric_spec", bar()}, {"subject_id", 12}}, 400, "Eksik parametre"},
      {"no subject", {{"metric_spec", bar()}, {"period", "e-sales"}}, 400, "Eksik parametre"},
      {"subject id 0", {{"metric_spec", bar()}, {"subject_id", 0}, {"period", "e-sales"}}, 400, "Eksik parametre"},
      {"a name only", {{"metric_spec", bar()}, {"subject", "Satış"}, {"period", "e-sales"}}, 404, "Konu bulunamadı"},
      {"an unknown id", {{"metric_spec", bar()}, {"subject_id", 99}, {"subject", "Satış"}, {"period", "e-sales"}}, 404,
       "Konu bulunamadı"},
      {"a subject without a name", {{"metric_spec", bar()}, {"subject_id", 14}, {"period", "e-nameless"}}, 404,
       "Konu bulunamadı"},
      {"a dataset of another subject", {{"metric_spec", bar()}, {"subject_id", 12}, {"period", "e-fin"}}, 404,
       "Veri setinin tablosu bulunamadı"},
      {"a blank table", {{"metric_spec", bar()}, {"subject_id", "12"}, {"period", "e-blank"}}, 404, "Veri setinin tablosu bulunamadı"},
      {"the fixture subject with another dataset", {{"metric_spec", bar()}, {"subject_id", "-99901"}, {"period", "e-sales"}},
       404, "Veri setinin tablosu bulunamadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(*admin_, c.body, c.status), c.error);
  }

  // A user held to subject 13 reads subject 12 as unknown, and draws subject 13.
  EXPECT_EQ(error_of(*ayse_, {{"metric_spec", bar()}, {"subject_id", 12}, {"period", "e-sales"}}, 404), "Konu bulunamadı");
  // Adding the correct subject name must not open a way around the limit.
  EXPECT_EQ(error_of(*ayse_, {{"metric_spec", bar()}, {"subject", "Satış"}, {"subject_id", 12}, {"period", "e-sales"}}, 404),
            "Konu bulunamadı");
  // The same table as in the refused requests, reached through the permitted subject.
  EXPECT_EQ(preview(*ayse_, {{"metric_spec", bar()}, {"subject_id", 13}, {"period", "e-fin"}}).status(), 200);
  // A signed-in user without a user record sees no subject at all.
  EXPECT_EQ(error_of(*client_as(77, "user"), {{"metric_spec", bar()}, {"subject_id", 13}, {"period", "e-fin"}}, 404),
            "Konu bulunamadı");
}

TEST_F(Preview, ADrawnPreview) {
  // Written with a known text so that it can be compared character by character after the preview.
  put_config_text("charts_config.json", R"({"charts": []})");
  web::TestResponse r = preview(*admin_, {{"metric_spec", bar()}, {"subject_id", "12"}, {"period", "e-sales"},
                                          {"chart_type", "pie"}, {"user_question", "bölgelere göre"}});
  ASSERT_EQ(r.status(), 200) << r.body();
  const Json answer = json_of(r);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer["recommended_hierarchy"], Json::array());
  ASSERT_TRUE(answer["chart_json"].is_string());
  // chart_json is a text that itself holds JSON, so the answer has to be parsed twice.
  const Json figure = json::loads(answer["chart_json"].get<std::string>());
  std::vector<std::string> keys;
  for (const auto& [k, v] : figure.items()) keys.push_back(k);
  // The order of the members is checked as well, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "layout"}));
  EXPECT_EQ(figure["data"][0]["type"], "bar");  // the metric spec's family, not chart_type
  EXPECT_EQ(figure["layout"]["title"]["text"], "");
  for (const auto& [side, width] : {std::pair{"t", 20}, {"b", 20}, {"l", 40}, {"r", 20}})
    EXPECT_EQ(figure["layout"]["margin"][side], width) << side;
  // The sums per region, largest first.
  EXPECT_EQ(figure["data"][0]["y"], J("[30.0, 7.0, 5.0]"));
  // Drawing must store nothing: the chart file keeps its exact text, and the user chart file,
  // removed in SetUp, is not created.
  EXPECT_EQ(*read_config_text("charts_config.json"), R"({"charts": []})");
  EXPECT_FALSE(read_config_text("user_charts.json"));

  // Another measure, another figure.
  r = preview(*admin_, {{"metric_spec", {{"chart_family", "bar"}, {"x_dimension", "region"},
                                         {"measures", J(R"([{"column": "*", "aggregation": "count"}])")}}},
                        {"subject_id", 12}, {"period", "e-sales"}});
  // Counting rows gives 2 for North and 1 each for the other two regions.
  EXPECT_EQ(json::loads(json_of(r)["chart_json"].get<std::string>())["data"][0]["y"], J("[2, 1, 1]"));

  // A family outside the vocabulary draws as a line chart; a gauge shows the preview's title.
  r = preview(*admin_, {{"metric_spec", {{"chart_family", "sparkline"}, {"x_dimension", "region"},
                                         {"measures", J(R"([{"column": "amount", "aggregation": "sum"}])")}}},
                        {"subject_id", 12}, {"period", "e-sales"}});
  ASSERT_EQ(r.status(), 200) << r.body();
  // Plotly has no separate line type; a line chart is a scatter trace.
  EXPECT_EQ(json::loads(json_of(r)["chart_json"].get<std::string>())["data"][0]["type"], "scatter");
  r = preview(*admin_, {{"metric_spec", {{"chart_family", "gauge"}, {"measures", J(R"([{"column": "amount", "aggregation": "sum"}])")}}},
                        {"subject_id", 12}, {"period", "e-sales"}});
  ASSERT_EQ(r.status(), 200) << r.body();
  // Searched in the raw body, where the first letter is written as an escape. The figure is text
  // inside JSON, so its backslash may be doubled, and the search finds it in either form.
  EXPECT_NE(r.body().find("\\u00d6nizleme"), std::string::npos) << r.body();
}

// The preview draws the family that saving stores: a loose word for it is read the same way by
// both, and the saved chart's spec previews as the same figure.
TEST_F(Preview, FamilyWordsAsSavingReadsThem) {
  put_config_text("charts_config.json", R"({"charts": []})");
  // The second value is the Plotly trace type, so " Spline " is expected as scatter, the trace of
  // a line chart. Upper case and surrounding blanks must not matter.
  const std::pair<const char*, const char*> cases[] = {
      {"doughnut", "pie"}, {"Doughnut", "pie"}, {"column", "bar"}, {"COLUMN", "bar"}, {" Spline ", "scatter"}};
  for (const auto& [word, type] : cases) {
    SCOPED_TRACE(word);
    Json spec = bar();
    spec["chart_family"] = word;
    web::TestResponse r = preview(*admin_, {{"metric_spec", spec}, {"subject_id", 12}, {"period", "e-sales"}, {"chart_type", word}});
    ASSERT_EQ(r.status(), 200) << r.body();
    const Json previewed = json::loads(json_of(r)["chart_json"].get<std::string>());
    EXPECT_EQ(previewed["data"][0]["type"], type);

    // Emptied in each round, so that charts[0] below is the chart just saved and not one from an
    // earlier word.
    put_config_text("charts_config.json", R"({"charts": []})");
    ASSERT_EQ(admin_->post("/add_chart", form({{"title", "t"}, {"chart_type", word}, {"metric_spec", spec.dump()},
                                                {"subject_id", "12"}, {"etl_id", "e-sales"}})).status(), 200);
    // The spec as saving wrote it, which may differ from the posted one. Previewing it shows
    // whether both paths read the word alike.
    const Json stored = read_config_json("charts_config.json")["charts"][0]["metric_spec"];
    r = preview(*admin_, {{"metric_spec", stored}, {"subject_id", 12}, {"period", "e-sales"}});
    ASSERT_EQ(r.status(), 200) << r.body();
    // Only the traces are compared; the layout is left out.
    EXPECT_EQ(json::loads(json_of(r)["chart_json"].get<std::string>())["data"], previewed["data"]);
  }
  // The family given only as the spec's chart type, as older specs carry it.
  Json typed = bar();
  typed.erase("chart_family");
  typed["chart_type"] = "donut";
  web::TestResponse r = preview(*admin_, {{"metric_spec", typed}, {"subject_id", 12}, {"period", "e-sales"}});
  ASSERT_EQ(r.status(), 200) << r.body();
  EXPECT_EQ(json::loads(json_of(r)["chart_json"].get<std::string>())["data"][0]["type"], "pie");
}

TEST_F(Preview, WhatTheBuilderRefuses) {
  const Json where = {{"subject_id", 12}, {"period", "e-sales"}};
  // Copies the shared subject and dataset for each call, so one spec does not leak into the next
  // body.
  auto with = [&](const Json& spec) {
    Json body = where;
    body["metric_spec"] = spec;
    return body;
  };
  Json nothing = bar();
  // No row has the region "Mars", so the filter leaves nothing to draw and the message names no
  // measure.
  nothing["base_filters"] = J(R"([{"column": "region", "operator": "=", "value": "Mars"}])");
  EXPECT_EQ(error_of(*admin_, with(nothing), 400), "Bu seçimlerle veri bulunamadı.");
  // Here rows exist but the measure has no values, so the message adds the column in brackets.
  EXPECT_EQ(error_of(*admin_, with(bar("empty")), 400), "Bu seçimlerle veri bulunamadı. (empty)");
  // A text column as the measure ("68.044,86" left as text) is named as such, in both languages.
  EXPECT_EQ(error_of(*admin_, with(bar("tutar_text")), 400), "tutar_text sütunu sayı değil, metin içeriyor.");
  auto english = client_as(1, "admin");
  english->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  // The column is found despite the upper case, and the message repeats the spelling of the
  // request.
  EXPECT_EQ(error_of(*english, with(bar("TUTAR_TEXT")), 400), "The column TUTAR_TEXT holds text, not numbers.");
  const std::string invalid = "Grafik tanımı (metric spec) bu veri setiyle çizilemiyor.";
  // Drops the lines printed so far, so the search below sees only those of the radar request.
  env().take_lines();
  // A radar chart needs more than one measure. The user gets the general text, while the exact
  // reason goes to the log line checked below.
  EXPECT_EQ(error_of(*admin_, with(J(R"({"chart_family": "radar", "x_dimension": "region",
                                         "measures": [{"column": "amount", "aggregation": "sum"}]})")), 400),
            invalid);
  bool logged = false;
  for (const std::string& line : env().take_lines())
    logged = logged || line == "[PREVIEW ERROR] invalid spec: radar_requires_multiple_measures";
  EXPECT_TRUE(logged);
  // An unknown column gives the same text as a spec that breaks a rule of its family.
  EXPECT_EQ(error_of(*admin_, with(bar("no_such_column")), 400), invalid);
  EXPECT_EQ(error_of(*admin_, with(J(R"({"chart_family": "bar"})")), 400), invalid);  // no measure at all
  // The texts follow the session's language.
  admin_->session_transaction([](web::Session& s) { s.set("lang", "en"); });
  EXPECT_EQ(error_of(*admin_, with(bar("empty")), 400), "No data was found for these choices. (empty)");
}

TEST_F(Preview, TheFixtureSubjectIsEverybodys) {
  const Json spec = J(R"({"chart_family": "bar", "x_dimension": "country",
                          "measures": [{"column": "sales", "aggregation": "sum"}]})");
  // This subject is not in subjects.json, and user 5 is limited to subject 13, yet the preview is
  // drawn.
  web::TestResponse r = preview(*ayse_, {{"metric_spec", spec}, {"subject_id", -99901}, {"period", "health-check-sales-fixture-v1"}});
  ASSERT_EQ(r.status(), 200) << r.body();
  // The table's name is the dataset id with underscores in place of the hyphens.
  EXPECT_TRUE(store::table_exists("health_check_sales_fixture_v1"));
}

TEST_F(Preview, HierarchyEndpoints) {
  auto nobody = client_as();
  EXPECT_EQ(nobody->post("/api/hierarchy/validate", json_body({})).status(), 401);
  EXPECT_EQ(json_of(nobody->get("/api/hierarchy/infer?etl_id=e-sales")), J(R"({"error": "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."})"));

  // Returns the whole answer, since a refusal carries its errors and the accepted levels together.
  auto validate = [&](web::TestClient& client, const Json& body, int status) {
    web::TestResponse r = client.post("/api/hierarchy/validate", json_body(body));
    EXPECT_EQ(r.status(), status) << body.dump() << " " << r.body();
    return json_of(r);
  };
  const Json year_level = J(R"({"column": "STD_YEAR", "type": "string", "operation": "full"})");
  const Json region_level = J(R"({"column": "region", "type": "string", "operation": "first_letter"})");
  // A refusal has the same members as a success, so a page can read errors and levels without
  // looking at the status first.
  EXPECT_EQ(validate(*admin_, {}, 400),
            J(R"({"errors": ["Hiyerarşi için önce bir veri seti seçin."], "levels": [], "valid": false})"));
  EXPECT_EQ(validate(*admin_, nullptr, 400)["errors"].size(), 1u);
  EXPECT_EQ(validate(*admin_, {{"etl_id", "e-sales"}}, 400)["errors"], J(R"(["Hiyerarşide en az bir seviye olmalı."])"));
  Json eleven = Json::array();
  // Eleven is one more than the limit of ten. The levels are otherwise good, and only the first
  // error is compared.
  for (int i = 0; i < 11; ++i) eleven.push_back(year_level);
  EXPECT_EQ(validate(*admin_, {{"etl_id", "e-sales"}, {"levels", eleven}}, 400)["errors"][0],
            "Hiyerarşide en fazla 10 seviye olabilir.");

  Json valid = validate(*admin_, {{"etl_id", "e-sales"}, {"levels", Json::array({year_level, region_level})}}, 200);
  EXPECT_EQ(valid["valid"], true);
  EXPECT_EQ(valid["errors"], Json::array());
  EXPECT_EQ(valid["levels"][0]["column"], "std_year");  // as the dataset spells it
  // The bad level comes second and the message counts from 1, so it says 2. The good level is
  // still returned, although the request as a whole is refused.
  Json mixed = validate(*admin_, {{"etl_id", "e-sales"}, {"levels", Json::array({region_level, J(R"({"column": "ghost", "type": "string", "operation": "full"})")})}}, 400);
  EXPECT_EQ(mixed["errors"], J(R"(["2. seviyenin sütunu \"ghost\" veri setinde yok."])"));
  EXPECT_EQ(mixed["levels"].size(), 1u);

  // A dataset nobody has, and one the user may not see, have no columns.
  const Json unknown = J(R"(["1. seviyenin sütunu \"region\" veri setinde yok.", "2. seviyenin sütunu \"STD_YEAR\" veri setinde yok."])");
  EXPECT_EQ(validate(*admin_, {{"etl_id", "e-none"}, {"levels", Json::array({region_level, year_level})}}, 400)["errors"], unknown);
  EXPECT_EQ(validate(*ayse_, {{"etl_id", "e-sales"}, {"levels", Json::array({region_level, year_level})}}, 400)["errors"], unknown);
  // The same column is accepted through e-fin, which belongs to the subject user 5 may see.
  EXPECT_EQ(validate(*ayse_, {{"etl_id", "e-fin"}, {"levels", Json::array({region_level})}}, 200)["valid"], true);
  // JSON that is no object is refused, as bad input.
  EXPECT_EQ(admin_->post("/api/hierarchy/validate", json_body(J("[1]"))).status(), 400);

  web::TestResponse r = admin_->get("/api/hierarchy/infer");
  EXPECT_EQ(r.status(), 400);
  // Without a dataset id the answer has an error and also an empty list of levels.
  EXPECT_EQ(json_of(r), J(R"({"error": "Veri seti belirtilmedi", "levels": []})"));
  EXPECT_EQ(json_of(admin_->get("/api/hierarchy/infer?etl_id=e-sales"))["levels"][0]["column"], "std_year");
  // A hidden dataset gives an empty list and no error member, unlike the missing id above.
  EXPECT_EQ(json_of(ayse_->get("/api/hierarchy/infer?etl_id=e-sales")), J(R"({"levels": []})"));
}

}  // namespace
}  // namespace vx::charts
