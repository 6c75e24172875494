// The layout sanitiser, the interaction matrix and the chart catalog: the shapes every stored
// or served layout is brought to, the widgets that go, and the pairs of the matrix that stay.
#include "dashboards/api/chart_catalog.h"
#include "dashboards/api/interaction_matrix.h"
#include "dashboards/api/layout_sanitiser.h"

#include <gtest/gtest.h>

#include <regex>

namespace vx::dashboards {
namespace {

Json J(const char* text) { return Json::parse(text); }

// system_1 (dataset e1, recommending two levels), system_2 (e2), user_3 (no dataset).
Json catalog() {
  return _build_chart_catalog(
      J(R"([{"id": 1, "etl_id": "e1", "subject_id": 4,
             "recommended_hierarchy": [{"column": "year", "type": "date", "operation": "year"}, {"column": "city"}]},
            {"id": 2, "etl_id": "e2"}])"),
      J(R"([{"id": 3, "user_id": 7}])"));
}

Json one(const Json& widget) {
  const Json out = _sanitize_layout(Json::array({widget}), catalog());
  return out.empty() ? Json() : out[0];
}

bool is_new_id(const Json& id) {
  static const std::regex pattern("widget_[0-9a-f]{12}");
  return id.is_string() && std::regex_match(id.get<std::string>(), pattern);
}

TEST(LayoutSanitiser, CommonShapeOfEveryWidget) {
  const Json layout = J(R"([{"id": " a ", "x": "3", "y": -2, "w": 0, "h": "tall", "note": "kept", "data-widget-type": " Clock "},
                            {"id": "a", "x": 2.9, "y": "2.5", "w": 50},
                            {"id": 7},
                            {},
                            5, "text", null, [1]])");
  const Json before = layout;
  const Json out = _sanitize_layout(layout, catalog());
  EXPECT_EQ(layout, before) << "the caller's layout is not changed";
  ASSERT_EQ(out.size(), 4u) << "entries that are not objects are left out";
  EXPECT_EQ(out[0], J(R"({"id": "a", "x": 3, "y": 0, "w": 1, "h": 3, "note": "kept", "data-widget-type": "Clock"})"));
  EXPECT_TRUE(is_new_id(out[1]["id"])) << "a repeated id is replaced";
  EXPECT_EQ(out[1]["x"], 2);
  EXPECT_EQ(out[1]["y"], 0);
  EXPECT_EQ(out[1]["w"], 50) << "no upper bound";
  EXPECT_EQ(out[1]["data-widget-type"], "HTML");
  EXPECT_EQ(out[2]["id"], "7");
  EXPECT_TRUE(is_new_id(out[3]["id"]));
  EXPECT_EQ(out[3]["w"], 4);
  EXPECT_EQ(out[3]["h"], 3);

  for (const Json& not_a_list : {J(R"({"id": "a"})"), Json("[]"), Json(nullptr)})
    EXPECT_EQ(_sanitize_layout(not_a_list, catalog()), Json::array());
}

