// A report picture's numbers in its language's marks: axes and colour bars without English
// suffixes, gauges with two decimals, a pie's shares in the language's percent form; what a
// figure formats itself stays.
#include "delivery/pdf/figure_marks.h"

#include <gtest/gtest.h>

namespace vx::delivery::pdf {
namespace {

using json::Json;

const FigureMarks kTurkish{{".", ","}, "%{value}"};

TEST(FigureMarks, AxesColourBarsGaugesAndPieShares) {
  const Json figure = json::loads(R"({
    "data": [{"type": "bar", "x": ["a"], "y": [7500000]},
             {"type": "heatmap", "z": [[1]], "colorbar": {"title": {"text": "Tutar"}}},
             {"type": "scattergeo", "marker": {"colorbar": {"tickformat": ",.0f"}}},
             {"type": "indicator", "value": 24241862.5, "delta": {"reference": 1}},
             {"type": "pie", "labels": ["İzmir", "Ankara"], "values": [133, 867]}],
    "layout": {"yaxis2": {"overlaying": "y"}, "xaxis": {"tickformat": "%b %Y"}}})");
  const Json marked = with_figure_marks(figure, kTurkish);
  EXPECT_EQ(marked["layout"]["yaxis"], json::loads(R"({"exponentformat": "none"})"));
  EXPECT_EQ(marked["layout"]["yaxis2"]["exponentformat"], "none");
  EXPECT_FALSE(marked["layout"]["xaxis"].contains("exponentformat")) << "a date axis of its own format";
  EXPECT_EQ(marked["data"][1]["colorbar"]["exponentformat"], "none");
  EXPECT_FALSE(marked["data"][2]["marker"]["colorbar"].contains("exponentformat"));
  EXPECT_EQ(marked["data"][3]["number"]["valueformat"], ",.2f");
  EXPECT_EQ(marked["data"][3]["delta"]["valueformat"], ",.2f");
  EXPECT_EQ(marked["data"][4]["text"], json::loads(R"(["%13,3", "%86,7"])"));
  EXPECT_EQ(marked["data"][4]["texttemplate"], "%{text}");
  EXPECT_EQ(with_figure_marks(marked, kTurkish), marked) << "twice is once";

  // The last point's note: its value in the language's marks; a note of other words stays.
  const Json notes = with_figure_marks(json::loads(R"({"data": [], "layout": {"annotations": [
      {"x": "2024-06", "y": 1115582.44, "text": "1,115,582.44", "showarrow": true},
      {"x": "2024-06", "y": -5, "text": "-5.00"},
      {"x": 0.5, "y": 1, "text": "Satış 2024", "xref": "paper", "yref": "paper"}]}})"), kTurkish);
  EXPECT_EQ(notes["layout"]["annotations"][0]["text"], "1.115.582,44");
  EXPECT_EQ(notes["layout"]["annotations"][1]["text"], "-5,00");
  EXPECT_EQ(notes["layout"]["annotations"][2]["text"], "Satış 2024");
}

