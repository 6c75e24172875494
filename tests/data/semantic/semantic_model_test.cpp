// Normalisation of semantic models: identifiers, item rules, column tests and id collisions.
#include "data/semantic/semantic_model.h"

#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Checks how loosely written models are brought to one fixed shape, from the text helpers up to
// whole models. The helpers come first because the ids, labels and fallbacks expected further down
// follow from them. The later tests pass a model, at times with a dataset id and a list of its
// columns, and look at which items survive and under which ids. Where dumped text is compared, key
// order is part of the check.
Json J(const char* text) { return json::loads(text); }
std::string D(const Json& v) { return json::dumps(v, {.ensure_ascii = false}); }

TEST(SemanticText, IdentifiersListsAndTexts) {
  // Apart from case, a run of characters other than a to z, digits and underscore becomes one
  // underscore, and outer underscores are cut: "Satış Analizi" loses "ış " as one run and gives
  // sat_analizi. Underscores already there are not merged, so "a _b" keeps two. "ĞŞİ" leaves
  // nothing and takes the fallback; default lower-casing of İ beforehand would have left a plain
  // i.
  const std::pair<const char*, const char*> ids[] = {
      {"Net Sales (TL)", "net_sales_tl"}, {"Satış Analizi", "sat_analizi"}, {"Ürün Adı", "r_n_ad"},
      {"__X-y__", "x_y"},                 {"2024 Ciro", "2024_ciro"},       {"a__b", "a__b"},
      {"a _b", "a__b"},                   {"ĞŞİ", "fallback"},              {"   ", "fallback"},
  };
  for (const auto& [in, out] : ids) EXPECT_EQ(_normalize_identifier(in, "fallback"), out) << in;
  // With no fallback given the id is "item", the base of the numbered ids in the collision test
  // below.
  EXPECT_EQ(_normalize_identifier(nullptr), "item");
  EXPECT_EQ(_normalize_identifier(2024), "2024");

  // Repeats are found by trimmed, lower-cased text, and the first spelling is kept. 0 and null
  // count as empty, while 7 becomes a text.
  EXPECT_EQ(D(_safe_list(J(R"(["Ciro", " ciro ", "CIRO", "", "Satış", null, 0, 7])"))), R"(["Ciro", "Satış", "7"])");
  // A comma-separated text is not split; it gives an empty list.
  EXPECT_EQ(_safe_list("Ciro, Satış"), Json::array());
  EXPECT_EQ(_safe_list(J(R"(["İl", "i̇l"])")).size(), 1u);  // the same word under the default lower-casing

  // false, 0, 0.0 and [] count as empty and give no text, while true and 2.0 are written the
  // Python way. Trimming covers the no-break and the ideographic space, but an inner line break
  // stays.
  const std::pair<const char*, const char*> texts[] = {
      {"null", ""}, {"false", ""}, {"0", ""}, {"0.0", ""}, {"[]", ""}, {"true", "True"}, {"2024", "2024"},
      {"2.0", "2.0"}, {"\"\\u00a0 x \\u3000\"", "x"}, {"\"a\\nb\"", "a\nb"},
  };
  for (const auto& [in, out] : texts) EXPECT_EQ(_safe_text(J(in)), out) << in;
}

TEST(NormalizeSemanticModel, NotARecordIsTheEmptyModel) {
  // The id passed in survives even though the model itself cannot be used.
  for (const char* in : {"null", "[1]", "\"model\""}) {
    EXPECT_EQ(D(normalize_semantic_model(J(in), "42")),
              R"({"etl_id": "42", "profile_id": "default_profile", "label": "", "description": "", )"
              R"("default_time_dimension": "", "dimensions": [], "measures": [], "updated_at": ""})")
        << in;
  }
}

TEST(NormalizeSemanticModel, ProfileIdAndEtlId) {
  EXPECT_EQ(normalize_semantic_model(J(R"({"label": "Satış Analizi"})"))["profile_id"], "sat_analizi");
  // A blank profile_id still counts as given, so neither "id" nor "label" is tried and the default
  // id results.
  EXPECT_EQ(normalize_semantic_model(J(R"({"profile_id": "  ", "id": "x", "label": "y"})"))["profile_id"], "default_profile");
  EXPECT_EQ(normalize_semantic_model(J(R"({"id": "Main", "label": "y"})"))["profile_id"], "main");
  // The model's own id, trimmed, wins over the argument; an empty text or 0 counts as having none.
  EXPECT_EQ(normalize_semantic_model(J(R"({"etl_id": " 7 "})"), "9")["etl_id"], "7");
  EXPECT_EQ(normalize_semantic_model(J(R"({"etl_id": ""})"), "9")["etl_id"], "9");
  EXPECT_EQ(normalize_semantic_model(J(R"({"etl_id": 0})"), 12)["etl_id"], "12");
}

