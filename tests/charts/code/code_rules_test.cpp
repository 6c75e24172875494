// The column, literal and variant rules of the chart code writers, family by family.
#include "charts/code/code_writers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vx::charts::code {
namespace {

using V = std::vector<std::string>;

// The first line of `text` that begins with `prefix`, or "<none>".
std::string line_of(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return line;
  return "<none>";
}

// Builds a profile from column lists given in the order measures, categories, dates, preferred
// times. The lists metric_pref and series_pref stay empty, so the rules below are seen without any
// preference for a measure or a series.
ColumnProfile profile(V num, V cat = {}, V dt = {}, V time_pref = {}) {
  ColumnProfile p;
  p.dt = dt;
  p.cat = cat;
  p.num = num;
  p.time_pref = time_pref;
  // The order of this list matters: dates come first, then categories, then measures, so the first
  // column is a measure only when the other two lists are empty. Several rules below fall back to
  // the first column. With {"Tutar"} alone that is "Tutar"; with {"k"} as the category and no
  // measures it is "k".
  for (const V* l : {&dt, &cat, &num}) p.all.insert(p.all.end(), l->begin(), l->end());
  return p;
}

// Each row gives a raw filter list and the cleaned list it must become. Besides the forms named in
// the rows, they pin the trimming of column and operator, the lower-casing of the operator, and
// the Python spelling of values as text: null becomes "None", true becomes "True" and 2.0 keeps
// its decimal.
TEST(NormalizeFilters, CleansToEqualityAndMembership) {
  struct Case {
    const char* what;
    const char* raw;
    const char* want;
  } cases[] = {
      {"operator in capitals, one value", R"([{"column": "Region", "operator": "IN", "value": "North"}])",
       R"([{"column": "Region", "operator": "in", "values": ["North"]}])"},
      {"empty values list wins over value", R"([{"column": "R", "operator": "in", "values": [], "value": "x"}])", "[]"},
      {"equality from the first of values", R"([{"column": "City", "values": ["Ankara", "Izmir"]}])",
       R"([{"column": "City", "operator": "=", "value": "Ankara"}])"},
      {"value 0 survives as text", R"([{"column": "N", "operator": "=", "value": 0}])",
       R"([{"column": "N", "operator": "=", "value": "0"}])"},
      {"blank value is dropped, no fall back", R"([{"column": "N", "value": "  ", "values": ["a"]}])", "[]"},
      {"comparisons are dropped",
       R"([{"column": "N", "operator": ">", "value": 1}, {"column": "N", "operator": "<", "value": 1},
           {"column": "N", "operator": "<=", "value": 1}, {"column": "N", "operator": ">=", "value": 1}])",
       "[]"},
      {"column number 0 dropped, text 0 kept",
       R"([{"column": 0, "value": "a"}, {"column": "0", "value": "a"}])",
       R"([{"column": "0", "operator": "=", "value": "a"}])"},
      {"values of every kind", R"([{"column": " R ", "operator": " Not_In ", "values": [1, 2.5, 2.0, null, "  ", true]}])",
       R"([{"column": "R", "operator": "not_in", "values": ["1", "2.5", "2.0", "None", "True"]}])"},
      {"not a list", R"({"column": "R", "value": "a"})", "[]"},
      {"odd entries", R"(["x", 3, null, [1], {"operator": "="}])", "[]"},
  };
  // Both sides are parsed before they are compared, so the spacing of the expected text carries no
  // meaning.
  for (const Case& c : cases) EXPECT_EQ(_normalize_filters(Json::parse(c.raw)), Json::parse(c.want)) << c.what;
  // A plain text and a null are no filter lists, and both give empty code instead of an error.
  EXPECT_EQ(_filters_code("Region"), "");
  EXPECT_EQ(_filters_code(nullptr), "");
  // The second argument names the data frame that the snippet works on. It is passed here so that
  // its uses can be counted below.
  const std::string one = _filters_code(Json::parse(R"([{"column": "Region", "operator": "in", "values": ["North", "South"]}])"), "work");
  EXPECT_EQ(line_of(one, "_metric"), R"(_metric_filters = [{"column": "Region", "operator": "in", "values": ["North", "South"]}])");
  // 23 line feeds mean 24 lines, since the last line has no feed. The pie test at the end of the
  // file relies on the same number when it expects 39 lines.
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 23);
  std::size_t uses = 0;
  // Counts plain substring matches, restarting one character after each hit. The filter itself
  // contains no "work", so its own text adds nothing to the 12.
  for (std::size_t at = one.find("work"); at != std::string::npos; at = one.find("work", at + 1)) ++uses;
  EXPECT_EQ(uses, 12u);
}

