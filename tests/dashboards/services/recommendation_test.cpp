// Chart recommendation from column shapes: profiles of small column lists, the eleven family
// scores, family inference from type and title, ranking and the hint line.
#include "dashboards/services/recommendation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx::dashboards {
namespace {

// Column lists are turned into profiles, profiles into family scores, and scores into a ranking of
// candidate charts and a one-line hint. Each stage feeds the next, so a change in how a column is
// counted shows up in the scores and the order as well. The expected numbers are written out in
// full, which makes any change of a scoring rule visible here.
Json J(const char* text) { return json::loads(text); }

TEST(Recommendation, ProfilesAndScores) {
  // A column is either a bare name, counted as a text, or a record with a type. Type words are
  // matched by substring: "POINT" contains "INT" and is the one number in its case. A hierarchy
  // needs both a country and a city column, so "country_code" with "city" has none.
  struct Case {
    const char* name;
    Json columns;
    Json profile_flags;  // {"numbers", "dates", "strings", "has_geo", "has_hierarchy"}
    Json scores;
  } cases[] = {
      {"no columns", Json::array(), J(R"([0, 0, 0, false, false])"),
       J(R"({"line": 0, "bar": 10, "area": 0, "scatter": 0, "heatmap": 0, "violin": 0, "map": 0, "treemap": 0,
             "radar": 0, "3d": 0, "pie": 0})")},
      {"bare geographic names", J(R"(["Country", "City", "Sales"])"), J(R"([0, 0, 3, true, true])"),
       J(R"({"line": 0, "bar": 10, "area": 0, "scatter": 0, "heatmap": 0, "violin": 0, "map": 35, "treemap": 5,
             "radar": 0, "3d": 0, "pie": 0})")},
      {"typed records", J(R"([{"name": "OrderDate", "type": "DATE"}, {"name": "Amount", "type": "DOUBLE"},
                              {"name": "Qty", "type": "BIGINT"}, {"name": "Region", "type": "VARCHAR"},
                              {"name": "Product", "type": "VARCHAR"}, {"name": "Customer", "type": "VARCHAR"}])"),
       J(R"([2, 1, 3, true, false])"),
       J(R"({"line": 65, "bar": 70, "area": 55, "scatter": 55, "heatmap": 39, "violin": 30, "map": 60, "treemap": 32,
             "radar": 23, "3d": 6, "pie": 8})")},
      {"nine texts and a number", J(R"(["a","b","c","d","e","f","g","h","i",{"name": "v", "type": "integer"}])"),
       J(R"([1, 0, 9, false, false])"),
       J(R"({"line": 20, "bar": 70, "area": 20, "scatter": 20, "heatmap": 39, "violin": 10, "map": 5, "treemap": 32,
             "radar": 23, "3d": 6, "pie": 0})")},
      {"type words: NUMERIC and REAL are text, a spaced Date a date, no type a text",
       J(R"([{"name": "n", "type": "NUMERIC"}, {"name": "r", "type": "REAL"}, {"name": "d", "type": " Date "},
             {"name": "t"}, {"name": "u", "type": null}, {"name": "p", "type": "POINT"}])"),
       J(R"([1, 1, 4, false, false])"), nullptr},
      {"substrings: platform and Statement are geographic, country_code no country",
       J(R"(["platform", "country_code", "city"])"), J(R"([0, 0, 3, true, false])"), nullptr},
      {"Turkish capitals", J(R"(["ÜLKE", "Şehir"])"), J(R"([0, 0, 2, true, true])"), nullptr},
      {"ÜLKE alone", J(R"(["ÜLKE"])"), J(R"([0, 0, 1, false, false])"), nullptr},
      {"dotted capital I matches nothing", J(R"(["ŞEHİR", "ULKE"])"), J(R"([0, 0, 2, true, false])"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json p = profile_from_columns(c.columns);
    EXPECT_EQ((Json::array({p["numbers"], p["dates"], p["strings"], p["has_geo"], p["has_hierarchy"]})), c.profile_flags);
    EXPECT_EQ(p["total"], c.columns.size());
    EXPECT_EQ(p["column_names"].size(), c.columns.size());
    // Cases with null scores are about the profile alone.
    if (!c.scores.is_null()) {
      EXPECT_EQ(score_chart_family(p), c.scores);
    }
  }
  // An empty profile and the profile of no columns at all score alike, so absent counts read as
  // zero. A column that is neither a name nor a record throws.
  EXPECT_EQ(score_chart_family(Json::object()), score_chart_family(profile_from_columns(Json())));
  EXPECT_THROW(profile_from_columns(J("[1]")), std::exception);
}

TEST(Recommendation, FamiliesRankingAndHint) {
  // Each input is a chart type and a title. Words in the title can override a plain type: "Online
  // satışlar" turns a bar into a line, since "Online" contains "line". With neither type nor title
  // the family is bar.
  const std::pair<Json, const char*> families[] = {
      {J(R"(["treemap", null])"), "treemap"},  {J(R"(["sunburst", null])"), "treemap"},
      {J(R"(["heatmap", null])"), "heatmap"},  {J(R"(["map_choropleth", null])"), "map"},
      {J(R"(["bubble", null])"), "scatter"},   {J(R"(["box", null])"), "violin"},
      {J(R"(["donut", null])"), "pie"},        {J(R"(["waterfall", null])"), "bar"},
      {J(R"(["gauge", null])"), "bar"},        {J(R"(["bar", "Online satışlar"])"), "line"},
      {J(R"(["bar", "Aylık satış trendi"])"), "line"}, {J(R"(["line", "Stok kutusu box plot"])"), "violin"},
      {J(R"([null, null])"), "bar"},
  };
  for (const auto& [input, family] : families) EXPECT_EQ(_infer_chart_family(input[0], input[1]), family) << input.dump();

  // Profiles are keyed by the dataset id as text, so the number 7 of candidate a and the text "7"
  // of candidate b both find this one. Dataset 9 has no profile, and its charts are scored as if
  // nothing were known.
  const Json profiles = {{"7", profile_from_columns(J(R"([{"name": "d", "type": "DATE"}, {"name": "v", "type": "DOUBLE"}, "region"])"))}};
  const Json candidates = J(R"([
    {"id": "a", "etl_id": 7, "chart_type": "pie", "title": "Pay"},
    {"id": "b", "etl_id": "7", "chart_type": "line"},
    {"id": "c", "etl_id": "9", "chart_type": "heatmap", "suitability_score": 1},
    {"id": "d", "etl_id": "9", "chart_type": "pie"},
    {"id": "e", "etl_id": "9", "chart_type": "bar"}])");
  const Json ranked = rank_chart_candidates(candidates, profiles);
  std::vector<std::string> order;
  for (const Json& r : ranked) order.push_back(r["id"].get<std::string>() + ":" + std::to_string(r["suitability_score"].get<int>()));
  // line 65 on its profile; pie 8 there; unknown dataset: bar 10, heatmap 0 + 8, pie 0.
  EXPECT_EQ(order, (std::vector<std::string>{"b:65", "e:10", "a:8", "c:8", "d:0"}));
  // Candidate c came with a score of 1 as its fourth member; the new score replaces the value in
  // place.
  EXPECT_EQ(ranked[3].begin().key(), "id");
  EXPECT_EQ(std::next(ranked[3].begin(), 3).key(), "suitability_score") << "an existing key keeps its place";
  EXPECT_EQ(ranked[3]["chart_family"], "heatmap");
  EXPECT_EQ(rank_chart_candidates(Json(), profiles), Json::array());