TEST(NormalizeSemanticModel, ColumnsTestedAgainstTheDataset) {
  // The model spells its columns in another case than the dataset does, and uses "*" both as a
  // measure's column and as a filter's, because the two are treated differently.
  const Json model = J(R"({
    "default_time_dimension": "TARIH",
    "dimensions": [{"column": "tarih"}, {"column": "Bölge"}],
    "measures": [{"column": "*"}, {"column": "tutar", "aggregation": "sum",
                 "filters": [{"column": "*", "value": 1}, {"column": "TUTAR", "value": 2}, {"column": "x", "value": 3}]}]
  })");
  // Names are compared trimmed and lower-cased, so TARIH and " Tarih " meet as tarih. The blank
  // name adds no column.
  const Json m = normalize_semantic_model(model, "", J(R"([" Tarih ", "Tutar", "  "])"));
  // The model's own spelling is kept, not the dataset's.
  EXPECT_EQ(m["default_time_dimension"], "TARIH");
  ASSERT_EQ(m["dimensions"].size(), 1u);
  EXPECT_EQ(m["dimensions"][0]["column"], "tarih");
  // A measure on "*" passes although the dataset has no column of that name.
  ASSERT_EQ(m["measures"].size(), 2u);
  // Inside a filter "*" gets no such pass: of the three filters, those on "*" and x go. The one
  // left had no operator and takes "=".
  EXPECT_EQ(D(m["measures"][1]["filters"]), R"([{"column": "TUTAR", "operator": "=", "value": 2}])");
  // An unknown default time dimension is blanked, not replaced by a column that exists.
  EXPECT_EQ(normalize_semantic_model(J(R"({"default_time_dimension": "Date"})"), "", J(R"(["Tarih"])"))["default_time_dimension"], "");

  // No column list at hand: nothing is dropped for its column.
  for (const char* none : {"null", "[]", "[\" \", \"\"]"}) {
    // A list of blank names has to count as no list. Taken as a list that matches nothing, it
    // would drop both dimensions.
    const Json all = normalize_semantic_model(model, "", J(none));
    EXPECT_EQ(all["dimensions"].size(), 2u) << none;
    EXPECT_EQ(all["measures"][1]["filters"].size(), 3u) << none;
    EXPECT_EQ(all["default_time_dimension"], "TARIH") << none;
  }
}

// An id comes from the item's id, else its label, else its column, but a blank id skips the label:
// "  " with "Sales Region" and region_code gives region_code. A measure with neither id nor label
// takes aggregation and column, so sum and amount give sum_amount, while "*" adds nothing and
// leaves count. An aggregation that is not recognised, such as average, becomes count.
TEST(NormalizeSemanticModel, DimensionsAndMeasures) {
  // Each case: one item under "dimensions" or "measures", and the item expected ("null": dropped).
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"dimensions", R"({"column": "Ürün Adı"})",
       R"({"id": "r_n_ad", "column": "Ürün Adı", "label": "Ürün Adı", "semantic_type": "attribute", "description": "", "synonyms": []})"},
      {"dimensions", R"({"id": "  ", "label": "Sales Region", "column": "region_code", "semantic_type": " Geo ",
                        "description": 5, "synonyms": ["Ciro", " ciro ", "Satış"], "mine": 1})",
       R"({"id": "region_code", "column": "region_code", "label": "Sales Region", "semantic_type": "Geo", "description": "5", "synonyms": ["Ciro", "Satış"]})"},
      {"dimensions", R"({"label": "Sales Region", "column": "rc"})",
       R"({"id": "sales_region", "column": "rc", "label": "Sales Region", "semantic_type": "attribute", "description": "", "synonyms": []})"},
      {"dimensions", R"({"column": "c", "label": 0})",
       R"({"id": "c", "column": "c", "label": "c", "semantic_type": "attribute", "description": "", "synonyms": []})"},
      {"dimensions", R"({"column": "  "})", "null"},
      {"dimensions", R"("region")", "null"},
      {"measures", R"({"column": "amount", "aggregation": "sum"})",
       R"({"id": "sum_amount", "label": "sum amount", "column": "amount", "aggregation": "sum", "description": "", "filters": []})"},
      {"measures", R"({"column": "*"})",
       R"({"id": "count", "label": "count *", "column": "*", "aggregation": "count", "description": "", "filters": []})"},
      {"measures", R"({"column": "*", "aggregation": "sum"})",
       R"({"id": "sum", "label": "sum *", "column": "*", "aggregation": "sum", "description": "", "filters": []})"},
      {"measures", R"({"column": "amount", "aggregation": "SUM"})",
       R"({"id": "sum_amount", "label": "sum amount", "column": "amount", "aggregation": "sum", "description": "", "filters": []})"},
      {"measures", R"({"column": "amount", "aggregation": "average"})",
       R"({"id": "count_amount", "label": "count amount", "column": "amount", "aggregation": "count", "description": "", "filters": []})"},
      {"measures", R"({"column": "a", "aggregation": "Count_Distinct", "id": "U-1", "label": "Uniques", "synonyms": ["x"],
                      "filters": [{"column": "s"}, {"column": "s", "operator": "  ", "value": null},
                                  {"column": "s", "operator": " Contains ", "value": ["a", 1]}, "junk", {"value": 1}]})",
       R"({"id": "u_1", "label": "Uniques", "column": "a", "aggregation": "count_distinct", "description": "",
           "filters": [{"column": "s", "operator": "=", "value": ""}, {"column": "s", "operator": "", "value": null},
                       {"column": "s", "operator": "Contains", "value": ["a", 1]}]})"},
      {"measures", R"({"column": ""})", "null"},
  };
  // Members outside the fixed shape, such as "mine" or a measure's synonyms, must not come
  // through. A filter without an operator gets "=", but a blank operator stays blank; a missing
  // value becomes an empty text, but null stays null.
  for (const auto& [list, item, expected] : cases) {
    Json model = Json::object();
    model[list] = Json::array({J(item)});
    const Json items = normalize_semantic_model(model)[list];
    // The expected text is parsed and dumped again to even out its spacing; key order still has to
    // match. A dropped item leaves an empty list, which is read as "null".
    EXPECT_EQ(items.empty() ? std::string("null") : D(items[0]), D(J(expected))) << item;
  }
}

