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
}

}  // namespace
}  // namespace vx::delivery::pdf