TEST(LayoutSanitiser, TypesInferredFromTheAttributes) {
  struct Case {
    Json widget;
    const char* type;  // nullptr: the widget goes
  };
  const Case cases[] = {
      {J(R"({"data-chart-id": "system_2"})"), "Chart"},
      {J(R"({"data-slideshow-charts": "[\"system_2\"]"})"), "Slideshow"},
      {J(R"({"data-slideshow-charts": "[]"})"), nullptr},  // a Slideshow that names no chart
      {J(R"({"data-filter-column": "city"})"), "Filter"},
      {J(R"({"data-grid-columns": "[\"*\"]"})"), "Grid"},
      {J(R"({"data-pivot-cols": "[\"y\"]"})"), "Pivot"},
      {J(R"({"data-chart-id": " "})"), nullptr},  // blanks are present: a Chart, then no chart
      // Types in any letter case are the known types, in their usual spelling.
      {J(R"({"data-widget-type": "chart", "data-chart-id": "system_404"})"), nullptr},
      {J(R"({"data-widget-type": "CHART", "data-chart-id": "system_2"})"), "Chart"},
      {J(R"({"data-widget-type": "grid", "data-etl-id": "e9"})"), "Grid"},
      // Any other type naming a chart names one of the catalog.
      {J(R"({"data-widget-type": "Pivot", "data-chart-id": "system_404"})"), nullptr},
      {J(R"({"data-widget-type": "Stat", "data-chart-id": "user_404"})"), nullptr},
      {J(R"({"data-widget-type": "Stat", "data-chart-id": "system_2"})"), "Stat"},
  };
  for (const Case& c : cases) {
    const Json out = one(c.widget);
    if (!c.type) EXPECT_TRUE(out.is_null()) << c.widget.dump();
    else EXPECT_EQ(out["data-widget-type"], c.type) << c.widget.dump();
  }
}

TEST(LayoutSanitiser, WithADatasetCheckNoWidgetStandsOnAnotherDataset) {
  // Only e1 may be read: every widget on e2, by its own dataset or by the chart it names, goes.
  const DatasetCheck only_e1 = [](const std::string& etl_id) { return etl_id == "e1"; };
  const Json out = _sanitize_layout(J(R"([
      {"id": "chart-e2", "data-widget-type": "Chart", "data-chart-id": "system_2"},
      {"id": "chart-e1", "data-widget-type": "chart", "data-chart-id": "system_1"},
      {"id": "grid-e2", "data-widget-type": "Grid", "data-etl-id": "e2"},
      {"id": "grid-e1", "data-widget-type": "Grid", "data-etl-id": "e1"},
      {"id": "stat-e2", "data-widget-type": "Statistic", "data-chart-id": "system_2"},
      {"id": "pivot-e2", "data-widget-type": "PIVOT", "data-etl-id": "e2", "data-pivot-rows": "[\"a\"]"},
      {"id": "slides", "data-widget-type": "Slideshow", "data-slideshow-charts": "[\"system_2\", \"system_1\"]"},
      {"id": "html", "data-widget-type": "HTML"}])"),
                                    catalog(), only_e1);
  std::vector<std::string> kept;
  for (const Json& w : out) kept.push_back(w["id"].get<std::string>());
  EXPECT_EQ(kept, (std::vector<std::string>{"chart-e1", "grid-e1", "slides", "html"}));
  EXPECT_EQ(out[2]["data-slideshow-charts"], R"(["system_1"])");
  EXPECT_EQ(out[2]["data-etl-id"], "e1");
  // Without a check (a read of a stored layout) datasets are not judged.
  EXPECT_EQ(_sanitize_layout(J(R"([{"data-widget-type": "Grid", "data-etl-id": "e2"}])"), catalog()).size(), 1u);
}

TEST(LayoutSanitiser, ChartWidgets) {
  // A chart missing from the catalog goes, but its id stays taken.
  const Json out = _sanitize_layout(J(R"([{"id": "a", "data-widget-type": "Chart", "data-chart-id": "system_404"},
                                          {"id": "a", "data-widget-type": "Chart", "data-chart-id": " system_2 "}])"),
                                    catalog());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(is_new_id(out[0]["id"]));
  EXPECT_EQ(out[0]["data-chart-id"], "system_2");
  EXPECT_EQ(out[0]["data-etl-id"], "e2");
  EXPECT_EQ(out[0]["data-interaction-mode"], "highlight");
  EXPECT_EQ(out[0]["data-chart-is-hierarchy"], "false");
  EXPECT_EQ(out[0]["data-chart-hierarchy"], "[]");

  // Without a dataset in the catalog the widget keeps the one it brought.
  EXPECT_EQ(one(J(R"({"data-widget-type": "Chart", "data-chart-id": "user_3", "data-etl-id": "mine"})"))["data-etl-id"], "mine");
  EXPECT_FALSE(one(J(R"({"data-widget-type": "Chart", "data-chart-id": "user_3"})")).contains("data-etl-id"));

  // Modes: normalised, anything unknown falls back.
  EXPECT_EQ(one(J(R"({"data-chart-id": "system_2", "data-interaction-mode": " Filter "})"))["data-interaction-mode"], "filter");
  EXPECT_EQ(one(J(R"({"data-chart-id": "system_2", "data-interaction-mode": "zoom"})"))["data-interaction-mode"], "highlight");

  // Hierarchies: only the widget's own levels; a chart's recommendation is never filled in (the
  // drill path and the level the report prints are what the user set).
  for (const char* flag : {"false", "true"}) {
    Json widget = J(R"({"data-chart-id": "system_1"})");
    widget["data-chart-is-hierarchy"] = flag;
    const Json out = one(widget);
    EXPECT_EQ(out["data-chart-is-hierarchy"], "false") << flag;
    EXPECT_EQ(out["data-chart-hierarchy"], "[]") << flag;
  }
  struct Flag {
    Json flag;
    const char* expected_flag;
  };
  for (const Flag& f : {Flag{"TRUE", "true"}, Flag{true, "true"}, Flag{" true", "false"}, Flag{"no", "false"}}) {
    Json widget = J(R"({"data-chart-id": "system_2", "data-chart-hierarchy": [{"column": " Şehir ", "operation": "first_2"}]})");
    widget["data-chart-is-hierarchy"] = f.flag;
    const Json out = one(widget);
    EXPECT_EQ(out["data-chart-is-hierarchy"], f.expected_flag) << f.flag.dump();
    EXPECT_EQ(out["data-chart-hierarchy"], std::string(f.expected_flag) == "true"
                                               ? R"([{"column": "Şehir", "operation": "first_2"}])"
                                               : "[]")
        << f.flag.dump() << ": own levels kept, as JSON text with non-ASCII characters as they are";
  }
}

TEST(LayoutSanitiser, SlideshowWidgets) {
  const Json out = one(J(R"({"data-slideshow-charts": [" system_2 ", "system_404", 9, "system_2", "", "user_3"],
                            "data-slide-index": -3, "data-etl-id": "brought"})"));
  EXPECT_EQ(out["data-slideshow-charts"], R"(["system_2", "system_2", "user_3"])");
  EXPECT_EQ(out["data-slide-index"], "0");
  EXPECT_EQ(out["data-etl-id"], "e2") << "the one dataset of the slides with a dataset";
  EXPECT_EQ(out["data-interaction-mode"], "highlight");
  EXPECT_EQ(one(J(R"({"data-slideshow-charts": "[\"system_1\", \"system_2\"]", "data-etl-id": "brought",
                     "data-slide-index": "2"})"))["data-etl-id"],
            "brought")
      << "two datasets: the widget's own stays";
}

TEST(LayoutSanitiser, FilterGridAndPivotWidgets) {
  Json out = one(J(R"({"data-widget-type": "Filter", "data-filter-config": [{"column": " region ", "extra": 1},
                      {"column": "city", "label": "Şehir ", "type": "select", "operation": "in"}, {"column": " "}, "x"]})"));
  EXPECT_EQ(out["data-filter-mode"], "filter");
  EXPECT_EQ(out["data-filter-config"],
            R"([{"column": "region", "label": "region", "type": "string", "operation": "value"}, )"
            R"({"column": "city", "label": "Şehir ", "type": "select", "operation": "in"}])");

  out = one(J(R"({"data-widget-type": "Filter", "data-filter-config": "", "data-filter-column": "city", "data-filter-op": "in"})"));
  EXPECT_EQ(out["data-filter-config"], R"([{"column": "city", "label": "city", "type": "string", "operation": "in"}])");
  EXPECT_EQ(out["data-filter-column"], "city") << "the older keys stay";
  EXPECT_EQ(one(J(R"({"data-widget-type": "Filter"})"))["data-filter-config"], "[]") << "a Filter is never dropped";

  EXPECT_EQ(one(J(R"({"data-widget-type": "Grid", "data-grid-sync-column": " * "})"))["data-grid-sync-column"], "");
  EXPECT_EQ(one(J(R"({"data-widget-type": "Grid", "data-grid-sync-column": " Region "})"))["data-grid-sync-column"], " Region ");
  EXPECT_EQ(one(J(R"({"data-widget-type": "Pivot", "data-interaction-mode": "NONE"})"))["data-interaction-mode"], "none");
}

TEST(LayoutSanitiser, PictureAddressesAreOutsideOnesOrTheServersOwnPictures) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"  ", true},
      {"https://cdn.example.com/logo.png", true},
      {"HTTP://cdn.example.com/a.png?x=1#y", true},
      {" /dashboard_assets/logo.png ", true},
      {"/dashboard_assets/2025/q1.webp", true},
      {"/logout", false},
      {"/set_language/en", false},
      {"/toggle_view_mode", false},
      {"/alarms/delete/3", false},
      {"logout", false},
      {"//evil.example/x.png", false},
      {"javascript:alert(1)", false},
      {"data:image/png;base64,AAAA", false},
      {"/dashboard_assets/../logout", false},
      {"/dashboard_assets/%2e%2e/logout", false},
      {"/dashboard_assets/%2E%2E%2Flogout", false},
      {"/dashboard_assets/..\\logout", false},
      {"/dashboard_assets/", false},
      {"/dashboard_assets//x.png", false},
      {"https://user:pass@cdn.example.com/a.png", false},
      {"https:///logout", false},
      {"https://cdn.example.com/a b.png", false},
      {"/dashboard_assets/a.png\n/logout", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(picture_address_allowed(address), allowed) << address;

  // Saved layouts are refused by their first bad address; read ones have it emptied.
  const Json layout = J(R"([{"id": "a", "data-widget-type": "Image", "data-image-url": "/dashboard_assets/a.png"},
                            {"id": "b", "data-widget-type": "Image", "data-image-url": "/logout"},
                            {"id": "c", "data-widget-type": "Image", "data-image-url": "/set_language/en"}])");
  EXPECT_EQ(refused_picture_address(layout), std::optional<std::string>("/logout"));
  EXPECT_EQ(refused_picture_address(J(R"([{"data-image-url": "https://x.example/a.png"}, {"note": 1}, 5])")), std::nullopt);
  const Json cleaned = _sanitize_layout(layout, catalog());
  ASSERT_EQ(cleaned.size(), 3u);
  EXPECT_EQ(cleaned[0]["data-image-url"], "/dashboard_assets/a.png");
  EXPECT_EQ(cleaned[1]["data-image-url"], "");
  EXPECT_EQ(cleaned[2]["data-image-url"], "");
}

TEST(InteractionModes, NormalisedOrFallback) {
  EXPECT_EQ(_normalize_mode(nullptr), "highlight");
  const Json empty = "";
  EXPECT_EQ(_normalize_mode(&empty, std::nullopt), "none");
  const Json zoom = "zoom";
  EXPECT_EQ(_normalize_mode(&zoom, std::nullopt), std::nullopt);
  const Json filter = "\tHighlight\n";
  EXPECT_EQ(_normalize_mode(&filter, "filter"), "highlight");
}

TEST(InteractionMatrix, KeepsPairsOfTheLayoutWithKnownModes) {
  const Json ids = J(R"(["a", "b", "c", ""])");
  const Json matrix = J(R"({
      "a": {"b": " Filter ", "c": null, "a": "filter", "gone": "filter", "": "none"},
      "b": {"a": "zoom", "c": true},
      "c": ["a"],
      "gone": {"a": "filter"},
      "": {"a": "filter"}})");
  const Json out = _normalize_interaction_matrix(matrix, ids);
  EXPECT_EQ(out, J(R"({"a": {"b": "filter", "c": "none"}})"));
  EXPECT_EQ(_normalize_interaction_matrix(out, ids), out) << "normalising again changes nothing";
  for (const Json& not_a_matrix : {Json(nullptr), J("[1]"), Json("a"), Json(3)})
    EXPECT_EQ(_normalize_interaction_matrix(not_a_matrix, ids), Json::object());
  EXPECT_EQ(_normalize_interaction_matrix(matrix, Json::array()), Json::object());
}

TEST(ChartCatalog, OneEntryPerChartReference) {
  const Json out = _build_chart_catalog(
      J(R"([{"id": 0, "title": "x"}, {"etl_id": "no id"}, {"id": null}, {"id": 9, "etl_id": "old"}, {"id": 5},
            {"id": "9", "etl_id": "new", "subject_id": "2", "recommended_hierarchy": {"column": "a"}}])"),
      J(R"([{"id": 5, "recommended_hierarchy": [{"column": "a"}, 3]}])"));
  EXPECT_EQ(out, J(R"({
      "system_0": {"etl_id": null, "subject_id": null, "recommended_hierarchy": []},
      "system_9": {"etl_id": "new", "subject_id": "2", "recommended_hierarchy": []},
      "system_5": {"etl_id": null, "subject_id": null, "recommended_hierarchy": []},
      "user_5": {"etl_id": null, "subject_id": null, "recommended_hierarchy": [{"column": "a"}, 3]}})"));
  EXPECT_EQ(out.begin().key(), "system_0");
  EXPECT_EQ(std::next(out.begin()).key(), "system_9") << "a later record takes the first one's place";
  EXPECT_EQ(_build_chart_catalog(nullptr, Json::array()), Json::object());
}

}  // namespace
}  // namespace vx::dashboards
