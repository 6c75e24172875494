// Summaries, the hint texts in both languages and labelled column lists.
#include "data/semantic/semantic_hints.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Runs a small sales model and a set of edge inputs through three uses of a semantic model: the
// status summary, the hint text for a prompt and the labelling of dataset columns. Each takes raw
// JSON, so null, partial and oddly cased input is passed straight in. Results are mostly compared
// as whole texts, so line order, key order and headings that should be absent count as much as the
// values.
Json J(const char* text) { return json::loads(text); }
std::string D(const Json& v) { return json::dumps(v, {.ensure_ascii = false}); }

const char* kSales = R"({
  "label": "Sales", "default_time_dimension": "order_date",
  "dimensions": [{"label": "Region", "column": "region", "semantic_type": "attribute", "synonyms": ["bölge", "area"]}],
  "measures": [{"label": "Revenue", "aggregation": "sum", "column": "amount"}]
})";

TEST(SemanticSummary, StatusCountsAndIdentity) {
  // "configured" needs at least one dimension and one measure. One of these, or just a default
  // time dimension, gives "partial"; none of the three gives "missing".
  const std::pair<const char*, const char*> cases[] = {
      {"null", "missing"},
      {"{}", "missing"},
      {R"({"default_time_dimension": "d"})", "partial"},
      {R"({"dimensions": [{"column": "a"}]})", "partial"},
      {R"({"measures": [{"column": "*"}]})", "partial"},
      {R"({"dimensions": [{"column": "a"}], "measures": [{"column": "*"}]})", "configured"},
  };
  for (const auto& [in, status] : cases) EXPECT_EQ(semantic_model_summary(J(in))["status"], status) << in;
  EXPECT_EQ(D(semantic_model_summary(nullptr)),
            R"({"status": "missing", "dimension_count": 0, "measure_count": 0, "default_time_dimension": "", )"
            R"("label": "", "profile_id": "default_profile", "updated_at": ""})");
  // The model has no id of its own, so profile_id is made from the label: Sales gives sales.
  EXPECT_EQ(D(semantic_model_summary(J(kSales))),
            R"({"status": "configured", "dimension_count": 1, "measure_count": 1, "default_time_dimension": "order_date", )"
            R"("label": "Sales", "profile_id": "sales", "updated_at": ""})");

  // The two dimensions of a must not be counted: the figures come from the active profile b, which
  // has one measure and so is partial. profile_count still covers both.
  const Json bundle = J(R"({"etl_id": "9", "active_profile_id": "b", "profiles": [
      {"label": "a", "dimensions": [{"column": "x"}, {"column": "y"}]},
      {"label": "b", "measures": [{"column": "*"}], "updated_at": "2024-01-01T00:00:00"}]})");
  EXPECT_EQ(D(semantic_bundle_summary(bundle)),
            R"({"status": "partial", "dimension_count": 0, "measure_count": 1, "default_time_dimension": "", )"
            R"("label": "b", "profile_id": "b", "updated_at": "2024-01-01T00:00:00", "profile_count": 2, "active_profile_id": "b"})");
  // A null bundle counts as one profile, since normalising it adds the default one.
  EXPECT_EQ(semantic_bundle_summary(nullptr)["profile_count"], 1);
}

TEST(SemanticPromptText, BothLanguages) {
  EXPECT_EQ(build_semantic_prompt_text(J(kSales), nullptr, "en"),
            "Semantic Hints:\n"
            "- Model: Sales\n"
            "- Default time dimension: order_date\n"
            "- Dimensions:\n"
            "  - Region -> column=region type=attribute | synonyms: bölge, area\n"
            "- Measures:\n"
            "  - Revenue -> sum(amount)");
  // Without a language argument the text is Turkish. The words around the data change; column
  // names, the type value and the aggregation stay as they are.
  EXPECT_EQ(build_semantic_prompt_text(J(kSales)),
            "Semantik İpuçları:\n"
            "- Model: Sales\n"
            "- Varsayılan zaman boyutu: order_date\n"
            "- Boyutlar:\n"
            "  - Region -> kolon=region tip=attribute | eşanlamlılar: bölge, area\n"
            "- Ölçüler:\n"
            "  - Revenue -> sum(amount)");
  // The language is matched exactly: "EN" and "en-US" do not select English, and null falls back
  // to Turkish as well.
  for (const Json& lang : {Json("EN"), Json("en-US"), Json("tr"), Json(nullptr)}) {
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test.
    EXPECT_EQ(build_semantic_prompt_text(J(kSales), nullptr, lang).rfind("Semantik İpuçları:\n", 0), 0u) << lang;
  }
  // Sections without entries are left out with their headings, while the model and time lines stay
  // and show a dash.
  EXPECT_EQ(build_semantic_prompt_text(nullptr, nullptr, "en"),
            "Semantic Hints:\n- Model: -\n- Default time dimension: -");
  // With no label the model line falls back to the etl_id, 77. The line break inside the
  // description is kept, and an empty synonym list adds no "|" part.
  EXPECT_EQ(build_semantic_prompt_text(J(R"({"etl_id": "77", "description": "line one\nline two",
                                             "dimensions": [{"column": "c", "synonyms": []}]})"),
                                       nullptr, "tr"),
            "Semantik İpuçları:\n- Model: 77\n- Varsayılan zaman boyutu: -\n- Açıklama: line one\nline two\n"
            "- Boyutlar:\n  - c -> kolon=c tip=attribute");
}

