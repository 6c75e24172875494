// The engine's chart code: one family's script agrees with that family's writer for every
// family, the chart type is written into the caller's spec, and a metric spec reaches the
// family scripts through the compiler.
#include "charts/render/renderer_code.h"

#include "charts/code/code_writers.h"
#include "charts/code/infer_profile.h"
#include "charts/code/spec_compiler.h"

#include "platform/frame/frame.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx::charts {
namespace {

using vx::frame::Column;
using vx::frame::Frame;
using Writer = std::function<std::string(const ColumnProfile&, const Json&, const Json&)>;

// Both tests build their frame here and infer the profile from it themselves, so the family
// writers called directly and the engine under test start from the same columns. The mix matters:
// a date kept as text, a repeated category, a float and an integer give the writers a candidate
// for each kind of role, and the Turkish names send non-ASCII column names through the generated
// code.
Frame fixture() {
  return Frame::from_columns({
      {"Tarih", Column::strings({"2024-01-05", "2024-02-06", "2024-03-01"})},
      {"Bölge", Column::strings({"Kuzey", "Güney", "Kuzey"})},
      {"Satış", Column::float64({1.5, 2.5, 3.5})},
      {"Adet", Column::int64({1, 2, 3})},
  });
}

// Calls the engine and then the family's writer with the same profile, spec and style, and
// compares the text. The wording of the scripts is therefore not fixed here; what is fixed is
// which writer runs and what it is given.
TEST(GenerateRendererCode, AgreesWithEveryFamilyWriter) {
  const Frame df = fixture();
  const ColumnProfile profile = code::infer_profile(df);
  const Json style = {{"template", "plotly_dark"}};
  struct Case {
    const char* chart_type;
    const char* family;
    Writer writer;
  };
  // Each row holds the requested type, the family expected back and the writer that must have
  // produced the code. Empty and unknown types fall back to line. A family word is found inside
  // longer text, as in "Yatay bar". "scatter_geo" contains "scatter" yet must give map_scatter, so
  // the geographic match has to win over the plain one.
  const Case cases[] = {
      {"line", "line", code::code_line},
      {"", "line", code::code_line},
      {"something else", "line", code::code_line},
      {"Alan grafiği area", "area", code::code_area},
      {"Yatay bar", "bar", code::code_bar},
      {"pie", "pie", code::code_pie},
      {"donut", "pie", code::code_pie},
      {"scatter", "scatter", code::code_scatter},
      {"bubble", "bubble", code::code_bubble},
      {"heatmap", "heatmap", code::code_heatmap},
      {"funnel", "funnel", code::code_funnel},
      {"waterfall", "waterfall", code::code_waterfall},
      {"radar", "radar", code::code_radar},
      {"polar", "radar", code::code_radar},
      {"gauge", "gauge", code::code_gauge},
      {"combo", "combo", code::code_combo},
      {"candlestick", "candlestick", code::code_candlestick},
      {"map_choropleth", "map_choropleth", code::code_map_choropleth},
      {"scatter_geo", "map_scatter", code::code_map_scatter},
      {"treemap", "treemap_sunburst", code::code_treemap_sunburst},
      {"sunburst", "treemap_sunburst", code::code_treemap_sunburst},
      {"histogram", "distribution", code::code_distribution},
      {"box", "distribution", code::code_distribution},
      {"violin", "distribution", code::code_distribution},
      {"distribution", "distribution", code::code_distribution},
  };
  for (const Case& c : cases) {
    // Built anew for each case because the call below writes into it; a shared spec would carry
    // the previous case's type along.
    Json spec = {{"title", "t"}};
    const Json out = generate_renderer_code(df, c.chart_type, "tr", spec, style);
    EXPECT_EQ(out["family"], c.family) << c.chart_type;
    // The writer gets the spec with the type already in it, since that is the state in which the
    // engine hands it on.
    Json expected_spec = {{"title", "t"}, {"chart_type", c.chart_type}};
    EXPECT_EQ(out["code"], c.writer(profile, expected_spec, style)) << c.chart_type;
    EXPECT_EQ(spec, expected_spec) << "the chart type is written into the caller's spec";
    // By now spec carries the chart type, so this call also shows that running again on an already
    // marked spec gives the same result.
    EXPECT_EQ(generate_renderer_code(df, c.chart_type, "en", spec, style), out) << "lang changes nothing";
    // Reads the first two keys in iteration order, so family has to be stored before code.
    EXPECT_EQ(std::vector<std::string>({"family", "code"}),
              (std::vector<std::string>{out.begin().key(), std::next(out.begin()).key()}));
  }
  // A spec that has the key keeps it; an empty spec is not the caller's record.
  Json own = {{"chart_type", "bar"}};
  (void)generate_renderer_code(df, "line", "tr", own);
  // The request was for "line", but the type already in the spec is left as it was.
  EXPECT_EQ(own["chart_type"], "bar");
  Json empty = Json::object();
  (void)generate_renderer_code(df, "line", "tr", empty);
  EXPECT_EQ(empty, Json::object());
  // With spec and style left out, the writer still sees the chart type and an empty style object,
  // so the type reaches it even when there is no caller's record to write into.
  EXPECT_EQ(generate_renderer_code(df, "pie")["code"], code::code_pie(profile, Json{{"chart_type", "pie"}}, Json::object()));
}

TEST(GenerateCodeFromMetricSpecThroughEngine, FamiliesReachTheirWriters) {
  const Frame df = fixture();
  const ColumnProfile profile = code::infer_profile(df);
  // A spec that is a list gives the line family with empty code instead of an exception. Comparing
  // the dumped text fixes the key order as well.
  EXPECT_EQ(generate_code_from_metric_spec(df, Json::array()).dump(), R"({"family":"line","code":""})");
  const Json pie = {{"chart_family", "pie"}, {"measures", Json::array({{{"column", "Satış"}}})}};
  const Json out = generate_code_from_metric_spec(df, pie, "en");
  EXPECT_EQ(out["family"], "pie");
  EXPECT_FALSE(out["code"].get<std::string>().empty());
  // The compiler's normalised spec, with the chart type written in, reaches the writer.
  const Json box = {{"chart_family", "box"}, {"measures", Json::array({{{"column", "Satış"}}})}};
  // The family name changes on the way: the spec asks for "box" and the result reports
  // "distribution", the same mapping as in the case table above.
  const Json dist = generate_code_from_metric_spec(df, box);
  EXPECT_EQ(dist["family"], "distribution");
  EXPECT_FALSE(dist["code"].get<std::string>().empty());
  // The families the compiler writes itself are its own text.
  const Json bar = {{"chart_family", "bar"}, {"measures", Json::array({{{"column", "Satış"}}})}};
  EXPECT_EQ(generate_code_from_metric_spec(df, bar), code::generate_code_from_metric_spec(df, bar));
}

}  // namespace
}  // namespace vx::charts
