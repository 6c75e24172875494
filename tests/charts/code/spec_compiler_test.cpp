// The chart code compiler over a small fixture frame: the choice of code, the resolved columns
// and their fallbacks, the filter and presentation sections, the loose-form readers, the
// multi-measure and scatter code, and Python's parser over every text it writes (never run).
#include "charts/code/spec_compiler.h"
#include "charts/code/python_syntax.h"

#include "platform/frame/frame.h"

#include <gtest/gtest.h>

#include <regex>

namespace vx::charts::code {
namespace {

using vx::frame::Column;
using vx::frame::Frame;
using compiler::_filters_code;
using compiler::_normalize_filters;
using compiler::_normalize_presentation;
using compiler::_normalize_style;
using compiler::_presentation_code;
using compiler::_resolve_palette;
using testing::syntax_errors;

// Most tests write a spec as JSON text, compile it against the fixture frame and search the Python
// source returned under "code". spec_of assembles the spec, line_after reads what follows a given
// line start, and has looks for a fragment, so spacing and quoting in the generated text are part
// of what is checked. The section and normalisation tests call the compiler's inner functions
// directly with small JSON values. The final test gathers many generated programs and hands them
// to syntax_errors, which starts python3 once for each.
Json J(const char* text) { return Json::parse(text); }

// Turkish names; one column name holds a double quote and a backslash.
const std::string kOdd = "Kâr \"net\\brüt\"";

// Names and column order carry meaning here. The expected fallbacks rely on Tarih being read as
// dates, Satış being the profile's first measure, Adet its second numeric column and Bölge its
// preferred series. Renaming or moving a column changes expected values in many tests.
Frame fixture() {
  return Frame::from_columns({
      {"Tarih", Column::strings({"2024-01-05", "2024-02-06", "2024-03-01", "2024-03-09"})},
      {"Bölge", Column::strings({"Kuzey", "Güney", "Kuzey", "Doğu"})},
      {"Marka", Column::strings({"A", "B", "A", "C"})},
      {"Satış", Column::float64({1.5, 2.5, 3.5, 4.5})},
      {"Adet", Column::int64({1, 2, 3, 4})},
      {kOdd, Column::float64({0.5, 0.2, 0.1, 0.3})},
  });
}

// The rest of the first line that starts with `prefix` ("" when none does).
std::string line_after(const std::string& code, const std::string& prefix) {
  std::size_t pos = 0;
  // The bound includes code.size(), so an empty text or the empty piece after a final line break
  // is still examined once, and an empty prefix can match there.
  while (pos <= code.size()) {
    const std::size_t end = code.find('\n', pos);
    const std::string line = code.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // rfind with position 0 compares at the start of the line alone. An indented line therefore
    // matches only when the prefix carries the same indentation, as "    .head(" does.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  // An empty answer can also mean that the line holds nothing after the prefix, so a check that
  // needs to tell the two apart should use has.
  return "";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The measures text is pasted in as raw JSON, and extra must be empty or start with a comma
// followed by complete members, such as , "x_role": "time". The family name is not escaped.
Json spec_of(const char* family, const char* measures, const char* extra = "") {
  // The temporary string lives until the end of the full expression, so the pointer from c_str()
  // stays valid while J parses it.
  return J((std::string(R"({"chart_family": ")") + family + R"(", "measures": )" + measures + extra + "}").c_str());
}

TEST(GenerateCodeFromMetricSpec, ChoiceOfCode) {
  const Frame df = fixture();
  // A spec that is not a JSON object is answered with the line family and empty code instead of an
  // exception.
  for (const Json& bad : {J("[1, 2]"), J(R"("line")"), J("null")}) {
    EXPECT_EQ(generate_code_from_metric_spec(df, bad).dump(), R"({"family":"line","code":""})") << bad.dump();
  }
  const Json pie = spec_of("pie", R"([{"column": "Satış"}])");
  // Pie code comes from a builder. With none passed, the family is still reported but the code is
  // empty.
  EXPECT_EQ(generate_code_from_metric_spec(df, pie).dump(), R"({"family":"pie","code":""})");

  std::vector<std::string> seen;
  const NonXyBuilder builder = [&](const Frame& frame, const std::string& fam, std::string_view lang, const Json& spec,
                                   const Json& style) {
    EXPECT_EQ(frame.num_columns(), df.num_columns());
    EXPECT_EQ(lang, "en");
    EXPECT_TRUE(spec.contains("measures"));  // the normalised spec
    EXPECT_TRUE(style.is_object());
    seen.push_back(fam);
    return Json{{"family", fam}, {"code", "built " + fam}};
  };
  EXPECT_EQ(generate_code_from_metric_spec(df, pie, "en", builder)["code"], "built pie");
  // An area chart with a single measure goes to the builder, unlike the area chart with two
  // measures further down.
  const Json area1 = spec_of("area", R"([{"column": "Satış"}])");
  EXPECT_EQ(generate_code_from_metric_spec(df, area1, "en", builder)["code"], "built area");
  const Json hist = spec_of("histogram", R"([{"column": "Satış"}])");
  // The builder receives the family name after normalisation, so a histogram arrives as
  // "distribution".
  EXPECT_EQ(generate_code_from_metric_spec(df, hist, "en", builder)["family"], "distribution");
  // Comparing the whole list also proves that the builder ran once for each of the three specs and
  // in this order.
  EXPECT_EQ(seen, (std::vector<std::string>{"pie", "area", "distribution"}));

  const char* two = R"([{"column": "Satış", "aggregation": "sum"}, {"column": "Adet", "aggregation": "avg"}])";
  for (const char* fam : {"line", "area", "bar"}) {
    const Json out = generate_code_from_metric_spec(df, spec_of(fam, two), "en", builder);
    EXPECT_EQ(out["family"], fam);
    // The builder is passed here too, but its answer would read "built line" and hold no measures
    // list. Finding the list shows that two measures take the compiler's own multi-measure code.
    EXPECT_TRUE(has(out["code"], "measures = [")) << fam;
  }
  // Line, bar and scatter with one measure need no builder, so the argument is left out in these
  // three calls.
  EXPECT_EQ(generate_code_from_metric_spec(df, spec_of("line", R"([{"column": "Satış"}])"))["family"], "line");
  EXPECT_EQ(generate_code_from_metric_spec(df, spec_of("bar", R"([{"column": "Satış"}])"))["family"], "bar");
  EXPECT_EQ(generate_code_from_metric_spec(df, spec_of("scatter", R"([{"column": "Satış"}])"))["family"], "scatter");
  // An empty record has no measures: the guard answers {} and the line code takes the profile's columns.
  ::testing::internal::CaptureStdout();
  const Json empty = generate_code_from_metric_spec(df, Json::object());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(empty["family"], "line");
  EXPECT_EQ(line_after(empty["code"], "metric_col = "), "\"Satış\"");
}

// Names missing from the frame do not all fall back alike. An unknown metric is replaced by the
// profile's measure. An unknown series becomes an empty string, unless the spec asks for a split
// through breakout_dimension, in which case the profile's series Bölge steps in.
TEST(GenerateCodeFromMetricSpec, ColumnsAndFallbacks) {
  const Frame df = fixture();
  struct Case {
    const char* name;
    Json spec;
    // Text to look for: the start of a generated line when expected is filled, or a fragment found
    // anywhere when expected is empty.
    const char* prefix;
    // The exact rest of the matched line, closing brackets included, as in the template row.
    std::string expected;
  };
  // Later checks pick rows by position: cases[0] is the plain named-column spec and cases[9] the
  // line width row. Insert new rows at the end or adjust those indexes.
  const Case cases[] = {
      {"named columns", spec_of("line", R"([{"column": "Adet"}])", R"(, "x_dimension": "Tarih", "x_role": "time")"),
       "metric_col = ", "\"Adet\""},
      {"metric not in df -> profile's measure", spec_of("line", R"([{"column": "yok"}])"), "metric_col = ", "\"Satış\""},
      {"series absent from df, no split", spec_of("line", R"([{"column": "Satış"}])", R"(, "x_dimension": "yok")"),
       "series_dim = ", "\"\""},
      {"series absent, split expected -> profile's series",
       spec_of("line", R"([{"column": "Satış"}])",
               R"(, "x_dimension": "Tarih", "x_role": "time", "breakout_dimension": "yok", "time_grain": "week")"),
       "series_dim = ", "\"Bölge\""},
      {"empty grain writes month", spec_of("line", R"([{"column": "Satış"}])"), "time_grain = ", "\"month\""},
      {"grain from the hints, lower-cased",
       spec_of("line", R"([{"column": "Satış"}])", R"(, "x_dimension": "Tarih", "x_role": "time", "time_grain": "Week")"),
       "time_grain = ", "\"week\""},
      {"time column named and first preferred: written twice",
       spec_of("line", R"([{"column": "Satış"}])", R"(, "x_dimension": "Tarih", "x_role": "time")"),
       "candidate_time_cols = ", "\"Tarih,Tarih\".split(\",\") if \"Tarih,Tarih\" else []"},
      {"bar x: the series column", spec_of("bar", R"([{"column": "Satış"}])", R"(, "x_dimension": "Bölge")"),
       "runtime_x = x_column if (x_column and x_column in data.columns) else ", "\"Bölge\""},
      {"bar x without series: the time column", spec_of("bar", R"([{"column": "Satış"}])"),
       "runtime_x = x_column if (x_column and x_column in data.columns) else ", "\"Tarih\""},
      {"line width 3", spec_of("line", R"([{"column": "Satış"}])", R"(, "style": {"line_width": 3})"),
       "            line=dict(color=palette[color_idx % len(palette)], width=", ""},
      {"sum aggregation", spec_of("bar", R"([{"column": "Satış", "aggregation": "sum"}])"), "    .sum()", ""},
      {"named palette", spec_of("bar", R"([{"column": "Satış"}])", R"(, "style": {"palette": " DARK24 "})"),
       "palette = ", "px.colors.qualitative.Dark24"},
      {"colour list palette", spec_of("bar", R"([{"column": "Satış"}])", R"(, "style": {"colors": ["", " #112233 ", " "]})"),
       "palette = ", "[\"#112233\"]"},
      {"template", spec_of("bar", R"([{"column": "Satış"}])", R"(, "style": {"template": " plotly_dark "})"),
       "fig.update_layout(template=", "\"plotly_dark\")"},
  };
  for (const Case& c : cases) {
    const std::string code = generate_code_from_metric_spec(df, c.spec)["code"];
    // line_after returns "" for a missing line as well, so comparing with an empty expectation
    // would pass without proving anything. These rows search for the fragment instead.
    if (c.expected.empty()) {
      EXPECT_TRUE(has(code, c.prefix)) << c.name << "\n" << code;
    } else {
      EXPECT_EQ(line_after(code, c.prefix), c.expected) << c.name;
    }
  }
  const std::string w3 = generate_code_from_metric_spec(df, cases[9].spec)["code"];
  // The integer 3 from the spec is written as the float 3.0, whereas the default width below
  // appears as a plain 2.
  EXPECT_TRUE(has(w3, "width=3.0)")) << w3;
  const std::string w_default = generate_code_from_metric_spec(df, spec_of("line", R"([{"column": "Satış"}])"))["code"];
  EXPECT_TRUE(has(w_default, "width=2)") && has(w_default, "size=6)") && has(w_default, "opacity=1.0,"));
  const std::string w_text =
      generate_code_from_metric_spec(df, spec_of("line", R"([{"column": "Satış"}])", R"(, "style": {"line_width": "3"})"))["code"];
  // A width given as the text "3" is not converted to a number, so the default 2 stays.
  EXPECT_TRUE(has(w_text, "width=2)"));
  const std::string bar = generate_code_from_metric_spec(df, spec_of("bar", R"([{"column": "Satış"}])"))["code"];
  // Bars have their own default opacity: 0.95, against 1.0 for lines.
  EXPECT_TRUE(has(bar, "opacity=0.95)"));
  // The language changes nothing in the compiler's own code.
  EXPECT_EQ(generate_code_from_metric_spec(df, cases[0].spec, "en"), generate_code_from_metric_spec(df, cases[0].spec, "tr"));
}

TEST(GenerateCodeFromMetricSpec, TopN) {
  const Frame df = fixture();
  // The projection reads 0 (like every empty value) as 15; the compiler then bounds to 1..50.
  const std::pair<const char*, const char*> cases[] = {
      {"-3", "1"}, {"0", "15"}, {"500", "50"}, {"12.7", "12"}, {"\"12\"", "12"}, {"\"12.5\"", "15"},
      {"\"many\"", "15"}, {"null", "15"},
  };
  for (const auto& [top, expected] : cases) {
    // The value is pasted in as raw JSON, which is why the text cases carry their own escaped
    // quotes.
    const std::string m = std::string(R"([{"column": "Satış", "top_n": )") + top + "}]";
    const std::string code = generate_code_from_metric_spec(df, spec_of("bar", m.c_str()))["code"];
    EXPECT_EQ(line_after(code, "    .head("), std::string(expected) + ")") << top;
  }
}

TEST(ChartCodeSections, Filters) {
  EXPECT_EQ(_filters_code(J("[]")), "");
  EXPECT_EQ(_filters_code(J(R"("city = x")")), "");
  // Neither entry names a column, so both are dropped, and a list with nothing left produces no
  // section at all.
  EXPECT_EQ(_filters_code(J(R"([{"operator": "="}, {"value": 1}])")), "");
  EXPECT_EQ(_filters_code(J(R"([{"column": "a", "operator": ">", "value": 1}])")), "");
  // The second argument is the name of the data frame variable used in the generated Python.
  const std::string f = _filters_code(J(R"([{"column": " Şehir ", "operator": "=", "value": true}])"), "frame");
  // The column name is trimmed, and JSON true is written as Python's True, since a lower-case true
  // would be an undefined name there.
  EXPECT_EQ(line_after(f, "_metric_filters = "), R"([{"column": "Şehir", "operator": "=", "value": True}])");
  EXPECT_TRUE(has(f, "if isinstance(frame, pd.DataFrame) and not frame.empty:"));
  EXPECT_TRUE(has(f, "                    frame = frame[_vals > _threshold]"));
  // The given variable name must replace the usual one throughout. The search is case-sensitive,
  // so pd.DataFrame in the same text does not count as a hit.
  EXPECT_FALSE(has(f, "data"));
}

TEST(ChartCodeSections, Presentation) {
  // The shortcut leaves the metric, x and frame arguments at their defaults. The multi-measure
  // check at the end of this test passes them explicitly.
  auto p = [](const char* family, const char* pres) { return _presentation_code(family, J(pres)); };
  EXPECT_EQ(p("bar", "{}"), "");
  // A presentation that is not an object is treated like an empty one.
  EXPECT_EQ(_presentation_code("bar", J("[1]")), "");
  // Trend only for bars; it also suppresses the last-point note.
  const std::string both_bar = p("bar", R"({"overlay_line": true, "annotate_last_point": true})");
  EXPECT_TRUE(has(both_bar, "name='Trend'"));
  EXPECT_FALSE(has(both_bar, "_last_row"));
  // For a line the overlay writes no trend, yet it still suppresses the last-point note, so
  // nothing remains.
  EXPECT_EQ(p("line", R"({"overlay_line": true, "annotate_last_point": true})"), "");
  EXPECT_TRUE(has(p("line", R"({"annotate_last_point": true})"), "_last_row = agg.iloc[-1]"));
  // Value labels.
  EXPECT_TRUE(has(p("bar", R"({"show_labels": " END "})"), "textposition=\"outside\","));
  EXPECT_TRUE(has(p("bar", R"({"show_labels": "inside"})"), "textposition=\"inside\","));
  // An unknown label position is ignored rather than replaced by a default.
  EXPECT_EQ(p("bar", R"({"show_labels": "top"})"), "");
  // Labels in this section belong to bars; neither a line nor an area gets any for the values
  // tried here.
  EXPECT_EQ(p("line", R"({"show_labels": "end"})"), "");
  EXPECT_EQ(p("area", R"({"show_labels": "all"})"), "");
  // Reference lines.
  EXPECT_EQ(p("line", R"({"reference_line": {"value": 0}})"),
            "\n\nfig.add_hline(y=0, line_color=\"#DC2626\", line_dash=\"dash\", annotation_text=\"\")");
  // Null and a missing value mean no reference line, while 0 is a real position and draws one, as
  // the check above shows.
  EXPECT_EQ(p("line", R"({"reference_line": {"value": null}})"), "");
  EXPECT_EQ(p("line", R"({"reference_line": {}})"), "");
  EXPECT_EQ(p("line", R"({"reference_line": {"value": "abc"}})"), "");
  // Text is accepted when it reads as a number, but "nan" is turned away just like "abc".
  EXPECT_EQ(p("line", R"({"reference_line": {"value": "nan"}})"), "");
  // The numeric text stays a quoted string in the output. The axis is trimmed and lower-cased, so
  // " X " selects a vertical line; the blank colour takes the default and the label loses its
  // outer spaces.
  EXPECT_EQ(p("line", R"({"reference_line": {"value": "12.5", "axis": " X ", "color": "  ", "label": " Hedef ", "dash": "dot"}})"),
            "\n\nfig.add_vline(x=\"12.5\", line_color=\"#DC2626\", line_dash=\"dot\", annotation_text=\"Hedef\")");
  // An axis other than x, such as "z" here, gives a horizontal line.
  EXPECT_TRUE(has(p("line", R"({"reference_line": {"value": 3, "axis": "z"}})"), "fig.add_hline(y=3,"));
  EXPECT_TRUE(has(p("line", R"({"reference_line": {"value": "١٢"}})"), "y=\"\\u0661\\u0662\""));
  // Two snippets: one blank line between them, the section starts with two line breaks.
  const std::string two = p("bar", R"({"show_labels": "end", "reference_line": {"value": 1}})");
  EXPECT_TRUE(two.rfind("\n\nfig.update_traces(", 0) == 0) << two;
  EXPECT_TRUE(has(two, "selector=dict(type='bar')\n)\n\nfig.add_hline(")) << two;
  // The metric argument is already a quoted Python expression, so it can be placed between square
  // brackets as it is. The number 1 switches the overlay on just as true does.
  const std::string multi = _presentation_code("bar", J(R"({"overlay_line": 1})"), "'metric_value'", "runtime_x", "group");
  EXPECT_TRUE(has(multi, "    y=group['metric_value'],\n")) << multi;
}

TEST(ChartCodeNormalisation, LooseForms) {
  // A style may arrive as JSON text. It is parsed, and anything that does not end up as an object
  // (blank text, a list, broken JSON, a number) becomes an empty object.
  EXPECT_EQ(_normalize_style(J(R"("  ")")), Json::object());
  EXPECT_EQ(_normalize_style(J(R"("[1, 2]")")), Json::object());
  EXPECT_EQ(_normalize_style(J(R"("not json")")), Json::object());
  EXPECT_EQ(_normalize_style(J("5")), Json::object());
  EXPECT_EQ(_normalize_style(J(R"("{\"a\": 1}")")), J(R"({"a": 1})"));
  Json pres = J(R"({"overlay_line": true})");
  Json copy = _normalize_presentation(pres);
  // Changing the result must leave the caller's value alone, so the normaliser has to return a
  // separate object.
  copy["overlay_line"] = false;
  EXPECT_EQ(pres["overlay_line"], true);

  // Comparing dumped text fixes key order as well as content. In these rows a missing operator
  // becomes "=", "in" gathers a single value into a list, and "=" with an empty value takes the
  // first entry of values. The number 0 counts as a value. Text such as "a,b" is not split into a
  // list, and a filter left without a value is dropped.
  const std::pair<const char*, const char*> filters[] = {
      {R"([{"column": "c", "operator": "IN", "value": "İzmir"}])", R"([{"column":"c","operator":"in","values":["İzmir"]}])"},
      {R"([{"column": "c", "operator": ">", "value": 1}, {"column": "c", "operator": "like", "value": 1}])", "[]"},
      {R"([{"column": "c", "operator": "=", "value": "", "values": ["a", "b"]}])", R"([{"column":"c","operator":"=","value":"a"}])"},
      {R"([{"column": "c", "value": 0}])", R"([{"column":"c","operator":"=","value":0}])"},
      {R"([{"column": "c", "operator": "in", "values": "a,b", "value": "x"}])", R"([{"column":"c","operator":"in","values":["x"]}])"},
      {R"([{"column": "c", "operator": "in", "values": "a,b"}])", "[]"},
      {R"([{"column": "c", "operator": "not_in", "values": [" ", ""]}])", "[]"},
      {R"("x")", "[]"},
  };
  for (const auto& [in, out] : filters) EXPECT_EQ(_normalize_filters(J(in)).dump(), out) << in;

  // A list of colours wins over a named palette once blank entries are removed and the rest
  // trimmed.
  EXPECT_EQ(_resolve_palette(J(R"({"colors": ["", " #ABCDEF "]})")).dump(), R"({"kind":"list","value":["#ABCDEF"]})");
  EXPECT_EQ(_resolve_palette(J(R"({"colors": [], "palette": "safe"})")).dump(), R"({"kind":"named","value":"Safe"})");
  // Colours given as plain text do not count as a list, so the named palette is used. Its name is
  // matched without regard to case or outer spaces and returned in the library's spelling.
  EXPECT_EQ(_resolve_palette(J(R"({"colors": "red", "palette": " DARK24 "})")).dump(), R"({"kind":"named","value":"Dark24"})");
  // An unknown palette name ends at "Plotly".
  EXPECT_EQ(_resolve_palette(J(R"({"palette": "ocean"})")).dump(), R"({"kind":"named","value":"Plotly"})");
}

TEST(GenerateCodeFromMetricSpec, MultiMeasure) {
  const Frame df = fixture();
  // The three entries differ on purpose: one with label and colour, one without a label, and one
  // that counts rows through "*" instead of a column.
  const char* three = R"([{"column": "Satış", "aggregation": "sum", "label": "Ciro", "color": "#ff0000"},
                          {"column": "Adet", "aggregation": "count_distinct"},
                          {"column": "*", "aggregation": "count"}])";
  const std::string area = generate_code_from_metric_spec(
      df, spec_of("area", three, R"(, "x_dimension": "Tarih", "x_role": "time", "group_mode": "stacked",
                                     "base_filters": [{"column": "Bölge", "operator": "in", "values": ["Kuzey"]}])"))["code"];
  // The fill line is what sets the area version apart; the same slot stays blank for a line chart.
  EXPECT_TRUE(has(area, "\n            fill='tozeroy',\n")) << area;
  EXPECT_EQ(line_after(area, "group_mode = "), "\"stacked\"");
  EXPECT_EQ(line_after(area, "runtime_x = x_column if (x_column and x_column in data.columns) else "), "\"Tarih\"");
  const std::string measures = line_after(area, "measures = ");
  EXPECT_TRUE(has(measures, R"({"label": "Ciro", "metric_col": "Satış", "agg": "sum", "filters": [)")) << measures;
  EXPECT_TRUE(has(measures, R"("color": "#ff0000"})")) << measures;
  // The guard names a measure without a label "Measure <position>".
  EXPECT_TRUE(has(measures, R"({"label": "Measure 2", "metric_col": "Adet", "agg": "count_distinct")")) << measures;
  EXPECT_TRUE(has(measures, R"("metric_col": "*", "agg": "count")")) << measures;
  // The family is written into the program as a literal, so the comparison with 'bar' is made when
  // the generated Python runs, not while it is being written.
  EXPECT_TRUE(has(area, "if \"area\" == 'bar':"));

  const char* two = R"([{"column": "Satış"}, {"column": "Adet"}])";
  const std::string line = generate_code_from_metric_spec(df, spec_of("line", two))["code"];
  // Without a fill, the slot leaves a line of twelve spaces between name and line. The check
  // includes it, so tidying the template's whitespace would break this test.
  EXPECT_TRUE(has(line, "name=label,\n            \n            line=dict(")) << line;
  EXPECT_EQ(line_after(line, "group_mode = "), "\"single\"");  // the guard's mode without a breakout
  EXPECT_EQ(line_after(line, "time_grain = "), "\"month\"");
  EXPECT_EQ(line_after(line, "base_filters = "), "[]");
  // Any other role: the x dimension when a column, else the series, else the profile's series.
  const std::string by_region =
      generate_code_from_metric_spec(df, spec_of("bar", two, R"(, "x_dimension": "Bölge", "x_role": "category")"))["code"];
  EXPECT_EQ(line_after(by_region, "runtime_x = x_column if (x_column and x_column in data.columns) else "), "\"Bölge\"");
  const std::string by_missing =
      generate_code_from_metric_spec(df, spec_of("bar", two, R"(, "x_dimension": "yok", "x_role": "category")"))["code"];
  // The unknown name itself ends up in the else branch. The profile's Bölge appears when the spec
  // names no x dimension at all, as the next check shows.
  EXPECT_EQ(line_after(by_missing, "runtime_x = x_column if (x_column and x_column in data.columns) else "), "\"yok\"");
  const std::string by_profile = generate_code_from_metric_spec(df, spec_of("bar", two))["code"];
  EXPECT_EQ(line_after(by_profile, "runtime_x = x_column if (x_column and x_column in data.columns) else "), "\"Bölge\"");
  // The presentation section reads the last measure's frame.
  const std::string with_labels =
      generate_code_from_metric_spec(df, spec_of("bar", two, R"(, "presentation": {"show_labels": "end"})"))["code"];
  EXPECT_TRUE(has(with_labels, "text=group['metric_value'],")) << with_labels;
}

TEST(GenerateCodeFromMetricSpec, Scatter) {
  const Frame df = fixture();
  auto scatter = [&](const char* measures, const char* extra) {
    // The result is copied into a std::string because the Json object holding it is a temporary
    // that dies with this statement.
    return generate_code_from_metric_spec(df, spec_of("scatter", measures, extra))["code"].get<std::string>();
  };
  const std::string named = scatter(R"([{"column": "Adet"}])", R"(, "x_metric": "Satış")");
  EXPECT_EQ(line_after(named, "x_num = "), "\"Satış\"");
  EXPECT_EQ(line_after(named, "y_num = "), "\"Adet\"");
  // A numeric x role lets x_dimension supply the x column when the spec has no x_metric.
  const std::string by_role = scatter(R"([{"column": "Satış"}])", R"(, "x_role": "numeric", "x_dimension": "Adet")");
  EXPECT_EQ(line_after(by_role, "x_num = "), "\"Adet\"");
  // Same column twice: y moves to the preferred measure, then to the second numeric column.
  const std::string same = scatter(R"([{"column": "Satış"}])", R"(, "x_metric": "Satış")");
  // Both axes start as Satış. The preferred measure is Satış too and would clash again, so y ends
  // at Adet, the second numeric column.
  EXPECT_EQ(line_after(same, "y_num = "), "\"Adet\"") << same;
  EXPECT_EQ(line_after(same, "label_dim = "), "\"\"");
  const std::string labelled = scatter(R"([{"column": "Adet"}])", R"(, "x_metric": "Satış", "label_dimension": "Marka",
                                                                     "presentation": {"show_labels": " Inside ", "reference_line": {"value": 1}})");
  EXPECT_EQ(line_after(labelled, "label_dim = "), "\"Marka\"");
  EXPECT_EQ(line_after(labelled, "show_labels = "), "str(\"inside\")");
  // A reference line in the presentation is not written for scatter charts, although the same
  // setting gives add_hline for lines and bars.
  EXPECT_FALSE(has(labelled, "add_hline"));
  EXPECT_TRUE(has(labelled, "plot_data = plot_data.reset_index(drop=True)"));
  // Json(...).dump() adds the quotes and escapes that the odd column name needs to be valid inside
  // the spec text.
  const std::string odd = scatter((std::string(R"([{"column": )") + Json(kOdd).dump() + "}]").c_str(), R"(, "x_metric": "Satış")");
  // Inside the hover text the name is escaped a second time, for Python: its quotes become \" and
  // its backslash becomes \\.
  EXPECT_TRUE(has(odd, "Satış: %{x}<br>Kâr \\\"net\\\\brüt\\\": %{y}")) << odd;
  EXPECT_TRUE(has(odd, "marker=dict(size=7, opacity=0.7),"));
}

// Every text the compiler writes for line, bar, multi-measure and scatter specs is a valid
// program for Debian's python3 (parsed, never run).
TEST(GenerateCodeFromMetricSpec, CodeParsesAsPython) {
  if (!testing::have_python()) GTEST_SKIP() << "no /usr/bin/python3";
  const Frame df = fixture();
  const std::string odd_measure = std::string(R"([{"column": )") + Json(kOdd).dump() + R"(, "label": "Ölçü \"1\""}, {"column": "Adet"}])";
  // One spec switches on the optional parts together, with values that are awkward to print: true
  // and null in filters, a size of 1e20, a numeric text and a label holding quotes.
  const char* everything = R"(, "x_dimension": "Tarih", "x_role": "time", "breakout_dimension": "Marka", "time_grain": "quarter",
      "base_filters": [{"column": "Bölge", "operator": "=", "value": true}, {"column": "Adet", "operator": "!=", "value": null}],
      "style": {"line_width": 2.5, "marker_size": 1e20, "opacity": 0.85, "colors": ["#112233", "#445566"]},
      "presentation": {"overlay_line": true, "show_labels": "end", "annotate_last_point": true,
                       "reference_line": {"value": "7", "axis": "x", "label": "Hedef \"x\""}})";
  std::map<std::string, std::string> texts;
  for (const char* fam : {"line", "bar", "scatter", "area"}) {
    texts[std::string(fam) + " one"] =
        generate_code_from_metric_spec(df, spec_of(fam, R"([{"column": "Satış", "filters": [{"column": "Marka", "value": "A"}]}])", everything))["code"];
    texts[std::string(fam) + " many"] = generate_code_from_metric_spec(df, spec_of(fam, odd_measure.c_str(), everything))["code"];
    texts[std::string(fam) + " bare"] = generate_code_from_metric_spec(df, spec_of(fam, R"([{"column": "Satış"}])"))["code"];
  }
  // No builder is passed, so the two area charts with a single measure have empty code. They must
  // go before the check for empty texts.
  texts.erase("area one");  // a builder's family
  texts.erase("area bare");
  // An empty text is valid Python and would pass the parser unnoticed, so emptiness is ruled out
  // first.
  for (const auto& [name, text] : texts) EXPECT_FALSE(text.empty()) << name;
  // Comparing with an empty map, rather than checking a flag, makes a failure print each text's
  // name with the parser's message.
  EXPECT_EQ(syntax_errors(texts), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace vx::charts::code