// A category axis of month buckets (a year drilled into its months) names its months as a date
// axis writes them, in the report's language; any other axis keeps its ticks.
TEST(FigureMarks, MonthBucketTicksNameTheirMonths) {
  FigureMarks turkish = kTurkish;
  turkish.short_months = {"Oca", "Şub", "Mar", "Nis", "May", "Haz", "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
  const FigureMarks english{{",", "."}, "{value}%"};
  const struct {
    const char* axis;
    const FigureMarks* marks;
    Json ticktext;  // null: none
  } cases[] = {
      {R"({"type": "category", "tickvals": ["2024-01", "2024-06", "2024-12"], "ticktext": ["2024-01", "2024-06", "2024-12"]})",
       &turkish, json::loads(R"(["Oca 2024", "Haz 2024", "Ara 2024"])")},
      {R"({"type": "category", "tickvals": ["2024-01", "2024-06"], "ticktext": ["2024-01", "2024-06"]})", &english,
       json::loads(R"(["Jan 2024", "Jun 2024"])")},
      {R"({"type": "category", "tickvals": ["2024-01", "2024-13"]})", &turkish, json::loads(R"(["Oca 2024", "2024-13"])")},
      {R"({"type": "category", "tickvals": ["2024-01", "2024-06"], "ticktext": ["Ocak", "Haziran"]})", &turkish,
       json::loads(R"(["Ocak", "Haziran"])")},
      {R"({"type": "category", "tickvals": ["2024-01", "Kuzey"], "ticktext": ["2024-01", "Kuzey"]})", &turkish,
       json::loads(R"(["2024-01", "Kuzey"])")},
      {R"({"type": "category", "tickvals": ["2024-01-05"], "ticktext": ["2024-01-05"]})", &turkish, json::loads(R"(["2024-01-05"])")},
      {R"({"tickvals": ["2024-01"]})", &turkish, nullptr},
  };
  for (const auto& c : cases) {
    const Json marked = with_figure_marks(Json{{"data", Json::array()}, {"layout", {{"xaxis", json::loads(c.axis)}}}}, *c.marks);
    EXPECT_EQ(marked["layout"]["xaxis"].value("ticktext", Json()), c.ticktext) << c.axis;
  }
}

TEST(FigureMarks, PiesShowWhatTheirTextInfoAsks) {
  const struct {
    const char* trace;
    Json texttemplate;  // null: left as it was
  } cases[] = {
      {R"({"type": "pie", "values": [1, 3], "textinfo": "label+percent"})", "%{label}<br>%{text}"},
      {R"({"type": "pie", "values": [1, 3], "textinfo": "label+value+percent"})", "%{label}<br>%{value:,.2f}<br>%{text}"},
      {R"({"type": "pie", "values": [1, 3], "textinfo": "label"})", nullptr},
      {R"({"type": "pie", "values": [1, 3], "textinfo": "text+percent", "text": ["a", "b"]})", nullptr},
      {R"({"type": "pie", "values": [1, 3], "texttemplate": "%{percent:.0%}"})", "%{percent:.0%}"},
      {R"({"type": "pie", "values": [0, 0]})", nullptr},
  };
  for (const auto& c : cases) {
    const Json marked = with_figure_marks(Json{{"data", Json::array({json::loads(c.trace)})}}, kTurkish);
    EXPECT_EQ(marked["data"][0].value("texttemplate", Json()), c.texttemplate) << c.trace;
  }
  const Json english = with_figure_marks(json::loads(R"({"data": [{"type": "pie", "values": [1, 2]}]})"),
                                         FigureMarks{{",", "."}, "{value}%"});
  EXPECT_EQ(english["data"][0]["text"], json::loads(R"(["33.3%", "66.7%"])"));
  // Treemaps: each node's share of its parent, the values of "remainder" nodes adding their children's.
  const struct {
    const char* trace;
    const char* texts;
  } trees[] = {
      {R"({"type": "treemap", "labels": ["a", "b"], "parents": ["", ""], "values": [30, 10], "textinfo": "label+value+percent parent"})",
       R"(["%75,0", "%25,0"])"},
      {R"({"type": "treemap", "ids": ["A", "A/x", "A/y"], "labels": ["A", "x", "y"], "parents": ["", "A", "A"], "values": [10, 6, 4],
           "branchvalues": "total", "textinfo": "label+value+percent parent"})",
       R"(["%100,0", "%60,0", "%40,0"])"},
      {R"({"type": "treemap", "ids": ["A", "A/x", "B"], "labels": ["A", "x", "B"], "parents": ["", "A", ""], "values": [2, 6, 2],
           "textinfo": "label+value+percent parent"})",
       R"(["%80,0", "%75,0", "%20,0"])"},
  };
  for (const auto& c : trees) {
    const Json marked = with_figure_marks(Json{{"data", Json::array({json::loads(c.trace)})}}, kTurkish);
    EXPECT_EQ(marked["data"][0]["text"], json::loads(c.texts)) << c.trace;
    EXPECT_EQ(marked["data"][0]["texttemplate"], "%{label}<br>%{value:,.2f}<br>%{text}") << c.trace;
  }
  // An English picture: the same rules in English marks.
  const FigureMarks english_marks{{",", "."}, "{value}%"};
  const Json en = with_figure_marks(json::loads(R"({"data": [{"type": "bar", "y": [7500000]}], "layout": {"annotations": [
      {"x": "a", "y": 1115582.44, "text": "1,115,582.44"}]}})"), english_marks);
  EXPECT_EQ(en["layout"]["yaxis"]["exponentformat"], "none");
  EXPECT_EQ(en["layout"]["annotations"][0]["text"], "1,115,582.44");
}

}  // namespace
}  // namespace vx::delivery::pdf