TEST(SemanticPromptText, LimitsAndAvailableColumns) {
  Json model = Json::object();
  model["dimensions"] = Json::array();
  // Fifteen dimensions are three more than the default limit of twelve, so c12 is the last one
  // listed and c13 is the first cut.
  for (int i = 1; i <= 15; ++i) model["dimensions"].push_back({{"column", "c" + std::to_string(i)}});
  model["measures"] = J(R"([{"column": "c1"}, {"column": "gone"}])");
  const std::string text = build_semantic_prompt_text(model, nullptr, "en");
  EXPECT_NE(text.find("  - c12 -> column=c12"), std::string::npos);
  EXPECT_EQ(text.find("c13"), std::string::npos);
  // A limit of 0 removes the section with its heading, not just the entries.
  EXPECT_EQ(build_semantic_prompt_text(model, nullptr, "en", 0, 0), "Semantic Hints:\n- Model: -\n- Default time dimension: -");
  // "C2" matches c2 without regard to case. Neither measure's column is in the list, so the
  // Measures heading goes too.
  EXPECT_EQ(build_semantic_prompt_text(model, J(R"(["C2"])"), "en", 12, 12),
            "Semantic Hints:\n- Model: -\n- Default time dimension: -\n- Dimensions:\n  - c2 -> column=c2 type=attribute");
}

TEST(EnrichColumnsData, LabelsAndDisplayNames) {
  // Both entries for dup come to the same lower-cased name and the later one wins, hence "Second"
  // in the expected text.
  const Json model = J(R"({"dimensions": [
      {"column": "Region", "label": "Bölge", "semantic_type": "geo", "description": " where ", "synonyms": ["il"]},
      {"column": "amount", "label": "AMOUNT"},
      {"column": "code"},
      {"column": "dup", "label": "First"}, {"column": "DUP", "label": "Second"}]})");
  // " region " finds Region once trimmed and lower-cased. A record without a name stays, with
  // blank fields, while the bare text is dropped: seven entries in, six out.
  const Json columns = J(R"([
      {"name": " region ", "type": "text", "display_name": "old"}, {"name": "Amount"}, {"name": "code"},
      {"name": "dup"}, {"name": "other"}, {"type": "x"}, "bare"])");
  const Json out = enrich_columns_data(columns, model);
  // display_name joins label and trimmed name, as in "Bölge · region", but is the label alone when
  // the two differ only in case, as AMOUNT and Amount do. A column the model does not know shows
  // its name. An existing display_name keeps its place in the record and a new one comes last,
  // which this text comparison notices.
  EXPECT_EQ(D(out), D(J(R"([
      {"name": " region ", "type": "text", "display_name": "Bölge · region", "semantic_label": "Bölge", "semantic_type": "geo",
       "semantic_description": "where", "semantic_synonyms": ["il"]},
      {"name": "Amount", "semantic_label": "AMOUNT", "semantic_type": "attribute", "semantic_description": "",
       "semantic_synonyms": [], "display_name": "AMOUNT"},
      {"name": "code", "semantic_label": "code", "semantic_type": "attribute", "semantic_description": "",
       "semantic_synonyms": [], "display_name": "code"},
      {"name": "dup", "semantic_label": "Second", "semantic_type": "attribute", "semantic_description": "",
       "semantic_synonyms": [], "display_name": "Second · dup"},
      {"name": "other", "semantic_label": "", "semantic_type": "", "semantic_description": "", "semantic_synonyms": [],
       "display_name": "other"},
      {"type": "x", "semantic_label": "", "semantic_type": "", "semantic_description": "", "semantic_synonyms": [],
       "display_name": ""}])")));
  // The function must work on a copy: the caller's display_name is still "old".
  EXPECT_EQ(columns[0]["display_name"], "old");
  EXPECT_EQ(enrich_columns_data(nullptr, model), Json::array());
}

}  // namespace
}  // namespace vx::charts
