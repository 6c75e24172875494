// The wizard's value rules and layout repairs, as tables over small layouts: modes, list
// attributes, numeric samples and dimension picks; pivot repair (the row pick avoids the column
// dimensions); the interaction matrix, cleaned or derived; the Filter widget's column; and the
// widget-by-widget repair with the promotion of generated charts.
#include "ai/wizard/layout_repair.h"
#include "ai/wizard/run.h"
#include "ai/wizard/values.h"

#include <gtest/gtest.h>

namespace vx::ai::wizard {
namespace {

// Parses with json::loads, so raw-string tables compare as JSON values and spacing in them does
// not matter. It takes a C string, which is why stored attributes are passed as
// get<std::string>().c_str().
Json J(const char* text) { return json::loads(text); }
using Names = std::vector<std::string>;

TEST(WizardValues, SmallRules) {
  // The type is matched without regard to case: "Report" still gives tableau. An unlisted word,
  // null and empty text all end at powerbi instead of failing.
  for (const auto& [type, preset] : std::vector<std::pair<Json, const char*>>{
           {"optimal", "powerbi"}, {"Report", "tableau"}, {"monitor", "aurora"}, {"custom", "powerbi"},
           {"other", "powerbi"}, {nullptr, "powerbi"}, {"", "powerbi"}})
    EXPECT_EQ(default_css_preset_for_type(type), preset) << type.dump();
  // Unlike the type above, a preset name must match exactly. Upper case is refused, and a list
  // holding an allowed name is not unwrapped.
  EXPECT_TRUE(is_allowed_css_preset("glass"));
  EXPECT_FALSE(is_allowed_css_preset("POWERBI"));
  EXPECT_FALSE(is_allowed_css_preset(J(R"(["powerbi"])")));

  // A known mode wins over the second argument. Wrong case, empty text, null, unknown words and
  // numbers fall back to highlight when no second argument is given.
  EXPECT_EQ(normalize_mode("none", "filter"), "none");
  for (const Json& odd : {Json("Filter"), Json(""), Json(), Json("cross"), Json(1)}) EXPECT_EQ(normalize_mode(odd), "highlight");

  // Items of a real list are dropped when blank but otherwise keep their spaces, so "b " stays.
  // Plain text is split at commas and trimmed. Text that parses as a JSON list follows the list
  // rule, hence " y"; "[a, b]" does not parse, so the comma split leaves the brackets on "[a" and
  // "b]". A JSON string or object inside text stays one item as written, and a bare number or
  // object gives nothing.
  const std::pair<Json, Names> lists[] = {
      {J(R"(["a", " ", "", "b "])"), {"a", "b "}},
      {J(R"([1, 2.5, null])"), {"1", "2.5", "None"}},
      {"a, b,,c", {"a", "b", "c"}},
      {R"(["x", " y"])", {"x", " y"}},
      {"  region  ", {"region"}},
      {"[a, b]", {"[a", "b]"}},
      {R"("solo")", {R"("solo")"}},
      {R"({"k": 1})", {R"({"k": 1})"}},
      {"   ", {}},
      {nullptr, {}},
      {5, {}},
      {Json::object(), {}},
  };
  for (const auto& [value, expected] : lists) EXPECT_EQ(_coerce_list(value), expected) << value.dump();

  // Text counts as a number after thousands commas and outer spaces are ignored, and exponents,
  // nan and inf are accepted too.
  for (const Json& yes : {Json(0), Json(3.5), Json(true), Json("1,234.50"), Json(" 42 "), Json("-3e2"), Json("nan"), Json("inf")})
    EXPECT_TRUE(_is_numeric_sample(yes)) << yes.dump();
  // A lone comma has no digits left once commas are ignored. Null and a list holding a number are
  // no numeric samples either.
  for (const Json& no : {Json("12%"), Json("abc"), Json("1.2.3"), Json(","), Json(""), Json(), Json::array({1})})
    EXPECT_FALSE(_is_numeric_sample(no)) << no.dump();

  // A column whose name holds a keyword beats an earlier one: "Customer_Name" wins over "amount",
  // in any case of letters. The second argument lists names already taken, so excluding it moves
  // the pick to "city". Without a keyword the first free column is used, and an empty string means
  // that none is left.
  const Names cols = {"amount", "Customer_Name", "city"};
  EXPECT_EQ(_pick_dimension(cols), "Customer_Name");
  EXPECT_EQ(_pick_dimension(cols, {"Customer_Name"}), "city");
  EXPECT_EQ(_pick_dimension({"amount", "qty"}), "amount");
  EXPECT_EQ(_pick_dimension({"amount", "qty"}, {"amount", "qty"}), "");
  EXPECT_EQ(_pick_dimension({}), "");
  EXPECT_EQ(_pick_dimension({"ŞEHİR", "x"}), "ŞEHİR") << "no keyword: the first column";

  // Ids are compared as text, so the number 12 and the text "12" both match "12" and the earlier
  // entry, n = 1, is returned. The searched text is not trimmed. The ASSERT guards the dereference
  // that follows.
  const Json entries = J(R"([{"id": 12, "n": 1}, {"id": "12", "n": 2}])");
  ASSERT_TRUE(find_by_id_text(entries, "12"));
  EXPECT_EQ((*find_by_id_text(entries, "12"))["n"], 1);
  EXPECT_FALSE(find_by_id_text(entries, " 12"));
  // This compares text, not parsed values: letters outside ASCII are written as they are, with a
  // space after each comma and colon.
  EXPECT_EQ(attribute_json(J(R"(["Bölge", {"a": 1}])")), R"(["Bölge", {"a": 1}])");
}

TEST(WizardLayout, PivotRepair) {
  // The first dataset has a numeric id and the second a text id. Columns may be plain names or
  // records with a name, and a record with an empty name is not offered as a column. The sample
  // row decides what is numeric: here that is amount, through 3.5.
  const Json meta = J(R"([
    {"id": 1, "columns": ["region", "status", "amount", "note"], "sample": {"region": "Ege", "status": "ok", "amount": 3.5, "note": null}},
    {"id": "t", "columns": ["a", {"name": "b"}, {"name": ""}], "sample": {"a": "x", "b": "y"}}])");
  // Trace of the first case: rows take region and status, so the column pick is left with amount
  // and note, finds no keyword and takes amount. When no value is named, the numeric column is
  // chosen, or the first column if there is none. An unknown aggregation such as " max" becomes
  // sum, and a value whose sample is not numeric is counted whatever was asked for.
  struct Case {
    const char* name;
    Json widget;
    Json expected;  // rows, cols, value, agg
  } cases[] = {
      {"comma text rows", J(R"({"data-etl-id": 1, "data-pivot-rows": "region, status", "data-pivot-value": "amount"})"),
       J(R"([["region", "status"], ["amount"], "amount", "sum"])")},
      {"spaced list items are no columns", J(R"({"data-etl-id": "1", "data-pivot-rows": [" region"], "data-pivot-cols": ["status"]})"),
       J(R"([["region"], ["status"], "amount", "sum"])")},
      {"rows empty, columns given: the row pick avoids them",
       J(R"({"data-etl-id": "1", "data-pivot-cols": "region", "data-pivot-value": "amount"})"),
       J(R"([["status"], ["region"], "amount", "sum"])")},
      {"a column dimension equal to a row is dropped, then picked elsewhere",
       J(R"({"data-etl-id": "1", "data-pivot-row": "region", "pivot_cols": ["region"]})"),
       J(R"([["region"], ["status"], "amount", "sum"])")},
      {"aliases, two values, avg on a number", J(R"({"data-etl-id": "1", "data-pivot-index": "status", "data-pivot-values": ["amount", "region"], "pivot_agg": "AVG"})"),
       J(R"([["status"], ["region"], "amount", "avg"])")},
      {"text value with avg is counted", J(R"({"data-etl-id": "1", "data-pivot-rows": "region", "data-pivot-value": "status", "data-pivot-agg": "avg"})"),
       J(R"([["region"], ["status"], "status", "count"])")},
      {"unknown and spaced aggregations", J(R"({"data-etl-id": "1", "data-pivot-rows": "region", "data-pivot-agg": " max"})"),
       J(R"([["region"], ["status"], "amount", "sum"])")},
      {"a null sample value is not numeric", J(R"({"data-etl-id": "1", "data-pivot-rows": "region", "data-pivot-value": "note", "data-pivot-agg": "min"})"),
       J(R"([["region"], ["status"], "note", "count"])")},
      {"only text columns", J(R"({"data-etl-id": "t"})"), J(R"([["a"], ["b"], "a", "count"])")},
      {"a dataset not in the run: nothing checked or picked",
       J(R"({"data-etl-id": "zz", "data-pivot-rows": "x", "data-pivot-value": "v", "data-pivot-agg": "sum"})"),
       J(R"([["x"], [], "v", "count"])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The repair edits the widget in place, so it works on a copy of the const case.
    Json w = c.widget;
    _normalize_pivot_widget(w, meta);
    // Rows and columns are stored as JSON text and must be parsed before comparing; the value and
    // the aggregation are plain strings.
    EXPECT_EQ(J(w["data-pivot-rows"].get<std::string>().c_str()), c.expected[0]);
    EXPECT_EQ(J(w["data-pivot-cols"].get<std::string>().c_str()), c.expected[1]);
    EXPECT_EQ(w["data-pivot-value"], c.expected[2]);
    EXPECT_EQ(w["data-pivot-agg"], c.expected[3]);
  }
  // Without data-etl-id the first dataset is bound, as text; aliases stay beside the canonical keys.
  Json w = J(R"({"pivot_rows": "region"})");
  _normalize_pivot_widget(w, meta);
  EXPECT_EQ(w["data-etl-id"], "1");
  EXPECT_EQ(w["pivot_rows"], "region");
  EXPECT_EQ(w["data-pivot-rows"], R"(["region"])");
  // With no dataset to bind, no id is written and the aggregation stays at sum. The "zz" case
  // above names a value and ends at count instead.
  Json alone = Json::object();
  _normalize_pivot_widget(alone, Json::array());
  EXPECT_FALSE(alone.contains("data-etl-id"));
  EXPECT_EQ(alone["data-pivot-agg"], "sum");
}

TEST(WizardLayout, InteractionMatrix) {
  // The blank and the repeated id are deliberate: neither may disturb the cleaning.
  const std::vector<std::string> ids = {"a", "b", "c", "", "a"};
  // In the third case x is no known widget and b maps to a list, so both sources go. Source a
  // loses its link to itself, "Filter" for its case, " none" for its space and d as an unknown id;
  // nothing is left, so a disappears as well. Only c survives.
  struct Case {
    const char* name;
    Json matrix;
    Json expected;
  } cases[] = {
      {"not a mapping", J("[1]"), Json::object()},
      {"null", nullptr, Json::object()},
      {"unknown source, list targets, self links, odd modes",
       J(R"({"x": {"a": "filter"}, "b": ["a"], "a": {"a": "filter", "b": "Filter", "c": " none", "d": "filter"},
             "c": {"b": "none", "a": "highlight"}})"),
       J(R"({"c": {"b": "none", "a": "highlight"}})")},
      {"order kept", J(R"({"b": {"c": "filter", "a": "highlight"}, "a": {"b": "none"}})"),
       J(R"({"b": {"c": "filter", "a": "highlight"}, "a": {"b": "none"}})")},
  };
  // A link with an odd mode is dropped here, whereas normalize_mode replaces such a mode with
  // highlight.
  for (const Case& c : cases) EXPECT_EQ(normalize_interaction_matrix(c.matrix, ids), c.expected) << c.name;

  const Json layout = J(R"([
    {"id": "F", "data-widget-type": "Filter"}, {"id": "A", "data-widget-type": "Chart"},
    {"id": "B", "data-widget-type": "Chart"}, {"id": "S", "data-widget-type": "Statistic"},
    {"id": "N", "data-widget-type": "Grid", "data-interaction-mode": "none"}, "text", {"data-widget-type": "Pivot"}])");
  // The filter widget links to its targets with filter, the other sources with highlight. Charts
  // and the grid are targets; the filter and the statistic are sources but not targets. N has the
  // mode none, so it starts no links yet still receives them. The text entry and the pivot without
  // an id take no part.
  EXPECT_EQ(default_interaction_matrix(layout), J(R"({
    "F": {"A": "filter", "B": "filter", "N": "filter"},
    "A": {"B": "highlight", "N": "highlight"},
    "B": {"A": "highlight", "N": "highlight"},
    "S": {"A": "highlight", "B": "highlight", "N": "highlight"}})"));
  // A source without any target gets no entry, not an empty one.
  EXPECT_EQ(default_interaction_matrix(J(R"([{"id": "S", "data-widget-type": "Statistic"}])")), Json::object());
  EXPECT_EQ(widget_ids_of(layout), (Names{"F", "A", "B", "S", "N"}));
}

TEST(WizardLayout, FilterWidgetChoice) {
  // A date filter with the operation year needs a record that declares a date type, as Order_Date
  // does with TIMESTAMP. A plain name, even one like tarih, gives string and full, since the name
  // alone says nothing about the stored type.
  struct Case {
    const char* name;
    Json columns;
    Json config;  // null: no widget
  } cases[] = {
      {"plain names: tarih as a string", J(R"(["region", "tarih", "amount"])"),
       J(R"([{"column": "tarih", "label": "tarih", "type": "string", "operation": "full"}])")},
      {"a timestamp record", J(R"([{"name": "amount", "type": "DOUBLE"}, {"name": "Order_Date", "type": "TIMESTAMP"}])"),
       J(R"([{"column": "Order_Date", "label": "Order_Date", "type": "date", "operation": "year"}])")},
      {"candidate_score holds date", J(R"(["x", "candidate_score"])"),
       J(R"([{"column": "candidate_score", "label": "candidate_score", "type": "string", "operation": "full"}])")},
      {"Turkish capital Ş", J(R"(["a", "ŞEHIR"])"),
       J(R"([{"column": "ŞEHIR", "label": "ŞEHIR", "type": "string", "operation": "full"}])")},
      {"no keyword: the first column", J(R"(["amount", "qty"])"),
       J(R"([{"column": "amount", "label": "amount", "type": "string", "operation": "full"}])")},
      {"no columns", Json::array(), nullptr},
      {"a first column without a name", J(R"([{"type": "int"}])"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument numbers the widget, so 6 gives the id suffix 7, and the third becomes y.
    // The nested braces build a list holding one dataset object, whose numeric id 4 is written as
    // text.
    const Json w = filter_widget_for(Json::array({{{"id", 4}, {"columns", c.columns}}}), 6, 9);
    if (c.config.is_null()) {
      EXPECT_TRUE(w.is_null());
      continue;
    }
    ASSERT_TRUE(w.is_object());
    EXPECT_EQ(J(w["data-filter-config"].get<std::string>().c_str()), c.config);
    EXPECT_EQ(w["id"], "widget_wizard_filter_7");
    EXPECT_EQ(w["y"], 9);
    EXPECT_EQ(w["data-etl-id"], "4");
  }
  EXPECT_TRUE(filter_widget_for(Json::array(), 0, 0).is_null());
  // A name that is present but null throws, while a record with no name at all, in the table
  // above, just yields no widget.
  EXPECT_THROW(filter_widget_for(J(R"([{"id": 1, "columns": [{"name": null}]}])"), 0, 0), std::exception);
}

TEST(WizardLayout, WidgetByWidgetRepair) {
  // Eleven columns, so that the limit of eight for a grid without its own columns shows, and
  // std_year first for the rebuilt hierarchy.
  const Json meta = J(R"([{"id": 5, "columns": ["std_year", "std_month", "region", "a", "b", "c", "d", "e", "f", "g", "h"],
                          "sample": {}}])");
  const Json candidates = J(R"([
    {"temp_id": "gen_0_0", "title": "Ciro", "description": "", "chart_type": "bar", "metric_spec": {"chart_family": "bar"},
     "etl_id": "nowhere", "subject_id": 2, "x_column": "region", "y_column": "a", "recommended_hierarchy": []}])");
  // The checks below address widgets by position, and the text entry keeps its place at index 1.
  // Insert new widgets at the end, or every later index shifts.
  Json layout = J(R"([
    {"data-chart-id": "system_3", "y": "4", "h": 3},
    "a text entry",
    {"x": 0, "y": "abc", "h": 2},
    {"id": 12, "data-stat-operation": "sum", "data-stat-column": "nope", "data-etl-id": "5", "y": 1, "h": 1},
    {"id": "F", "data-widget-type": "Filter"},
    {"id": "g1", "data-widget-type": "Grid", "data-etl-id": 5, "data-grid-config": "{\"columns\": [\"a\", \"b\"]}",
     "data-grid-sync-column": " * "},
    {"id": "g2", "data-widget-type": "Grid", "data-etl-id": 5},
    {"id": "g3", "data-widget-type": "Grid", "data-grid-config": "[]"},
    {"id": "g4", "data-widget-type": "Grid", "data-etl-id": "none"},
    {"id": "h1", "data-widget-type": "Chart", "data-chart-id": "system_1", "data-etl-id": "5", "data-chart-is-hierarchy": true,
     "data-chart-hierarchy": "not json", "data-interaction-mode": "Filter"},
    {"id": "h2", "data-widget-type": "Chart", "data-chart-id": "system_1", "data-etl-id": "x", "data-chart-is-hierarchy": "true"},
    {"id": "p1", "data-chart-id": "gen_0_0", "data-interaction-mode": "none"},
    {"id": "p2", "data-chart-id": "gen_0_0"},
    {"id": "p3", "data-chart-id": "gen_9_9"},
    {"id": "s2", "data-widget-type": "Statistic", "data-stat-column": "*", "data-etl-id": "5"}])");
  // The highest id comes first on purpose: the next id is the maximum plus one, 42, not the last
  // entry plus one, 8.
  const Json stored = J(R"([{"id": 41}, {"id": 7}])");
  const RepairOutcome out = repair_layout(layout, meta, candidates, "report", stored, "2025-01-02T03:04:05.123456");

  // A missing id is made from the position plus one. The text entry is counted too, so the widget
  // at index 2 becomes widget_wizard_3.
  EXPECT_EQ(layout[0]["id"], "widget_wizard_1");
  // A missing type is inferred from the attributes present: a chart id makes a Chart, statistic
  // attributes a Statistic, and neither of them HTML, which gets no interaction mode.
  EXPECT_EQ(layout[0]["data-widget-type"], "Chart");
  EXPECT_EQ(layout[0]["data-interaction-mode"], "highlight");
  EXPECT_EQ(layout[1], "a text entry");
  EXPECT_EQ(layout[2]["id"], "widget_wizard_3");
  EXPECT_EQ(layout[2]["data-widget-type"], "HTML");
  EXPECT_FALSE(layout[2].contains("data-interaction-mode"));
  EXPECT_EQ(out.max_y, 7) << "\"4\" + 3; a y of letters counts nothing";
  EXPECT_EQ(layout[3]["id"], "12");
  EXPECT_EQ(layout[3]["data-widget-type"], "Statistic");
  // The column "nope" is not in dataset 5, so it becomes "*", and sum changes to count because
  // there is no single column left to add up. The last widget names "*" itself and gets no
  // operation added.
  EXPECT_EQ(layout[3]["data-stat-column"], "*");
  EXPECT_EQ(layout[3]["data-stat-operation"], "count");
  EXPECT_TRUE(out.has_filter_widget);
  EXPECT_EQ(layout[4]["data-filter-mode"], "filter");
  // The columns move out of the older config text into their own attribute, and the config is
  // removed so that the two cannot disagree.
  EXPECT_EQ(layout[5]["data-grid-columns"], R"(["a", "b"])");
  EXPECT_FALSE(layout[5].contains("data-grid-config"));
  EXPECT_EQ(layout[5]["data-grid-sync-column"], "");
  EXPECT_EQ(layout[5]["data-grid-limit"], "");
  EXPECT_EQ(layout[5]["data-show-title"], "true");
  // The first eight of the dataset's eleven columns.
  EXPECT_EQ(layout[6]["data-grid-columns"], R"(["std_year", "std_month", "region", "a", "b", "c", "d", "e"])");
  EXPECT_EQ(layout[7]["data-grid-columns"], "[]");
  // The dataset "none" is not in the run, so there are no names to list and "*" stands for the
  // columns.
  EXPECT_EQ(layout[8]["data-grid-columns"], R"(["*"])");
  EXPECT_EQ(layout[9]["data-interaction-mode"], "highlight");
  EXPECT_EQ(layout[9]["data-chart-is-hierarchy"], "true");
  // The hierarchy text cannot be parsed, so it is rebuilt from dataset 5, starting at std_year.
  // The next widget's dataset is unknown: nothing can be built, so its list is empty and its flag
  // is switched off.
  EXPECT_EQ(J(layout[9]["data-chart-hierarchy"].get<std::string>().c_str())[0]["column"], "std_year");
  EXPECT_EQ(layout[10]["data-chart-hierarchy"], "[]");
  EXPECT_EQ(layout[10]["data-chart-is-hierarchy"], "false");
  EXPECT_EQ(layout[14]["data-stat-column"], "*");
  EXPECT_FALSE(layout[14].contains("data-stat-operation"));

  // Two widgets on one generated candidate: two new charts with consecutive ids after 41.
  EXPECT_EQ(layout[11]["data-chart-id"], "system_42");
  EXPECT_EQ(layout[11]["data-interaction-mode"], "none");
  EXPECT_EQ(layout[11]["data-x-column"], "region");
  EXPECT_EQ(layout[12]["data-chart-id"], "system_43");
  // No candidate has this id, so the reference stays as it was and no chart is saved for it.
  EXPECT_EQ(layout[13]["data-chart-id"], "gen_9_9");
  ASSERT_EQ(out.charts_to_save.size(), 2u);
  // Positions in the layout, in step with charts_to_save: chart 42 belongs to widget 11 and chart
  // 43 to widget 12.
  EXPECT_EQ(out.chart_widgets, (std::vector<std::size_t>{11, 12}));
  const Json& chart = out.charts_to_save[0];
  EXPECT_EQ(chart["id"], 42);
  // The candidate's description is empty, so the text is built from the dashboard type passed in,
  // "report".
  EXPECT_EQ(chart["description"], "AI generated for report dashboard.");
  EXPECT_EQ(chart["enabled"], true);
  EXPECT_EQ(chart["order"], 99);
  EXPECT_EQ(chart["chart_type"], "bar");
  EXPECT_EQ(chart["subject_id"], 2);
  EXPECT_EQ(chart["created_at"], "2025-01-02T03:04:05.123456");
  // Pins the full set of fields in a saved chart; adding one means changing this number too.
  EXPECT_EQ(chart.size(), 15u);

  // Numbering starts at 1 in an empty store. A fresh layout is needed for each call, because a
  // repair replaces gen_0_0 with the new chart id.
  Json empty_store_layout = J(R"([{"data-chart-id": "gen_0_0"}])");
  EXPECT_EQ(repair_layout(empty_store_layout, meta, candidates, "x", Json::array(), "t").charts_to_save[0]["id"], 1);
  Json damaged = J(R"([{"data-chart-id": "gen_0_0"}])");
  // A stored chart without an id stops the repair, since the next free number cannot be worked out
  // from it.
  EXPECT_THROW(repair_layout(damaged, meta, candidates, "x", J(R"([{"title": "no id"}])"), "t"), std::exception);
}

TEST(WizardArchitect, AnswerExtraction) {
  // The object is found inside a code fence with prose around it.
  EXPECT_EQ(extract_architect_answer("Here:\n```json\n{\"layout\": [{\"id\": 1}]}\n```\nDone.")["layout"].size(), 1u);
  // Two objects in one answer give neither of them but the empty layout, the same result as for
  // text without JSON or with its braces reversed. Callers can therefore read "layout" without
  // checking first.
  EXPECT_EQ(extract_architect_answer(R"({"layout": [1]} and {"layout": [2]})"), J(R"({"layout": []})"));
  EXPECT_EQ(extract_architect_answer("AI Error"), J(R"({"layout": []})"));
  EXPECT_EQ(extract_architect_answer("} {"), J(R"({"layout": []})"));
}

}  // namespace
}  // namespace vx::ai::wizard
