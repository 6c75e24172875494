// Who uses a dataset (system and user charts, dashboard widgets directly, through a chart or a
// slideshow) and the report that refuses its deletion.
#include "app/foundation/translator.h"
#include "datastudio/usage.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx::datastudio {
namespace {

using json::Json;

Json J(const char* text) { return json::loads(text); }

// A translator that answers every key with itself.
foundation::Translator keys() { return foundation::Translator(std::make_shared<const Json>(Json::object())); }

// The dataset is "7". Charts 12, 13 and 15 match, as the number 7 counts like the text, but " 7"
// on chart 14 does not. The two charts titled "Sales" give one entry, and a missing title becomes
// "Untitled".
TEST(Usage, ChartsAndWidgetsThatDrawFromTheDataset) {
  const Json system = J(R"J([
      {"id": 12, "etl_id": "7", "title": "Sales"},
      {"id": 13, "etl_id": 7},
      {"id": 14, "etl_id": " 7", "title": "padded id: not this dataset"},
      {"id": 15, "etl_id": "7", "title": "Sales"},
      {"id": 0, "etl_id": "other", "title": "no id"},
      {"id": 3, "etl_id": "other", "title": "another dataset"}])J");
  // An empty title stays empty here, unlike the missing one above. User chart 12 shares its id
  // with a system chart but draws from another dataset.
  const Json user = J(R"J([
      {"id": 9, "etl_id": "7", "title": ""},
      {"id": 12, "etl_id": "other", "title": "user twelve"},
      {"id": 20, "etl_id": "7", "title": "U"}])J");
  // Several chart widgets on "Board" reach the dataset, yet "Board (Chart)" is listed once. The
  // slideshow counts through user_9 alone, as system_3 uses another dataset. Broken slideshow JSON
  // and entries that are not objects must not stop the scan. A widget's own " 7 " matches despite
  // its padding, and a dashboard with an empty name and a widget without a type give "Untitled
  // (Widget)".
  const Json dashboards = J(R"J([
      {"name": "Board", "layout": [
        {"data-widget-type": "Chart", "data-chart-id": "12"},
        {"data-widget-type": "Chart", "data-chart-id": " system_12 "},
        {"data-widget-type": "Chart", "data-chart-id": "user_20"},
        {"data-widget-type": "chart", "data-chart-id": "12"},
        {"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"system_3\", \"user_9\"]"},
        {"data-widget-type": "Slideshow", "data-slideshow-charts": "[not json"},
        {"data-widget-type": "KPI", "data-etl-id": " 7 "},
        "not a widget"]},
      {"name": "", "layout": [{"data-etl-id": "7"}]},
      "not a dashboard",
      {"name": "Empty", "layout": [{"data-widget-type": "Chart", "data-chart-id": "0"}]}])J");
  const Json usage = collect_usage_in(Json("7"), system, user, dashboards);
  EXPECT_EQ(usage, J(R"J({"system_charts": ["Sales", "Untitled"], "user_charts": ["", "U"],
      "dashboard_widgets": ["Board (Chart)", "Board (Slideshow)", "Board (KPI)", "Untitled (Widget)"]})J"));
  EXPECT_TRUE(has_usage(usage));

  // A bare id that no system chart has falls to the user chart of that id.
  EXPECT_EQ(collect_usage_in(Json("other"), J("[]"), user, J(R"J([{"name": "B", "layout": [{"data-widget-type": "Chart", "data-chart-id": 12}]}])J"))["dashboard_widgets"],
            J(R"J(["B (Chart)"])J"));
  // With no match the three keys are still present with empty lists, so has_usage has to look at
  // the contents and not at the keys.
  const Json none = collect_usage_in(Json("nothing"), J("[]"), J("[]"), J("[]"));
  EXPECT_EQ(none, J(R"J({"system_charts": [], "user_charts": [], "dashboard_widgets": []})J"));
  EXPECT_FALSE(has_usage(none));
}

TEST(Usage, NormalisedChartReferences) {
  // Null, false, 0 and blank text all mean no reference and become "". The number 12 becomes "12"
  // without a prefix, so the choice between system and user chart is left to the lookup.
  const std::pair<Json, std::string> cases[] = {
      {Json("  user_5 "), "user_5"}, {Json(nullptr), ""}, {Json(false), ""}, {Json(0), ""},
      {Json("   "), ""},            {Json(12), "12"},    {Json("chart_9"), "chart_9"}};
  for (const auto& [ref, expected] : cases) EXPECT_EQ(_normalize_chart_ref(ref), expected) << ref.dump();
}

TEST(Usage, TheReportInTextAndEscapedHtml) {
  // The titles hold each character that HTML must escape, and the 5 shows that an entry which is
  // not a string is still printed. The translator returns its keys, so the expected texts contain
  // the keys themselves.
  const Json report = _build_etl_dependency_error_payload(
      J(R"J({"system_charts": ["Sales", "A & B <x>", "it's \"q\""], "user_charts": [], "dashboard_widgets": ["Board (Chart)", 5]})J"),
      keys());
  // The plain text keeps titles unescaped, and the empty user_charts group gets no heading.
  EXPECT_EQ(report["error"],
            "datastudio.etl_in_use_error\ndatastudio.etl_dep_system_charts:\n- Sales\n- A & B <x>\n- it's \"q\"\n"
            "datastudio.etl_dep_dashboard_widgets:\n- Board (Chart)\n- 5");
  // The same groups in HTML, with titles escaped. The ampersand has to be replaced before the
  // other characters, or the entities made for them would be escaped a second time.
  EXPECT_EQ(report["error_html"],
            "<div style='text-align:left;'><div style='margin-bottom:10px;color:#6b7280;'>datastudio.etl_in_use_detail_intro</div>"
            "<div style='text-align:left;margin:0 0 14px 0;'><div style='font-weight:700;margin-bottom:6px;'>datastudio.etl_dep_system_charts</div>"
            "<ul style='margin:0;padding-left:20px;'><li>Sales</li><li>A &amp; B &lt;x&gt;</li><li>it&#x27;s &quot;q&quot;</li></ul></div>"
            "<div style='text-align:left;margin:0 0 14px 0;'><div style='font-weight:700;margin-bottom:6px;'>datastudio.etl_dep_dashboard_widgets</div>"
            "<ul style='margin:0;padding-left:20px;'><li>Board (Chart)</li><li>5</li></ul></div></div>");
  EXPECT_EQ(report.size(), 2u);
  // A null list and an absent one count as empty, as [] does. Only the opening message remains,
  // with no trailing newline in the text and no group block in the HTML.
  const Json empty = _build_etl_dependency_error_payload(J(R"J({"system_charts": [], "user_charts": null})J"), keys());
  EXPECT_EQ(empty["error"], "datastudio.etl_in_use_error");
  EXPECT_EQ(empty["error_html"],
            "<div style='text-align:left;'><div style='margin-bottom:10px;color:#6b7280;'>datastudio.etl_in_use_detail_intro</div></div>");
}

}  // namespace
}  // namespace vx::datastudio