  const Json example = profile_from_columns(J(R"([{"name": "OrderDate", "type": "DATE"}, {"name": "Amount", "type": "DOUBLE"},
      {"name": "Qty", "type": "BIGINT"}, {"name": "Region", "type": "VARCHAR"}, "Product", "Customer"])"));
  // Five families are named by default, highest score first. Area and scatter tie at 55 and keep
  // the order of the score table.
  EXPECT_EQ(build_recommendation_hint(example), "Veri profiline gore onerilen chart aileleri: bar:70, line:65, map:60, area:55, scatter:55");
  EXPECT_EQ(build_recommendation_hint(profile_from_columns(J(R"(["a"])")), "en"),
            "Recommended chart families by data profile: bar:10, line:0, area:0, scatter:0, heatmap:0");
  // The language code is matched exactly, so "EN" gets the Turkish text, and a limit of 0 leaves
  // the prefix alone. A limit above eleven simply lists every family.
  EXPECT_EQ(build_recommendation_hint(example, "EN", 0), "Veri profiline gore onerilen chart aileleri: ");
  const std::string all = build_recommendation_hint(example, "en", 20);
  EXPECT_EQ(std::count(all.begin(), all.end(), ':'), 12) << all;  // the prefix's colon and eleven families
}

}  // namespace
}  // namespace vx::dashboards