TEST(NormalizeSemanticModel, CollidingIdsGetNumberedNotDropped) {
  // Çığ and Ğü hold no character an id can use, so both start from item. The two region dimensions
  // share a column but not an id, and both stay.
  const Json m = normalize_semantic_model(J(R"({
    "dimensions": [{"column": "Çığ"}, {"column": "Ğü"}, {"column": "region", "id": "r"}, {"column": "region", "id": "s"},
                   {"column": "x", "id": "item_2"}],
    "measures": [{"column": "*"}, {"column": "*", "filters": [{"column": "a", "value": 1}]}, {"column": "*", "id": "count"},
                 {"column": "v", "id": "count_2"}]
  })"));
  std::vector<std::string> dims, measures;
  for (const auto& d : m["dimensions"]) dims.push_back(d["id"]);
  for (const auto& x : m["measures"]) measures.push_back(x["id"]);
  // Numbers are tried against the ids already given, in list order. The written id item_2 was
  // taken by the second dimension, so the last one becomes item_2_2.
  EXPECT_EQ(dims, (std::vector<std::string>{"item", "item_2", "r", "s", "item_2_2"}));
  // The second count takes count_2, so the third moves on to count_3 and the written id count_2
  // becomes count_2_2.
  EXPECT_EQ(measures, (std::vector<std::string>{"count", "count_2", "count_3", "count_2_2"}));
  // The second measure repeats the column and aggregation of the first, but its filter makes it a
  // different measure, so it must stay with the filter intact.
  EXPECT_EQ(m["measures"][1]["filters"].size(), 1u);
}

TEST(NormalizeSemanticModel, ShapesThatCannotBeWalked) {
  // A text can be walked character by character, but no character is a record, so no dimension
  // results. The record under "measures" must not throw either.
  EXPECT_EQ(normalize_semantic_model(J(R"({"dimensions": "region", "measures": {"column": "x"}})"))["dimensions"], Json::array());
  // 0 and false count as empty, so they give no items instead of an error.
  EXPECT_EQ(normalize_semantic_model(J(R"({"dimensions": 0, "measures": false})"))["measures"], Json::array());
  // A number other than 0, or true, is not empty and cannot be walked, so it raises an error
  // instead of passing for an empty list.
  EXPECT_THROW(normalize_semantic_model(J(R"({"dimensions": 3})")), py::TypeError);
  EXPECT_THROW(normalize_semantic_model(J(R"({"measures": true})")), py::TypeError);
  // The column list is held to the same rule, even when the model has nothing to test against it.
  EXPECT_THROW(normalize_semantic_model(Json::object(), "", 5), py::TypeError);
  const Json model = J(R"({"dimensions": [{"column": "a"}]})");
  EXPECT_EQ(D(model), R"({"dimensions": [{"column": "a"}]})");
}

}  // namespace
}  // namespace vx::charts