// Pins the measures_config literal character for character, then the colour, template and x-column
// lines of the same writer. The literal is Python text with single-quoted keys and double-quoted
// values.
TEST(CodeCombo, MeasureEntries) {
  const ColumnProfile p = profile({"Tutar"}, {"Bölge"});
  // The field `literal` holds only what follows "measures_config = ". In the rows, a fallback
  // label counts positions in the raw list: the entry 7 is skipped but still counted, so the blank
  // column after it becomes "Measure3" and not "Measure2". A missing column or the number 0
  // becomes "*". Type and aggregation are trimmed and lower-cased, while the axis is only
  // lower-cased: "SECONDARY" is accepted, but " secondary" with its leading space ends as
  // "primary".
  struct Case {
    const char* what;
    const char* spec;
    const char* literal;
  } cases[] = {
      {"no spec", "null", "[]"},
      {"measures not a list", R"({"measures": {"column": "a"}})", "[]"},
      {"only odd entries", R"({"measures": ["a", 1]})", "[]"},
      {"neither label nor column", R"({"measures": [{}]})",
       R"([{'column': "*", 'agg': "sum", 'label': "*", 'type': "bar", 'axis': "primary"}])"},
      {"blank column third, after an odd entry", R"({"measures": [{"column": "a"}, 7, {"column": "  "}]})",
       R"([{'column': "a", 'agg': "sum", 'label': "a", 'type': "bar", 'axis': "primary"}, )"
       R"({'column': "", 'agg': "sum", 'label': "Measure3", 'type': "bar", 'axis': "primary"}])"},
      {"axis, type and label forms",
       R"({"measures": [{"column": "a", "axis": "SECONDARY", "chart_type": "Line ", "aggregation": " AVG", "label": "Çıkış \"x\""},
                        {"column": 0, "axis": " secondary", "chart_type": "pie", "label": false}]})",
       R"([{'column': "a", 'agg': "avg", 'label': "Çıkış \"x\"", 'type': "line", 'axis': "secondary"}, )"
       R"({'column': "*", 'agg': "sum", 'label': "*", 'type': "pie", 'axis': "primary"}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_of(code_combo(p, Json::parse(c.spec)), "measures_config"), std::string("measures_config = ") + c.literal)
        << c.what;
  // The palette used when the style gives no colours. The writer puts the whole list into the line
  // twice, once to index and once for its length, so the expected text repeats it as well.
  const std::string vivid = "['#4F46E5', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6', '#EC4899', '#06B6D4']";
  EXPECT_EQ(line_of(code_combo(p), "    color = "), "    color = " + vivid + "[i % len(" + vivid + ")]");
  EXPECT_EQ(line_of(code_combo(p), "    'template'"), "    'template': \"plotly_white\",");
  // A style's colours replace the default list completely. With one colour the index is i % 1,
  // which is 0 for each measure.
  EXPECT_EQ(line_of(code_combo(p, nullptr, Json{{"colors", {"#ABCDEF"}}}), "    color = "),
            "    color = ['#ABCDEF'][i % len(['#ABCDEF'])]");
  // With no columns the fallback name is an empty literal, so the line is still complete Python.
  EXPECT_EQ(line_of(code_combo(ColumnProfile{}), "runtime_x"),
            "runtime_x = x_column if (x_column and x_column in data.columns) else \"\"");
}

