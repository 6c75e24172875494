// The dashboard wizard's architect prompt: its frame in both languages, the datasets section,
// the candidate charts as JSON with Turkish kept, and the answer skeleton that parses as JSON.
#include "ai/prompts/dashboard_wizard.h"

#include <gtest/gtest.h>

namespace vx::ai::prompts {
namespace {

using vx::json::Json;

Json J(const char* text) { return json::loads(text); }

TEST(DashboardWizardPrompt, SectionsInBothLanguages) {
  // The columns come in three shapes: a plain name, an object with a name and an object without
  // one. The last gives an empty name, which is why the expected list ends in ", ". The sample
  // value is there to prove that it does not reach the prompt.
  const Json datasets = J(R"([{"name": "Satışlar", "id": 7, "columns": ["tarih", {"name": "ciro"}, {"type": "x"}], "sample": {"tarih": "secret"}}])");
  const Json charts = J(R"([{"id": "gen_0_0", "title": "Aylık çiro", "suitability_score": 65}])");
  for (const std::string lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    const std::string p = get_dashboard_wizard_prompt(datasets, charts, "report", "", lang);
    EXPECT_EQ(p.front(), '\n');
    // The answer skeleton is the last thing in the prompt; parsing it below, from its opening
    // brace to the end of the text, depends on that.
    EXPECT_EQ(p.substr(p.size() - 2), "}\n");
    EXPECT_NE(p.find("\n### DATASET: Satışlar (ID: 7)\nColumns: tarih, ciro, \n"), std::string::npos);
    EXPECT_NE(p.find("\"title\": \"Aylık çiro\""), std::string::npos) << "non-ASCII unescaped";
    EXPECT_NE(p.find("[\n  {\n    \"id\": \"gen_0_0\""), std::string::npos) << "indented by two";
    EXPECT_EQ(p.find("secret"), std::string::npos) << "the sample row is not sent";
    // An empty request leaves its bold markers in place with nothing between them.
    EXPECT_NE(p.find(lang == "tr" ? "Kullanıcı Özel İsteği: ****" : "User Request: ****"), std::string::npos);
    EXPECT_NE(p.find(lang == "tr" ? "Dashboard Tipi: **report**" : "Dashboard Type: **report**"), std::string::npos);
    EXPECT_NE(p.find(lang == "tr" ? "## ROL: KIDEMLİ DASHBOARD MİMARI VE UX UZMANI" : "## ROLE: SENIOR DASHBOARD ARCHITECT & UX EXPERT"),
              std::string::npos);
    // The skeleton is one JSON object whose list attributes are JSON texts.
    const Json skeleton = J(p.substr(p.rfind("\n{\n") + 1).c_str());
    // The skeleton was found by the last brace that stands alone at the start of a line; nested
    // braces are indented and do not match.
    EXPECT_EQ(skeleton["css_preset"], "powerbi");
    EXPECT_EQ(skeleton["layout"].size(), 5u);
    // These attributes are strings that hold JSON themselves, so they are parsed a second time.
    // The indexes are positions in the layout list.
    EXPECT_EQ(J(skeleton["layout"][2]["data-filter-config"].get<std::string>().c_str())[0]["label"], lang == "tr" ? "Ulke" : "Country");
    EXPECT_EQ(J(skeleton["layout"][1]["data-chart-hierarchy"].get<std::string>().c_str()).size(), 3u);
    EXPECT_EQ(skeleton["interaction_matrix"]["widget_chart_main"]["widget_pivot_1"], "highlight");
  }
  const std::string none = get_dashboard_wizard_prompt(Json::array(), Json::array(), "optimal", "x", "en");
  EXPECT_NE(none.find("## DATASETS (Metadata)\n\n## OUTPUT FORMAT: JSON ONLY"), std::string::npos);
  // A dataset without "columns" throws instead of being listed with none, so callers must supply
  // the key.
  EXPECT_THROW(get_dashboard_wizard_prompt(J(R"([{"name": "n", "id": 1}])"), Json::array(), "", "", "tr"), std::exception);
}

}  // namespace
}  // namespace vx::ai::prompts