// Checks one generated line per row for the measure, the aggregation, the two numeric limits and
// the title, then the colours and the first and last lines of the text.
TEST(CodeGauge, ColumnAndLiteralRules) {
  const ColumnProfile p = profile({"Tutar", "Adet"}, {"Müşteri"});
  // The rows pair a spec with the full line it must produce. A category is accepted as the measure
  // under "distinct" but not under "sum", where the first measure "Tutar" is used, as it is for
  // the unknown column "Yok". An absent aggregation gives "mean", whereas an explicit null gives
  // "none". Numeric text is trimmed and otherwise kept as written, so "-2.5e3" stays -2.5e3, while
  // the number 1e20 is printed as 1e+20. Booleans, lists and other text become None.
  struct Case {
    const char* spec;
    const char* line;
  } cases[] = {
      {"null", "metric_col = \"Tutar\""},
      {"null", "agg_mode = \"mean\""},
      {"null", "configured_max_val = None"},
      {"null", "configured_title = \"Tutar\""},
      {R"({"agg": null})", "agg_mode = \"none\""},
      {R"({"agg": " Distinct ", "metric_col": "Müşteri"})", "metric_col = \"Müşteri\""},
      {R"({"agg": "sum", "metric_col": "Müşteri"})", "metric_col = \"Tutar\""},
      {R"({"metric_col": "Adet"})", "metric_col = \"Adet\""},
      {R"({"metric_col": "Yok"})", "metric_col = \"Tutar\""},
      {R"({"max_value": 150})", "configured_max_val = 150"},
      {R"({"max_value": " 150 "})", "configured_max_val = 150"},
      {R"({"max_value": 120.5})", "configured_max_val = 120.5"},
      {R"({"max_value": 100.0})", "configured_max_val = 100.0"},
      {R"({"max_value": 1e20})", "configured_max_val = 1e+20"},
      {R"({"max_value": "abc"})", "configured_max_val = None"},
      {R"({"max_value": true})", "configured_max_val = None"},
      {R"({"target_value": "-2.5e3"})", "configured_target_val = -2.5e3"},
      {R"({"target_value": [1]})", "configured_target_val = None"},
      {R"({"title": "  Hedef  "})", "configured_title = \"Hedef\""},
      {R"({"title": ""})", "configured_title = \"Tutar\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_of(code_gauge(p, Json::parse(c.spec)), std::string(c.line).substr(0, std::string(c.line).find('='))),
              c.line)
        << c.spec;
  // The last step of the title rule: an empty title falls back to the measure's name, and with no
  // columns that is empty too, which leaves "Gauge".
  EXPECT_EQ(line_of(code_gauge(ColumnProfile{}, Json{{"title", ""}}), "configured_title"), "configured_title = \"Gauge\"");
  const std::string plain = code_gauge(p);
  EXPECT_EQ(line_of(plain, "        'bar'"), "        'bar': {'color': \"darkblue\"},");
  // Without colours the bar and the neighbouring steps share one colour. The search spans a line
  // break, so it also fixes the indentation and the limits 0.5 and 0.85 of the second step.
  EXPECT_NE(plain.find("'color': \"darkblue\"},\n            {'range': [max_val * 0.5, max_val * 0.85], 'color': \"darkblue\"}"),
            std::string::npos);
  // Colours given as a bare text are ignored. Only the list form in the next check changes the
  // bar, and its entry is trimmed first.
  EXPECT_EQ(line_of(code_gauge(p, nullptr, Json{{"colors", "#112233"}}), "        'bar'"), "        'bar': {'color': \"darkblue\"},");
  EXPECT_EQ(line_of(code_gauge(p, nullptr, Json{{"colors", {" #112233 "}}}), "        'bar'"), "        'bar': {'color': \"#112233\"},");
  // Without filters the text opens directly with the measure line, with no snippet or blank line
  // ahead of it.
  EXPECT_EQ(plain.rfind("metric_col = ", 0), 0u);
  const std::string last = "\nfig.update_layout(template=\"plotly_white\")";
  // Matching the last occurrence against the very end proves that nothing follows the template
  // call, not even a line feed.
  EXPECT_EQ(plain.rfind(last), plain.size() - last.size());
}

// Shows what fills a role when there are fewer measures than roles. In the bubble chart the size
// repeats the second measure, so {a, b} gives a, b, b. In the candlestick the low and the close go
// back to the first, so {a, b} gives a, b, a, a. Measures beyond the needed number are ignored,
// and with none at all the first column is used.
TEST(CodeColumns, NumericRulesOfBubbleScatterAndCandlestick) {
  struct Case {
    V num;
    V bubble;       // x, y, size
    V candlestick;  // open, high, low, close
  } cases[] = {
      {{"a"}, {"a", "a", "a"}, {"a", "a", "a", "a"}},
      {{"a", "b"}, {"a", "b", "b"}, {"a", "b", "a", "a"}},
      {{"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c", "a"}},
      {{"a", "b", "c", "d", "e"}, {"a", "b", "c"}, {"a", "b", "c", "d"}},
      {{}, {"k", "k", "k"}, {"k", "k", "k", "k"}},
  };
  for (const Case& c : cases) {
    // The category "k" stands ahead of the measures in the full column list, so the rows also show
    // that it is chosen only when there are no measures.
    const ColumnProfile p = profile(c.num, {"k"});
    const std::string bubble = code_bubble(p);
    const std::string candle = code_candlestick(p);
    const V b = {line_of(bubble, "x_num = "), line_of(bubble, "y_num = "), line_of(bubble, "size_num = ")};
    // The three lines are compared as one list, so a failure prints the roles side by side.
    EXPECT_EQ(b, (V{"x_num = \"" + c.bubble[0] + "\"", "y_num = \"" + c.bubble[1] + "\"", "size_num = \"" + c.bubble[2] + "\""}));
    const V k = {line_of(candle, "open_col"), line_of(candle, "high_col"), line_of(candle, "low_col"), line_of(candle, "close_col")};
    EXPECT_EQ(k, (V{"open_col = \"" + c.candlestick[0] + "\"", "high_col = \"" + c.candlestick[1] + "\"",
                    "low_col = \"" + c.candlestick[2] + "\"", "close_col = \"" + c.candlestick[3] + "\""}));
  }
  // This column name holds quotes and a backslash. Inside the hover text they must be escaped once
  // for Python, or the literal would end at the first quote.
  const std::string scatter = code_scatter(profile({"Tutar \"net\\brüt\"", "Adet"}));
  EXPECT_EQ(line_of(scatter, "    hovertemplate"),
            "    hovertemplate=\"Tutar \\\"net\\\\brüt\\\": %{x}<br>Adet: %{y}<extra></extra>\"");
  EXPECT_EQ(line_of(code_scatter(ColumnProfile{}), "x_num"), "x_num = \"\"");
}

// Each spec goes through both writers, which look for different words in the same chart type. A
// word that one writer does not know leaves it at its default, a histogram or a treemap.
TEST(CodeVariants, DistributionAndHierarchyKinds) {
  const ColumnProfile p = profile({"Tutar"}, {"Bölge", "Şehir"});
  // The field `distribution` is a whole line, `hierarchy` only the name of the plotting function.
  // The rows show that a word counts anywhere in the text and in any case, that "box" wins over
  // "violin" in "violin_box", that an empty chart_type gives way to type, and that a spec which is
  // itself a text is searched directly.
  struct Case {
    Json spec;
    const char* distribution;
    const char* hierarchy;
  } cases[] = {
      {Json{{"chart_type", "box"}}, "fig = px.box(data, y=\"Tutar\")", "treemap"},
      {Json{{"chart_type", "Violin"}}, "fig = px.violin(data, y=\"Tutar\", box=True)", "treemap"},
      {Json{{"chart_type", "violin_box"}}, "fig = px.box(data, y=\"Tutar\")", "treemap"},
      {Json{{"chart_type", "histogram"}}, "fig = px.histogram(data, x=\"Tutar\", nbins=40)", "treemap"},
      {Json{{"chart_type", ""}, {"type", "violin"}}, "fig = px.violin(data, y=\"Tutar\", box=True)", "treemap"},
      {Json{{"chart_type", "TreeMap_Sunburst"}}, "fig = px.histogram(data, x=\"Tutar\", nbins=40)", "sunburst"},
      {Json{{"chart_type", ""}, {"type", "sunburst"}}, "fig = px.histogram(data, x=\"Tutar\", nbins=40)", "sunburst"},
      {Json("SUNBURST BOX"), "fig = px.box(data, y=\"Tutar\")", "sunburst"},
      {Json(nullptr), "fig = px.histogram(data, x=\"Tutar\", nbins=40)", "treemap"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_of(code_distribution(p, c.spec), "fig = px."), c.distribution) << c.spec.dump();
    EXPECT_EQ(line_of(code_treemap_sunburst(p, c.spec), "fig = px."),
              std::string("fig = px.") + c.hierarchy + "(agg, path=[lvl1, lvl2], values=metric_col)")
        << c.spec.dump();
  }
  // With a single category both levels of the path name it. The date column becomes the x
  // fallback, and in this profile it is also the first column.
  const std::string one_cat = code_treemap_sunburst(profile({"Tutar"}, {"Bölge"}, {"Tarih"}));
  EXPECT_EQ(line_of(one_cat, "lvl2"), "lvl2 = \"Bölge\"");
  EXPECT_EQ(line_of(one_cat, "runtime_x"), "runtime_x = x_column if (x_column and x_column in data.columns) else \"Tarih\"");
  const std::string four = code_distribution(p);
  // Three line feeds make four lines, because the text has no closing feed.
  EXPECT_EQ(std::count(four.begin(), four.end(), '\n'), 3);
}

TEST(CodeColumns, FallbacksAndTemplates) {
  // Line: no preferred time columns leave the candidate text empty.
  const std::string line = code_line(profile({"Tutar"}, {"Bölge"}, {"Tarih"}));
  // In Python, splitting an empty text yields a list with one empty string. The condition on the
  // same literal avoids that and gives an empty list.
  EXPECT_EQ(line_of(line, "candidate_time_cols"),
            "candidate_time_cols = [c for c in (\"\".split(',') if \"\" else []) if c in data.columns]");
  // Only the end of the line is checked, since this writer puts its candidate columns ahead of the
  // date fallback and closes a bracket after it.
  EXPECT_NE(line_of(line, "runtime_x").find("else \"Tarih\")"), std::string::npos);
  // Bar: an empty profile writes empty names; an empty template stays empty.
  const std::string bar = code_bar(ColumnProfile{}, nullptr, Json{{"template", ""}});
  EXPECT_EQ(line_of(bar, "metric_col"), "metric_col = \"\"");
  // An empty template counts as given, so it is not replaced by "plotly_white".
  EXPECT_EQ(line_of(bar, "    template="), "    template=\"\",");
  EXPECT_EQ(line_of(code_bar(profile({"Tutar"}), nullptr, Json{{"colors", {"#010203"}}}), "palette"),
            "palette = ['#010203']");
  // Funnel: a null template is written as the text None.
  EXPECT_EQ(line_of(code_funnel(profile({"Tutar"}), nullptr, Json{{"template", nullptr}}), "fig.update_layout"),
            "fig.update_layout(template=\"None\")");
  // Maps: without categories the location is the first column, which may be the measure.
  EXPECT_EQ(code_map_choropleth(profile({"Tutar"})),
            "agg = data.groupby(\"Tutar\", as_index=False)[\"Tutar\"].sum()\n"
            "fig = px.choropleth(agg, locations=\"Tutar\", color=\"Tutar\", locationmode='country names', "
            "template=\"plotly_white\")");
  // Heat map: one category names both axes.
  const std::string heat = code_heatmap(profile({"Tutar"}, {"Bölge"}));
  EXPECT_EQ(line_of(heat, "cat2"), "cat2 = \"Bölge\"");
  // Pie: 14 lines without filters, 24 + 1 + 14 with them.
  const ColumnProfile p = profile({"Tutar"}, {"Bölge"});
  const std::string pie = code_pie(p);
  // One is added because the last line has no feed to count.
  EXPECT_EQ(std::count(pie.begin(), pie.end(), '\n') + 1, 14);
  const std::string filtered = code_pie(p, Json::parse(R"({"filters": [{"column": "Bölge", "value": "Ege"}]})"));
  // One equality filter still brings the full 24-line snippet, so its length does not depend on
  // the kind of filter: the 24 lines measured earlier came from a membership filter.
  EXPECT_EQ(std::count(filtered.begin(), filtered.end(), '\n') + 1, 39);
  // Area: a spec without filters starts with the x-column rule.
  EXPECT_EQ(code_area(p, Json{{"filters", "x"}}).rfind("runtime_x = ", 0), 0u);
}

}  // namespace
}  // namespace vx::charts::code
